/*
 * Checks the plug-in's parameter set as a host sees it. parameterTable gives the expected ID,
 * name, label, default and range of each parameter in host order, and the first test walks
 * getParameters() against it. The tests that follow check the choice texts, the logarithmic and
 * linear range mappings with their snapping, and that a host-side change reaches the raw values
 * the processor reads. Each test builds its own VornaProcessor, and param() finds a parameter by
 * ID through apvts rather than by host position.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One expected parameter; defaultValue, minValue and maxValue are in plain units such as ms, s or
// %, not normalised 0 to 1.
struct ParameterRow
{
    const char* id;
    const char* name;
    const char* label;
    float defaultValue;
    float minValue, maxValue;
};

// Host order, names, unit labels, defaults and ranges.
const ParameterRow parameterTable[] = {
    { "voicing", "Voicing", "", 0.0f, 0.0f, 1.0f },
    { "predelay", "Pre-Delay", "ms", 24.0f, 0.0f, 200.0f },
    { "decay", "Decay", "s", 2.2f, 0.2f, 8.0f },
    { "tone", "Tone", "", 0.0f, -100.0f, 100.0f },
    { "width", "Width", "%", 100.0f, 0.0f, 100.0f },
    { "mix", "Mix", "%", 100.0f, 0.0f, 100.0f },
    { "tailMode", "Tail", "", 1.0f, 0.0f, 2.0f },
    { "tailAmount", "Tail Amount", "%", 50.0f, 0.0f, 100.0f },
    { "tailHold", "Tail Hold", "ms", 342.5997314453125f, 10.0f, 2000.0f },
    { "tailRelease", "Tail Release", "ms", 400.2511291503906f, 20.0f, 3000.0f },
    { "tailSync", "Tail Sync", "", 0.0f, 0.0f, 1.0f },
    { "scSource", "Sidechain", "", 0.0f, 0.0f, 1.0f },
    { "skin", "Skin", "", 0.0f, 0.0f, 1.0f },
};

// Looks up by ID in the value tree state and returns the parameter as a reference, so tests name
// parameters rather than counting positions.
juce::RangedAudioParameter& param (VornaProcessor& p, const char* id)
{
    return *p.apvts.getParameter (id);
}
} // namespace

TEST (Parameters, HostSeesThirteenParametersInOrderWithNamesLabelsRangesAndDefaults)
{
    VornaProcessor p;
    const auto& params = p.getParameters();
    // The count and the loop bound are both fixed at 13, so adding a parameter means a new table
    // row and new counts.
    ASSERT_EQ (params.size(), 13);

    for (int i = 0; i < 13; ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        // Asks for up to 100 characters, so no name in the table is shortened by the host-length
        // limit.
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), row.label);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        // Exact, except that decay's 2.2 s comes back from its logarithmic range
        // one float step away.
        EXPECT_NEAR (p.apvts.getRawParameterValue (row.id)->load(), row.defaultValue, row.defaultValue * 2.0e-7f);
        // The tolerance scales with the default, so a zero default must match exactly. Decay
        // allows 2.2 × 2e-7 = 4.4e-7, which covers one float step near 2.2 (about 2.4e-7).
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue, row.defaultValue * 2.0e-7f);
        EXPECT_EQ (ranged->getNormalisableRange().start, row.minValue);
        EXPECT_EQ (ranged->getNormalisableRange().end, row.maxValue);
    }
}

TEST (Parameters, ChoiceTextsAreTheSystemsOwn)
{
    VornaProcessor p;
    // A reference dynamic_cast throws std::bad_cast when the parameter is not a choice, and that
    // fails the test.
    auto choices = [&] (const char* id) { return dynamic_cast<juce::AudioParameterChoice&> (param (p, id)).choices; };
    EXPECT_EQ (choices ("voicing"), juce::StringArray ({ "VOCAL", "PERC" }));
    EXPECT_EQ (choices ("tailMode"), juce::StringArray ({ "OFF", "DUCK", "GATE" }));
    EXPECT_EQ (choices ("scSource"), juce::StringArray ({ "INT", "EXT" }));
    EXPECT_EQ (choices ("skin"), juce::StringArray ({ "Dark", "Light" }));
    // tailSync is a bool parameter rather than a two-way choice.
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&param (p, "tailSync")), nullptr);
}

TEST (Parameters, LogarithmicRangesPutTheGeometricMeanAtTheMiddle)
{
    struct Row
    {
        const char* id;
        float normalised;
        float expected;
    };
    // The expected values follow min × (max/min)^n. For decay at 0.5 that is 0.2 × 40^0.5 =
    // 1.2649, the geometric mean of 0.2 and 8; for tailHold at 0.5 it is √(10 × 2000) = 141.42.
    const Row rows[] = {
        { "decay", 0.0f, 0.2f },
        { "decay", 0.25f, 0.50297f },
        { "decay", 0.5f, 1.2649111f },
        { "decay", 0.75f, 3.18108f },
        { "decay", 1.0f, 8.0f },
        { "tailHold", 0.25f, 37.606f },
        { "tailHold", 0.5f, 141.42136f },
        { "tailHold", 0.75f, 531.830f },
        { "tailHold", 1.0f, 2000.0f },
        { "tailRelease", 0.0f, 20.0f },
        { "tailRelease", 0.25f, 69.993f },
        { "tailRelease", 0.5f, 244.949f },
        { "tailRelease", 0.75f, 857.232f },
    };
    VornaProcessor p;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " at " + juce::String (row.normalised));
        // A relative tolerance of 2e-5 absorbs the rounding of the pow-based conversion.
        EXPECT_NEAR (param (p, row.id).convertFrom0to1 (row.normalised), row.expected, row.expected * 2.0e-5f);
    }

    auto& hold = param (p, "tailHold");
    // Plain values outside 10 to 2000 clamp to the ends of the normalised range.
    EXPECT_EQ (hold.convertTo0to1 (5.0f), 0.0f);
    EXPECT_EQ (hold.convertTo0to1 (5000.0f), 1.0f);
    // The defaults are exactly the conversion at the panel's default positions.
    EXPECT_EQ (hold.convertFrom0to1 (0.667f), 342.5997314453125f);
    // The check is bit-exact, so the table's release default must be written exactly as this
    // conversion rounds it.
    EXPECT_EQ (param (p, "tailRelease").convertFrom0to1 (0.598f), 400.2511291503906f);
    // The normalised default of decay is log(2.2/0.2)/log(40) = 2.398/3.689 ≈ 0.650.
    EXPECT_NEAR (param (p, "decay").getDefaultValue(), 0.65f, 1.0e-3f);
}

TEST (Parameters, LinearRangesSnapToHundredthsAndChoicesToIndices)
{
    VornaProcessor p;
    auto& predelay = param (p, "predelay");
    // The range is linear over 0 to 200 ms, so 0.12 maps to 24 ms.
    EXPECT_FLOAT_EQ (predelay.convertFrom0to1 (0.12f), 24.0f);
    // An interval of 0.01 snaps 24.004 down to 24.00.
    EXPECT_FLOAT_EQ (predelay.getNormalisableRange().snapToLegalValue (24.004f), 24.0f);

    auto& mode = param (p, "tailMode");
    // Three choices span 0 to 2, so 0.5 maps to index 1.
    EXPECT_EQ (mode.convertFrom0to1 (0.5f), 1.0f);
    // The current value is still tailMode's default of 1, whose text is DUCK.
    EXPECT_EQ (mode.getCurrentValueAsText(), "DUCK");
    for (const char* id : { "voicing", "scSource", "skin" })
    {
        // Two-way choices map the ends of the normalised range straight to indices 0 and 1.
        EXPECT_EQ (param (p, id).convertFrom0to1 (0.0f), 0.0f);
        EXPECT_EQ (param (p, id).convertFrom0to1 (1.0f), 1.0f);
    }
}

TEST (Parameters, HostChangesReachTheRawValues)
{
    VornaProcessor p;
    // skin spans 0 to 1, so the normalised value 1 is also the raw value 1.
    param (p, "skin").setValueNotifyingHost (1.0f);
    EXPECT_EQ (p.apvts.getRawParameterValue ("skin")->load(), 1.0f);
    param (p, "tailSync").setValueNotifyingHost (1.0f);
    EXPECT_TRUE (p.tailSync());
}
