// Preloaded into a JACK client (LD_PRELOAD) by benchmarks/live-vs-jalv.sh: wraps the client's
// process callback and counts the calls and, while asked to, the CPU time its thread spends
// inside it (CLOCK_THREAD_CPUTIME_ID), in a file mapped in shared memory (named by
// COPLAN_CALLBACK_CLOCK) that the benchmark reads and writes while the client runs: four
// little-endian 64-bit integers, the nanoseconds, the calls, the thread's id (which tells the
// benchmark which thread is the process thread) and, written by the benchmark, whether to time.
// Timing costs two reads of the thread's clock a cycle, system calls that are dear on a virtual
// machine, so the benchmark times the callback in some rounds and the whole thread in others.
#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
struct Counts
{
    std::atomic<std::int64_t> nanoseconds, calls, thread, timing;
};
static_assert (std::atomic<std::int64_t>::is_always_lock_free);

JackProcessCallback wrappedCallback = nullptr;
void* wrappedArgument = nullptr;
Counts* counts = nullptr;

std::int64_t threadNanoseconds() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t (now.tv_sec) * 1000000000 + now.tv_nsec;
}

int timedCycle (jack_nframes_t frames, void* argument)
{
    if (counts->thread.load (std::memory_order_relaxed) == 0)
        counts->thread.store (gettid(), std::memory_order_relaxed);
    counts->calls.fetch_add (1, std::memory_order_relaxed);
    if (counts->timing.load (std::memory_order_relaxed) == 0)
        return wrappedCallback (frames, argument);

    const auto start = threadNanoseconds();
    const int result = wrappedCallback (frames, argument);
    counts->nanoseconds.fetch_add (threadNanoseconds() - start, std::memory_order_relaxed);
    return result;
}

Counts* mapCounts()
{
    const char* path = std::getenv ("COPLAN_CALLBACK_CLOCK");
    if (path == nullptr)
        return nullptr;
    const int file = open (path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (file < 0 || ftruncate (file, sizeof (Counts)) != 0)
        return nullptr;
    void* memory = mmap (nullptr, sizeof (Counts), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    close (file);
    return memory == MAP_FAILED ? nullptr : new (memory) Counts {};
}
} // namespace

// One client a process: the benchmark's two are each a process of their own.
extern "C" int jack_set_process_callback (jack_client_t* client, JackProcessCallback callback, void* argument)
{
    using Real = int (*) (jack_client_t*, JackProcessCallback, void*);
    static const auto real = reinterpret_cast<Real> (dlsym (RTLD_NEXT, "jack_set_process_callback"));
    if (counts == nullptr)
        counts = mapCounts();
    if (counts == nullptr || wrappedCallback != nullptr)
        return real (client, callback, argument);
    wrappedCallback = callback;
    wrappedArgument = argument;
    return real (client, timedCycle, argument);
}
