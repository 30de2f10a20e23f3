// The page takes its ranges, defaults, bind names, note values, tempo limits and
// the maker's address from page/src/plugin-table.json. Read here against the running
// plug-in, so the page and the plug-in cannot disagree unnoticed.
#include "EditorTestSupport.h"

#include "editor/MakerSite.h"
#include "engine/Notes.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Parses the page's table from the path given as VORNA_PAGE_TABLE, afresh for each test. A missing
// or unparsable table gives void lookups, which the isObject and null assertions below turn into
// failures.
juce::var pageTable()
{
    return juce::JSON::parse (juce::File (VORNA_PAGE_TABLE));
}

// Looks a parameter up by its id in the processor's state tree and returns a reference, so callers
// can use its range and conversions directly.
juce::RangedAudioParameter& param (VornaProcessor& p, const juce::String& id)
{
    return *p.apvts.getParameter (id);
}

// The stored default is normalised to 0 to 1. Converting it through the parameter's range gives it
// in real units, the units the page's positions are compared in.
float realDefault (juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}
} // namespace

// Walks the plug-in's parameters rather than the table's rows. The size check makes the two counts
// match, so an extra row and a missing row both fail.
TEST (PageTable, EveryParameterHasThePlugInsRangeOrChoicesAndDefault)
{
    VornaProcessor p;
    const auto parameters = pageTable()["parameters"];
    ASSERT_TRUE (parameters.isObject());
    EXPECT_EQ (parameters.getDynamicObject()->getProperties().size(), p.getParameters().size());

    for (auto* base : p.getParameters())
    {
        auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (base);
        const auto id = parameter.getParameterID();
        const auto row = parameters[juce::Identifier (id)];
        SCOPED_TRACE (id.toStdString());
        ASSERT_TRUE (row.isObject());

        // For a choice, the table gives the labels and gives the default as an index. The
        // processor is fresh, so its current index is its default.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
        {
            juce::StringArray pageChoices;
            for (const auto& c : *row["choices"].getArray())
                pageChoices.add (c.toString());

            EXPECT_EQ (pageChoices, choice->choices);
            EXPECT_EQ (static_cast<int> (row["default"]), choice->getIndex());
        }
        else
        {
            // Range ends are compared as floats exactly, so the table must carry the same numbers,
            // not rounded ones.
            const auto& range = parameter.getNormalisableRange();
            EXPECT_EQ (static_cast<float> (row["min"]), range.start);
            EXPECT_EQ (static_cast<float> (row["max"]), range.end);
            // Compared as JUCE keeps it: normalised (a log range's round trip can miss by a bit).
            EXPECT_EQ (parameter.convertTo0to1 (static_cast<float> (row["default"])), parameter.getDefaultValue());
        }
    }
}

TEST (PageTable, EachParameterIsSentAndPushedUnderTheBindNameThePageReads)
{
    // Binds map each parameter id to the page's name for it. That name must work both ways: in the
    // fragments the editor pushes and in the messages the page sends.
    const auto table = pageTable();
    const auto* binds = table["binds"].getArray();
    ASSERT_NE (binds, nullptr);

    // Iterates the editor's own list of shown ids, so an id the editor pushes without a row in
    // binds fails here.
    for (const auto* id : WebUiEditor::kParamIds)
    {
        SCOPED_TRACE (id);
        const auto* row
            = std::find_if (binds->begin(), binds->end(), [id] (const juce::var& r) { return r["parameter"].toString() == id; });
        ASSERT_NE (row, binds->end());
        const auto bind = (*row)["bind"].toString();

        editortest::RecordedEditor e;
        EXPECT_TRUE (e.editor->setParamJs (id).startsWith ("KD.setParam('" + bind + "',"));

        editortest::HostRecorder host (e.processor);
        // Sending 1 under the bind must reach the host as a set of the parameter behind it.
        e.send (bind, 1);
        const auto sets = host.ofKind (editortest::HostEvent::set, id);
        EXPECT_FALSE (sets.empty());

        // Hold and release: the page's knob positions span the range the editor maps note labels onto.
        if (const auto range = (*row)["timeRange"]; ! range.isVoid())
        {
            // Only rows with a timeRange get here. Their lowMs and highMs must be the parameter's
            // range ends.
            const auto& parameterRange = param (e.processor, id).getNormalisableRange();
            EXPECT_EQ (static_cast<float> (range["lowMs"]), parameterRange.start);
            EXPECT_EQ (static_cast<float> (range["highMs"]), parameterRange.end);

            // The first note label must land on lowMs and the last on highMs, so the page and the
            // editor agree at both ends of the label mapping.
            e.send (bind, kd::notes::kLabels.front());
            EXPECT_FLOAT_EQ (e.raw (id), static_cast<float> (range["lowMs"]));
            e.send (bind, kd::notes::kLabels.back());
            EXPECT_FLOAT_EQ (e.raw (id), static_cast<float> (range["highMs"]));
        }
    }
}

// The table keeps where the page's hold and release knobs start as normalised positions. Converted
// to real units, they must equal the plug-in's defaults.
TEST (PageTable, TheHoldAndReleasePositionsThePageStartsFromAreTheDefaults)
{
    VornaProcessor p;
    const auto times = pageTable()["tailTimes"];
    auto& hold = param (p, "tailHold");
    auto& release = param (p, "tailRelease");

    EXPECT_EQ (hold.convertFrom0to1 (static_cast<float> (times["holdDefault"])), realDefault (hold));
    EXPECT_EQ (release.convertFrom0to1 (static_cast<float> (times["releaseDefault"])), realDefault (release));
}

TEST (PageTable, AVoicingSwitchSetsTheTimesOfTheKnobPositionsThePageTakes)
{
    const auto voicings = pageTable()["voicings"];
    // Exactly two voicings, so 1 - index below always names the other one.
    ASSERT_EQ (voicings.size(), 2);

    // Switching to the other voicing first makes the second send a real change. The tail values
    // then come from the switch, not from the defaults.
    for (int index : { 1, 0 }) // from the default VOCAL to PERC and back
    {
        const auto tail = voicings[index]["tail"];
        editortest::RecordedEditor e;
        e.send ("plate.voicing", voicings[1 - index]["name"]);
        e.send ("plate.voicing", voicings[index]["name"]);
        SCOPED_TRACE (voicings[index]["name"].toString().toStdString());

        auto& hold = param (e.processor, "tailHold");
        auto& release = param (e.processor, "tailRelease");
        EXPECT_FLOAT_EQ (e.raw ("tailRelease"), release.convertFrom0to1 (static_cast<float> (tail["release"])));
        // Release is checked for each voicing, hold only when that voicing's row sets one.
        if (tail.hasProperty ("hold"))
        {
            EXPECT_FLOAT_EQ (e.raw ("tailHold"), hold.convertFrom0to1 (static_cast<float> (tail["hold"])));
        }
    }
}

TEST (PageTable, NotesTempoLimitsAndTheMakersAddressAreThePlugIns)
{
    const auto table = pageTable();
    const auto* notes = table["notes"].getArray();
    ASSERT_NE (notes, nullptr);
    // The lengths must match first, which keeps the entry-by-entry indexing below in bounds.
    ASSERT_EQ (notes->size(), static_cast<int> (kd::notes::kLabels.size()));

    for (int k = 0; k < notes->size(); ++k)
    {
        EXPECT_EQ ((*notes)[k]["label"].toString(), kd::notes::kLabels[static_cast<size_t> (k)]);
        EXPECT_EQ (static_cast<float> ((*notes)[k]["beats"]), kd::notes::kBeats[static_cast<size_t> (k)]);
    }

    // Note lengths at the limits and beyond them are the same.
    EXPECT_EQ (kd::notes::noteSeconds (4, static_cast<double> (table["tempoBpm"]["min"])), kd::notes::noteSeconds (4, 1.0));
    EXPECT_EQ (kd::notes::noteSeconds (4, static_cast<double> (table["tempoBpm"]["max"])), kd::notes::noteSeconds (4, 1.0e4));

    // toString (true) keeps any query parameters, so the page's address must match the full URL.
    EXPECT_EQ (table["makerUrl"].toString(), MakerSite::url().toString (true));
}
