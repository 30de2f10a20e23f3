// The built LV2 run by a plain lilv host, as the standard allows a host to run it:
// every port connected, the optional ones (and the control ports) left NULL, ports
// connected and disconnected between runs, blocks from 1 to 4096 samples; and the
// parameters' control ports as hosts move, save and restore them.
#include "tests/lv2/LilvHost.h"
#include "tests/support/ThreadSleeps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

using lv2host::Instance;

namespace
{
// Every instance is made at this rate, so 48000 frames are one second and 4800 frames a tenth of
// one.
constexpr double sampleRate = 48000.0;
// Each audio buffer holds this many floats, so no run may ask for more frames than this; it equals
// the largest entry in blockSizes.
constexpr uint32_t maxBlock = 4096;
// Each block-size loop runs once for each of these sizes, from one frame up to the whole buffer.
const uint32_t blockSizes[] = { 1, 64, 512, 4096 };

// A function-local static: the lilv world is built and loaded once, on the first call, and all
// instances in all tests share it.
lv2host::World& world()
{
    static lv2host::World shared;
    return shared;
}

// This uses EXPECT, not ASSERT, because gtest's fatal assertions work only in functions that
// return void. A failed instantiation is reported here, and each caller stops on its own ASSERT of
// get().
std::unique_ptr<Instance> makeInstance()
{
    auto instance = std::make_unique<Instance> (world(), sampleRate, maxBlock);
    EXPECT_NE (instance->get(), nullptr) << "could not instantiate " << lv2host::pluginUri;
    return instance;
}

// An instance with every port connected (the controls at their defaults), activated
// and run once.
std::unique_ptr<Instance> runningInstance()
{
    auto instance = makeInstance();
    // Ports are connected and the instance run only when instantiation succeeded; otherwise the
    // empty instance is returned for the caller's ASSERT to catch.
    if (instance->get() != nullptr)
    {
        instance->connectAll();
        instance->activate();
        // One 64-frame run, so the instance has processed a block at its default controls before
        // the test changes anything.
        instance->run (64);
    }
    return instance;
}

// Noise bursts on the main input and a pulsing key on the side-chain, from a fixed seed.
struct Signals
{
    // A fixed seed, so two Signals objects given the same frame counts produce identical samples;
    // the comparing tests give each instance its own Signals.
    std::mt19937 random { 17 };
    // Counts frames across calls, so the pattern carries on from block to block and comes out the
    // same at any block size.
    long long position = 0;

    void fill (Instance& plugin, uint32_t frames, bool withSideChain)
    {
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        const auto mains = plugin.mainInputs();
        const auto keys = plugin.sideChainInputs();
        for (uint32_t i = 0; i < frames; ++i, ++position)
        {
            // Noise fills the first of every three 4800-frame stretches: frames 0 to 4799 are
            // noise, 4800 to 14399 silence, and 14400 noise again. The generator advances only
            // inside the noisy stretches.
            const float burst = (position / 4800) % 3 == 0 ? noise (random) : 0.0f;
            // The key sounds for the first 2400 of every 9600 frames, for example frames 9600 to
            // 11999, as a sine with a peak of 0.8.
            const float key = (position % 9600) < 2400 ? 0.8f * std::sin ((float)position * 0.01f) : 0.0f;
            // Every main input gets the same sample. Every side-chain input gets the key, or zero
            // when withSideChain is false.
            for (const auto port : mains)
                plugin.audio (port)[i] = burst;
            for (const auto port : keys)
                plugin.audio (port)[i] = withSideChain ? key : 0.0f;
        }
    }
};

// Counts NaN and infinite samples in the first frames of every audio output.
long long countNonFinite (Instance& plugin, uint32_t frames)
{
    long long bad = 0;
    for (const auto port : plugin.outputs())
        for (uint32_t i = 0; i < frames; ++i)
            bad += std::isfinite (plugin.audio (port)[i]) ? 0 : 1;
    return bad;
}

// The largest absolute sample across all outputs, used to show that a run did not produce only
// silence.
float peak (Instance& plugin, uint32_t frames)
{
    float loudest = 0.0f;
    for (const auto port : plugin.outputs())
        for (uint32_t i = 0; i < frames; ++i)
            loudest = std::max (loudest, std::abs (plugin.audio (port)[i]));
    return loudest;
}

// Settings that make the side-chain matter: DUCK keyed from the side-chain.
void keyFromTheSideChain (Instance& plugin)
{
    // These writes go into the floats the control ports point at, so they reach the plug-in only
    // through connected ports, at its next run.
    plugin.setControl ("tailMode", 1.0f);
    plugin.setControl ("tailAmount", 100.0f);
    plugin.setControl ("scSource", 1.0f);
}

// The number of output samples that differ between two instances in this block.
long long differingSamples (Instance& a, Instance& b, uint32_t frames)
{
    // Compares with !=, so any difference counts and a NaN counts even against a NaN. Outputs are
    // paired by position, which requires both instances to have the same port layout.
    long long differing = 0;
    for (size_t c = 0; c < a.outputs().size(); ++c)
        for (uint32_t i = 0; i < frames; ++i)
            differing += a.audio (a.outputs()[c])[i] != b.audio (b.outputs()[c])[i] ? 1 : 0;
    return differing;
}

bool isParameterPort (const lv2host::PortInfo& port)
{
    // A linear search for the port's symbol among the listed parameter ids.
    return std::find (std::begin (lv2host::parameterIds), std::end (lv2host::parameterIds), port.symbol)
        != std::end (lv2host::parameterIds);
}
} // namespace

TEST (Lv2Host, FindsTheBuiltPlugin)
{
    // Fails when lilv, searching only the built bundle's folder and the specifications, finds no
    // plug-in with this URI.
    ASSERT_NE (world().plugin(), nullptr) << "no " << lv2host::pluginUri << " in " << VORNA_LV2_BUNDLE;
}

// A session holds many plug-ins whose windows are closed. JUCE gives an LV2
// plug-in a message thread of its own; with nothing to do, it must sleep until
// something comes, not wake every millisecond to look.
TEST (Lv2Host, AnInstanceWithNothingToDoLeavesItsThreadsAsleep)
{
    auto plugin = makeInstance();
    ASSERT_NE (plugin->get(), nullptr);
    plugin->connectAll();
    plugin->activate();
    std::this_thread::sleep_for (std::chrono::seconds (3)); // the parameter store backs its timer off

    // Only sleeps made during the next second count, after the three-second settle above, so
    // start-up activity is left out.
    const auto before = threads::sleepsOfOtherThreads();
    std::this_thread::sleep_for (std::chrono::seconds (1));
    // Polling every millisecond made about 900; waiting, a handful.
    EXPECT_LE (threads::sleepsOfOtherThreads() - before, 100);
    // Paired with the activate above before the instance is freed.
    plugin->deactivate();
}

TEST (Lv2Host, RunsFinitelyWithEveryPortConnectedAtEveryBlockSize)
{
    for (const auto block : blockSizes)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        auto plugin = makeInstance();
        ASSERT_NE (plugin->get(), nullptr);
        plugin->connectAll();
        plugin->activate();
        // Keying from the side-chain makes the side-chain input shape the output, so that signal
        // path runs too.
        keyFromTheSideChain (*plugin);

        Signals signals;
        long long bad = 0;
        float loudest = 0.0f;
        // One second of audio in steps of block. The last step may pass 48000: with 4096 the loop
        // makes 12 runs, or 49152 frames, each run still within the buffer.
        for (uint32_t done = 0; done < 48000; done += block)
        {
            signals.fill (*plugin, block, true);
            plugin->run (block);
            bad += countNonFinite (*plugin, block);
            loudest = std::max (loudest, peak (*plugin, block));
        }
        plugin->deactivate();
        EXPECT_EQ (bad, 0);
        // Requires audible output, so silent output cannot pass just by being finite.
        EXPECT_GT (loudest, 0.01f);
    }
}

// Which optional ports a host leaves unconnected (NULL) for the whole run.
struct LeftUnconnected
{
    const char* name;
    // Which ports to leave NULL: the side-chain inputs, every atom port, or every control port.
    bool sideChain, controlAndNotify, controls;
};

// The first case drops only the side-chain. The second drops everything optional, control ports
// included, so that instance runs on its own default values.
const LeftUnconnected unconnectedCases[] = {
    { "the side-chain", true, false, false },
    { "every optional port", true, true, true },
};

TEST (Lv2Host, OptionalPortsLeftNullRunExactlyAsASilentConnectedSideChain)
{
    for (const auto& unconnected : unconnectedCases)
        for (const auto block : blockSizes)
        {
            SCOPED_TRACE (std::string (unconnected.name) + ", block " + std::to_string (block));
            // The sparse instance starts fully connected and then has the chosen ports set to
            // NULL; the full one stays fully connected.
            auto sparse = makeInstance();
            auto full = makeInstance();
            ASSERT_TRUE (sparse->get() != nullptr && full->get() != nullptr);
            full->connectAll();
            sparse->connectAll();
            for (const auto port : sparse->sideChainInputs())
                sparse->connect (port, ! unconnected.sideChain);
            for (const auto& port : sparse->ports())
            {
                // Atom ports carry the control and notify sequences; false connects them to NULL.
                if (port.isAtom && unconnected.controlAndNotify)
                    sparse->connect (port.index, false);
                if (port.isControl && unconnected.controls)
                    sparse->connect (port.index, false);
            }
            for (auto* plugin : { sparse.get(), full.get() })
            {
                plugin->activate();
                // With its control ports NULL, keying could not reach the sparse instance, so in
                // that case neither instance is keyed and both play at their defaults.
                if (! unconnected.controls)
                    keyFromTheSideChain (*plugin);
            }

            // Separate generators with the same seed give both instances the same main input.
            Signals sparseSignals, fullSignals;
            long long differing = 0, bad = 0;
            for (uint32_t done = 0; done < 24000; done += block)
            {
                sparseSignals.fill (*sparse, block, true); // written to buffers the plug-in never sees
                // The full instance's side-chain is connected but fed zeros, the silence a NULL
                // side-chain must match.
                fullSignals.fill (*full, block, false);
                sparse->run (block);
                full->run (block);
                bad += countNonFinite (*sparse, block);
                for (size_t c = 0; c < full->outputs().size(); ++c)
                    for (uint32_t i = 0; i < block; ++i)
                        differing += sparse->audio (sparse->outputs()[c])[i] != full->audio (full->outputs()[c])[i] ? 1 : 0;
            }
            EXPECT_EQ (bad, 0);
            EXPECT_EQ (differing, 0);
        }
}

// One run of a host that changes its connections between runs.
struct Step
{
    // For one run: whether the side-chain inputs, the main inputs and the outputs are connected.
    bool sideChain, mainInput, output;
};

// Ten steps mixing each kind of change, including everything disconnected at once.
const Step connectionSteps[] = {
    { true, true, true },    { false, true, true }, { true, true, true },   { true, false, true }, { true, true, false },
    { false, false, false }, { true, true, true },  { false, true, false }, { true, false, true }, { true, true, true },
};

TEST (Lv2Host, PortsConnectedAndDisconnectedBetweenRunsActAsSilenceOrAreLeftAlone)
{
    // The reference host keeps everything connected and feeds silence where the
    // other has an input unconnected; outputs must agree wherever they are connected,
    // and an unconnected output buffer is never touched.
    constexpr float untouched = 12345.0f;
    for (const auto block : blockSizes)
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        auto switching = makeInstance();
        auto reference = makeInstance();
        ASSERT_TRUE (switching->get() != nullptr && reference->get() != nullptr);
        for (auto* plugin : { switching.get(), reference.get() })
        {
            plugin->connectAll();
            plugin->activate();
            keyFromTheSideChain (*plugin);
        }

        Signals signals;
        long long differing = 0, overwritten = 0;
        // Four rounds of the ten steps make 40 runs per block size.
        for (int round = 0; round < 4; ++round)
            for (const auto& step : connectionSteps)
            {
                // Connections change only between runs, never during one.
                for (const auto port : switching->sideChainInputs())
                    switching->connect (port, step.sideChain);
                for (const auto port : switching->mainInputs())
                    switching->connect (port, step.mainInput);
                for (const auto port : switching->outputs())
                {
                    switching->connect (port, step.output);
                    // The sentinel goes into every output buffer. A connected output overwrites
                    // it; an unconnected one must still hold it after the run.
                    std::fill (switching->audio (port), switching->audio (port) + block, untouched);
                }

                // The signal goes into all of the switching instance's input buffers, including
                // disconnected ones the plug-in cannot see.
                signals.fill (*switching, block, true);
                for (const auto& port : switching->ports())
                    if (port.isAudio && port.isInput)
                    {
                        // An input counts as fed only when its group is connected in this step, so
                        // the reference gets zeros wherever the switching instance has NULL.
                        const bool connected = port.isSideChain ? step.sideChain : step.mainInput;
                        for (uint32_t i = 0; i < block; ++i)
                            reference->audio (port.index)[i] = connected ? switching->audio (port.index)[i] : 0.0f;
                    }

                switching->run (block);
                reference->run (block);
                for (const auto port : switching->outputs())
                    for (uint32_t i = 0; i < block; ++i)
                    {
                        const float got = switching->audio (port)[i];
                        // Connected outputs are compared with the reference; unconnected ones are
                        // checked for the sentinel.
                        if (step.output)
                            differing += got != reference->audio (port)[i] ? 1 : 0;
                        else
                            overwritten += got != untouched ? 1 : 0;
                    }
            }
        EXPECT_EQ (differing, 0);
        EXPECT_EQ (overwritten, 0);
    }
}

namespace
{
// Which input's buffer each output shares (index into main inputs, then side-chain
// inputs; -1: its own buffer).
struct SharedBuffers
{
    const char* name;
    int output0, output1;
};

// Index 2 is the third entry of the combined input list, which the size check in the test requires
// to exist.
const SharedBuffers sharedBufferCases[] = {
    { "every buffer separate", -1, -1 },
    { "in place: each output on its own channel's input", 0, 1 },
    { "crossed: each output on the other channel's input", 1, 0 },
    { "the left output on the side-chain's left input", 2, -1 },
};
} // namespace

TEST (Lv2Host, OutputsSharingBuffersWithInputsSoundAsSeparateOnesAndSeparateInputsAreLeftAlone)
{
    for (const auto& sharing : sharedBufferCases)
        for (const auto block : { 64u, 512u })
        {
            SCOPED_TRACE (std::string (sharing.name) + ", block " + std::to_string (block));
            auto shared = makeInstance();
            auto reference = makeInstance();
            ASSERT_TRUE (shared->get() != nullptr && reference->get() != nullptr);

            // Main inputs followed by side-chain inputs, the order the case indexes refer to.
            auto inputs = shared->mainInputs();
            const auto keys = shared->sideChainInputs();
            inputs.insert (inputs.end(), keys.begin(), keys.end());
            const auto outputs = shared->outputs();
            // At least three inputs so index 2 exists, and exactly two outputs to match the two
            // entries of sharedWith.
            ASSERT_TRUE (inputs.size() >= 3 && outputs.size() == 2);

            for (auto* plugin : { shared.get(), reference.get() })
            {
                plugin->connectAll();
                plugin->activate();
                keyFromTheSideChain (*plugin);
            }

            const int sharedWith[] = { sharing.output0, sharing.output1 };
            // This runs after connectAll, so it replaces each chosen output's own buffer with the
            // input's for the rest of the test.
            for (size_t o = 0; o < outputs.size(); ++o)
                if (sharedWith[o] >= 0)
                    shared->connectToBufferOf (outputs[o], inputs[(size_t)sharedWith[o]]);

            Signals signals;
            long long differing = 0, inputsWritten = 0;
            for (int run = 0; run < 40; ++run)
            {
                // The reference generates the signal. Each input block is kept in sent and copied
                // into the shared instance, whose shared input buffers hold the previous run's
                // output until then.
                signals.fill (*reference, block, true);
                std::vector<std::vector<float>> sent;
                for (const auto port : inputs)
                {
                    sent.emplace_back (reference->audio (port), reference->audio (port) + block);
                    std::copy (sent.back().begin(), sent.back().end(), shared->audio (port));
                }

                shared->run (block);
                reference->run (block);

                for (size_t o = 0; o < outputs.size(); ++o)
                {
                    // A shared output's samples land in the input buffer it was connected to, not
                    // in its own buffer.
                    const float* got = shared->audio (sharedWith[o] >= 0 ? inputs[(size_t)sharedWith[o]] : outputs[o]);
                    const float* expected = reference->audio (outputs[o]);
                    for (uint32_t i = 0; i < block; ++i)
                        differing += got[i] != expected[i] ? 1 : 0;
                }

                // Inputs that no output uses must stay exactly as sent. An index of -1 never
                // matches an input, so when every buffer is separate all inputs are checked.
                for (int in = 0; in < (int)inputs.size(); ++in)
                    if (in != sharing.output0 && in != sharing.output1)
                        for (uint32_t i = 0; i < block; ++i)
                            inputsWritten += shared->audio (inputs[(size_t)in])[i] != sent[(size_t)in][i] ? 1 : 0;
            }
            EXPECT_EQ (differing, 0);
            EXPECT_EQ (inputsWritten, 0) << "the plug-in wrote into an input buffer it does not share with an output";
        }
}

TEST (Lv2Host, ARunOfNoFramesWritesNothingAndChangesNothing)
{
    auto plugin = runningInstance();
    ASSERT_NE (plugin->get(), nullptr);
    // A sentinel in the first sample of each output, which a zero-frame run must leave in place.
    for (const auto port : plugin->outputs())
        plugin->audio (port)[0] = 0.25f;
    // The host still rewrites the control sequence before this call, even though there are no
    // frames.
    plugin->run (0);
    for (const auto port : plugin->outputs())
        EXPECT_EQ (plugin->audio (port)[0], 0.25f);
}

//==============================================================================
// The parameters' control ports: what a host moves is what the engine plays, and a
// port the host leaves alone never overrides the plug-in's own values.

namespace
{
struct Move
{
    // Index of the 512-frame block before which the value is applied.
    int block;
    const char* symbol;
    float value;
};

// Every parameter moved at least once, some in consecutive blocks as automation does.
const Move moves[] = {
    { 3, "decay", 5.5f },        { 3, "predelay", 80.0f },   { 4, "decay", 5.0f },         { 5, "decay", 4.5f },
    { 6, "tone", -40.0f },       { 8, "width", 30.0f },      { 9, "mix", 60.0f },          { 10, "tailMode", 2.0f },
    { 11, "tailAmount", 75.0f }, { 12, "tailHold", 120.0f }, { 13, "tailRelease", 60.0f }, { 20, "voicing", 1.0f },
    { 30, "tailMode", 1.0f },    { 31, "scSource", 1.0f },   { 40, "tailSync", 1.0f },     { 41, "skin", 1.0f },
    { 50, "tailSync", 0.0f },    { 60, "voicing", 0.0f },
};
} // namespace

TEST (Lv2HostPorts, MovedPortsDriveTheEngineBitForBitAsTheSameValuesSetThroughTheParameters)
{
    // The reference gets each value through the processor's parameter (a patch:Set,
    // which the wrapper applies with setValueNotifyingHost) in the same run.
    auto byPort = runningInstance();
    // Both instances start from the same default run, so only the way the values arrive differs.
    auto byParameter = runningInstance();
    ASSERT_TRUE (byPort->get() != nullptr && byParameter->get() != nullptr);

    Signals portSignals, parameterSignals;
    long long differing = 0, bad = 0;
    // 100 blocks of 512 frames make 51200 frames. The last move is in block 60, so the final 39
    // blocks run with settled values.
    for (int block = 0; block < 100; ++block)
    {
        for (const auto& move : moves)
            if (move.block == block)
            {
                // Both changes come before the same run: the port value is read during that run,
                // and the patch:Set is queued and sent at frame 0 of that run's control sequence.
                byPort->setControl (move.symbol, move.value);
                byParameter->sendPatchSet (move.symbol, move.value);
            }
        portSignals.fill (*byPort, 512, true);
        parameterSignals.fill (*byParameter, 512, true);
        byPort->run (512);
        byParameter->run (512);
        differing += differingSamples (*byPort, *byParameter, 512);
        // Only the port-driven instance is checked for non-finite samples, since the other must
        // equal it sample for sample.
        bad += countNonFinite (*byPort, 512);
    }
    EXPECT_EQ (differing, 0);
    EXPECT_EQ (bad, 0);
    // The parameter values saved in the plug-in's state must agree as well as the sound.
    EXPECT_EQ (byPort->heldValues(), byParameter->heldValues());
    // These are the last moves: voicing back to 0 in block 60, and decay to 4.5 in block 5 after
    // 5.5 and 5.0.
    EXPECT_FLOAT_EQ (byPort->heldValues().at ("voicing"), 0.0f);
    EXPECT_FLOAT_EQ (byPort->heldValues().at ("decay"), 4.5f);
}

TEST (Lv2HostPorts, APortValueOutOfRangeIsClampedAndOneThatIsNotFiniteIsIgnored)
{
    auto plugin = runningInstance();
    ASSERT_NE (plugin->get(), nullptr);

    const struct
    {
        const char* symbol;
        // The value written to the port, and the value the plug-in must hold after one run.
        float moved, held;
    } cases[] = {
        { "decay", 100.0f, 8.0f },         { "predelay", -5.0f, 0.0f },  { "tailMode", 7.0f, 2.0f },
        { "decay", std::nanf (""), 8.0f }, { "decay", -INFINITY, 8.0f }, { "tailHold", 5.0f, 10.0f },
    };
    // The cases run in order on one instance. Decay 100 is clamped to 8, and the NaN and
    // minus-infinity cases then expect that same 8; tailHold 5 rises to 10, predelay -5 to 0, and
    // tailMode 7 falls to 2.
    for (const auto& c : cases)
    {
        plugin->setControl (c.symbol, c.moved);
        // One 64-frame run lets the plug-in read the port before its state is taken.
        plugin->run (64);
        EXPECT_FLOAT_EQ (plugin->heldValues().at (c.symbol), c.held) << c.symbol << " moved to " << c.moved;
    }
}

TEST (Lv2HostPorts, AStateRestoredWithoutPortValuesIsKeptWhileTheHostLeavesItsPortsAlone)
{
    // A host that restores the plug-in's state but not its ports (or one whose
    // session predates them) keeps the ports at their defaults.
    auto source = runningInstance();
    ASSERT_NE (source->get(), nullptr);
    // Values are set through the ports and taken in by one run, so the saved state holds them.
    source->setControl ("decay", 6.5f);
    source->setControl ("voicing", 1.0f);
    source->run (64);
    // Only the text of the plug-in's own state property, without any port values.
    const auto text = source->stateText();
    const auto saved = source->heldValues();
    ASSERT_FLOAT_EQ (saved.at ("decay"), 6.5f);

    auto restored = runningInstance();
    ASSERT_NE (restored->get(), nullptr);
    // A preset with only that state property and no port values, so restoring it changes no
    // control port; the text is inserted as a Turtle string literal.
    const auto turtle = std::string ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                     "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                     "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                     "<urn:test:state> a pset:Preset ; lv2:appliesTo <")
        + lv2host::pluginUri + "> ; state:state [ <" + lv2host::stateProperty + "> \"" + text + "\" ] .\n";
    LilvState* state = restored->presetFromTurtle (turtle);
    ASSERT_NE (state, nullptr);
    // restoreState would also write saved port values, but this preset has none.
    restored->restoreState (state);
    lilv_state_free (state);
    // Five runs with the ports still at their defaults, which must not overwrite the restored
    // values.
    for (int i = 0; i < 5; ++i)
        restored->run (64);
    // saved holds every parameter, so every parameter must match, not only decay and voicing.
    EXPECT_EQ (restored->heldValues(), saved);

    // Moving a port afterwards still works.
    restored->setControl ("decay", 1.5f);
    restored->run (64);
    EXPECT_FLOAT_EQ (restored->heldValues().at ("decay"), 1.5f);
}

TEST (Lv2HostPorts, ASessionSavedWithItsPortsReopensWithTheSameValuesPortsAndSound)
{
    auto source = runningInstance();
    ASSERT_NE (source->get(), nullptr);
    // All moves are applied at once. Where a symbol repeats, the later entry wins, so decay ends
    // at 4.5 and voicing at 0.
    for (const auto& move : moves)
        source->setControl (move.symbol, move.value);
    source->run (64);
    // The saved state carries the plug-in's state and the value of every input control port.
    LilvState* state = source->saveState();
    ASSERT_NE (state, nullptr);

    // Reopened from the saved session, beside an instance given the same values by
    // moving its ports: from then on both must play the same, sample for sample.
    auto reopened = runningInstance();
    auto byHand = runningInstance();
    ASSERT_TRUE (reopened->get() != nullptr && byHand->get() != nullptr);
    // Restores the state, then writes the saved port values into reopened's control floats.
    reopened->restoreState (state);
    lilv_state_free (state);
    // byHand gets only the parameters' port values, copied from the source's control floats.
    for (const auto& port : source->ports())
        if (isParameterPort (port))
            byHand->setControl (port.symbol, source->control (port.symbol));

    Signals first, second;
    long long differing = 0;
    for (int block = 0; block < 50; ++block)
    {
        first.fill (*reopened, 512, true);
        second.fill (*byHand, 512, true);
        reopened->run (512);
        byHand->run (512);
        differing += differingSamples (*reopened, *byHand, 512);
    }
    EXPECT_EQ (differing, 0);
    EXPECT_EQ (reopened->heldValues(), source->heldValues());
    // Every parameter port of the reopened instance must hold the source's value, since the
    // restore writes the saved port values back.
    for (const auto& port : source->ports())
        EXPECT_TRUE (! isParameterPort (port) || reopened->control (port.symbol) == source->control (port.symbol)) << port.symbol;
}
