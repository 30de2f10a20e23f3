// The built LV2 run by a plain lilv host, as the standard allows a host to run it:
// every port connected, the optional ones left NULL, ports connected and
// disconnected between runs, blocks from 1 to 4096 samples; and what the plug-in
// tells the host about its parameters on the notify port.
#include "tests/lv2/LilvHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>

using lv2host::Instance;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr uint32_t maxBlock = 4096;
const uint32_t blockSizes[] = { 1, 64, 512, 4096 };

lv2host::World& world()
{
    static lv2host::World shared;
    return shared;
}

std::unique_ptr<Instance> makeInstance()
{
    auto instance = std::make_unique<Instance> (world(), sampleRate, maxBlock);
    EXPECT_NE (instance->get(), nullptr) << "could not instantiate " << lv2host::pluginUri;
    return instance;
}

// An instance with every port connected, activated and run once: the first run's
// notifications are what it tells a host on its own.
std::unique_ptr<Instance> runningInstance()
{
    auto instance = makeInstance();
    if (instance->get() != nullptr)
    {
        instance->connectAll();
        instance->activate();
        instance->run (64);
    }
    return instance;
}

// Noise bursts on the main input and a pulsing key on the side-chain, from a fixed seed.
struct Signals
{
    std::mt19937 random { 17 };
    long long position = 0;

    void fill (Instance& plugin, uint32_t frames, bool withSideChain)
    {
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        const auto mains = plugin.mainInputs();
        const auto keys = plugin.sideChainInputs();
        for (uint32_t i = 0; i < frames; ++i, ++position)
        {
            const float burst = (position / 4800) % 3 == 0 ? noise (random) : 0.0f;
            const float key = (position % 9600) < 2400 ? 0.8f * std::sin ((float)position * 0.01f) : 0.0f;
            for (const auto port : mains)
                plugin.audio (port)[i] = burst;
            for (const auto port : keys)
                plugin.audio (port)[i] = withSideChain ? key : 0.0f;
        }
    }
};

long long countNonFinite (Instance& plugin, uint32_t frames)
{
    long long bad = 0;
    for (const auto port : plugin.outputs())
        for (uint32_t i = 0; i < frames; ++i)
            bad += std::isfinite (plugin.audio (port)[i]) ? 0 : 1;
    return bad;
}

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
    plugin.sendPatchSet ("tailMode", 1.0f);
    plugin.sendPatchSet ("tailAmount", 100.0f);
    plugin.sendPatchSet ("scSource", 1.0f);
}

const char* const parameterIds[] = { "voicing",    "predelay", "decay",       "tone",     "width",    "mix", "tailMode",
                                     "tailAmount", "tailHold", "tailRelease", "tailSync", "scSource", "skin" };

std::map<std::string, float> asMap (const std::vector<std::pair<std::string, float>>& notifications)
{
    std::map<std::string, float> values;
    for (const auto& [id, value] : notifications)
        values[id] = value;
    return values;
}
} // namespace

TEST (Lv2Host, FindsTheBuiltPlugin)
{
    ASSERT_NE (world().plugin(), nullptr) << "no " << lv2host::pluginUri << " in " << VORNA_LV2_BUNDLE;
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
        keyFromTheSideChain (*plugin);

        Signals signals;
        long long bad = 0;
        float loudest = 0.0f;
        for (uint32_t done = 0; done < 48000; done += block)
        {
            signals.fill (*plugin, block, true);
            plugin->run (block);
            bad += countNonFinite (*plugin, block);
            loudest = std::max (loudest, peak (*plugin, block));
        }
        plugin->deactivate();
        EXPECT_EQ (bad, 0);
        EXPECT_GT (loudest, 0.01f);
    }
}

// Which optional ports a host leaves unconnected (NULL) for the whole run.
struct LeftUnconnected
{
    const char* name;
    bool sideChain, controlAndNotify, controls;
};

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
            auto sparse = makeInstance();
            auto full = makeInstance();
            ASSERT_TRUE (sparse->get() != nullptr && full->get() != nullptr);
            full->connectAll();
            sparse->connectAll();
            for (const auto port : sparse->sideChainInputs())
                sparse->connect (port, ! unconnected.sideChain);
            for (const auto& port : sparse->ports())
            {
                if (port.isAtom && unconnected.controlAndNotify)
                    sparse->connect (port.index, false);
                if (port.isControl && unconnected.controls)
                    sparse->connect (port.index, false);
            }
            for (auto* plugin : { sparse.get(), full.get() })
            {
                plugin->activate();
                if (! unconnected.controlAndNotify)
                    keyFromTheSideChain (*plugin);
            }

            Signals sparseSignals, fullSignals;
            long long differing = 0, bad = 0;
            for (uint32_t done = 0; done < 24000; done += block)
            {
                sparseSignals.fill (*sparse, block, true); // written to buffers the plug-in never sees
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
    bool sideChain, mainInput, output;
};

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
        for (int round = 0; round < 4; ++round)
            for (const auto& step : connectionSteps)
            {
                for (const auto port : switching->sideChainInputs())
                    switching->connect (port, step.sideChain);
                for (const auto port : switching->mainInputs())
                    switching->connect (port, step.mainInput);
                for (const auto port : switching->outputs())
                {
                    switching->connect (port, step.output);
                    std::fill (switching->audio (port), switching->audio (port) + block, untouched);
                }

                signals.fill (*switching, block, true);
                for (const auto& port : switching->ports())
                    if (port.isAudio && port.isInput)
                    {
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

TEST (Lv2Host, ARunOfNoFramesWritesNothingAndChangesNothing)
{
    auto plugin = runningInstance();
    ASSERT_NE (plugin->get(), nullptr);
    for (const auto port : plugin->outputs())
        plugin->audio (port)[0] = 0.25f;
    plugin->run (0);
    for (const auto port : plugin->outputs())
        EXPECT_EQ (plugin->audio (port)[0], 0.25f);
}

//==============================================================================
// What hosts see of the parameters: every value after activation, after a state
// restore and when asked, so generic controls and automation start from the truth.

TEST (Lv2HostNotify, ActivationSendsEveryParameterWithItsValueOnce)
{
    auto plugin = runningInstance();
    ASSERT_NE (plugin->get(), nullptr);

    const auto values = asMap (plugin->notifications());
    EXPECT_EQ (plugin->notifications().size(), std::size (parameterIds));
    EXPECT_EQ (values.size(), std::size (parameterIds));
    const std::map<std::string, float> defaults = {
        { "voicing", 0.0f },
        { "predelay", 24.0f },
        { "decay", 2.2f },
        { "tone", 0.0f },
        { "width", 100.0f },
        { "mix", 100.0f },
        { "tailMode", 1.0f },
        { "tailAmount", 50.0f },
        { "tailHold", 342.5997314453125f },
        { "tailRelease", 400.2511291503906f },
        { "tailSync", 0.0f },
        { "scSource", 0.0f },
        { "skin", 0.0f },
    };
    for (const auto& [id, value] : defaults)
    {
        ASSERT_EQ (values.count (id), 1u) << id;
        EXPECT_FLOAT_EQ (values.at (id), value) << id;
    }

    plugin->run (64);
    EXPECT_TRUE (plugin->notifications().empty()) << "values are sent once, then only changes";

    plugin->deactivate();
    plugin->activate();
    plugin->run (64);
    EXPECT_EQ (asMap (plugin->notifications()).size(), std::size (parameterIds)) << "and again after a re-activation";
}

TEST (Lv2HostNotify, ANotifyPortConnectedLateOrTooSmallStillGetsEveryValue)
{
    auto plugin = makeInstance();
    ASSERT_NE (plugin->get(), nullptr);
    plugin->connectAll();
    const auto notify = plugin->port ("out").index;
    plugin->connect (notify, false);
    plugin->activate();
    for (int i = 0; i < 3; ++i)
        plugin->run (64);

    // Connected now, with room for only a few messages per run.
    plugin->connect (notify, true);
    plugin->setNotifyCapacity (256);
    std::map<std::string, float> values;
    for (int i = 0; i < 20; ++i)
    {
        plugin->run (64);
        for (const auto& [id, value] : plugin->notifications())
            values[id] = value;
    }
    EXPECT_EQ (values.size(), std::size (parameterIds));
}

TEST (Lv2HostNotify, PatchGetIsAnsweredWithAllValuesOrWithTheOneAskedFor)
{
    auto plugin = runningInstance();
    ASSERT_NE (plugin->get(), nullptr);

    plugin->sendPatchGet();
    plugin->run (64);
    EXPECT_EQ (asMap (plugin->notifications()).size(), std::size (parameterIds));

    plugin->sendPatchGet ("decay");
    plugin->run (64);
    ASSERT_EQ (plugin->notifications().size(), 1u);
    EXPECT_EQ (plugin->notifications()[0].first, "decay");
    EXPECT_FLOAT_EQ (plugin->notifications()[0].second, 2.2f);

    plugin->sendPatchGet ("noSuchParameter");
    plugin->run (64);
    EXPECT_TRUE (plugin->notifications().empty());
}

TEST (Lv2HostNotify, AHostsPatchSetTakesEffectAndIsWhatAPatchGetReports)
{
    auto plugin = runningInstance();
    ASSERT_NE (plugin->get(), nullptr);

    // Mix 0 % is the dry signal alone once the 20 ms mix ramp has run.
    plugin->sendPatchSet ("mix", 0.0f);
    plugin->run (64);
    EXPECT_TRUE (plugin->notifications().empty()) << "a host's own change is not echoed";
    Signals signals;
    float worst = 0.0f;
    for (int b = 0; b < 100; ++b)
    {
        signals.fill (*plugin, 512, false);
        plugin->run (512);
        if (b < 10)
            continue;
        for (size_t c = 0; c < plugin->outputs().size(); ++c)
            for (uint32_t i = 0; i < 512; ++i)
                worst = std::max (worst, std::abs (plugin->audio (plugin->outputs()[c])[i] - plugin->audio (plugin->mainInputs()[c])[i]));
    }
    EXPECT_LT (worst, 1.0e-6f);

    plugin->sendPatchGet ("mix");
    plugin->run (64);
    ASSERT_EQ (plugin->notifications().size(), 1u);
    EXPECT_EQ (plugin->notifications()[0].second, 0.0f);
}

TEST (Lv2HostNotify, AStateRestoreSendsEveryRestoredValue)
{
    // Voicing, mix and skin keep their defaults: the restore does not change them,
    // and the host still hears them.
    const std::map<std::string, float> saved = {
        { "voicing", 0.0f },  { "predelay", 80.0f }, { "decay", 5.5f },       { "tone", -40.0f },     { "width", 30.0f },
        { "mix", 100.0f },    { "tailMode", 2.0f },  { "tailAmount", 75.0f }, { "tailHold", 900.0f }, { "tailRelease", 60.0f },
        { "tailSync", 1.0f }, { "scSource", 1.0f },  { "skin", 0.0f },
    };
    auto source = runningInstance();
    ASSERT_NE (source->get(), nullptr);
    for (const auto& [id, value] : saved)
        source->sendPatchSet (id, value);
    source->run (64);
    LilvState* state = source->saveState();
    ASSERT_NE (state, nullptr);

    auto restored = runningInstance(); // has told its defaults
    ASSERT_NE (restored->get(), nullptr);
    restored->restoreState (state);
    lilv_state_free (state);
    restored->run (64);

    const auto values = asMap (restored->notifications());
    ASSERT_EQ (values.size(), saved.size());
    for (const auto& [id, value] : saved)
        EXPECT_NEAR (values.at (id), value, 1.0e-4f * std::max (1.0f, std::abs (value))) << id;
}

TEST (Lv2HostNotify, LoadingTheOneProgramSendsEveryValue)
{
    auto plugin = runningInstance();
    ASSERT_NE (plugin->get(), nullptr);
    plugin->sendPatchSet ("width", 40.0f);
    plugin->run (64);

    // The program keeps the current settings (selecting it changes nothing), and the
    // host hears all of them again.
    const auto program = world().uri (lv2host::programPresetUri);
    lilv_world_load_resource (world().get(), program.get());
    LilvState* state = plugin->loadPreset (program.get());
    ASSERT_NE (state, nullptr);
    plugin->restoreState (state);
    lilv_state_free (state);
    plugin->run (64);

    const auto values = asMap (plugin->notifications());
    EXPECT_EQ (values.size(), std::size (parameterIds));
    ASSERT_EQ (values.count ("width"), 1u);
    EXPECT_FLOAT_EQ (values.at ("width"), 40.0f);
}
