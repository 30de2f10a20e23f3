/*
 * Tests applySetting and describeChangedSettings, which turn id=value text into parameter changes
 * and list the changes back as text. Each case builds a fresh processor with a HostEar listener
 * attached. This shows whether an accepted value arrived by the host path inside a change gesture,
 * and that a refused one notified nothing. Results are read through the processor's own parameter
 * list, matching ids without regard to case.
 */
#include "RenderTestSupport.h"

#include "apps/render/Options.h"
#include "apps/render/ParameterSettings.h"

#include <gtest/gtest.h>

namespace render::test
{
namespace
{
/** Counts what a host would hear of parameter changes. */
struct HostEar final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { }
    // Counts only the start of each gesture, since the tests never check its end.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    int changes = 0, gestures = 0;
};

// Searches the processor's parameters by id, ignoring case as applySetting does, and converts the
// normalised value into the parameter's own units.
float realValue (VornaProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ranged != nullptr && ranged->getParameterID().equalsIgnoreCase (id))
            return ranged->convertFrom0to1 (ranged->getValue());
    // Marks the test failed but returns 0, so the calling expectation still runs.
    ADD_FAILURE() << "no parameter " << id;
    return 0.0f;
}
} // namespace

TEST (ParameterSetting, ValuesInTheParametersOwnUnitsReachTheParameterThroughTheHostPath)
{
    struct Case
    {
        const char* id;
        const char* value;
        float expected;
        // Compared in full against outcome.warning, so an empty string requires that no warning
        // was given at all.
        const char* warning; // empty: no warning
    };
    const Case cases[] = {
        { "decay", "3.5", 3.5f, "" },
        { "decay", "3.5 s", 3.5f, "" },
        { "predelay", "24ms", 24.0f, "" },
        { "predelay", "24.004", 24.0f, "" }, // the parameter's 0.01 interval
        { "tone", "-40", -40.0f, "" },
        { "mix", "35%", 35.0f, "" },
        { "tailHold", "1e3", 1000.0f, "" },
        { "decay", "20", 8.0f, "decay 20 is outside 0.2 to 8 s; using 8" },
        { "predelay", "-5", 0.0f, "predelay -5 is outside 0 to 200 ms; using 0" },
        { "voicing", "PERC", 1.0f, "" },
        { "voicing", "perc", 1.0f, "" },
        { "voicing", "1", 1.0f, "" },
        { "tailMode", "GATE", 2.0f, "" },
        { "tailMode", "7", 2.0f, "tailMode index 7 is out of range 0 to 2; using GATE" },
        { "scSource", "EXT", 1.0f, "" },
        { "skin", "Light", 1.0f, "" },
        { "tailSync", "on", 1.0f, "" },
        { "tailSync", "TRUE", 1.0f, "" },
        { "tailSync", "1", 1.0f, "" },
        { "tailmode", "OFF", 0.0f, "" }, // ids forgive case
    };
    for (const auto& c : cases)
    {
        VornaProcessor processor;
        HostEar ear;
        processor.addListener (&ear);

        const auto outcome = applySetting (processor.apvts, { c.id, c.value });
        const auto what = std::string (c.id) + "=" + c.value;
        EXPECT_TRUE (outcome.error.isEmpty()) << what << ": " << outcome.error;
        EXPECT_EQ (outcome.warning, juce::String (c.warning)) << what;

        // The tolerance absorbs float rounding through the normalised range, and 24.004 still
        // lands on 24 through the 0.01 interval.
        EXPECT_NEAR (realValue (processor, c.id), c.expected, 1.0e-4f) << what;
        EXPECT_GE (ear.changes, 1) << what << ": the host is told";
        EXPECT_GE (ear.gestures, 1) << what << ": set inside a change gesture";
        processor.removeListener (&ear);
    }
}

TEST (ParameterSetting, TextThatIsNotAValueOfTheParameterIsRefusedAndChangesNothing)
{
    struct Case
    {
        const char* id;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        { "decay", "long", "'long' is not a number for decay (in s)" },
        { "decay", "2.2.2", "not a number" },
        { "decay", "nan", "not a number" },
        { "decay", "inf", "not a number" },
        { "decay", "", "not a number" },
        { "decay", "2 ms", "not a number" }, // a unit, but not this parameter's
        { "voicing", "HALL", "'HALL' is not a choice of voicing (VOCAL, PERC, or their index 0 to 1)" },
        { "voicing", "0.5", "not a choice" },
        { "tailSync", "maybe", "'maybe' is not a value of tailSync (on, off, true, false, 1 or 0)" },
        { "decy", "2", "unknown parameter 'decy' (known: voicing, predelay, decay," },
    };
    for (const auto& c : cases)
    {
        VornaProcessor processor;
        HostEar ear;
        processor.addListener (&ear);
        const auto outcome = applySetting (processor.apvts, { c.id, c.value });
        // Only a fragment of each message is checked, such as the start of the list of known ids.
        EXPECT_TRUE (outcome.error.contains (c.message)) << c.id << "=" << c.value << ": " << outcome.error;
        EXPECT_EQ (ear.changes, 0) << c.id << "=" << c.value;
        processor.removeListener (&ear);
    }
}

TEST (ParameterSetting, TheSummaryListsOnlyWhatDiffersFromTheDefaults)
{
    VornaProcessor processor;
    // With nothing changed, the summary is the single word defaults.
    EXPECT_EQ (describeChangedSettings (processor), "defaults");
    for (const Setting& s :
         { Setting { "voicing", "PERC" }, Setting { "decay", "3.5" }, Setting { "tailSync", "on" }, Setting { "mix", "40" } })
        applySetting (processor.apvts, s);
    // Listed in parameter order, not the order applied: mix comes before tailSync although it was
    // set last, and decay and mix gain their units s and %.
    EXPECT_EQ (describeChangedSettings (processor), "voicing=PERC decay=3.5 s mix=40% tailSync=on");
}

} // namespace render::test
