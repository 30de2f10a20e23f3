/*
 * Checks file rendering end to end. The tool's output is compared bit for bit with a processor
 * driven by hand. The side-chain is tried with both sources, a saved state is shown to reproduce a
 * render, output format follows the input unless overridden, and the tail option sets the output
 * length. runDirectly mirrors the host-style sequence of layout, fixed-tempo play head, and a
 * block loop over the input plus the tail, so any drift between it and the tool shows up as
 * differing samples.
 */
#include "RenderTestSupport.h"

#include "apps/render/FixedTempoPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>

namespace render::test
{
namespace
{
// A parameter ID with the real value the hand-run processor gets. Each one pairs with a --set
// argument in the same case, with choices given as their index and bools as 1.
struct DirectSetting
{
    const char* id;
    float value;
};

/** The processor run by hand, the plain way a host would: its own layout,
    prepare, then blocks of `blockSize` over the input and the plug-in's tail
    length of silence, the side-chain in the channels after the input's. */
juce::AudioBuffer<float> runDirectly (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>* sidechain,
                                      std::initializer_list<DirectSetting> settings, int blockSize, std::optional<double> bpm)
{
    VornaProcessor processor;
    // Settings are applied before the layout and prepare, in the order listed.
    for (const auto& s : settings)
        setReal (processor, s.id, s.value);

    // The output mirrors the main input: one channel gives mono, and any other count gives stereo.
    const auto mainSet = input.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    const auto scChannels = sidechain != nullptr ? sidechain->getNumChannels() : 0;
    juce::AudioProcessor::BusesLayout layout;
    // The second input bus is the side-chain. It is disabled when there is none, mono for one
    // channel, and stereo otherwise.
    layout.inputBuses = { mainSet,
                          scChannels == 0       ? juce::AudioChannelSet::disabled()
                              : scChannels == 1 ? juce::AudioChannelSet::mono()
                                                : juce::AudioChannelSet::stereo() };
    layout.outputBuses = { mainSet };
    // EXPECT rather than ASSERT, since this function must return a buffer. A refused layout fails
    // the test, but the run carries on.
    EXPECT_TRUE (processor.setBusesLayout (layout));

    FixedTempoPlayHead playHead (kRate, bpm);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (kRate, blockSize);

    const auto numMain = input.getNumChannels();
    // The tail length is read after prepare, so it reflects the settings above. For example, 24000
    // input samples with the default 2.224 s tail at 48 kHz gives 24000 + 106752 = 130752 samples.
    const auto total = input.getNumSamples() + static_cast<int> (std::llround (processor.getTailLengthSeconds() * kRate));
    juce::AudioBuffer<float> output (numMain, total);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        // The last block is short when total is not a multiple of blockSize. For example, 130752
        // samples in blocks of 512 leaves 130752 - 255 × 512 = 192.
        const auto n = std::min (blockSize, total - start);
        // A fresh buffer per block holds the main channels first, then the side-chain channels. It
        // is zeroed, so the tail and any side-chain past its end are silence.
        juce::AudioBuffer<float> block (numMain + scChannels, n);
        block.clear();
        for (int i = 0; i < n; ++i)
        {
            // The bounds checks sit inside the channel loops, so inputs shorter than the render
            // simply leave zeros.
            for (int ch = 0; ch < numMain && start + i < input.getNumSamples(); ++ch)
                block.setSample (ch, i, input.getSample (ch, start + i));
            for (int ch = 0; ch < scChannels && start + i < sidechain->getNumSamples(); ++ch)
                block.setSample (numMain + ch, i, sidechain->getSample (ch, start + i));
        }
        // The play head is moved to the block's first sample before each call, so tempo-synced
        // processing sees the block's true position.
        playHead.setTimeInSamples (start);
        processor.processBlock (block, midi);
        // Only the main channels are kept, and processBlock writes its output in place over them.
        for (int ch = 0; ch < numMain; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }
    // The play head is a local, so the processor is detached from it before returning.
    processor.setPlayHead (nullptr);
    return output;
}

// Shape mismatches end the check at once. Otherwise every sample that is not exactly equal is
// counted, so a single differing sample fails.
void expectSameSamples (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected, const std::string& what)
{
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels()) << what;
    ASSERT_EQ (actual.getNumSamples(), expected.getNumSamples()) << what;
    int differing = 0;
    for (int ch = 0; ch < actual.getNumChannels(); ++ch)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            differing += juce::exactlyEqual (actual.getSample (ch, i), expected.getSample (ch, i)) ? 0 : 1;
    EXPECT_EQ (differing, 0) << what;
}

// Rounds to the nearest sample, the same way runDirectly does. For example, 3.024 s gives 145152
// samples.
int tailSamplesFor (double seconds)
{
    return static_cast<int> (std::llround (seconds * kRate));
}
} // namespace

//==============================================================================
// 32-bit float files carry the samples exactly, so the tool's render and the
// processor run by hand must agree to the last bit: same blocks, same play head.
TEST (RenderFile, EqualsTheProcessorRunDirectlyOnTheSameSamples)
{
    // args go to the tool and settings to the processor. Within a case the two lists must describe
    // the same parameter values.
    struct Case
    {
        const char* what;
        int channels, sidechainChannels, blockSize;
        std::optional<double> bpm;
        juce::StringArray args;
        std::initializer_list<DirectSetting> settings;
    };
    // The cases vary channel count, side-chain, block size and tempo. Block size 333 does not
    // divide 24000, so the tool and the hand loop must split uneven blocks the same way.
    const Case cases[] = {
        { "stereo at the defaults", 2, 0, 512, std::nullopt, {}, {} },
        { "mono, PERC gated in sync at 90 BPM, odd block",
          1,
          0,
          333,
          90.0,
          { "--set", "voicing=PERC", "--set", "tailMode=GATE", "--set", "tailSync=on", "--set", "decay=1.5" },
          { { "voicing", 1.0f }, { "tailMode", 2.0f }, { "tailSync", 1.0f }, { "decay", 1.5f } } },
        { "stereo ducked by a mono side-chain",
          2,
          1,
          64,
          std::nullopt,
          { "--set", "scSource=EXT", "--set", "tailAmount=100", "--set", "mix=60", "--set", "decay=0.8" },
          { { "scSource", 1.0f }, { "tailAmount", 100.0f }, { "mix", 60.0f }, { "decay", 0.8f } } },
    };

    for (const auto& c : cases)
    {
        ScratchFolder scratch;
        const auto input = testSignal (c.channels, 24000);
        // The side-chain has at least one channel even when unused. It comes from a different seed
        // and is shorter than the input, so it ends partway through the render.
        const auto sidechain = testSignal (std::max (1, c.sidechainChannels), 20000, 7);
        writeAudio (scratch.file ("in.wav"), input, kRate, 32);
        writeAudio (scratch.file ("sc.wav"), sidechain, kRate, 32);

        auto args = juce::StringArray { scratch.file ("in.wav").getFullPathName(), scratch.file ("out.wav").getFullPathName(), "--block",
                                        juce::String (c.blockSize) };
        args.addArray (c.args);
        if (c.bpm)
            args.addArray ({ "--bpm", juce::String (*c.bpm) });
        if (c.sidechainChannels > 0)
            args.addArray ({ "--sidechain", scratch.file ("sc.wav").getFullPathName() });

        const auto run = runTool (args);
        ASSERT_EQ (run.status, 0) << c.what << "\n" << run.err;

        // nullptr when the case has no side-chain, which leaves the side-chain bus disabled in
        // runDirectly.
        const auto expected = runDirectly (input, c.sidechainChannels > 0 ? &sidechain : nullptr, c.settings, c.blockSize, c.bpm);
        expectSameSamples (readBack (scratch.file ("out.wav")).samples, expected, c.what);
    }
}

TEST (RenderFile, SideChainOnlyKeysTheTailWhenTheSourceIsExternal)
{
    ScratchFolder scratch;
    writeAudio (scratch.file ("in.wav"), testSignal (2, 24000), kRate, 32);
    writeAudio (scratch.file ("sc.wav"), testSignal (1, 24000, 3), kRate, 32);
    const auto in = scratch.file ("in.wav").getFullPathName(), sc = scratch.file ("sc.wav").getFullPathName();

    // Three runs: the file given with the default source, no side-chain at all, and the file with
    // the source set to external.
    const auto internal = runTool ({ in, scratch.file ("int.wav").getFullPathName(), "--sidechain", sc });
    const auto plain = runTool ({ in, scratch.file ("plain.wav").getFullPathName() });
    const auto external = runTool ({ in, scratch.file ("ext.wav").getFullPathName(), "--sidechain", sc, "--set", "scSource=EXT" });
    ASSERT_EQ (internal.status + plain.status + external.status, 0);
    // The run with the default source still succeeds, but must mention scSource=EXT on its error
    // stream.
    EXPECT_NE (internal.err.find ("scSource=EXT"), std::string::npos) << "the user is told how to hear the side-chain";

    expectSameSamples (readBack (scratch.file ("int.wav")).samples, readBack (scratch.file ("plain.wav")).samples, "INT ignores the file");
    const auto ext = readBack (scratch.file ("ext.wav")).samples, plainOut = readBack (scratch.file ("plain.wav")).samples;
    float largestDifference = 0.0f;
    // Only channel 0 is compared. A peak difference above 0.01 shows the side-chain changed the
    // output.
    for (int i = 0; i < ext.getNumSamples(); ++i)
        largestDifference = std::max (largestDifference, std::abs (ext.getSample (0, i) - plainOut.getSample (0, i)));
    EXPECT_GT (largestDifference, 0.01f) << "EXT keys the duck from the file";
}

//==============================================================================
TEST (RenderFile, ASavedStateFileReproducesTheSameRender)
{
    ScratchFolder scratch;
    writeAudio (scratch.file ("in.wav"), testSignal (2, 12000), kRate, 24);
    const auto in = scratch.file ("in.wav").getFullPathName();

    // The state file is saved by the same run that renders a.wav, so it holds all five non-default
    // settings.
    const auto first
        = runTool ({ in, scratch.file ("a.wav").getFullPathName(), "--set", "voicing=PERC", "--set", "tone=-40", "--set", "predelay=60",
                     "--set", "width=35", "--set", "tailMode=OFF", "--save-state", scratch.file ("vorna.state").getFullPathName() });
    const auto again
        = runTool ({ in, scratch.file ("b.wav").getFullPathName(), "--state", scratch.file ("vorna.state").getFullPathName() });
    const auto defaults = runTool ({ in, scratch.file ("c.wav").getFullPathName() });
    ASSERT_EQ (first.status + again.status + defaults.status, 0) << first.err << again.err;

    const auto a = readBack (scratch.file ("a.wav")).samples, b = readBack (scratch.file ("b.wav")).samples;
    expectSameSamples (b, a, "render from the saved state");
    // The lengths differ because the saved 60 ms pre-delay lengthens the automatic tail compared
    // with the default 24 ms.
    EXPECT_NE (readBack (scratch.file ("c.wav")).samples.getNumSamples(), a.getNumSamples())
        << "the state carried the pre-delay into the tail";

    // A --set after --state wins, as automation after a project load does.
    const auto changed = runTool ({ in, scratch.file ("d.wav").getFullPathName(), "--state", scratch.file ("vorna.state").getFullPathName(),
                                    "--set", "decay=0.5", "--tail", "0" });
    ASSERT_EQ (changed.status, 0);
    // Settings are reported on standard output: decay shows the override with its unit, while
    // voicing still shows the state's PERC.
    EXPECT_NE (changed.out.find ("decay=0.5 s"), std::string::npos) << changed.out;
    EXPECT_NE (changed.out.find ("voicing=PERC"), std::string::npos) << changed.out;
}

//==============================================================================
TEST (RenderFile, OutputKeepsTheInputsChannelsRateAndBitDepthUnlessToldOtherwise)
{
    // expectedBits and expectedFloat describe the written file. 32 bits in WAV is float.
    struct Case
    {
        const char* inName;
        int channels, bits;
        double rate;
        const char* outName;
        juce::StringArray extra;
        int expectedBits;
        bool expectedFloat;
    };
    // Rate and channel count follow the input. Bit depth follows it unless --bits is given. The
    // output format follows the output name's extension, not the input's.
    const Case cases[] = {
        { "in.wav", 2, 24, 48000.0, "out.wav", {}, 24, false },
        { "in.wav", 1, 16, 44100.0, "out.wav", {}, 16, false },
        { "in.wav", 2, 32, 96000.0, "out.wav", {}, 32, true },
        { "in.aiff", 1, 24, 48000.0, "out.aif", {}, 24, false },
        { "in.wav", 2, 24, 48000.0, "out.wav", { "--bits", "16" }, 16, false },
        { "in.aiff", 2, 16, 48000.0, "out.wav", { "--bits", "32" }, 32, true },
        { "in.wav", 2, 32, 48000.0, "out.aiff", {}, 24, false }, // AIFF cannot be written at 32 bits: 24, with a note
    };
    for (const auto& c : cases)
    {
        ScratchFolder scratch;
        writeAudio (scratch.file (c.inName), testSignal (c.channels, 4800), c.rate, c.bits);
        auto args = juce::StringArray { scratch.file (c.inName).getFullPathName(), scratch.file (c.outName).getFullPathName() };
        args.addArray (c.extra);
        const auto run = runTool (args);
        // A label such as "in.wav 24-bit -> out.wav" identifies the failing case in messages.
        const auto what = std::string (c.inName) + " " + std::to_string (c.bits) + "-bit -> " + c.outName;
        ASSERT_EQ (run.status, 0) << what << "\n" << run.err;

        const auto out = readBack (scratch.file (c.outName));
        EXPECT_EQ (out.samples.getNumChannels(), c.channels) << what;
        EXPECT_EQ (out.sampleRate, c.rate) << what;
        EXPECT_EQ (out.bitsPerSample, c.expectedBits) << what;
        EXPECT_EQ (out.isFloat, c.expectedFloat) << what;
        // The format name confirms that the extension chose the writer, so .aif and .aiff both
        // give AIFF.
        EXPECT_EQ (out.formatName, scratch.file (c.outName).hasFileExtension ("wav") ? "WAV file" : "AIFF file") << what;
    }
}

//==============================================================================
TEST (RenderFile, TailOptionLengthensTheFileByThePluginsTailOrTheGivenSeconds)
{
    struct Case
    {
        juce::StringArray args;
        double expectedTailSeconds;
    };
    // Without a number, the length is the plugin's tail of decay plus pre-delay. Decay 3 with
    // pre-delay 150 ms gives 3.15 s, and decay 3 with the default 24 ms gives 3.024 s. A number
    // replaces this, and 0 adds nothing.
    const Case cases[] = {
        { {}, 2.224 }, // decay 2.2 s + pre-delay 24 ms
        { { "--set", "decay=3", "--set", "predelay=150" }, 3.15 },
        { { "--set", "decay=3", "--tail", "auto" }, 3.024 },
        { { "--set", "decay=3", "--tail", "0" }, 0.0 },
        { { "--tail", "0.75" }, 0.75 },
    };
    for (const auto& c : cases)
    {
        ScratchFolder scratch;
        // With the default case, the expected length is 4321 + 106752 = 111073 samples.
        constexpr int inputSamples = 4321;
        writeAudio (scratch.file ("in.wav"), testSignal (2, inputSamples), kRate, 16);
        auto args = juce::StringArray { scratch.file ("in.wav").getFullPathName(), scratch.file ("out.wav").getFullPathName() };
        args.addArray (c.args);
        const auto run = runTool (args);
        ASSERT_EQ (run.status, 0) << run.err;
        EXPECT_EQ (readBack (scratch.file ("out.wav")).samples.getNumSamples(), inputSamples + tailSamplesFor (c.expectedTailSeconds))
            << args.joinIntoString (" ");
    }
}

TEST (RenderFile, TheAutomaticTailLetsTheReverbRingOutPastTheInput)
{
    ScratchFolder scratch;
    writeAudio (scratch.file ("in.wav"), testSignal (2, 4800), kRate, 32);
    // With the tail control off, nothing cuts the ring-out. A 1 s decay with the default pre-delay
    // gives an automatic tail of 1.024 s after the input.
    const auto run = runTool ({ scratch.file ("in.wav").getFullPathName(), scratch.file ("out.wav").getFullPathName(), "--set",
                                "tailMode=OFF", "--set", "decay=1" });
    ASSERT_EQ (run.status, 0) << run.err;

    const auto out = readBack (scratch.file ("out.wav")).samples;
    // Windows of a tenth of a second, 4800 samples. The first starts exactly where the input ends
    // and the second ends at the file's last sample.
    const auto lastTenth = static_cast<int> (kRate / 10);
    const auto justAfterInput = out.getRMSLevel (0, 4800, lastTenth);
    const auto atTheEnd = out.getRMSLevel (0, out.getNumSamples() - lastTenth, lastTenth);
    EXPECT_GT (justAfterInput, 0.01f) << "the tail is there";
    // The end must be more than 45 dB below the start of the tail, measured on channel 0.
    EXPECT_LT (juce::Decibels::gainToDecibels (atTheEnd / justAfterInput), -45.0f) << "and has died away by the end";
}

} // namespace render::test
