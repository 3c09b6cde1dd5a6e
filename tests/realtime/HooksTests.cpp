// The hooks themselves, in every binary that uses them: they see what they must count.
#include "AllocationAndLockHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

TEST (RealtimeSafety, HooksSeeAllocationsFreesAndLocks)
{
    std::mutex mutex;
    hooks::Watch watch;
    // Volatile, so the compiler cannot drop the pairs it can see through.
    void* volatile block = std::malloc (64);
    std::free (block);
    int* volatile number = new int (3);
    delete number;
    {
        const std::lock_guard<std::mutex> lock (mutex);
    }
    const auto seen = watch.counts();
    EXPECT_GE (seen.mallocCalls, 2);
    EXPECT_GE (seen.freeCalls, 2);
    EXPECT_EQ (seen.newCalls, 1);
    EXPECT_EQ (seen.deleteCalls, 1);
    EXPECT_EQ (seen.mutexLocks, 1);
}
