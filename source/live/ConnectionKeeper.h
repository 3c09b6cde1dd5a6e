#pragma once

#include "live/JackClient.h"

#include <set>
#include <utility>

/** The connections the client keeps: those asked for at the start, and afterwards whatever a
    patchbay makes or removes. A connection lost because the other end went away (its program
    stopped, or the whole server) is made again when that port is back. Runs on the main thread. */
class ConnectionKeeper
{
public:
    /** Our port's short name ("in_1") and the other end's full name ("system:capture_1"). */
    using Connection = std::pair<juce::String, juce::String>;

    void keep (const juce::String& ourPort, const juce::String& otherPort) { wanted.insert ({ ourPort, otherPort }); }

    /** A new session: none of its connections exist yet. */
    void beginSession() { seen.clear(); }

    /** Learns what changed since the last call and makes the kept connections that are missing.
        Returns the number of kept connections in place. */
    int reconcile (const JackClient&);

private:
    std::set<Connection> wanted, seen;
};
