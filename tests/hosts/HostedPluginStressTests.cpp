// What hosts throw at the built VST3 and LV2, loaded through JUCE's plug-in
// hosting: automation from a second thread while audio runs, state saved and
// restored meanwhile, re-prepares at every rate and block size, and every bus
// layout the format offers with the side-chain on and off. Every output stays
// finite; a state restored after all that is exactly what was saved.
#include "tests/hosts/PluginLoader.h"
#include "tests/support/BusLayouts.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
constexpr int numParameters = 13;

using Format = PluginFormatCase;

std::unique_ptr<juce::AudioPluginInstance> load (const Format& format, double sampleRate, int blockSize)
{
    juce::String error;
    return loadPlugin (format, sampleRate, blockSize, error);
}

bool setLayout (juce::AudioPluginInstance& plugin, const juce::AudioChannelSet& main, const juce::AudioChannelSet& sideChain)
{
    auto layout = plugin.getBusesLayout();
    if (layout.inputBuses.size() < 2)
        return false;
    layout.inputBuses.getReference (0) = main;
    layout.outputBuses.getReference (0) = main;
    layout.inputBuses.getReference (1) = sideChain;
    return plugin.setBusesLayout (layout) && plugin.getBusesLayout() == layout;
}

// The plug-in's own thirteen, whatever the wrapper adds (a VST3 bypass).
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* parameter : plugin.getParameters())
        if (! parameter->getName (100).containsIgnoreCase ("bypass"))
            own.add (parameter);
    return own;
}

juce::AudioProcessorParameter* named (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float level)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
}

long long nonFinite (const juce::AudioBuffer<float>& buffer, int channels)
{
    long long bad = 0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            bad += std::isfinite (buffer.getSample (c, i)) ? 0 : 1;
    return bad;
}

int bufferChannels (const juce::AudioPluginInstance& plugin)
{
    return std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
}

class HostedStress : public ::testing::TestWithParam<Format>
{
};

std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param.name;
}
} // namespace

TEST_P (HostedStress, AutomationAndStateRestoresWhileAudioRunsKeepOutputFiniteAndTheLastRestoreExact)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedBlock = 512;
    constexpr int audioBlocks = 4000;

    auto plugin = load (GetParam(), sampleRate, preparedBlock);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (setLayout (*plugin, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
    plugin->prepareToPlay (sampleRate, preparedBlock);
    const auto parameters = ownParameters (*plugin);
    ASSERT_EQ (parameters.size(), numParameters);

    // A state to come back to: random values, delivered by one block.
    juce::Random setup (51);
    // Legal values only (on a choice's or switch's steps): a host keeps the
    // value it sent, and a plug-in reports back only values that change.
    for (auto* parameter : parameters)
    {
        const int steps = parameter->getNumSteps();
        const float value = setup.nextFloat();
        parameter->setValueNotifyingHost (steps > 1 && steps < 100 ? std::round (value * (float)(steps - 1)) / (float)(steps - 1) : value);
    }
    juce::AudioBuffer<float> first (bufferChannels (*plugin), preparedBlock);
    first.clear();
    juce::MidiBuffer midi;
    plugin->processBlock (first, midi);
    juce::MemoryBlock keep;
    plugin->getStateInformation (keep);
    std::atomic<bool> audioDone { false };
    std::atomic<long long> automationEvents { 0 }, bad { 0 }, blocks { 0 };
    std::atomic<int> restores { 0 };
    std::thread audioThread (
        [&]
        {
            juce::Random random (52);
            juce::AudioBuffer<float> buffer (bufferChannels (*plugin), preparedBlock);
            juce::MidiBuffer audioMidi;
            // At least audioBlocks, and on until automation and restores have overlapped it well.
            for (int b = 0; b < audioBlocks || automationEvents < 10 * audioBlocks || restores < 20; ++b)
            {
                buffer.setSize (buffer.getNumChannels(), 1 + random.nextInt (preparedBlock), false, false, true);
                fillNoise (buffer, random, b % 100 < 70 ? 0.5f : 0.0f);
                plugin->processBlock (buffer, audioMidi);
                bad += nonFinite (buffer, plugin->getTotalNumOutputChannels());
                ++blocks;
            }
            audioDone = true;
        });
    std::thread automationThread (
        [&]
        {
            juce::Random random (53);
            while (! audioDone)
            {
                parameters[random.nextInt (numParameters)]->setValueNotifyingHost (random.nextFloat());
                ++automationEvents;
                if (random.nextInt (16) == 0)
                    std::this_thread::yield();
            }
        });

    while (! audioDone)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        plugin->setStateInformation (saved.getData(), (int)saved.getSize());
        ++restores;
    }
    audioThread.join();
    automationThread.join();

    // Back to the kept state, handed over while running (as an LV2 host does),
    // once the last automation has been delivered: an LV2 host sends pending
    // control-port values with the next block, after a state it was handed.
    plugin->processBlock (first, midi);
    plugin->setStateInformation (keep.getData(), (int)keep.getSize());
    plugin->processBlock (first, midi);
    juce::MemoryBlock restored;
    plugin->getStateInformation (restored);
    plugin->releaseResources();

    std::printf ("[ figures  ] %s: %lld blocks, %lld automation events, %d state save-and-restores\n", GetParam().name, blocks.load(),
                 automationEvents.load(), restores.load());
    EXPECT_EQ (bad.load(), 0);
    EXPECT_GT (automationEvents.load(), audioBlocks);
    EXPECT_GT (restores, 10);
    // The plug-in's own account of its values, not the host's cached copies.
    EXPECT_TRUE (restored == keep) << "the state after the last restore differs from the state restored";
}

namespace
{
const double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
const int blockSizes[] = { 1, 2, 17, 64, 441, 512, 1024, 4096, 8192 };
} // namespace

TEST_P (HostedStress, RePreparesResetsAndReleasesAtEveryRateAndBlockSizeKeepOutputFinite)
{
    auto plugin = load (GetParam(), 48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (setLayout (*plugin, juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));

    juce::Random random (61);
    juce::MidiBuffer midi;
    long long bad = 0, blocks = 0;
    int prepares = 0;
    int prepared = 0;
    for (int step = 0; step < 160; ++step)
    {
        const int what = prepared == 0 ? 0 : random.nextInt (8);
        if (what == 0)
        {
            if (prepared != 0 && random.nextBool())
                plugin->releaseResources();
            prepared = blockSizes[random.nextInt ((int)std::size (blockSizes))];
            plugin->prepareToPlay (sampleRates[random.nextInt ((int)std::size (sampleRates))], prepared);
            ++prepares;
        }
        else if (what == 1)
        {
            plugin->reset();
        }
        else
        {
            if (random.nextInt (3) == 0)
                ownParameters (*plugin)[random.nextInt (numParameters)]->setValueNotifyingHost (random.nextFloat());
            juce::AudioBuffer<float> buffer (bufferChannels (*plugin), 1 + random.nextInt (prepared));
            fillNoise (buffer, random, 0.5f);
            plugin->processBlock (buffer, midi);
            bad += nonFinite (buffer, plugin->getTotalNumOutputChannels());
            ++blocks;
        }
    }
    plugin->releaseResources();
    std::printf ("[ figures  ] %s: %d prepares, %lld blocks\n", GetParam().name, prepares, blocks);
    EXPECT_GT (prepares, 10);
    EXPECT_EQ (bad, 0);
}

using Layout = BusLayoutCase;
const auto& layouts = busLayoutCases;

// Every layout the format lets the host choose, switched while released. The
// VST3 offers all six; LV2 ports are fixed, so JUCE's LV2 host offers the stereo
// layout with its side-chain on or off (its ports then unconnected).
TEST_P (HostedStress, EveryLayoutTheHostCanChooseRunsFinitelyWithTheSideChainKeyingOrNot)
{
    auto plugin = load (GetParam(), 48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    const bool isVst3 = juce::String (GetParam().name) == "VST3";

    juce::Random random (71);
    juce::MidiBuffer midi;
    int layoutsRun = 0;
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        plugin->releaseResources();
        const bool chosen = setLayout (*plugin, layout.main, layout.sideChain);
        const bool lv2Offers = layout.main == juce::AudioChannelSet::stereo()
            && (layout.sideChain == juce::AudioChannelSet::stereo() || layout.sideChain.isDisabled());
        ASSERT_EQ (chosen, isVst3 || lv2Offers);
        if (! chosen)
            continue;

        plugin->prepareToPlay (48000.0, 256);
        auto* tailMode = named (*plugin, "Tail");
        auto* keySource = named (*plugin, "Sidechain");
        ASSERT_TRUE (tailMode != nullptr && keySource != nullptr);
        long long bad = 0;
        for (int b = 0; b < 300; ++b)
        {
            if (b % 50 == 0)
            {
                tailMode->setValueNotifyingHost ((float)((b / 50) % 3) / 2.0f); // OFF, DUCK, GATE
                keySource->setValueNotifyingHost ((float)((b / 100) % 2)); // INT, EXT
            }
            juce::AudioBuffer<float> buffer (bufferChannels (*plugin), 1 + random.nextInt (256));
            fillNoise (buffer, random, b % 20 < 12 ? 0.5f : 0.0f);
            plugin->processBlock (buffer, midi);
            bad += nonFinite (buffer, plugin->getTotalNumOutputChannels());
        }
        EXPECT_EQ (bad, 0);
        ++layoutsRun;
    }
    plugin->releaseResources();
    EXPECT_EQ (layoutsRun, isVst3 ? (int)std::size (layouts) : 2);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedStress, ::testing::ValuesIn (pluginFormatCases), formatName);
