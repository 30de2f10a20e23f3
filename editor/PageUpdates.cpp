// What the editor sends to the page: the injected scripts, value batches and the
// host tempo, all from the timer once the page has been requested.
#include "editor/PageBinds.h"
#include "editor/PageScripts.h"
#include "editor/WebUiEditor.h"

#include "engine/Notes.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
constexpr int kFirstUpdateTick = 16; // the tick after the page is requested
constexpr int kLastFullPushTick = 30; // full pushes while the page loads, about half a second
constexpr int kLastInjectionTick = 59; // hook and style scripts for about 1.5 s
constexpr int kTempoEveryTicks = 3; // about ten looks a second
constexpr int kGestureIdleTicks = 6; // a drag's gesture ends 6 to 7 ticks after its last event
constexpr double kTempoResolution = 0.001;

// Fixed-point with two decimals, as printf's %.2f, independent of the C locale.
juce::String twoDecimals (double value)
{
    char text[64];
    const auto result = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed, 2);
    return juce::String (text, static_cast<size_t> (result.ptr - text));
}

// The tail binds whose values the page resets itself when it receives a voicing.
constexpr const char* kVoicingFollowers[] { "tailMode", "tailSync", "tailAmount", "tailHold", "tailRelease" };
} // namespace

//==============================================================================
void WebUiEditor::parameterChanged (const juce::String& parameterID, float)
{
    if (applyingFromPage.load (std::memory_order_relaxed))
        return;

    const auto found = paramIndex.find (parameterID);
    if (found != paramIndex.end())
        dirty[static_cast<size_t> (found->second)].store (true, std::memory_order_relaxed);
}

//==============================================================================
void WebUiEditor::updatePage()
{
    // Counted in the stretch, so that a late page's last tempo goes with its last
    // full push, as a prompt page's does.
    if (stretchTick() % kTempoEveryTicks == 0)
        pushTempo();

    closeIdleGestures();

    if (stretchTick() <= kLastInjectionTick)
    {
        outlets.runScript (PageScripts::kHook);
        outlets.runScript (PageScripts::kStyle);
    }

    // Before the values: a page that reports from this probe has taken this tick's push.
    if (! pageReady)
        outlets.runScript (PageScripts::kReadyProbe);

    if (stretchTick() <= kLastFullPushTick)
        pushAllValues();
    else if (std::any_of (dirty.begin(), dirty.end(), [] (const auto& flag) { return flag.load (std::memory_order_relaxed); }))
        pushChangedValues();

    ++tickCount;
}

void WebUiEditor::pageLoaded()
{
    pageReady = false;
}

void WebUiEditor::pageReportedReady()
{
    if (pageReady)
        return;

    // The schedule assumes the page is ready within about a second of opening; a
    // slow machine can take several. A page ready only after the full pushes
    // ended gets the whole loading stretch from now: every value, tempo and hook.
    pageReady = true;
    if (pageRequested && stretchTick() > kLastFullPushTick)
        stretchOffset = tickCount - kFirstUpdateTick;
}

void WebUiEditor::pushTempo()
{
    const double bpm = std::round (processorRef.hostBpm.load (std::memory_order_relaxed) * 100.0) / 100.0;

    if (stretchTick() > kLastFullPushTick && std::abs (bpm - lastBpm) < kTempoResolution)
        return;

    lastBpm = bpm;
    outlets.runScript (PageScripts::kTempoOpen + twoDecimals (bpm) + PageScripts::kTempoClose);
}

void WebUiEditor::closeIdleGestures()
{
    for (auto it = openGestures.begin(); it != openGestures.end();)
    {
        if (it->second > tickCount - kGestureIdleTicks)
        {
            ++it;
            continue;
        }

        if (auto* parameter = processorRef.apvts.getParameter (it->first))
            parameter->endChangeGesture();

        it = openGestures.erase (it);
    }
}

void WebUiEditor::pushAllValues()
{
    juce::String batch (PageScripts::kBatchOpen);

    // Each flag is cleared before its value is read: a change that lands after
    // the read keeps its flag and goes with the changed values.
    for (size_t i = 0; i < kParamIds.size(); ++i)
    {
        dirty[i].store (false);
        batch << setParamJs (kParamIds[i]);
    }

    // The page renders the values within this script, before it next paints; only
    // then may the panel show.
    outlets.runScript (batch + PageScripts::kUnveil + PageScripts::kBatchClose);
}

void WebUiEditor::pushChangedValues()
{
    juce::String batch (PageScripts::kBatchOpen);

    // The page puts its own tail defaults in place when a voicing arrives, so the
    // plug-in's actual tail values must follow in the same batch.
    if (dirty[static_cast<size_t> (indexOf ("voicing"))].exchange (false))
    {
        batch << setParamJs ("voicing");

        for (const auto* id : kVoicingFollowers)
        {
            batch << setParamJs (id);
            dirty[static_cast<size_t> (indexOf (id))].store (false);
        }
    }

    // Switching sync changes the form hold and release are shown in.
    if (dirty[static_cast<size_t> (indexOf ("tailSync"))].load())
    {
        dirty[static_cast<size_t> (indexOf ("tailHold"))].store (true);
        dirty[static_cast<size_t> (indexOf ("tailRelease"))].store (true);
    }

    // Cleared before the value is read: a change landing after the read is pushed next tick.
    for (size_t i = 0; i < kParamIds.size(); ++i)
        if (dirty[i].exchange (false))
            batch << setParamJs (kParamIds[i]);

    outlets.runScript (batch + PageScripts::kBatchClose);
}

//==============================================================================
juce::String WebUiEditor::setParamJs (const juce::String& parameterId) const
{
    const auto* row = PageBinds::rowForParameter (parameterId.toRawUTF8());
    if (row == nullptr || ! paramIndex.count (parameterId))
        return {};

    const float value = rawValue (row->parameterId);
    const auto call
        = [row] (const juce::String& pageValue) { return juce::String ("KD.setParam('") + row->bind + "'," + pageValue + ");"; };

    // Each value goes in the form the page's setParam reads for the bind.
    switch (row->apply)
    {
        case PageBinds::Apply::voicing:
        case PageBinds::Apply::choice:
            return call (juce::String (static_cast<int> (value)));

        case PageBinds::Apply::boolean:
            return call (value >= 0.5f ? "true" : "false");

        case PageBinds::Apply::noteTime:
        {
            if (! processorRef.tailSync())
                return call (twoDecimals (value));

            const auto index = kd::notes::indexForMs (value, *row->timeRange);
            return call (jsString (kd::notes::kLabels[static_cast<size_t> (index)]));
        }

        case PageBinds::Apply::skin:
            // The skin's name ("Dark", "Light"; empty for any other index): fixed names, so no quoting is needed.
            return call ("'" + choicesOf (row->parameterId)[static_cast<int> (value)] + "'");

        case PageBinds::Apply::number:
            return call (twoDecimals (value));

        case PageBinds::Apply::manual:
        case PageBinds::Apply::site:
        case PageBinds::Apply::ready:
        case PageBinds::Apply::ignore:
            break; // actions, which drive no parameter
    }

    return {};
}

juce::String WebUiEditor::jsString (const juce::String& text)
{
    juce::String quoted ("\"");

    const auto escapeUnit
        = [&quoted] (juce::juce_wchar unit) { quoted << "\\u" << juce::String::toHexString (static_cast<int> (unit)).paddedLeft ('0', 4); };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '\n')
            quoted << "\\n";
        else if (c == '\r')
            quoted << "\\r";
        else if (c == '"')
            quoted << "\\\"";
        else if (c == '\\')
            quoted << "\\\\";
        else if (c >= 32 && c <= 126)
            quoted << juce::String::charToString (c);
        else if (c > 0xffff)
        {
            // Beyond the basic plane JavaScript needs a surrogate pair.
            const auto offset = c - 0x10000;
            escapeUnit (0xd800 + (offset >> 10));
            escapeUnit (0xdc00 + (offset & 0x3ff));
        }
        else
        {
            escapeUnit (c);
        }
    }

    return quoted << "\"";
}
