/*
 * Tests presets::parseTable and presets::findPreset on JSON tables built as text. One well-formed
 * preset is read with all twelve settings, and lookup by name ignores case but needs the whole
 * name. Each refusal case spoils that preset in one way and expects a fragment of the reason in
 * the error and no presets at all.
 */
#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

namespace
{
// One good preset; each case below spoils one thing about it.
const juce::String goodSettings = R"("voicing": "PERC", "predelay": 8, "decay": 1.6, "tone": 15, "width": 100, "mix": 35,
    "tailMode": "GATE", "tailAmount": 50, "tailHold": 58.48, "tailRelease": 46.1, "tailSync": true, "scSource": "INT")";

// The arguments are spliced into the JSON as given, with nothing escaped, so a quote or backslash
// in them becomes part of the JSON itself.
juce::String tableWith (const juce::String& name, const juce::String& description, const juce::String& settings)
{
    return R"({ "presets": [ { "name": ")" + name + R"(", "description": ")" + description + R"(", "settings": { )" + settings + " } } ] }";
}
} // namespace

TEST (PresetTable, AGoodPresetIsReadWithEveryValue)
{
    const auto table = presets::parseTable (tableWith ("Snare Gate", "For a snare.", goodSettings));
    ASSERT_EQ (table.error, "");
    ASSERT_EQ (table.presets.size(), 1u);
    EXPECT_EQ (table.presets[0].name, "Snare Gate");
    // goodSettings gives twelve parameters; skin is not among them, since a table that sets it is
    // refused below.
    EXPECT_EQ (table.presets[0].settings.size(), 12);
    // "snare gate" finds "Snare Gate" while "Snare" finds nothing: case is ignored, but a prefix
    // is no match.
    EXPECT_EQ (presets::findPreset (table, "snare gate"), &table.presets[0]);
    EXPECT_EQ (presets::findPreset (table, "Snare"), nullptr);
}

TEST (PresetTable, ATableTheBuildMustNotTurnIntoPresetsIsRefusedWithTheReason)
{
    // Each replace targets text that occurs once in goodSettings, e.g. "15" only in tone's value,
    // so exactly one thing is spoiled per case.
    const struct
    {
        const char* what;
        juce::String json;
        const char* reason;
    } cases[] = {
        { "not JSON", "{ presets: ", "not JSON" },
        { "no presets", R"({ "presets": [] })", "no \"presets\" list" },
        { "the skin set", tableWith ("A", "B.", goodSettings + R"(, "skin": "Light")"), "sets the skin" },
        { "a parameter left out", tableWith ("A", "B.", goodSettings.replace (R"("mix": 35,)", "")), "gives no value for mix" },
        { "an unknown parameter", tableWith ("A", "B.", goodSettings + R"(, "room": 3)"), "room, which is no parameter" },
        { "an unknown choice", tableWith ("A", "B.", goodSettings.replace ("\"PERC\"", "\"HALL\"")), "voicing must be one of VOCAL, PERC" },
        { "a choice by index", tableWith ("A", "B.", goodSettings.replace ("\"PERC\"", "1")), "voicing must be one of" },
        { "the switch as text", tableWith ("A", "B.", goodSettings.replace ("true", "\"on\"")), "tailSync must be true or false" },
        { "a value out of range", tableWith ("A", "B.", goodSettings.replace ("1.6", "9")), "decay 9 is outside 0.2 to 8" },
        { "a value off its grid", tableWith ("A", "B.", goodSettings.replace (": 8,", ": 8.005,")), "predelay 8.005 is held as" },
        { "a number as text", tableWith ("A", "B.", goodSettings.replace ("15", "\"15\"")), "tone must be a number" },
        { "a name a file cannot take", tableWith ("A/B", "B.", goodSettings), "the name 'A/B'" },
        { "no description", tableWith ("A", "", goodSettings), "needs a description of one line" },
        { "a description of two lines", tableWith ("A", "B.\\nC.", goodSettings), "needs a description of one line" },
    };

    // In the two-line case, the C++ text "\\n" is a JSON escape that decodes to a newline in the
    // description.
    for (const auto& c : cases)
    {
        const auto table = presets::parseTable (c.json);
        EXPECT_TRUE (table.error.contains (c.reason)) << c.what << ": " << table.error;
        // A refused table yields no presets, not just those before the fault.
        EXPECT_TRUE (table.presets.empty()) << c.what;
    }

    // "a" differs from "A" only in case, and the expected error quotes the later name.
    const auto twice = R"({ "presets": [ { "name": "A", "description": "B.", "settings": { )" + goodSettings
        + R"( } }, { "name": "a", "description": "C.", "settings": { )" + goodSettings + " } } ] }";
    EXPECT_TRUE (presets::parseTable (twice).error.contains ("two presets are called 'a'")) << presets::parseTable (twice).error;
}
