/*
 * Blocks the stop signals, then collects them synchronously with a timeout, so no handler runs.
 */
#include "live/StopSignals.h"

#include <cerrno>
#include <ctime>
#include <initializer_list>
#include <pthread.h>

StopSignals::StopSignals()
{
    sigemptyset (&signals);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        sigaddset (&signals, signal);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
}

bool StopSignals::waitFor (int milliseconds)
{
    constexpr long nanosPerMilli = 1000000;
    // Split because tv_nsec must stay below one second: 1500 ms gives 1 s and 500000000 ns.
    const timespec timeout { milliseconds / 1000, (milliseconds % 1000) * nanosPerMilli };
    return sigtimedwait (&signals, nullptr, &timeout) > 0;
}
