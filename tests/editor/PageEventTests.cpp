// Page events through the editor's "kdparam" listener: the bind table, value
// conversions, host gestures, and the two actions that leave the plug-in.
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using editortest::HostEvent;
using editortest::HostRecorder;
using editortest::RecordedEditor;

namespace
{
juce::var array (std::initializer_list<juce::var> items)
{
    // Builds an array value, used for payloads that are an array instead of a string or a number.
    return juce::Array<juce::var> (items);
}

struct ChoiceCase
{
    const char* bind;
    juce::var value;
    const char* parameterId;
    int startIndex; // set by the host first, so the event has something to change
    int expectedIndex;
};

// Google Test prints parameters through PrintTo when naming a case or reporting its failure.
void PrintTo (const ChoiceCase& c, std::ostream* os)
{
    *os << c.bind << " " << juce::JSON::toString (c.value, true) << " -> " << c.expectedIndex;
}
} // namespace

//==============================================================================
class ChoiceEvents : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P (ChoiceEvents, SelectTheNamedOrNumberedChoiceInOneCompleteGesture)
{
    const auto& c = GetParam();
    RecordedEditor e;
    // Set before the recorder exists, so this setup's own notification is not among the recorded
    // events.
    e.hostSets (c.parameterId, static_cast<float> (c.startIndex));

    HostRecorder host (e.processor);
    e.send (c.bind, c.value);

    EXPECT_EQ (static_cast<int> (e.raw (c.parameterId)), c.expectedIndex);
    const std::vector<HostEvent> ownEvents { { HostEvent::begin, c.parameterId },
                                             { HostEvent::set, c.parameterId, static_cast<float> (c.expectedIndex) },
                                             { HostEvent::end, c.parameterId } };
    // Only this parameter's events are compared, since a choice may move other parameters too, as
    // voicing does to the tail times.
    std::vector<HostEvent> seen;
    for (const auto& event : host.events)
        if (event.parameterId == c.parameterId)
            seen.push_back (event);
    EXPECT_EQ (seen, ownEvents);
}

// The table expects texts to match the choice names in any case, and for voicing also with
// surrounding whitespace. Numbers, bools and numeric texts are truncated and clamped to the
// indices: 0.9 gives 0, 5 gives 1 and -3 gives 0. A leading number is read from a longer text.
// Anything else selects index 0. Skin takes only texts, so 1 and true give Dark, " Light" is not
// trimmed, and a lone "L" selects Light.
const ChoiceCase choiceCases[] = {
    { "plate.voicing", "PERC", "voicing", 0, 1 },
    { "plate.voicing", "perc", "voicing", 0, 1 },
    { "plate.voicing", "  PeRc \t", "voicing", 0, 1 },
    { "plate.voicing", "2", "voicing", 0, 1 },
    { "plate.voicing", 5, "voicing", 0, 1 },
    { "plate.voicing", "VOCAL", "voicing", 1, 0 },
    { "plate.voicing", 0, "voicing", 1, 0 },
    { "plate.voicing", 0.9, "voicing", 1, 0 },
    { "tail.mode", "GATE", "tailMode", 1, 2 },
    { "tail.mode", "gate", "tailMode", 1, 2 },
    { "tail.mode", 2, "tailMode", 1, 2 },
    { "tail.mode", "7", "tailMode", 1, 2 },
    { "tail.mode", 7, "tailMode", 1, 2 },
    { "tail.mode", 1e300, "tailMode", 1, 2 },
    { "tail.mode", "99999999999999999999", "tailMode", 1, 2 },
    { "tail.mode", -3, "tailMode", 1, 0 },
    { "tail.mode", "-3", "tailMode", 1, 0 },
    { "tail.mode", true, "tailMode", 0, 1 },
    { "tail.mode", "1 and more", "tailMode", 0, 1 },
    { "tail.mode", "not a mode", "tailMode", 2, 0 },
    { "tail.mode", juce::var(), "tailMode", 2, 0 },
    { "tail.mode", array ({ 2 }), "tailMode", 2, 0 },
    { "sc.source", "EXT", "scSource", 0, 1 },
    { "sc.source", "ext", "scSource", 0, 1 },
    { "sc.source", 1, "scSource", 0, 1 },
    { "sc.source", "INT", "scSource", 1, 0 },
    { "skin", "Light", "skin", 0, 1 },
    { "skin", "light", "skin", 0, 1 },
    { "skin", "L", "skin", 0, 1 },
    { "skin", "Dark", "skin", 1, 0 },
    { "skin", " Light", "skin", 1, 0 },
    { "skin", 1, "skin", 1, 0 },
    { "skin", true, "skin", 1, 0 },
    { "skin", juce::var(), "skin", 1, 0 },
};

INSTANTIATE_TEST_SUITE_P (BindTable, ChoiceEvents, ::testing::ValuesIn (choiceCases));

//==============================================================================
TEST (VoicingEvents, PercSetsThePercTailTimesAndVocalOnlyTheVocalRelease)
{
    RecordedEditor e;
    // Both tail times start at 1000 so that every change PERC makes shows.
    e.hostSets ("tailHold", 1000.0f);
    e.hostSets ("tailRelease", 1000.0f);

    e.send ("plate.voicing", "PERC");
    EXPECT_FLOAT_EQ (e.raw ("tailHold"), 342.59973f);
    EXPECT_FLOAT_EQ (e.raw ("tailRelease"), 106.088524f);

    // Hold is put back to 1000 to show that VOCAL leaves it alone while it still sets the release.
    e.hostSets ("tailHold", 1000.0f);
    // Attached only now, so the recorded events are VOCAL's alone.
    HostRecorder host (e.processor);
    e.send ("plate.voicing", "VOCAL");
    EXPECT_FLOAT_EQ (e.raw ("tailHold"), 1000.0f);
    EXPECT_FLOAT_EQ (e.raw ("tailRelease"), 400.25113f);

    // Each change is a complete gesture of its own, voicing first, and no event names tailHold.
    const std::vector<HostEvent> expected {
        { HostEvent::begin, "voicing" },     { HostEvent::set, "voicing", 0.0f },           { HostEvent::end, "voicing" },
        { HostEvent::begin, "tailRelease" }, { HostEvent::set, "tailRelease", 400.25113f }, { HostEvent::end, "tailRelease" }
    };
    EXPECT_EQ (host.events, expected);
}

//==============================================================================
struct NumberCase
{
    const char* bind;
    juce::var value;
    const char* parameterId;
    float expected;
};

void PrintTo (const NumberCase& c, std::ostream* os)
{
    *os << c.bind << " " << juce::JSON::toString (c.value, true) << " -> " << c.expected;
}

class NumberEvents : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P (NumberEvents, SetTheParameterInItsOwnUnitClampedToItsRange)
{
    const auto& c = GetParam();
    RecordedEditor e;
    e.send (c.bind, c.value);
    // The tolerance is a millionth of the expected value plus 1e-6, so 3000 allows 0.003 and an
    // expected 0 still allows 1e-6.
    EXPECT_NEAR (e.raw (c.parameterId), c.expected, std::abs (c.expected) * 1.0e-6f + 1.0e-6f);
}

// Values clamp to each range: 250 ms of predelay gives 200, and 0.1 s of decay gives 0.2. Nothing,
// or a text that is no number, gives 0, then clamped, so tail.hold with nothing lands on its
// minimum of 10. Note labels are exact strings: 1/32 is the bottom of hold, 1/2 the top of
// release, and a label with a trailing space is read as a number.
const NumberCase numberCases[] = {
    { "plate.predelay", 124, "predelay", 124.0f },
    { "plate.predelay", 250, "predelay", 200.0f },
    { "plate.decay", "3.5", "decay", 3.5f },
    { "plate.decay", 0.1, "decay", 0.2f },
    { "plate.tone", -150, "tone", -100.0f },
    { "plate.tone", 37.5, "tone", 37.5f },
    { "plate.width", juce::var(), "width", 0.0f },
    { "plate.mix", "not a number", "mix", 0.0f },
    { "plate.mix", 1e300, "mix", 100.0f },
    { "tail.amount", 12.34, "tailAmount", 12.34f },
    { "tail.hold", "1/4", "tailHold", 341.99524f }, // 10 * 200^(4/6)
    { "tail.hold", "1/32", "tailHold", 10.0f },
    { "tail.hold", 500, "tailHold", 500.0f },
    { "tail.hold", "500", "tailHold", 500.0f },
    { "tail.hold", "1/4 ", "tailHold", 10.0f }, // not a label: read as the number 1
    { "tail.hold", juce::var(), "tailHold", 10.0f },
    { "tail.release", "1/2", "tailRelease", 3000.0f },
    { "tail.release", "1/8", "tailRelease", 106.26586f }, // 20 * 150^(2/6)
    { "tail.release", 5, "tailRelease", 20.0f },
    { "tail.release", "1/3", "tailRelease", 20.0f }, // not a label: read as the number 1
    { "tail.release", 5000, "tailRelease", 3000.0f },
};

INSTANTIATE_TEST_SUITE_P (BindTable, NumberEvents, ::testing::ValuesIn (numberCases));

TEST (NumberEvents, ANoteLabelPutsTheTimeAtItsSeventhOfTheRangeWhetherOrNotSyncIsOn)
{
    for (const bool sync : { false, true })
    {
        RecordedEditor e;
        e.hostSets ("tailSync", sync ? 1.0f : 0.0f);
        // Labels are placed in normalised terms, with 1/4 at 4/6 of hold and dotted 1/8 at 3/6 of
        // release, checked with sync both off and on.
        e.send ("tail.hold", "1/4");
        e.send ("tail.release", "1/8.");
        EXPECT_NEAR (e.processor.apvts.getParameter ("tailHold")->getValue(), 4.0f / 6.0f, 1.0e-5f);
        EXPECT_NEAR (e.processor.apvts.getParameter ("tailRelease")->getValue(), 3.0f / 6.0f, 1.0e-5f);
    }
}

//==============================================================================
struct BoolCase
{
    juce::var value;
    bool expected;
};

void PrintTo (const BoolCase& c, std::ostream* os)
{
    *os << juce::JSON::toString (c.value, true) << " -> " << (c.expected ? "on" : "off");
}

class SyncEvents : public ::testing::TestWithParam<BoolCase>
{
};

TEST_P (SyncEvents, SwitchSyncInOneCompleteGesture)
{
    const auto& c = GetParam();
    RecordedEditor e;
    // Starts from the opposite state, so every case changes the value and must produce a full
    // gesture.
    e.hostSets ("tailSync", c.expected ? 0.0f : 1.0f);

    HostRecorder host (e.processor);
    e.send ("tail.sync", c.value);

    EXPECT_EQ (e.processor.tailSync(), c.expected);
    const std::vector<HostEvent> expected { { HostEvent::begin, "tailSync" },
                                            { HostEvent::set, "tailSync", c.expected ? 1.0f : 0.0f },
                                            { HostEvent::end, "tailSync" } };
    EXPECT_EQ (host.events, expected);
}

const BoolCase syncCases[] = {
    // A bool is itself.
    { true, true },
    { false, false },
    // A number is on unless it is 0.
    { 1, true },
    { 2, true },
    { -0.5, true },
    { 0, false },
    // Of texts only "true" and "1", exactly, are on.
    { "true", true },
    { "1", true },
    { "TRUE", false },
    { " true", false },
    { "yes", false },
    { "false", false },
    // Nothing at all is off.
    { juce::var(), false },
};

INSTANTIATE_TEST_SUITE_P (BindTable, SyncEvents, ::testing::ValuesIn (syncCases));

//==============================================================================
TEST (ContinuousEvents, ADragIsOneGestureThatEndsSixTicksAfterItsLastEvent)
{
    RecordedEditor e;
    // Forty ticks run before the recorder attaches, so the recorder sees only what the drag
    // causes.
    e.tickUntil (40);
    HostRecorder host (e.processor);

    // Two seconds of events every 16 ms against a 33 ms timer: about two per tick.
    int lastEventTick = 0;
    // ms runs from 0 to 1984, giving 125 events. A tick is taken when ms % 33 is under 16, as at
    // 0, 48 and 80 but not at 16, 32 or 64, which comes close to one tick per 33 ms.
    for (int ms = 0; ms < 2000; ms += 16)
    {
        if (ms % 33 < 16)
            e.tick();
        e.send ("plate.decay", 1.0 + ms / 1000.0);
        // The tick count when the last event went out; the gesture's end is measured from here.
        lastEventTick = e.ticks;
    }

    EXPECT_EQ (host.ofKind (HostEvent::begin, "decay").size(), 1u);
    // Most of the 125 distinct values reach the host as sets inside the one gesture.
    EXPECT_GT (host.ofKind (HostEvent::set, "decay").size(), 100u);
    EXPECT_TRUE (host.ofKind (HostEvent::end, "decay").empty());

    // Runs six more ticks after the last event; the gesture is still open after them, and the
    // seventh tick closes it.
    e.tickUntil (lastEventTick + 6);
    EXPECT_TRUE (host.ofKind (HostEvent::end, "decay").empty()) << "still open after the sixth tick";

    e.tick();
    EXPECT_EQ (host.ofKind (HostEvent::end, "decay").size(), 1u);
    EXPECT_EQ (host.events.back(), (HostEvent { HostEvent::end, "decay" }));

    e.send ("plate.decay", 2.0);
    EXPECT_EQ (host.ofKind (HostEvent::begin, "decay").size(), 2u) << "a new drag opens a new gesture";
}

TEST (ContinuousEvents, ClosingTheEditorEndsTheGesturesStillOpen)
{
    RecordedEditor e;
    e.tickUntil (40);
    // Two gestures are opened before the recorder attaches, and mix is touched again after tone.
    e.send ("plate.mix", 40);
    e.send ("plate.tone", 10);
    e.send ("plate.mix", 41);

    HostRecorder host (e.processor);
    // Destroying the editor must send one end for each gesture still open, and nothing else, with
    // mix before tone.
    e.editor.reset();

    const std::vector<HostEvent> expected { { HostEvent::end, "mix" }, { HostEvent::end, "tone" } };
    EXPECT_EQ (host.events, expected);
}

//==============================================================================
TEST (IgnoredEvents, UnknownBindsAndMalformedPayloadsChangeNothing)
{
    RecordedEditor e;
    e.tickUntil (40);
    const auto before = e.processor.apvts.copyState().toXmlString();
    HostRecorder host (e.processor);

    // Binds match exactly, so a change of case, a trailing space or a bare parameter ID is
    // unknown, as are names such as help.tooltips that the table lacks.
    for (const auto* bind : { "help.tooltips", "brand.click", "__warmup__", "", "PLATE.MIX", "mix", "plate.mix ", "voicing" })
        e.send (bind, 1);

    // Binds that are not text are ignored as well.
    e.send (3, 1);
    e.send (juce::var(), 1);

    auto* noBind = new juce::DynamicObject();
    noBind->setProperty ("value", 50);
    // Payloads that are not objects, that lack a bind, or that carry an object as the bind go
    // straight to handlePageEvent.
    for (const auto& payload : { juce::var(), juce::var ("plate.mix"), juce::var (42), array ({ "plate.mix", 50 }), juce::var (noBind),
                                 juce::JSON::parse ("{\"bind\":{\"x\":1},\"value\":5}") })
        e.editor->handlePageEvent (payload);

    // A tick lets any change that waits for the timer show before the checks.
    e.tick();
    EXPECT_TRUE (host.events.empty());
    // The whole parameter state, compared as XML, must be exactly as it was before.
    EXPECT_EQ (e.processor.apvts.copyState().toXmlString(), before);
    EXPECT_TRUE (e.opened.isEmpty());
}

// Event text comes from the web view's own process. A number with more digits
// than an int64 holds is read as a double; a "-" with no digit after it is no
// number (at the end of the text the reader once read past it).
TEST (IgnoredEvents, NumbersTooLongOrWithoutDigitsAreReadSafely)
{
    const auto tooLong = juce::JSON::parse ("{\"bind\":\"plate.decay\",\"value\":-222222222222222222222222}");
    // The value's digits exceed an int64, and the value comes back as the nearest double.
    EXPECT_DOUBLE_EQ (static_cast<double> (tooLong["value"]), -2.22222222222222222222222e23);
    // A minus followed only by whitespace before its digit is still read as -5.
    EXPECT_EQ (static_cast<int> (juce::JSON::parse ("[- 5]")[0]), -5);

    // In each text no digit follows the minus, so each whole parse comes back void.
    for (const auto* text : { "[-", "[-]", "{\"value\":-}", "[- x]" })
        EXPECT_TRUE (juce::JSON::parse (text).isVoid()) << text;
}

//==============================================================================
class ManualEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The path of each TemporaryFile is made a folder that holds one candidate.
        for (auto& folder : folders)
            folder.getFile().createDirectory();
        // The candidates are replaced by two in these folders, in the order system-wide, then
        // user.
        e.editor->manualCandidates
            = { folders[0].getFile().getChildFile ("VORNA User Manual.pdf"), folders[1].getFile().getChildFile ("VORNA User Manual.pdf") };
    }

    void TearDown() override
    {
        for (auto& folder : folders)
            folder.getFile().deleteRecursively();
    }

    juce::File candidate (int i) const { return e.editor->manualCandidates[i]; }

    juce::TemporaryFile folders[2];
    // Declared after folders, so the editor is destroyed before them.
    RecordedEditor e;
};

TEST_F (ManualEvents, TheSystemWideManualIsOpenedBeforeTheUsersCopy)
{
    candidate (0).replaceWithText ("system");
    candidate (1).replaceWithText ("user");
    e.send ("help.manual", 1);
    // Only the first candidate is opened, and only once.
    EXPECT_EQ (e.opened, juce::StringArray (candidate (0).getFullPathName()));
}

TEST_F (ManualEvents, TheUsersCopyIsOpenedWhenThereIsNoSystemWideOne)
{
    // The check is for a file, so a folder at that path does not count.
    candidate (0).createDirectory(); // a folder of that name is not a manual
    candidate (1).replaceWithText ("user");
    // A void value still triggers the action.
    e.send ("help.manual", juce::var());
    EXPECT_EQ (e.opened, juce::StringArray (candidate (1).getFullPathName()));
}

TEST_F (ManualEvents, WithoutAManualTheMakersSiteOpensAsForTheBrandMark)
{
    e.send ("help.manual", 1);
    e.send ("brand.site", 1);
    // The site the build names, telling it which product sent the visitor
    const auto site = juce::String (VORNA_MAKER_WEBSITE) + "/?from=vorna";
    // The fallback of the manual and the brand mark each open the same site once.
    EXPECT_EQ (e.opened, juce::StringArray (site, site));
}

TEST (ManualLocation, TheManualIsLookedForInTheSystemWideThenTheUsersApplicationDataFolder)
{
    const auto candidates = WebUiEditor::defaultManualCandidates();
    const juce::String subPath ("Application Support/KELDMARE/Documentation/VORNA User Manual.pdf");
    ASSERT_EQ (candidates.size(), 2);
    // Both use the same sub-path, under the platform's common and user application-data folders.
    EXPECT_EQ (candidates[0], juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory).getChildFile (subPath));
    EXPECT_EQ (candidates[1], juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile (subPath));
}
