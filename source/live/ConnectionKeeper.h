#pragma once

#include "live/JackClient.h"

#include <chrono>
#include <map>
#include <set>
#include <utility>

/** The connections the client keeps: those asked for at the start, and afterwards whatever a
    patchbay makes or removes. A connection lost because the other end went away (its program
    stopped, or the whole server) is made again when that port is back. Runs on the main thread. */
class ConnectionKeeper
{
public:
    using Clock = std::chrono::steady_clock;

    /** Our port's short name ("in_1") and the other end's full name ("system:capture_1"). */
    using Connection = std::pair<juce::String, juce::String>;

    /** A program that closes loses its connections a moment before its ports go: a connection
        gone while its other end still exists is only taken as a patchbay's removal once the other
        end has outlived it by this long. Until then it is neither made again nor forgotten. */
    static constexpr std::chrono::milliseconds settleTime { 1000 };

    void keep (const juce::String& ourPort, const juce::String& otherPort) { wanted.insert ({ ourPort, otherPort }); }

    /** A new session: none of its connections exist yet. */
    void beginSession()
    {
        seen.clear();
        inDoubt.clear();
    }

    /** Learns what changed since the last call and makes the kept connections that are missing.
        Returns the number of kept connections in place. */
    int reconcile (const JackClient&);

private:
    std::set<Connection> wanted, seen;
    std::map<Connection, Clock::time_point> inDoubt; // gone while the other end stayed: since when
};
