// Replaces the global operator new and delete, the C allocator and
// pthread_mutex_lock for this binary, forwarding to the C library, so the tests
// can see every allocation, free and mutex lock of a watched thread.
#include "AllocationAndLockHooks.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <new>

// The hooks forward to glibc's internal entry points, because a call by the public name would come
// straight back to the hook.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
// Plain thread-local data of the executable: reading it never allocates.
thread_local bool watching = false;
// One set per thread, so two Watch objects must not overlap on a thread: the second would zero the
// first one's counts, and destroying either would stop the counting.
thread_local hooks::Counts seen;

void count (long hooks::Counts::*counter)
{
    if (watching)
        ++(seen.*counter);
}

using MutexLock = int (*) (pthread_mutex_t*);
// Null until the first lock. The constant initialiser makes this hold even for locks taken while
// other statics are still being constructed.
MutexLock realMutexLock = nullptr;
} // namespace

namespace hooks
{
Watch::Watch()
{
    seen = {};
    watching = true;
}

Watch::~Watch() { watching = false; }

Counts Watch::counts() const { return seen; }
} // namespace hooks

extern "C"
{
    void* malloc (std::size_t size)
    {
        // A new expression arrives here too, so one watched "new int" adds one to newCalls and one
        // to mallocCalls.
        count (&hooks::Counts::mallocCalls);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count_, std::size_t size)
    {
        count (&hooks::Counts::mallocCalls);
        return __libc_calloc (count_, size);
    }

    void* realloc (void* old, std::size_t size)
    {
        // Counted as one allocation and no free, even where the C library moves the block and
        // releases the old one.
        count (&hooks::Counts::mallocCalls);
        return __libc_realloc (old, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        count (&hooks::Counts::mallocCalls);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        // Counted inside memalign; a count here as well would double it.
        return memalign (alignment, size);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        *out = memalign (alignment, size);
        return *out != nullptr ? 0 : ENOMEM;
    }

    void free (void* pointer)
    {
        if (pointer != nullptr)
            count (&hooks::Counts::freeCalls);
        __libc_free (pointer);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        count (&hooks::Counts::mutexLocks);
        // RTLD_NEXT passes over the executable's own definition and finds the next one, where the
        // plain name would lead back here.
        if (realMutexLock == nullptr)
            realMutexLock = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        return realMutexLock (mutex);
    }
}

void* operator new (std::size_t size)
{
    count (&hooks::Counts::newCalls);
    // malloc may return null for zero bytes, which would look like exhaustion, so an empty request
    // asks for one byte.
    if (auto* p = malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    count (&hooks::Counts::newCalls);
    if (auto* p = memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment) { return operator new (size, alignment); }

void operator delete (void* pointer) noexcept
{
    if (pointer != nullptr)
        count (&hooks::Counts::deleteCalls);
    // Goes through the free hook, so deleting a non-null pointer adds to both deleteCalls and
    // freeCalls. glibc's free also takes memalign memory, so the aligned forms need no release of
    // their own.
    free (pointer);
}

void operator delete[] (void* pointer) noexcept { operator delete (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { operator delete (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { operator delete (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { operator delete (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { operator delete (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { operator delete (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { operator delete (pointer); }
