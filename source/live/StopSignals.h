#pragma once

#include <csignal>

/** SIGINT, SIGTERM, SIGHUP and SIGQUIT as a request to stop, taken by the main thread alone:
    they are blocked from construction on, so every thread started later (JACK's among them)
    inherits the block, and the main loop waits for them with a timeout. */
class StopSignals
{
public:
    StopSignals();

    /** True when a stop signal arrived within the milliseconds. */
    bool waitFor (int milliseconds);

private:
    sigset_t signals {};
};
