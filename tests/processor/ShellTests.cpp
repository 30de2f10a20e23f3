/*
 * Checks how the processor answers a host: which bus layouts it accepts and declares, how long its
 * tail is, its fixed replies to MIDI and program queries, what preparation sizes, and when it
 * takes a host tempo. Parameters are moved through setRaw, so each value passes through the same
 * normalisation a host would use. The tempo test attaches a play head before processBlock and
 * detaches it before the play head is destroyed.
 */
#include "processor/PluginProcessor.h"
#include "tests/support/ProcessorProbe.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

// Appends the side-chain as a second input bus only when the optional holds a set. So std::nullopt
// gives a layout with one input bus, while Set::disabled() gives a second bus with no channels,
// and the rows test both.
juce::AudioProcessor::BusesLayout layout (Set in, Set out, std::optional<Set> sideChain)
{
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    if (sideChain)
        l.inputBuses.add (*sideChain);
    l.outputBuses.add (out);
    return l;
}

// Takes a value in the parameter's own units: convertTo0to1 maps it into the normalised range, and
// setValueNotifyingHost applies it the way host automation would.
void setRaw (VornaProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
} // namespace

TEST (Shell, AcceptsMatchingMonoOrStereoMainBusesWithAnyMonoOrStereoSideChain)
{
    struct Row
    {
        Set in, out;
        std::optional<Set> sc;
        bool accepted;
        const char* what;
    };
    // The same disabled set is accepted as a side-chain below but rejected as a main bus.
    const Set none = Set::disabled();
    const Row rows[] = {
        { Set::mono(), Set::mono(), std::nullopt, true, "mono, no side-chain bus" },
        { Set::stereo(), Set::stereo(), std::nullopt, true, "stereo, no side-chain bus" },
        { Set::mono(), Set::mono(), none, true, "mono, side-chain disabled" },
        { Set::stereo(), Set::stereo(), none, true, "stereo, side-chain disabled" },
        { Set::mono(), Set::mono(), Set::mono(), true, "mono with mono side-chain" },
        { Set::mono(), Set::mono(), Set::stereo(), true, "mono with stereo side-chain" },
        { Set::stereo(), Set::stereo(), Set::mono(), true, "stereo with mono side-chain" },
        { Set::stereo(), Set::stereo(), Set::stereo(), true, "stereo with stereo side-chain" },
        { Set::mono(), Set::stereo(), std::nullopt, false, "mono in, stereo out" },
        { Set::stereo(), Set::mono(), std::nullopt, false, "stereo in, mono out" },
        { Set::create5point1(), Set::create5point1(), std::nullopt, false, "5.1" },
        { Set::stereo(), Set::stereo(), Set::createLCR(), false, "three-channel side-chain" },
        { none, none, std::nullopt, false, "disabled main buses" },
        { Set::discreteChannels (2), Set::discreteChannels (2), std::nullopt, false, "two discrete channels" },
        { Set::stereo(), Set::stereo(), Set::discreteChannels (1), false, "one discrete side-chain channel" },
    };
    // One processor serves every row, since each row only asks isBusesLayoutSupported and applies
    // no layout.
    VornaProcessor p;
    for (const auto& row : rows)
        EXPECT_EQ (p.isBusesLayoutSupported (layout (row.in, row.out, row.sc)), row.accepted) << row.what;
}

TEST (Shell, DeclaresInputSideChainAndOutputBusesWithTheSideChainOff)
{
    VornaProcessor p;
    // ASSERT rather than EXPECT, because the getBus calls below would dereference a missing bus if
    // these counts were wrong.
    ASSERT_EQ (p.getBusCount (true), 2);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (true, 1)->getName(), "Sidechain");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    // The side-chain starts disabled but keeps stereo as the layout it takes once a host enables
    // it.
    EXPECT_FALSE (p.getBus (true, 1)->isEnabled());
    EXPECT_EQ (p.getBus (true, 1)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
}

TEST (Shell, TailLengthIsDecayPlusPreDelay)
{
    struct Row
    {
        float decay, predelay;
        double expected;
    };
    // Expected values follow decay + predelay / 1000, for example 2.2 + 24 × 0.001 = 2.224 and 8 +
    // 200 × 0.001 = 8.2.
    const Row rows[] = { { 2.2f, 24.0f, 2.224 }, { 0.2f, 0.0f, 0.2 }, { 8.0f, 200.0f, 8.2 } };
    for (const auto& row : rows)
    {
        VornaProcessor p;
        setRaw (p, "decay", row.decay);
        setRaw (p, "predelay", row.predelay);
        // Read back because the stored float can differ from the requested one after
        // normalisation, which lets the exact comparison below use what the processor really
        // holds.
        const float decay = p.apvts.getRawParameterValue ("decay")->load();
        const float predelay = p.apvts.getRawParameterValue ("predelay")->load();
        EXPECT_NEAR (p.getTailLengthSeconds(), row.expected, 1.0e-6);
        EXPECT_EQ (p.getTailLengthSeconds(), (double)decay + (double)predelay * 0.001);
    }
}

TEST (Shell, AnswersHostQueriesLikeASingleProgramEffect)
{
    VornaProcessor p;
    EXPECT_EQ (p.getName(), "VORNA");
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");

    // Changing and renaming programs has no effect: the single program stays at index 0 with an
    // empty name.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "mine");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getBypassParameter(), nullptr);
}

TEST (Shell, PreparationSizesTheWorkArraysAndRampsAndReportsNoLatency)
{
    struct Row
    {
        double rate;
        int block;
        size_t arrays;
        int rampLength;
    };
    // Ramps are 0.02 s of samples: 44100 × 0.02 = 882, 48000 × 0.02 = 960, 96000 × 0.02 = 1920.
    // Arrays follow the block size, except that a block of 8 gives arrays of 16.
    const Row rows[] = { { 44100.0, 8, 16, 882 }, { 48000.0, 512, 512, 960 }, { 96000.0, 4096, 4096, 1920 } };
    // The same processor is prepared three times in a row, so each preparation must resize from
    // the previous sizes and not only from the ones set at construction.
    VornaProcessor p;
    for (const auto& row : rows)
    {
        p.prepareToPlay (row.rate, row.block);
        const VornaProcessorProbe probe { p };
        for (auto* array : probe.workArrays())
            EXPECT_EQ (array->size(), row.arrays);
        for (auto* ramp : probe.ramps())
            EXPECT_EQ (ramp->length, row.rampLength);
        EXPECT_EQ (probe.sampleRate(), row.rate);
        EXPECT_EQ (p.getLatencySamples(), 0);
    }
}

TEST (Shell, HostTempoStartsAt120)
{
    VornaProcessor p;
    EXPECT_EQ (p.hostBpm.load(), 120.0);
    EXPECT_FALSE (p.tailSync());
}

TEST (Shell, OnlyAFinitePositiveHostTempoReplacesTheLastOne)
{
    // Sets a tempo only when bpm holds one, so the std::nullopt row acts as a host that reports a
    // position without a tempo.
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
    struct Row
    {
        std::optional<double> reported;
        double expected;
    };
    // Zero, negative, infinite and NaN tempos all leave 120 in place; only 98.5 replaces it.
    const Row rows[] = {
        { std::nullopt, 120.0 },
        { 0.0, 120.0 },
        { -90.0, 120.0 },
        { std::numeric_limits<double>::infinity(), 120.0 },
        { std::numeric_limits<double>::quiet_NaN(), 120.0 },
        { 98.5, 98.5 },
    };
    for (const auto& row : rows)
    {
        VornaProcessor p;
        TempoPlayHead head;
        head.bpm = row.reported;
        p.setPlayHead (&head);
        p.prepareToPlay (48000.0, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        EXPECT_EQ (p.hostBpm.load(), row.expected);
        // head is a local destroyed at the end of each iteration, so the processor is detached
        // from it first.
        p.setPlayHead (nullptr);
    }
}
