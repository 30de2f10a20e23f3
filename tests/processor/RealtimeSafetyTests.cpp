// The audio thread must not allocate or lock once prepared. This binary counts
// allocations through CountingAllocator.cpp and replaces pthread_mutex_lock with
// a counting version; both count only while a processBlock call runs.
#include "processor/PluginProcessor.h"
#include "tests/processor/CountingAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <dlfcn.h>
#include <functional>
#include <pthread.h>
#include <thread>
#include <utility>

namespace
{
// Per thread, so only the thread that called startCounting adds to locks; locks itself is shared
// and atomic.
thread_local bool countingLocks = false;
std::atomic<int> locks { 0 };

void startCounting()
{
    // The counter is cleared before the flag is set, so the count starts at zero.
    locks = 0;
    countingLocks = true;
    countingallocator::start();
}

// The allocations and locks since startCounting.
std::pair<int, int> stopCounting()
{
    const int allocations = countingallocator::stop();
    countingLocks = false;
    return { allocations, locks.load() };
}
} // namespace

namespace
{
// One mutex whose every locking, on any thread, is counted.
std::atomic<const void*> watchedMutex { nullptr };
// Counts every locking of watchedMutex from any thread, unlike locks, which counts only while the
// calling thread has counting on.
std::atomic<int> watchedLocks { 0 };

void countIfWatched (const pthread_mutex_t* mutex)
{
    // Compares addresses only, so while watchedMutex is null no real mutex matches.
    if (mutex == watchedMutex.load())
        watchedLocks.fetch_add (1);
}
} // namespace

// Replaces pthread_mutex_lock for the whole binary. dlsym with RTLD_NEXT finds the next definition
// in search order, the real one, and the static resolves it once on first use.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto realLock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (countingLocks)
        locks.fetch_add (1);
    countIfWatched (mutex);
    return realLock (mutex);
}

// A trylock adds only to the watched count, never to locks, so a trylock inside processBlock does
// not fail the per-block lock check.
extern "C" int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    using Lock = int (*) (pthread_mutex_t*);
    static const auto realTryLock = reinterpret_cast<Lock> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
    countIfWatched (mutex);
    return realTryLock (mutex);
}

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int preparedBlock = 512;

// Reports a tempo only while bpm is set; an empty bpm gives a PositionInfo with no tempo,
// exercising the processor's no-tempo path.
struct TempoPlayHead final : juce::AudioPlayHead
{
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm (*bpm);
        return info;
    }
};

void setRaw (VornaProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// The constructor turns on a stereo side-chain input, sets the play head and prepares at 48 kHz
// with 512 samples, so every block runs on a prepared processor.
struct Rig
{
    VornaProcessor processor;
    TempoPlayHead playHead;
    juce::AudioBuffer<float> buffer { 4, preparedBlock };
    juce::MidiBuffer midi;
    juce::Random random { 7 };

    Rig()
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
        EXPECT_TRUE (processor.setBusesLayout (layout));
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (sampleRate, preparedBlock);
    }

    // One block of noise bursts; returns the allocations and locks it made.
    std::pair<int, int> block (int numSamples, bool silent = false)
    {
        // The last argument, true, avoids reallocating, so shrinking keeps the storage. Growing
        // past 512 does allocate, but that happens before startCounting, so the counts cover
        // processBlock alone.
        buffer.setSize (4, numSamples, false, false, true);
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, silent ? 0.0f : random.nextFloat() * 0.5f - 0.25f);

        startCounting();
        processor.processBlock (buffer, midi);
        return stopCounting();
    }
};
} // namespace

TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorLocksAcrossEverySetting)
{
    Rig rig;
    rig.playHead.bpm = 120.0;
    int totalAllocations = 0, totalLocks = 0, blocks = 0;
    auto run = [&] (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            // Every third block has the full prepared size; the others have a random size from 1
            // to 512 samples.
            const auto [a, l] = rig.block (b % 3 == 0 ? preparedBlock : 1 + rig.random.nextInt (preparedBlock));
            totalAllocations += a;
            totalLocks += l;
            ++blocks;
        }
    };

    // 2 × 3 × 2 × 2 = 24 setting combinations at 8 blocks each give 192 blocks, and 8 more follow,
    // well above the 100 checked.
    for (float voicing : { 0.0f, 1.0f })
        for (float mode : { 0.0f, 1.0f, 2.0f })
            for (float sync : { 0.0f, 1.0f })
                for (float source : { 0.0f, 1.0f })
                {
                    setRaw (rig.processor, "voicing", voicing); // a switch starts a crossfade
                    setRaw (rig.processor, "tailMode", mode);
                    setRaw (rig.processor, "tailSync", sync);
                    setRaw (rig.processor, "scSource", source);
                    setRaw (rig.processor, "decay", 0.5f + 3.0f * rig.random.nextFloat());
                    setRaw (rig.processor, "tone", -50.0f + 100.0f * rig.random.nextFloat());
                    run (4);
                    rig.playHead.bpm = 60.0 + rig.random.nextInt (120); // a tempo change
                    run (4);
                }

    // Runs with no tempo, then runs again after a reset.
    rig.playHead.bpm.reset();
    run (4);
    rig.processor.reset();
    run (4);

    EXPECT_GT (blocks, 100);
    EXPECT_EQ (totalAllocations, 0);
    EXPECT_EQ (totalLocks, 0);
}

TEST (RealtimeSafety, TheCountersSeeAllocationsAndLocks)
{
    // Guards the test above against counters that never count.
    startCounting();
    // The vector's new counts the object and its element buffer, two allocations at least, and
    // std::mutex::lock goes through pthread_mutex_lock.
    auto* p = new std::vector<float> (100);
    std::mutex m;
    m.lock();
    m.unlock();
    const auto [allocations, lockCount] = stopCounting();
    delete p;
    EXPECT_GE (allocations, 2);
    EXPECT_GE (lockCount, 1);
}

TEST (RealtimeSafety, AnOverlongBlockGrowsTheArraysOnceAndIsProcessed)
{
    Rig rig;
    // 4096 exceeds the prepared 512, so the first call grows the working arrays and must allocate;
    // the second call, of the same size, must not.
    const auto [first, firstLocks] = rig.block (4096);
    EXPECT_GT (first, 0);
    const auto [second, secondLocks] = rig.block (4096);
    EXPECT_EQ (second, 0);
    for (int i = 0; i < 4096; ++i)
        ASSERT_TRUE (std::isfinite (rig.buffer.getSample (0, i)));
}

TEST (RealtimeSafety, MinutesOfSignalThenSilenceStayFiniteAndNeverSubnormal)
{
    Rig rig;
    setRaw (rig.processor, "decay", 8.0f);
    setRaw (rig.processor, "tailMode", 0.0f);
    // 10 s gives 937 blocks and 120 s gives 11250 blocks, both truncated from 48000 × seconds /
    // 512.
    const int signalBlocks = (int)(10.0 * sampleRate / preparedBlock);
    const int silentBlocks = (int)(120.0 * sampleRate / preparedBlock);
    int bad = 0, subnormal = 0;
    for (int b = 0; b < signalBlocks + silentBlocks; ++b)
    {
        rig.block (preparedBlock, b >= signalBlocks);
        // Only channels 0 and 1 are checked.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < preparedBlock; ++i)
            {
                const float x = rig.buffer.getSample (c, i);
                bad += std::isfinite (x) ? 0 : 1;
                subnormal += std::fpclassify (x) == FP_SUBNORMAL ? 1 : 0;
            }
    }
    EXPECT_EQ (bad, 0);
    EXPECT_EQ (subnormal, 0);
}

// The LV2 client calls processBlock without the processor's callback lock (a
// lock there would make the audio thread wait, or drop a block), which is sound
// only while nothing in the plug-in takes that lock or suspends processing.
// Everything a host or the editor asks of the processor, on a thread that is not
// the audio thread, must leave the lock alone.
TEST (RealtimeSafety, NothingThePluginDoesTakesTheCallbackLock)
{
    Rig rig;
    // A juce::CriticalSection is its pthread mutex.
    watchedMutex = &rig.processor.getCallbackLock();
    {
        // Taking the lock once must register exactly one watched lock, which shows the replacement
        // sees this mutex.
        const juce::ScopedLock probe (rig.processor.getCallbackLock());
    }
    // exchange reads the count and resets it to zero before the calls below are measured.
    ASSERT_EQ (watchedLocks.exchange (0), 1) << "the counter does not see the callback lock being taken";

    juce::MemoryBlock state;
    const std::function<void()> calls[] = {
        [&] { rig.block (preparedBlock); },
        [&] { rig.processor.getStateInformation (state); },
        [&] { rig.processor.setStateInformation (state.getData(), static_cast<int> (state.getSize())); },
        [&]
        {
            for (int i = 0; i < rig.processor.getNumPrograms(); ++i)
            {
                rig.processor.setCurrentProgram (i);
                rig.processor.changeProgramName (i, rig.processor.getProgramName (i));
            }
        },
        [&]
        {
            for (auto* parameter : rig.processor.getParameters())
                parameter->setValueNotifyingHost (rig.random.nextFloat());
        },
        [&]
        {
            rig.processor.setNonRealtime (true);
            rig.processor.setNonRealtime (false);
        },
        [&] { rig.processor.reset(); },
        [&]
        {
            rig.processor.releaseResources();
            rig.processor.prepareToPlay (96000.0, 64);
        },
        [&] { rig.processor.setBusesLayout (rig.processor.getBusesLayout()); },
    };

    for (const auto& call : calls)
    {
        call();
        // Each call runs first on this thread and then on a new one, so locking on either kind of
        // thread is counted.
        std::thread (call).join();
    }
    // The watch is cleared before the count is read, so no later locking adds to it.
    watchedMutex = nullptr;
    EXPECT_EQ (watchedLocks.load(), 0);
}
