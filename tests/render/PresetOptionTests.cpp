/*
 * Checks the render tool's preset options against the factory preset table. The listing must print
 * one line per preset, in table order. A preset named in any case must render the same as its
 * settings passed one by one as --set arguments. A preset applied over a loaded state must leave
 * that state's skin in place. Each test runs the tool in-process through runTool and inspects its
 * exit status, its streams or the files it writes.
 */
#include "RenderTestSupport.h"

#include "presets/FactoryPresets.h"

#include <gtest/gtest.h>

#include <cmath>

namespace render::test
{
namespace
{
/** The preset's settings as --set arguments, in the units the table writes them. */
juce::StringArray asSetArguments (const presets::Preset& preset)
{
    juce::StringArray args;
    for (const auto& setting : preset.settings)
    {
        // Bool settings become the words on and off. Any other value is passed in its string form,
        // so a choice stays a name and a number stays a number.
        const auto value
            = setting.value.isBool() ? juce::String (static_cast<bool> (setting.value) ? "on" : "off") : setting.value.toString();
        // Each setting adds two elements, the flag and name=value. For example, a decay of 1.5
        // becomes --set followed by decay=1.5.
        args.addArray ({ "--set", setting.name.toString() + "=" + value });
    }
    return args;
}

// A failed read is recorded as a non-fatal test failure naming the path, and whatever the block
// holds is still returned.
juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
    return data;
}
} // namespace

TEST (RenderPresets, ListingNamesEveryPresetWithWhatItIsFor)
{
    const auto& table = presets::factoryTable();
    // ASSERT stops the test here if the table failed to load, since the line counts compared below
    // would mean nothing.
    ASSERT_TRUE (table.error.isEmpty()) << table.error;

    const auto run = runTool ({ "--list-presets" });
    EXPECT_EQ (run.status, 0);
    EXPECT_EQ (run.err, "");
    // trimEnd drops the final newline, so fromLines yields no empty last line to throw the count
    // off.
    const auto lines = juce::StringArray::fromLines (juce::String (run.out).trimEnd());
    ASSERT_EQ (lines.size(), (int)table.presets.size());
    for (size_t i = 0; i < table.presets.size(); ++i)
    {
        // Each line must start with the preset's name and a space and end with its description, in
        // the same order as the table.
        EXPECT_TRUE (lines[(int)i].startsWith (table.presets[i].name + " ")) << lines[(int)i];
        EXPECT_TRUE (lines[(int)i].endsWith (table.presets[i].description)) << lines[(int)i];
    }
}

// A preset renders as its table's values set one by one, whatever case its
// name is written in, and a --set after it still wins.
TEST (RenderPresets, APresetRendersAsItsTablesValues)
{
    ScratchFolder scratch;
    writeAudio (scratch.file ("in.wav"), testSignal (2, 9600), kRate, 32);
    const auto in = scratch.file ("in.wav").getFullPathName();
    // The output path is inserted at index 1, after the input, so the two runs write separate
    // files. --tail and --bpm fix the length and tempo for both.
    const juce::StringArray common { in, "--tail", "0.5", "--bpm", "100" };

    for (const auto& preset : presets::factoryTable().presets)
    {
        auto byName = common;
        byName.insert (1, scratch.file ("preset.wav").getFullPathName());
        // Upper-casing the name checks that the preset lookup ignores case. The trailing width=12
        // must override whatever width the preset sets.
        byName.addArray ({ "--preset", preset.name.toUpperCase(), "--set", "width=12" });
        auto byValues = common;
        byValues.insert (1, scratch.file ("values.wav").getFullPathName());
        byValues.addArray (asSetArguments (preset));
        // The same override comes after the expanded settings, so both runs should end with width
        // 12.
        byValues.addArray ({ "--set", "width=12" });

        const auto named = runTool (byName);
        const auto valued = runTool (byValues);
        ASSERT_EQ (named.status, 0) << preset.name << ": " << named.err;
        ASSERT_EQ (valued.status, 0) << preset.name << ": " << valued.err;
        // A restored value may sit a float's round trip from the one set directly, no further.
        const auto a = readBack (scratch.file ("preset.wav")).samples, b = readBack (scratch.file ("values.wav")).samples;
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples()) << preset.name;
        // Largest absolute sample difference over every channel, compared against the 1e-5 bound
        // below.
        float largest = 0.0f;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        EXPECT_LT (largest, 1.0e-5f) << preset.name;
    }
}

TEST (RenderPresets, APresetKeepsTheSkinOfALoadedState)
{
    ScratchFolder scratch;
    const auto light = scratch.file ("light.state"), saved = scratch.file ("saved.state");
    // The first run is given only a picture path and a skin setting, and saves its state to
    // light.state.
    ASSERT_EQ (
        runTool ({ "--ir", scratch.file ("a.png").getFullPathName(), "--set", "skin=Light", "--save-state", light.getFullPathName() })
            .status,
        0);
    const auto& preset = presets::factoryTable().presets.front();
    // The second run loads that state, applies the first preset on top, and saves again.
    const auto run = runTool ({ "--ir", scratch.file ("b.png").getFullPathName(), "--state", light.getFullPathName(), "--preset",
                                preset.name, "--save-state", saved.getFullPathName() });
    ASSERT_EQ (run.status, 0) << run.err;

    VornaProcessor processor;
    const auto block = contents (saved);
    processor.setStateInformation (block.getData(), (int)block.getSize());
    // After loading the second save into a fresh processor, skin must still hold 1, the value the
    // Light setting is expected to load as. Voicing must hold the preset's value converted to the
    // parameter's real range.
    EXPECT_EQ (processor.apvts.getRawParameterValue ("skin")->load(), 1.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("voicing")->load(),
               presets::realValue (*processor.apvts.getParameter ("voicing"), preset.settings["voicing"]));
}

} // namespace render::test
