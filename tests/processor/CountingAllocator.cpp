// Replacement allocation functions that count while the calling thread asks
// them to, and otherwise hand straight through to glibc.
#include "tests/processor/CountingAllocator.h"

#include <cstdlib>
#include <new>

// The sanitizers own the allocation functions; under them nothing is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORNA_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORNA_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef VORNA_COUNTS_ALLOCATIONS
#define VORNA_COUNTS_ALLOCATIONS 1
#endif

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);

namespace
{
thread_local bool counting = false;
thread_local int counted = 0;

[[maybe_unused]] void note()
{
    if (counting)
        ++counted;
}

[[maybe_unused]] void* orThrow (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace

namespace countingallocator
{
void start()
{
    counted = 0;
    counting = true;
}

int stop()
{
    counting = false;
    return counted;
}

bool available()
{
    return VORNA_COUNTS_ALLOCATIONS != 0;
}

bool selfTest()
{
    start();
    delete new int (1);
    return stop() == 1;
}
} // namespace countingallocator

#if VORNA_COUNTS_ALLOCATIONS
extern "C" void* malloc (size_t size)
{
    note();
    return __libc_malloc (size);
}
extern "C" void* calloc (size_t count, size_t size)
{
    note();
    return __libc_calloc (count, size);
}
extern "C" void* realloc (void* p, size_t size)
{
    note();
    return __libc_realloc (p, size);
}

void* operator new (size_t size)
{
    note();
    return orThrow (__libc_malloc (size == 0 ? 1 : size));
}
void* operator new[] (size_t size)
{
    return operator new (size);
}
void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc (size == 0 ? 1 : size);
}
void* operator new[] (size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}
void* operator new (size_t size, std::align_val_t a)
{
    note();
    return orThrow (__libc_memalign (static_cast<size_t> (a), size == 0 ? 1 : size));
}
void* operator new[] (size_t size, std::align_val_t a)
{
    return operator new (size, a);
}
void operator delete (void* p) noexcept
{
    free (p);
}
void operator delete[] (void* p) noexcept
{
    free (p);
}
void operator delete (void* p, size_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, size_t) noexcept
{
    free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    free (p);
}
void operator delete (void* p, size_t, std::align_val_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, size_t, std::align_val_t) noexcept
{
    free (p);
}
#endif
