// Preloaded into a JACK client (LD_PRELOAD) to watch its process callback from outside: the
// client's own jack_set_process_callback is wrapped, so each cycle of the callback runs inside
// the allocation and lock hooks of tests/realtime, and between two marker system calls
// (getpgid of two numbers no process has), so that a trace of the process (strace -f) shows any
// system call the callback makes between them. At exit it writes what it saw to the file named
// by COPLAN_WATCH_REPORT: cycles, allocations, frees and mutex locks.
#include "../realtime/AllocationAndLockHooks.h"

#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
constexpr long enterMarker = 1000001, leaveMarker = 1000002;
constexpr std::size_t mostClients = 16; // clients a process opens one after the other

struct Wrapped
{
    JackProcessCallback callback = nullptr;
    void* argument = nullptr;
};

std::array<Wrapped, mostClients> wrapped;
std::atomic<std::size_t> wrappedCount { 0 };
std::atomic<long> cycles { 0 }, allocations { 0 }, frees { 0 }, locks { 0 };

int watchedCycle (jack_nframes_t frames, void* slot)
{
    const auto& client = *static_cast<const Wrapped*> (slot);
    syscall (SYS_getpgid, enterMarker);
    int result = 0;
    {
        const hooks::Watch watch;
        result = client.callback (frames, client.argument);
        const auto seen = watch.counts();
        allocations += seen.newCalls + seen.mallocCalls;
        frees += seen.deleteCalls + seen.freeCalls;
        locks += seen.mutexLocks;
    }
    syscall (SYS_getpgid, leaveMarker);
    ++cycles;
    return result;
}

__attribute__ ((destructor)) void writeReport()
{
    const char* path = std::getenv ("COPLAN_WATCH_REPORT");
    if (path == nullptr)
        return;
    if (FILE* report = std::fopen (path, "w"))
    {
        std::fprintf (report, "cycles %ld\nallocations %ld\nfrees %ld\nlocks %ld\n", cycles.load(), allocations.load(), frees.load(), locks.load());
        std::fclose (report);
    }
}
} // namespace

extern "C" int jack_set_process_callback (jack_client_t* client, JackProcessCallback callback, void* argument)
{
    using Real = int (*) (jack_client_t*, JackProcessCallback, void*);
    static const auto real = reinterpret_cast<Real> (dlsym (RTLD_NEXT, "jack_set_process_callback"));
    const auto index = wrappedCount++;
    if (index >= mostClients)
        std::abort();
    wrapped[index] = { callback, argument };
    return real (client, watchedCycle, &wrapped[index]);
}
