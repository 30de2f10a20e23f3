// run() and the processor's callback lock. The only other takers of that lock in
// the LV2 plug-in are message-thread calls (AudioProcessor::suspendProcessing and
// the plug-in's own code), so run() tries it instead of waiting: an uncontended run
// never waits on a lock, and a run that finds it held returns at once with one
// silent block, after which the plug-in plays on as if that block had not come.
//
// This executable interposes the pthread mutex calls (it exports its own
// pthread_mutex_lock, _trylock and _unlock, which the plug-in's library binds to)
// to count what the test thread calls inside run() and to find the lock.
#include "tests/lv2/LilvHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
struct MutexCalls
{
    int locks = 0, tryLocks = 0, unlocks = 0;
    int locksOfWatched = 0; // blocking calls on the callback lock, once it is known
    pthread_mutex_t* lastTried = nullptr;
};

thread_local bool counting = false;
thread_local MutexCalls calls;
std::atomic<pthread_mutex_t*> watched { nullptr };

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
    {
        ++calls.locks;
        calls.locksOfWatched += mutex == watched.load() ? 1 : 0;
    }
    return next (mutex);
}

extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static const auto next = real<MutexFunction> ("pthread_mutex_trylock");
    if (counting)
    {
        ++calls.tryLocks;
        calls.lastTried = mutex;
    }
    return next (mutex);
}

extern "C" int pthread_mutex_unlock (pthread_mutex_t* mutex)
{
    static const auto next = real<MutexFunction> ("pthread_mutex_unlock");
    if (counting)
        ++calls.unlocks;
    return next (mutex);
}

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

TEST (Lv2CallbackLock, AnUncontendedRunNeverWaitsAndAContendedOneIsOneSilentBlock)
{
    lv2host::World world;
    ASSERT_NE (world.plugin(), nullptr);
    lv2host::Instance contended (world, sampleRate, block), reference (world, sampleRate, block);
    ASSERT_TRUE (contended.get() != nullptr && reference.get() != nullptr);
    for (auto* plugin : { &contended, &reference })
    {
        plugin->connectAll();
        plugin->activate();
        plugin->run (block);
    }

    // Uncontended, with every control port connected and left alone: the lock is
    // tried once and never waited for, and nothing else is locked.
    fillBlock (contended, 0);
    const auto uncontended = countedRun (contended, block);
    std::printf ("[ figures  ] uncontended run: %d lock, %d try-lock, %d unlock calls\n", uncontended.locks, uncontended.tryLocks,
                 uncontended.unlocks);
    EXPECT_EQ (uncontended.locks, 0);
    ASSERT_EQ (uncontended.tryLocks, 1);
    pthread_mutex_t* callbackLock = uncontended.lastTried;
    watched = callbackLock;
    fillBlock (reference, 0);
    reference.run (block);

    // Another thread holds the lock for one block, in which the host also moves a
    // control: that block is silent and returns without waiting; the change is
    // kept, and from the next block on the plug-in sounds exactly like one that
    // never saw the contended block and got the change with the block after it.
    constexpr int contendedBlock = 5, blocks = 200;
    long long differing = 0, nonSilent = 0;
    for (int b = 1; b < blocks; ++b)
    {
        fillBlock (contended, b);
        if (b == contendedBlock)
        {
            std::atomic<bool> held { false }, release { false };
            std::thread holder (
                [&]
                {
                    pthread_mutex_lock (callbackLock);
                    held = true;
                    while (! release)
                        std::this_thread::yield();
                    pthread_mutex_unlock (callbackLock);
                });
            while (! held)
                std::this_thread::yield();

            contended.setControl ("decay", 6.0f);
            const auto whileHeld = countedRun (contended, block);
            release = true;
            holder.join();

            // (The parameter change itself takes JUCE's listener locks, as in every format.)
            EXPECT_EQ (whileHeld.locksOfWatched, 0) << "a contended run must not wait for the lock";
            EXPECT_EQ (whileHeld.tryLocks, 1);
            for (const auto port : contended.outputs())
                for (uint32_t i = 0; i < block; ++i)
                    nonSilent += contended.audio (port)[i] != 0.0f ? 1 : 0;
            reference.setControl ("decay", 6.0f); // with the next block
            continue;
        }

        contended.run (block);
        fillBlock (reference, b);
        reference.run (block);
        for (size_t c = 0; c < contended.outputs().size(); ++c)
            for (uint32_t i = 0; i < block; ++i)
                differing += contended.audio (contended.outputs()[c])[i] != reference.audio (reference.outputs()[c])[i] ? 1 : 0;
    }
    EXPECT_EQ (nonSilent, 0);
    EXPECT_EQ (differing, 0);

    EXPECT_FLOAT_EQ (contended.heldValues().at ("decay"), 6.0f);
}
