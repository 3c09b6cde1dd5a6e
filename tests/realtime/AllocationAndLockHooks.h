#pragma once

// Counters fed by the allocator and lock entry points that this test binary
// replaces (AllocationAndLockHooks.cpp). Only calls made on a thread while it
// is watching are counted.

namespace hooks
{
struct Counts
{
    long newCalls = 0;
    long deleteCalls = 0;
    long mallocCalls = 0; ///< malloc, calloc, realloc and the aligned forms
    long freeCalls = 0;
    long mutexLocks = 0;
};

/** Counts what the current thread allocates, frees and locks while it lives. */
class Watch
{
public:
    Watch();
    ~Watch();
    Counts counts() const;
};
} // namespace hooks
