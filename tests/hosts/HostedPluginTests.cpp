// Loads the built VST3 and LV2 plug-ins through JUCE's plug-in hosting, as a
// DAW would, and checks what the host sees and hears.
#include "tests/hosts/PluginLoader.h"
#include "tests/support/ChildProcess.h"

#include "engine/EngineHarness.h"
#include "engine/ScopedFlushToZero.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using Format = PluginFormatCase;

struct ExpectedParameter
{
    const char* name;
    float normalisedDefault;
};

// What a host must list, in order: display names and normalised defaults.
const ExpectedParameter expectedParameters[] = {
    { "Voicing", 0.0f },   { "Pre-Delay", 0.12f }, { "Decay", 0.650026f },  { "Tone", 0.5f },        { "Width", 1.0f },
    { "Mix", 1.0f },       { "Tail", 0.5f },       { "Tail Amount", 0.5f }, { "Tail Hold", 0.667f }, { "Tail Release", 0.598f },
    { "Tail Sync", 0.0f }, { "Sidechain", 0.0f },  { "Skin", 0.0f },
};
constexpr double defaultTailSeconds = 2.2 + 0.024;

std::unique_ptr<juce::AudioPluginInstance> load (const Format& format)
{
    juce::String error;
    auto instance = loadPlugin (format, sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

void enableSideChain (juce::AudioPluginInstance& plugin)
{
    auto layout = plugin.getBusesLayout();
    ASSERT_EQ (layout.inputBuses.size(), 2);
    layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin.setBusesLayout (layout));
}

// Loaded as a host loads it: the side-chain bus off, as it is by default (JUCE's
// LV2 host then leaves the side-chain ports unconnected).
class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = load (GetParam());
        ASSERT_NE (plugin, nullptr) << "could not load " << GetParam().path;
        ASSERT_TRUE (plugin->getBusesLayout().getChannelSet (true, 1).isDisabled());
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param.name;
}
} // namespace

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

TEST_P (HostedPlugin, HostSeesNameParametersLatencyAndTail)
{
    EXPECT_EQ (plugin->getName(), "VORNA");
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_FALSE (plugin->acceptsMidi());

    // Every parameter with its default. A VST3 host lists them in our order
    // (the wrapper's own bypass comes after them); an LV2 host lists by URI.
    const bool ordered = juce::String (GetParam().name) == "VST3";
    const auto& hosted = plugin->getParameters();
    for (size_t i = 0; i < std::size (expectedParameters); ++i)
    {
        const auto& want = expectedParameters[i];
        SCOPED_TRACE (want.name);
        auto* parameter = ordered ? hosted[(int)i] : findParameter (*plugin, want.name);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getName (100), want.name);
        if (ordered)
        {
            EXPECT_NEAR (parameter->getDefaultValue(), want.normalisedDefault, 1.0e-5f);
            EXPECT_NEAR (parameter->getValue(), want.normalisedDefault, 1.0e-5f);
        }
        else
        {
            EXPECT_NEAR (parameter->getValue(), parameter->getDefaultValue(), 1.0e-5f);
        }
    }

    plugin->prepareToPlay (sampleRate, blockSize);
    if (ordered)
        EXPECT_NEAR (plugin->getTailLengthSeconds(), defaultTailSeconds, 1.0 / sampleRate);
    plugin->releaseResources();
}

// Settings applied the way a host's generic editor does: by the parameter's text.
struct Setting
{
    const char* name;
    const char* text;
};

const Setting sideChainSettings[] = {
    { "Voicing", "PERC" }, { "Pre-Delay", "10" }, { "Decay", "1.5" },      { "Tone", "20" },          { "Width", "80" },
    { "Mix", "70" },       { "Tail", "DUCK" },    { "Tail Amount", "90" }, { "Tail Release", "120" }, { "Sidechain", "EXT" },
};

// The same settings as the engine reads them.
kd::ParamValues sideChainRawValues()
{
    kd::ParamValues values;
    values.voicing = 1.0f;
    values.predelay = 10.0f;
    values.decay = 1.5f;
    values.tone = 20.0f;
    values.width = 80.0f;
    values.mix = 70.0f;
    values.tailMode = 1.0f;
    values.tailAmount = 90.0f;
    values.tailRelease = 120.0f;
    values.scSource = 1.0f;
    return values;
}

void apply (juce::AudioPluginInstance& plugin, const Setting& setting)
{
    auto* parameter = findParameter (plugin, setting.name);
    ASSERT_NE (parameter, nullptr) << setting.name;
    parameter->setValueNotifyingHost (parameter->getValueForText (setting.text));
}

// Plug-ins see a host's parameter changes when they next run, as in a DAW; an
// LV2 host also rebuilds its instance in prepareToPlay, dropping changes that
// have not yet been delivered. So: prepare, set, then run.
void prepareAndApply (juce::AudioPluginInstance& plugin, std::initializer_list<Setting> settings)
{
    plugin.prepareToPlay (sampleRate, blockSize);
    for (const auto& setting : settings)
        apply (plugin, setting);
}

void runSilentBlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> silence (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (silence, midi);
}

TEST_P (HostedPlugin, StateSurvivesARoundTripThroughTheHost)
{
    prepareAndApply (*plugin, { { "Skin", "Light" }, { "Tail Sync", "On" } });
    for (const auto& setting : sideChainSettings)
        apply (*plugin, setting);
    runSilentBlock (*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    auto other = load (GetParam());
    ASSERT_NE (other, nullptr);
    other->prepareToPlay (sampleRate, blockSize);
    other->setStateInformation (state.getData(), (int)state.getSize());
    runSilentBlock (*other); // an LV2 host hands the state over while running
    for (const auto& want : expectedParameters)
    {
        auto* saved = findParameter (*plugin, want.name);
        auto* restored = findParameter (*other, want.name);
        ASSERT_TRUE (saved != nullptr && restored != nullptr) << want.name;
        EXPECT_NEAR (restored->getValue(), saved->getValue(), 1.0e-6f) << want.name;
        EXPECT_EQ (restored->getCurrentValueAsText(), saved->getCurrentValueAsText()) << want.name;
    }
    EXPECT_EQ (findParameter (*other, "Voicing")->getCurrentValueAsText(), "PERC");
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::ValuesIn (pluginFormatCases), formatName);

// A plug-in's library exports its format's entry points and the one its web
// view's helper process looks up by name, nothing else: exported engine code
// would bind to another build's in a host that loads both.
TEST (PluginBinaries, ExportOnlyTheirEntryPoints)
{
    const struct
    {
        const char* format;
        const char* bundle;
        std::set<std::string> entryPoints;
    } binaries[] = {
        { "VST3", VORNA_VST3_PATH, { "GetPluginFactory", "ModuleEntry", "ModuleExit", "juce_gtkWebkitMain" } },
        { "LV2", VORNA_LV2_PATH, { "lv2_descriptor", "lv2ui_descriptor", "juce_gtkWebkitMain" } },
    };
    for (const auto& binary : binaries)
    {
        SCOPED_TRACE (binary.format);
        std::vector<std::filesystem::path> libraries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator (binary.bundle))
            if (entry.path().extension() == ".so")
                libraries.push_back (entry.path());
        ASSERT_EQ (libraries.size(), 1u);

        processes::ChildProcess::Options options;
        options.output = processes::ChildProcess::Stream::pipe;
        processes::ChildProcess nm ({ "nm", "-D", "--defined-only", "--format=posix", libraries[0].string() }, options);
        ASSERT_TRUE (nm.started());
        ASSERT_EQ (nm.waitForExit (30000), 0);

        std::set<std::string> exported;
        std::istringstream lines (nm.output());
        for (std::string name, rest; lines >> name && std::getline (lines, rest);)
            exported.insert (name);
        EXPECT_EQ (exported, binary.entryPoints);
    }
}

namespace
{
struct TempoPlayHead final : juce::AudioPlayHead
{
    double bpm = 100.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }
};

// A kick-like side-chain pattern and a sustained, gapped tone on the main input.
void fillTestSignals (juce::AudioBuffer<float>& buffer, int start)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const int t = start + i;
        const float tone = (t / 6000) % 2 == 0 ? 0.3f * std::sin ((float)t * 0.031f) : 0.0f;
        const float kick = (t % 12000) < 2400 ? 0.8f * std::sin ((float)t * 0.012f) * std::exp (-(float)(t % 12000) / 600.0f) : 0.0f;
        buffer.setSample (0, i, tone);
        buffer.setSample (1, i, 0.5f * tone);
        buffer.setSample (2, i, kick);
        buffer.setSample (3, i, 0.7f * kick);
    }
}
} // namespace

TEST_P (HostedPlugin, SideChainDrivesTheTailExactlyAsTheEngineDoes)
{
    // Prepared at the defaults; then PERC, short pre-delay, DUCK keyed from the
    // side-chain arrive with the first block, as automation would.
    enableSideChain (*plugin);
    TempoPlayHead playHead;
    plugin->setPlayHead (&playHead);
    plugin->prepareToPlay (sampleRate, blockSize);
    for (const auto& setting : sideChainSettings)
        apply (*plugin, setting);
    const auto raw = sideChainRawValues();

    kd::EngineHarness reference;
    reference.prepare (sampleRate, blockSize, kd::ParamValues {}, playHead.bpm);

    juce::AudioBuffer<float> hosted (4, blockSize), expected (4, blockSize);
    juce::MidiBuffer midi;
    float worst = 0.0f, loudest = 0.0f;
    for (int start = 0; start < 48000; start += blockSize)
    {
        fillTestSignals (hosted, start);
        expected.makeCopyOf (hosted);
        plugin->processBlock (hosted, midi);

        const kd::ScopedFlushToZero flush;
        const kd::BlockChannels channels { expected.getArrayOfWritePointers(), 2, 2, expected.getArrayOfReadPointers() + 2, 2, blockSize };
        reference.process (raw, channels);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
            {
                worst = std::max (worst, std::abs (hosted.getSample (c, i) - expected.getSample (c, i)));
                loudest = std::max (loudest, std::abs (expected.getSample (c, i)));
            }
    }
    plugin->releaseResources();
    plugin->setPlayHead (nullptr);

    EXPECT_GT (loudest, 0.05f);
    EXPECT_LT (worst, 1.0e-5f);
}
