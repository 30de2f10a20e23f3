// run() and locks. Nothing in the LV2 plug-in takes the processor's callback lock
// (the real-time tests check that for every entry point), so run() does not take
// it either: a run never waits on a lock, calls no mutex function at all, and
// never drops a block the host gave it.
//
// This executable interposes the pthread mutex calls (it exports its own
// pthread_mutex_lock, _trylock and _unlock, which the plug-in's library binds to)
// to count what the test thread calls inside run(), and malloc and free, which
// a real-time checker counts too (free of a null pointer included).
#include "tests/lv2/LilvHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
struct MutexCalls
{
    int locks = 0, tryLocks = 0, unlocks = 0, mallocs = 0, frees = 0;
    int total() const { return locks + tryLocks + unlocks; }
};

thread_local bool counting = false;
thread_local MutexCalls calls;

template <typename Function>
Function real (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

using MutexFunction = int (*) (pthread_mutex_t*);
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static const auto next = real<MutexFunction> ("pthread_mutex_lock");
    if (counting)
        ++calls.locks;
    return next (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static const auto next = real<MutexFunction> ("pthread_mutex_trylock");
    if (counting)
        ++calls.tryLocks;
    return next (mutex);
}

extern "C" int pthread_mutex_unlock (pthread_mutex_t* mutex)
{
    static const auto next = real<MutexFunction> ("pthread_mutex_unlock");
    if (counting)
        ++calls.unlocks;
    return next (mutex);
}

// A sanitizer's runtime has its own malloc and free, which these would bypass.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORNA_HEAP_UNCOUNTED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORNA_HEAP_UNCOUNTED 1
#endif

#ifndef VORNA_HEAP_UNCOUNTED
// glibc's own, which its malloc and free call; no lookup that could itself allocate.
extern "C" void* __libc_malloc (size_t size);
extern "C" void __libc_free (void* pointer);

extern "C" void* malloc (size_t size)
{
    if (counting)
        ++calls.mallocs;
    return __libc_malloc (size);
}

extern "C" void free (void* pointer)
{
    if (counting)
        ++calls.frees;
    __libc_free (pointer);
}
#endif

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t block = 256;

// The mutex calls the test thread makes inside one run().
MutexCalls countedRun (lv2host::Instance& plugin, uint32_t frames)
{
    calls = {};
    counting = true;
    plugin.run (frames);
    counting = false;
    return calls;
}

// The same noise for both instances, block by block.
void fillBlock (lv2host::Instance& plugin, int blockIndex)
{
    uint32_t seed = 1234u + (uint32_t)blockIndex * 7919u;
    for (const auto port : plugin.mainInputs())
        for (uint32_t i = 0; i < block; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            plugin.audio (port)[i] = (blockIndex % 8 < 3) ? (float)(int32_t)seed / 4294967296.0f : 0.0f;
        }
}
} // namespace

TEST (Lv2CallbackLock, ARunCallsNoMutexFunctionAndEveryBlockSounds)
{
    lv2host::World world;
    ASSERT_NE (world.plugin(), nullptr);
    lv2host::Instance plugin (world, sampleRate, block);
    ASSERT_TRUE (plugin.get() != nullptr);
    plugin.connectAll();
    plugin.activate();
    plugin.run (block);

    // Bursts of noise and the tails between them, with every control port
    // connected and left alone: not one lock, try-lock or unlock in any run, and
    // no block goes silent while the tail rings (nothing to drop it for).
    constexpr int blocks = 64, firstTailBlock = 8; // the first burst is out of the pre-delay by then
    MutexCalls most;
    int silentBlocks = 0, mallocs = 0, frees = 0;
    for (int b = 0; b < blocks; ++b)
    {
        fillBlock (plugin, b);
        const auto made = countedRun (plugin, block);
        if (made.total() > most.total())
            most = made;
        mallocs += made.mallocs;
        frees += made.frees;

        float peak = 0.0f;
        for (const auto port : plugin.outputs())
            for (uint32_t i = 0; i < block; ++i)
                peak = std::max (peak, std::abs (plugin.audio (port)[i]));
        silentBlocks += b >= firstTailBlock && peak == 0.0f ? 1 : 0;
    }
    std::printf ("[ figures  ] most in one run: %d lock, %d try-lock, %d unlock calls; in all runs %d malloc, %d free calls\n", most.locks,
                 most.tryLocks, most.unlocks, mallocs, frees);
    EXPECT_EQ (most.total(), 0);
    EXPECT_EQ (mallocs, 0);
    EXPECT_EQ (frees, 0) << "free (nullptr) counts too: lv2lint reports it";
    EXPECT_EQ (silentBlocks, 0);
}

// A host that promises no block length (ffmpeg, lv2file) may run blocks longer than
// the plug-in prepared; those are processed in pieces, still with no mutex call,
// allocation or free.
TEST (Lv2CallbackLock, ALongRunInAHostThatPromisedNoBlockLengthCallsNothing)
{
    lv2host::World world;
    ASSERT_NE (world.plugin(), nullptr);
    constexpr uint32_t longRun = 3 * 4096 + 100; // and a short last piece
    lv2host::Instance plugin (world, sampleRate, longRun, lv2host::Offer { true, false, false, lv2host::Offer::BlockLength::absent, 0 });
    ASSERT_TRUE (plugin.get() != nullptr);
    plugin.connectAll();
    plugin.activate();
    plugin.run (64);

    MutexCalls inAll;
    for (int b = 0; b < 4; ++b)
    {
        fillBlock (plugin, b);
        const auto made = countedRun (plugin, longRun);
        inAll.locks += made.total();
        inAll.mallocs += made.mallocs;
        inAll.frees += made.frees;
    }
    EXPECT_EQ (inAll.locks, 0) << "mutex calls";
    EXPECT_EQ (inAll.mallocs, 0);
    EXPECT_EQ (inAll.frees, 0);
}
