#pragma once

#include "live/ConnectionKeeper.h"
#include "live/LiveCommandLine.h"
#include "live/StatusLine.h"
#include "live/StopSignals.h"

#include <optional>

/** copper-lantern live: runs the processor as a JACK client until a stop signal, through the
    server going away and coming back. */
class LiveRun
{
public:
    enum ExitStatus
    {
        success = 0,
        failed = 1,
        usageError = 2
    };

    explicit LiveRun (const LiveCommandLine&);

    ExitStatus run();

private:
    /** The first session: the ports named on the command line must exist, with the right
        direction, before anything of ours registers; then the connections to keep are planned. */
    bool planConnections (const JackClient&, juce::String& error);

    /** Opens the client and starts it; nullptr while no server runs, and exit set when the
        command must end instead of waiting. */
    std::unique_ptr<JackClient> startSession (bool firstSession, std::optional<ExitStatus>& exit);

    /** Why the first session could not start, in one line. */
    void reportOpenFailure (JackClient::OpenResult);

    const LiveCommandLine& command;
    StopSignals stopSignals; // first: every thread started after it leaves the signals to the main loop
    LiveProcessor processor;
    StatusLine status;
    ConnectionKeeper connections;
};
