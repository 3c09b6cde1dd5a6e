/*
 * Routes four stop signals to one handler that sets a flag, which requested() reports once
 * install() has run.
 */
#include "cli/Interruption.h"

#include <csignal>
#include <initializer_list>

namespace interruption
{
namespace
{
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void onStopSignal (int) { stopRequested = 1; }
} // namespace

void install()
{
    // The zeroed flags leave SA_RESTART off, so a signal can make a blocked system call return
    // early.
    struct sigaction action
    {};
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        sigaction (signal, &action, nullptr);
}

bool requested() { return stopRequested != 0; }
} // namespace interruption
