// What hosts throw at a plug-in, through the processor directly: automation
// from another thread while audio runs, state saved and restored meanwhile
// with the editor open, life-cycle calls in any order at every rate and block
// size, every bus layout, and an hour of silence. Outputs stay finite and the
// audio thread never allocates. Fixed seeds throughout.
#include "editor/WebUiEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/processor/CountingAllocator.h"
#include "tests/support/BusLayouts.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{
constexpr int numParameters = 13;

struct Outcome
{
    long long blocks = 0, samples = 0, nonFinite = 0, subnormal = 0, allocations = 0;

    void add (const Outcome& other)
    {
        blocks += other.blocks;
        samples += other.samples;
        nonFinite += other.nonFinite;
        subnormal += other.subnormal;
        allocations += other.allocations;
    }
};

void setLayout (VornaProcessor& processor, const juce::AudioChannelSet& main, const juce::AudioChannelSet& sideChain)
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = main;
    layout.outputBuses.getReference (0) = main;
    layout.inputBuses.getReference (1) = sideChain;
    ASSERT_TRUE (processor.setBusesLayout (layout)) << main.getDescription() << " / " << sideChain.getDescription();
}

void setRaw (VornaProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

int channelsFor (const VornaProcessor& processor)
{
    return std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float level)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
}

// Runs one block, counting the calling thread's allocations and the outputs'
// non-finite and subnormal samples.
Outcome runBlock (VornaProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    Outcome outcome;
    countingallocator::start();
    processor.processBlock (buffer, midi);
    outcome.allocations = countingallocator::stop();
    outcome.blocks = 1;
    outcome.samples = buffer.getNumSamples();
    for (int c = 0; c < processor.getTotalNumOutputChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = buffer.getSample (c, i);
            outcome.nonFinite += std::isfinite (x) ? 0 : 1;
            outcome.subnormal += std::fpclassify (x) == FP_SUBNORMAL ? 1 : 0;
        }
    return outcome;
}

std::vector<float> parameterValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// The values a state block says, in the processor's parameter order: each
// PARAM child's value, normalised by the processor's own parameter.
std::vector<float> valuesInStateBlock (const juce::MemoryBlock& block, VornaProcessor& processor)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
    std::vector<float> values;
    if (xml == nullptr)
        return values;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == ranged->getParameterID())
                values.push_back (ranged->convertTo0to1 ((float)child->getDoubleAttribute ("value")));
    }
    return values;
}
} // namespace

TEST (HostStress, TheAllocationCounterCounts)
{
    if (! countingallocator::available())
        GTEST_SKIP() << "a sanitizer owns the allocation functions";
    EXPECT_TRUE (countingallocator::selfTest());
}

// Three threads as in a host: audio, automation of all thirteen parameters,
// and the message thread saving and restoring state with the editor open.
TEST (HostStress, AutomationAndStateRestoresWhileAudioRunsKeepOutputFiniteWithoutAllocating)
{
    constexpr int audioBlocks = 12000;
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 512;

    VornaProcessor processor;
    setLayout (processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    processor.prepareToPlay (sampleRate, preparedBlock);
    std::unique_ptr<WebUiEditor> editor (dynamic_cast<WebUiEditor*> (processor.createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);

    std::atomic<bool> audioDone { false };
    std::atomic<long long> automationEvents { 0 };
    std::atomic<int> restores { 0 };
    Outcome audio;

    std::thread audioThread (
        [&]
        {
            juce::Random random (11);
            juce::AudioBuffer<float> buffer (channelsFor (processor), preparedBlock);
            // At least audioBlocks, and on until automation and restores have overlapped it well.
            for (int b = 0; b < audioBlocks || automationEvents < 10 * audioBlocks || restores < 20; ++b)
            {
                buffer.setSize (buffer.getNumChannels(), 1 + random.nextInt (preparedBlock), false, false, true);
                fillNoise (buffer, random, b % 200 < 150 ? 0.5f : 0.0f);
                audio.add (runBlock (processor, buffer));
            }
            audioDone = true;
        });

    std::thread automationThread (
        [&]
        {
            juce::Random random (12);
            auto& parameters = processor.getParameters();
            while (! audioDone)
            {
                auto* parameter = parameters[random.nextInt (numParameters)];
                const bool gesture = random.nextInt (4) == 0;
                if (gesture)
                    parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (random.nextFloat());
                if (gesture)
                    parameter->endChangeGesture();
                ++automationEvents;
                if (random.nextInt (64) == 0)
                    std::this_thread::yield();
            }
        });

    // The message thread: the editor's timer ticks (pushing values to its page),
    // and state is saved and restored, the way a host's undo or preset browser would.
    std::vector<juce::MemoryBlock> savedBlocks;
    while (! audioDone)
    {
        editor->timerCallback();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        if (savedBlocks.size() < 200)
            savedBlocks.push_back (block);
        const auto& earlier = savedBlocks[(size_t)restores.load() % savedBlocks.size()];
        processor.setStateInformation (earlier.getData(), (int)earlier.getSize());
        ++restores;
    }
    audioThread.join();
    automationThread.join();
    editor.reset();

    std::printf ("[ figures  ] %lld blocks (%lld samples) on the audio thread, %lld automation events, %d state restores\n", audio.blocks,
                 audio.samples, automationEvents.load(), restores.load());
    EXPECT_GE (audio.blocks, audioBlocks);
    EXPECT_GT (automationEvents.load(), audioBlocks);
    EXPECT_GT (restores, 10);
    EXPECT_EQ (audio.nonFinite, 0);
    EXPECT_EQ (audio.subnormal, 0);
    EXPECT_EQ (audio.allocations, 0);

    // Every block saved under that load restores exactly what it says.
    for (const auto& block : savedBlocks)
    {
        VornaProcessor fresh;
        fresh.setStateInformation (block.getData(), (int)block.getSize());
        const auto want = valuesInStateBlock (block, fresh);
        ASSERT_EQ (want.size(), (size_t)numParameters);
        // Exact up to the parameter's own float round trip (value to normalised
        // and back), which can move a value by a rounding step.
        const auto got = parameterValues (fresh);
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR (got[i], want[i], 1.0e-6f) << "parameter " << i;
    }
}

namespace
{
const double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
const int blockSizes[] = { 1, 2, 3, 17, 64, 128, 441, 512, 1024, 2048, 4096, 8192 };
} // namespace

// prepare, reset and release as a host may call them between blocks; blocks
// of 1 to 8192 samples, some longer than prepared. After every prepare the
// output is a fresh instance's; after every reset silence stays exactly silent.
TEST (HostStress, LifeCycleCallsInAnyOrderAtEveryRateAndBlockSizeLeaveNothingBehind)
{
    juce::Random random (21);
    VornaProcessor processor;
    setLayout (processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    setRaw (processor, "tailMode", 0.0f);

    double rate = 48000.0;
    int prepared = 512;
    processor.prepareToPlay (rate, prepared);

    Outcome withinPrepared, overlong;
    int prepares = 1, resets = 0, releases = 0, freshComparisons = 0, silentAfterReset = 0;
    for (int step = 0; step < 600; ++step)
    {
        const int what = random.nextInt (10);
        if (what == 0 || what == 1)
        {
            if (what == 1)
            {
                processor.releaseResources();
                ++releases;
            }
            rate = sampleRates[random.nextInt ((int)std::size (sampleRates))];
            prepared = blockSizes[random.nextInt ((int)std::size (blockSizes))];
            processor.prepareToPlay (rate, prepared);
            ++prepares;

            // The first blocks after a prepare sound as from a fresh instance.
            VornaProcessor fresh;
            setLayout (fresh, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            fresh.setStateInformation (state.getData(), (int)state.getSize());
            fresh.prepareToPlay (rate, prepared);
            for (int b = 0; b < 2; ++b)
            {
                juce::AudioBuffer<float> ours (4, prepared), theirs;
                fillNoise (ours, random, 0.5f);
                theirs.makeCopyOf (ours);
                withinPrepared.add (runBlock (processor, ours));
                runBlock (fresh, theirs);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < prepared; ++i)
                        ASSERT_EQ (ours.getSample (c, i), theirs.getSample (c, i))
                            << "after prepare at " << rate << " Hz, " << prepared << " samples; block " << b << " sample " << i;
                ++freshComparisons;
            }
        }
        else if (what == 2)
        {
            processor.reset();
            ++resets;
            juce::AudioBuffer<float> silence (4, std::min (prepared, 256));
            silence.clear();
            withinPrepared.add (runBlock (processor, silence));
            bool silent = true;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < silence.getNumSamples(); ++i)
                    silent = silent && silence.getSample (c, i) == 0.0f;
            EXPECT_TRUE (silent) << "after reset at " << rate << " Hz";
            silentAfterReset += silent ? 1 : 0;
        }
        else
        {
            // Mostly within the prepared size; one block in five up to 8192.
            const bool tooLong = random.nextInt (5) == 0;
            const int size = tooLong ? blockSizes[random.nextInt ((int)std::size (blockSizes))] : 1 + random.nextInt (prepared);
            juce::AudioBuffer<float> buffer (4, size);
            fillNoise (buffer, random, 0.5f);
            if (random.nextInt (3) == 0)
                processor.getParameters()[random.nextInt (numParameters)]->setValueNotifyingHost (random.nextFloat());
            (size > prepared ? overlong : withinPrepared).add (runBlock (processor, buffer));
        }
    }

    std::printf ("[ figures  ] %d prepares, %d resets, %d releases; %lld blocks within the prepared size, "
                 "%lld longer (%lld allocations growing the work arrays)\n",
                 prepares, resets, releases, withinPrepared.blocks, overlong.blocks, overlong.allocations);
    EXPECT_GT (freshComparisons, 50);
    EXPECT_GT (overlong.blocks, 20);
    EXPECT_EQ (withinPrepared.nonFinite + overlong.nonFinite, 0);
    EXPECT_EQ (withinPrepared.subnormal + overlong.subnormal, 0);
    EXPECT_EQ (withinPrepared.allocations, 0);
}

using Layout = BusLayoutCase;
const auto& layouts = busLayoutCases;

// The host switches layouts between runs (released, re-laid-out, prepared),
// with every tail mode and key source, automated meanwhile.
TEST (HostStress, EveryLayoutWithTheSideChainOnOrOffRunsFinitelyWithoutAllocating)
{
    juce::Random random (31);
    VornaProcessor processor;
    Outcome total;
    for (int round = 0; round < 3; ++round)
        for (const auto& layout : layouts)
        {
            SCOPED_TRACE (layout.name);
            processor.releaseResources();
            setLayout (processor, layout.main, layout.sideChain);
            processor.prepareToPlay (48000.0, 256);
            ASSERT_EQ (processor.getTotalNumOutputChannels(), layout.main.size());
            ASSERT_EQ (processor.getTotalNumInputChannels(), layout.main.size() + layout.sideChain.size());

            Outcome outcome;
            for (int b = 0; b < 240; ++b)
            {
                if (b % 40 == 0)
                {
                    setRaw (processor, "tailMode", (float)((b / 40) % 3));
                    setRaw (processor, "scSource", (float)((b / 80) % 2));
                    setRaw (processor, "voicing", (float)random.nextInt (2));
                }
                juce::AudioBuffer<float> buffer (channelsFor (processor), 1 + random.nextInt (256));
                fillNoise (buffer, random, b % 20 < 12 ? 0.5f : 0.0f);
                outcome.add (runBlock (processor, buffer));
            }
            EXPECT_EQ (outcome.nonFinite, 0);
            EXPECT_EQ (outcome.subnormal, 0);
            EXPECT_EQ (outcome.allocations, 0);
            total.add (outcome);
        }
    std::printf ("[ figures  ] %lld blocks over %d layouts\n", total.blocks, (int)std::size (layouts));
}

// An hour of 48 kHz silence in 512-sample blocks after ten seconds of noise at
// the longest decay: the tail dies out to exact zeros and stays there, never
// subnormal; nothing allocates. The cost per block is printed, not judged.
TEST (HostStress, AnHourOfSilenceAfterABurstDecaysToExactZerosAndStaysThere)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr long long burstBlocks = (long long)(10.0 * sampleRate / blockSize);
    constexpr long long hourBlocks = (long long)(3600.0 * sampleRate / blockSize);
    constexpr long long minuteBlocks = (long long)(60.0 * sampleRate / blockSize);

    VornaProcessor processor;
    setLayout (processor, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo());
    setRaw (processor, "decay", 8.0f);
    setRaw (processor, "tailMode", 0.0f);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::Random random (41);
    juce::AudioBuffer<float> buffer (4, blockSize);
    Outcome outcome;
    for (long long b = 0; b < burstBlocks; ++b)
    {
        fillNoise (buffer, random, 0.5f);
        outcome.add (runBlock (processor, buffer));
    }

    long long lastNonZeroBlock = -1;
    double firstMinuteSeconds = 0.0, lastMinuteSeconds = 0.0;
    for (long long b = 0; b < hourBlocks; ++b)
    {
        buffer.clear();
        const auto start = std::chrono::steady_clock::now();
        outcome.add (runBlock (processor, buffer));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (b < minuteBlocks)
            firstMinuteSeconds += took.count();
        if (b >= hourBlocks - minuteBlocks)
            lastMinuteSeconds += took.count();
        for (int c = 0; c < 2; ++c)
            if (buffer.findMinMax (c, 0, blockSize) != juce::Range<float>())
                lastNonZeroBlock = b;
    }

    std::printf ("[ figures  ] %lld blocks; the tail reached exact zero after %.1f s of silence; "
                 "%.2f us per block in the first minute of silence, %.2f us in the last (not judged)\n",
                 outcome.blocks, (double)(lastNonZeroBlock + 1) * blockSize / sampleRate, 1.0e6 * firstMinuteSeconds / (double)minuteBlocks,
                 1.0e6 * lastMinuteSeconds / (double)minuteBlocks);
    EXPECT_EQ (outcome.nonFinite, 0);
    EXPECT_EQ (outcome.subnormal, 0);
    EXPECT_EQ (outcome.allocations, 0);
    EXPECT_LT (lastNonZeroBlock, hourBlocks - minuteBlocks) << "the tail never died out";
}
