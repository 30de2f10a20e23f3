// What the editor sends the page: value fragments, quoting, and the timer's
// sequence of loading, injecting and pushing, driven tick by tick.
#include "EditorTestSupport.h"

#include "editor/PageScripts.h"
#include "engine/Notes.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <utility>
#include <vector>

using editortest::RecordedEditor;

namespace
{
// Every value batch opens with this guard, so a batch run before the page's KD object exists does
// nothing. The helpers below recognise batches by this prefix.
const juce::String batchOpen ("if(window.KD&&KD.setParam){");

bool isBatch (const juce::String& script)
{
    return script.startsWith (batchOpen);
}
// Tempo scripts carry their own guard, which tells them apart from value batches and from the
// hook, style and probe scripts.
bool isTempo (const juce::String& script)
{
    return script.startsWith ("if(window.KD&&KD.setBpm)");
}

// Keeps the scripts of one kind in the order they were sent. A test can then check batches or
// tempo alone, whatever else the same tick sent.
juce::StringArray only (const juce::StringArray& scripts, bool (*kind) (const juce::String&))
{
    juce::StringArray found;
    for (const auto& s : scripts)
        if (kind (s))
            found.add (s);
    return found;
}

// Builds the exact batch text: the guard, the fragments in order, and a closing brace.
juce::String batchOf (const juce::String& fragments)
{
    return batchOpen + fragments + "}";
}
} // namespace

//==============================================================================
struct FragmentCase
{
    // Parameter id as the processor knows it, not the page's bind name.
    const char* parameterId;
    float realValue;
    // State of tailSync, set first. It decides whether hold and release go out as numbers or as
    // quoted note labels.
    bool sync;
    const char* expected;
};

// Lets gtest name a failing case by id, value and sync.
void PrintTo (const FragmentCase& c, std::ostream* os)
{
    *os << c.parameterId << " " << c.realValue << (c.sync ? " synced" : "");
}

class Fragments : public ::testing::TestWithParam<FragmentCase>
{
};

TEST_P (Fragments, PushEachParameterInTheFormThePageAccepts)
{
    const auto& c = GetParam();
    RecordedEditor e;
    // tailSync is set before the value, so the value is formatted under the intended mode.
    e.hostSets ("tailSync", c.sync ? 1.0f : 0.0f);
    // A tailSync case was already set by the line above.
    if (juce::String (c.parameterId) != "tailSync")
        e.hostSets (c.parameterId, c.realValue);

    EXPECT_EQ (e.editor->setParamJs (c.parameterId), c.expected);
}

// Numbers go out rounded to two decimals: 12.345 becomes 12.35 and 342.59973 becomes 342.60.
// Choices go out as an index, except skin, which goes out as a quoted name; tailSync goes out as
// true or false. Synced hold and release become labels, and one time can get different labels on
// each: 342.6 gives "1/4" on hold but "1/8." on release.
INSTANTIATE_TEST_SUITE_P (Table, Fragments,
                          ::testing::Values (FragmentCase { "voicing", 1, false, "KD.setParam('plate.voicing',1);" },
                                             FragmentCase { "predelay", 24, false, "KD.setParam('plate.predelay',24.00);" },
                                             FragmentCase { "decay", 2.2f, false, "KD.setParam('plate.decay',2.20);" },
                                             FragmentCase { "tone", -50, false, "KD.setParam('plate.tone',-50.00);" },
                                             FragmentCase { "tone", 12.345f, false, "KD.setParam('plate.tone',12.35);" },
                                             FragmentCase { "width", 0, false, "KD.setParam('plate.width',0.00);" },
                                             FragmentCase { "mix", 37.5f, false, "KD.setParam('plate.mix',37.50);" },
                                             FragmentCase { "tailMode", 2, false, "KD.setParam('tail.mode',2);" },
                                             FragmentCase { "tailAmount", 100, false, "KD.setParam('tail.amount',100.00);" },
                                             FragmentCase { "tailSync", 1, true, "KD.setParam('tail.sync',true);" },
                                             FragmentCase { "tailSync", 0, false, "KD.setParam('tail.sync',false);" },
                                             FragmentCase { "scSource", 1, false, "KD.setParam('sc.source',1);" },
                                             FragmentCase { "skin", 1, false, "KD.setParam('skin','Light');" },
                                             FragmentCase { "skin", 0, false, "KD.setParam('skin','Dark');" },
                                             FragmentCase { "tailHold", 342.59973f, false, "KD.setParam('tail.hold',342.60);" },
                                             FragmentCase { "tailRelease", 400.25113f, false, "KD.setParam('tail.release',400.25);" },
                                             FragmentCase { "tailHold", 342.59973f, true, "KD.setParam('tail.hold',\"1/4\");" },
                                             FragmentCase { "tailRelease", 106.088524f, true, "KD.setParam('tail.release',\"1/8\");" },
                                             FragmentCase { "tailRelease", 400.25113f, true, "KD.setParam('tail.release',\"1/4\");" },
                                             FragmentCase { "tailHold", 5, true, "KD.setParam('tail.hold',\"1/32\");" },
                                             FragmentCase { "tailRelease", 3000, true, "KD.setParam('tail.release',\"1/2\");" },
                                             FragmentCase { "tailHold", 1000, true, "KD.setParam('tail.hold',\"1/4.\");" },
                                             FragmentCase { "tailRelease", 342.6f, true, "KD.setParam('tail.release',\"1/8.\");" }));

// Lookup is by exact parameter id. A bind name, a different case, the tempo or an unknown id each
// gets an empty string.
TEST (Fragments, IdsThePageDoesNotShowHaveNoFragment)
{
    RecordedEditor e;
    for (const auto* id : { "", "Voicing", "plate.mix", "bpm", "unknown" })
        EXPECT_EQ (e.editor->setParamJs (id), "") << id;
}

// Each label the page sends while synced must come back unchanged, never drifting to a
// neighbouring label.
TEST (Fragments, ASyncedLabelSentByThePageComesBackAsTheSameLabel)
{
    RecordedEditor e;
    e.hostSets ("tailSync", 1.0f);
    // Hold and release are both sent before either is read, so each pushed label stands on its
    // own.
    for (const auto* label : kd::notes::kLabels)
    {
        e.send ("tail.hold", label);
        e.send ("tail.release", label);
        const auto quoted = WebUiEditor::jsString (label);
        EXPECT_EQ (e.editor->setParamJs ("tailHold"), "KD.setParam('tail.hold'," + quoted + ");");
        EXPECT_EQ (e.editor->setParamJs ("tailRelease"), "KD.setParam('tail.release'," + quoted + ");");
    }
}

//==============================================================================
TEST (JsString, QuotesAndEscapesEveryCharacterAJavaScriptLiteralCannotHoldAsItIs)
{
    const std::pair<juce::String, juce::String> cases[] {
        { "", "\"\"" },
        { "1/8.", "\"1/8.\"" },
        { "it's", "\"it's\"" },
        { "a\"b\\c\nd\re", "\"a\\\"b\\\\c\\nd\\re\"" },
        { juce::String::fromUTF8 ("caf\xc3\xa9"), "\"caf\\u00e9\"" },
        { "\t", "\"\\u0009\"" },
        { juce::String::charToString (0x7f), "\"\\u007f\"" },
        { juce::String::charToString (0x2028), "\"\\u2028\"" },
        { juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), "\"\\ud83c\\udfb5\"" },
        { "~ </script>", "\"~ </script>\"" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (WebUiEditor::jsString (text), expected) << text;
}

//==============================================================================
TEST (Timer, ThePageIsRequestedOnceOnTheFifteenthTickAndNothingIsSentBefore)
{
    RecordedEditor e;
    // Ticks 0 to 14 run without any request or script.
    e.tickUntil (15);
    EXPECT_TRUE (e.loads.isEmpty());
    EXPECT_TRUE (e.scripts.isEmpty());

    // Tick 15 sends no script; it only asks the web view for the resource root.
    EXPECT_TRUE (e.tick().isEmpty());
    EXPECT_EQ (e.loads, juce::StringArray (juce::WebBrowserComponent::getResourceProviderRoot()));

    // Running on to tick 200 must not ask again.
    e.tickUntil (200);
    EXPECT_EQ (e.loads.size(), 1);
}

TEST (Timer, HookAndStyleGoInOnTicks16To59AndFullPushesOnTicks16To30)
{
    // The page-facing texts, exactly as the page's own tests expect them.
    const juce::String hook
        = "if(window.KD){window.KD.onParam=function(b,v){window.__JUCE__.backend.emitEvent('kdparam',{bind:b,value:v});};"
          "}window.open=function(){return null;};if(window.__JUCE__&&window.__JUCE__.backend)window.__JUCE__.backend.emit"
          "Event('kdparam',{bind:'__warmup__',value:0});";
    const juce::String style
        = "if(!document.getElementById('kd-embedfix')){var st=document.createElement('style');st.id='kd-embedfix';st.text"
          "Content='html,body{margin:0!important;padding:0!important;overflow:hidden!important;"
          "}::-webkit-scrollbar{width:0!important;height:0!important;display:none!important;}:focus{outline:none!importan"
          "t;}#pl-root{position:fixed!important;left:0!important;top:0!important;width:100%!important;height:100%!importa"
          "nt;margin:0!important;transform:none!important;border-radius:0!important;box-shadow:none!important;clip-path:n"
          "one!important;}';(document.head||document.documentElement).appendChild(st);}var dr=document.querySelector('[da"
          "ta-demo-only]');if(dr)dr.remove();";

    RecordedEditor e;
    // Brings the count to 16, the first tick of the loading stretch. allValues is read from this
    // same editor, so it is the full push the editor would make now.
    e.tickUntil (16);

    juce::String allValues;
    for (const auto* id : WebUiEditor::kParamIds)
        allValues << e.editor->setParamJs (id);

    for (int tick = 16; tick < 70; ++tick)
    {
        SCOPED_TRACE (tick);
        juce::StringArray sent = e.tick();
        // Tempo is dropped here; its own test covers which ticks carry it.
        sent.strings.removeIf ([] (const juce::String& s) { return isTempo (s); });

        juce::StringArray expected;
        // From tick 16, hook and style go out until 59, which is 44 ticks. The probe goes out on
        // 16 and 17. A full batch of every value plus the unveil script goes out until 30, which
        // is 15 pushes. Within a tick the order is hook, style, probe, batch.
        if (tick <= 59)
            expected.addArray ({ hook, style });
        if (tick <= 17)
            expected.add (PageScripts::kReadyProbe); // until the page answers, after tick 17
        if (tick <= 30)
            expected.add (batchOf (allValues + PageScripts::kUnveil));

        EXPECT_EQ (sent, expected);
        // The page answers after tick 17's scripts, so tick 18 carries no probe.
        if (tick == 17)
            e.send ("__ready__", 0);
    }
}

TEST (Timer, APageReadyOnlyAfterTheFullPushesGetsTheWholeLoadingStretchFromThen)
{
    RecordedEditor e;
    // An answer at tick 20 falls within the stretch and does not restart it.
    e.tickUntil (20);
    e.send ("__ready__", 0); // in time: the schedule goes on, and the editor stops asking
    e.tickUntil (80);
    // Tick 80 is past the stretch and nothing changed, so nothing is sent.
    EXPECT_TRUE (e.tick().isEmpty());

    // The web view loads the page again, which starts from its own defaults: the
    // editor asks again whether it is ready. Ready at tick 82, it gets hook,
    // style, every value and the tempo again, on the same ticks of its stretch as
    // a page ready in time.
    e.editor->pageLoaded();
    // Tick 81 carries only the probe: after a reload the stretch waits for the page to answer.
    EXPECT_EQ (e.tick(), juce::StringArray (PageScripts::kReadyProbe));
    e.send ("__ready__", 0);

    // Ready before tick 82 makes 82 the stretch's tick 16. Hooks then run from 82 to 125 (44
    // ticks) and full pushes from 82 to 96 (15). Tempo goes out on 84, 87, 90, 93 and 96, the
    // stretch's ticks 18 to 30.
    int hooks = 0, fullPushes = 0, lastFullPush = 0, probes = 0;
    std::vector<int> tempoTicks;
    for (int tick = 82; tick < 160; ++tick)
    {
        const auto sent = e.tick();
        hooks += sent.strings.contains (PageScripts::kHook) ? 1 : 0;
        probes += sent.strings.contains (PageScripts::kReadyProbe) ? 1 : 0;
        // A full push is spotted by its skin fragment; skin is not changed here, so only full
        // pushes carry it.
        if (std::any_of (sent.begin(), sent.end(), [&] (const juce::String& s) { return s.contains (e.editor->setParamJs ("skin")); }))
        {
            ++fullPushes;
            lastFullPush = tick;
        }
        if (! only (sent, isTempo).isEmpty())
            tempoTicks.push_back (tick);
    }
    EXPECT_EQ (hooks, 44);
    EXPECT_EQ (fullPushes, 15);
    EXPECT_EQ (lastFullPush, 96);
    EXPECT_EQ (tempoTicks, (std::vector<int> { 84, 87, 90, 93, 96 })) << "stretch ticks 18 to 30";
    EXPECT_EQ (probes, 0);
}

TEST (Timer, TheTempoGoesOnEveryThirdTickUntil30AndLaterOnlyWhenItMoved)
{
    RecordedEditor e;
    // Tempo is looked at on ticks that are multiples of three. From 18 to 30 it is sent each time,
    // even when unchanged.
    e.tickUntil (16);

    std::map<int, juce::String> tempoByTick;
    // Runs ticks up to but not including until, recording each tempo script under the tick that
    // sent it.
    const auto run = [&] (int until)
    {
        while (e.ticks < until)
        {
            const int tick = e.ticks;
            for (const auto& s : only (e.tick(), isTempo))
                tempoByTick[tick] = s;
        }
    };

    run (40);
    const std::map<int, juce::String> loading { { 18, "if(window.KD&&KD.setBpm)KD.setBpm(120.00);" },
                                                { 21, "if(window.KD&&KD.setBpm)KD.setBpm(120.00);" },
                                                { 24, "if(window.KD&&KD.setBpm)KD.setBpm(120.00);" },
                                                { 27, "if(window.KD&&KD.setBpm)KD.setBpm(120.00);" },
                                                { 30, "if(window.KD&&KD.setBpm)KD.setBpm(120.00);" } };
    EXPECT_EQ (tempoByTick, loading);

    tempoByTick.clear();
    // 120.004 shows as 120.00, the text already sent, so ticks 42, 45 and 48 send nothing.
    e.processor.hostBpm = 120.004; // rounds to the tempo already shown
    run (50);
    e.processor.hostBpm = 120.2;
    // Tick 50 is not a multiple of three, so the move to 120.2 goes unseen until tick 51.
    run (51);
    EXPECT_TRUE (tempoByTick.empty()) << "looked at only on every third tick";
    run (60);
    // Set before tick 60, this goes out on 60 rounded to 98.76.
    e.processor.hostBpm = 98.756;
    run (70);

    const std::map<int, juce::String> changes { { 51, "if(window.KD&&KD.setBpm)KD.setBpm(120.20);" },
                                                { 60, "if(window.KD&&KD.setBpm)KD.setBpm(98.76);" } };
    EXPECT_EQ (tempoByTick, changes);
}

TEST (Timer, HostChangesArePushedAsOneBatchPerTickWithTheLatestValues)
{
    RecordedEditor e;
    e.tickUntil (31);
    // Past tick 30 only changed values go out, and with none changed, no batch does.
    EXPECT_TRUE (only (e.tick(), isBatch).isEmpty()) << "nothing changed, nothing sent";

    // Three sets give one batch. Mix appears once, with its last value 37.5, and tone comes before
    // mix: table order, not the order of setting.
    e.hostSets ("mix", 20.0f);
    e.hostSets ("tone", 5.0f);
    e.hostSets ("mix", 37.5f);
    EXPECT_EQ (only (e.tick(), isBatch), juce::StringArray (batchOf ("KD.setParam('plate.tone',5.00);KD.setParam('plate.mix',37.50);")));
    // Changes are cleared once sent, so the next tick is empty.
    EXPECT_TRUE (only (e.tick(), isBatch).isEmpty());

    e.hostSets ("skin", 1.0f);
    EXPECT_EQ (only (e.tick(), isBatch), juce::StringArray (batchOf ("KD.setParam('skin','Light');")));
}

TEST (Timer, AVoicingIsFollowedByTheActualTailValuesThenTheOtherChangesInTableOrder)
{
    RecordedEditor e;
    e.tickUntil (40);

    // Set as skin, release, predelay, voicing. The batch puts voicing first, then every tail value
    // as it stands after the switch, then the remaining changes in table order, predelay before
    // skin.
    e.hostSets ("skin", 1.0f);
    e.hostSets ("tailRelease", 1000.0f);
    e.hostSets ("predelay", 50.0f);
    e.hostSets ("voicing", 1.0f);

    const auto batches = only (e.tick(), isBatch);
    // Release reads 1000.00, the value set before the switch, beside mode, sync, amount and hold
    // as they stand after it.
    const juce::String expected = "KD.setParam('plate.voicing',1);KD.setParam('tail.mode',1);KD.setParam('tail.sync',false);"
                                  "KD.setParam('tail.amount',50.00);KD.setParam('tail.hold',342.60);"
                                  "KD.setParam('tail.release',1000.00);KD.setParam('plate.predelay',50.00);"
                                  "KD.setParam('skin','Light');";
    EXPECT_EQ (batches, juce::StringArray (batchOf (expected)));
    // Each change is pushed once.
    EXPECT_TRUE (only (e.tick(), isBatch).isEmpty());
}

TEST (Timer, SwitchingSyncPushesHoldAndReleaseInTheirNewForm)
{
    RecordedEditor e;
    e.tickUntil (40);

    // Turning sync on re-sends hold and release as labels before the sync flag itself. Here 342.60
    // ms hold and 400.25 ms release both read "1/4".
    e.hostSets ("tailSync", 1.0f);
    EXPECT_EQ (only (e.tick(), isBatch),
               juce::StringArray (batchOf ("KD.setParam('tail.hold',\"1/4\");KD.setParam('tail.release',\"1/4\");"
                                           "KD.setParam('tail.sync',true);")));

    // Turning sync off sends hold and release back as numbers with two decimals.
    e.hostSets ("tailSync", 0.0f);
    EXPECT_EQ (only (e.tick(), isBatch),
               juce::StringArray (batchOf ("KD.setParam('tail.hold',342.60);KD.setParam('tail.release',400.25);"
                                           "KD.setParam('tail.sync',false);")));
}

TEST (Timer, ChangesMadeByThePageAreNotPushedBack)
{
    RecordedEditor e;
    e.tickUntil (40);

    // Each send sets the parameter, as the mix check shows, but none is echoed back: for ten ticks
    // no batch goes out.
    e.send ("plate.mix", 40);
    e.send ("plate.voicing", "PERC");
    e.send ("tail.sync", true);
    e.send ("tail.hold", "1/8");
    e.send ("skin", "Light");
    EXPECT_FLOAT_EQ (e.raw ("mix"), 40.0f);

    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE (only (e.tick(), isBatch).isEmpty());
}

TEST (Timer, AHostChangeMadeWhileTheLastFullBatchIsSentIsPushedOnTheNextTick)
{
    RecordedEditor e;
    e.tickUntil (30);

    // The host moves mix while the last full batch is on its way to the page,
    // after the editor has read the values it carries.
    const auto record = e.editor->outlets.runScript;
    bool moved = false;
    // Moves mix during the first batch it sees: tick 30's, the last full push, after the editor
    // has read the values it carries.
    e.editor->outlets.runScript = [&] (const juce::String& script)
    {
        record (script);
        // std::exchange makes this happen once, so the next batch does not move mix again.
        if (isBatch (script) && ! std::exchange (moved, true))
            e.hostSets ("mix", 55.0f);
    };

    const auto last = only (e.tick(), isBatch);
    ASSERT_EQ (last.size(), 1);
    // The last full batch still carries mix 100.00, read before the move.
    EXPECT_TRUE (last[0].contains ("KD.setParam('plate.mix',100.00);")) << last[0];
    // The move is not lost: tick 31 pushes it alone.
    EXPECT_EQ (only (e.tick(), isBatch), juce::StringArray (batchOf ("KD.setParam('plate.mix',55.00);")));
}

TEST (Timer, ChangesBeforeTheLoadAreAbsorbedByTheFullPushes)
{
    RecordedEditor e;
    // Mix moves at tick 10, before the page is even requested.
    e.tickUntil (10);
    e.hostSets ("mix", 25.0f);
    e.tickUntil (16);

    // Tick 16's full push already carries the new value.
    const auto first = only (e.tick(), isBatch);
    ASSERT_EQ (first.size(), 1);
    EXPECT_TRUE (first[0].contains ("KD.setParam('plate.mix',25.00);"));

    // After the stretch it is not pushed again as a separate change.
    e.tickUntil (31);
    EXPECT_TRUE (only (e.tick(), isBatch).isEmpty());
}

TEST (Timer, HostChangesFromAnotherThreadReachThePage)
{
    RecordedEditor e;
    e.tickUntil (40);

    // The set comes from another thread and is joined before the tick; the next tick must still
    // push it.
    std::thread automation ([&e] { e.hostSets ("width", 12.0f); });
    automation.join();

    EXPECT_EQ (only (e.tick(), isBatch), juce::StringArray (batchOf ("KD.setParam('plate.width',12.00);")));
}
