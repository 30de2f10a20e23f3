// What the page sends the editor: one "kdparam" event per change, {bind, value},
// mapped through the bind table to a parameter change or an action.
#include "editor/PageBinds.h"
#include "editor/VoicingTails.h"
#include "editor/WebUiEditor.h"

#include "engine/Notes.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
using PageBinds::Apply;

// As atoi: an optional sign and the digits up to the first other character,
// no digits giving 0; saturated instead of overflowing.
int leadingInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    std::int64_t magnitude = 0;

    // Each step saturates at INT_MAX, so magnitude stays far below int64's limit and the
    // multiplication cannot overflow: "99999999999" stops at 2147483647.
    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = std::min<std::int64_t> (magnitude * 10 + (*p - '0'), std::numeric_limits<int>::max());

    // A negative value saturates at -INT_MAX rather than INT_MIN: "-99999999999" gives
    // -2147483647, "12ab" gives 12 and "ab" gives 0.
    return static_cast<int> (negative ? -magnitude : magnitude);
}

// var's own conversion, with no number (NaN) read as 0 and the result kept within float.
float pageNumber (const juce::var& value)
{
    const auto number = static_cast<double> (value);

    // NaN would pass jlimit unchanged and then reach the float cast, so it is caught first.
    if (std::isnan (number))
        return 0.0f;

    const auto largest = static_cast<double> (std::numeric_limits<float>::max());
    // Converting a double outside float's range to float is undefined, so it is clamped first; an
    // infinity becomes plus or minus FLT_MAX.
    return static_cast<float> (juce::jlimit (-largest, largest, number));
}
} // namespace

//==============================================================================
void WebUiEditor::handlePageEvent (juce::var payload)
{
    const auto bind = payload.getProperty ("bind", {}).toString();
    const auto value = payload.getProperty ("value", {});

    // A linear scan of the bind table: only the first row naming the bind acts, and a bind found
    // in no row falls out of the loop and is dropped.
    for (const auto& row : PageBinds::kBinds)
    {
        if (bind != row.bind)
            continue;

        switch (row.apply)
        {
            case Apply::choice:
                // The value becomes an index against the parameter's own choice labels; for a
                // parameter that isn't a choice there are no labels, and setChoiceIdx then does
                // nothing.
                setChoiceIdx (row.parameterId, choiceFromVar (value, choicesOf (row.parameterId)));
                break;
            case Apply::number:
                // Holds a host gesture open across a drag; closeIdleGestures ends it once the
                // events stop.
                setFloat (row.parameterId, value);
                break;
            case Apply::boolean:
                setBool (row.parameterId, value);
                break;
            case Apply::voicing:
                // Sets the voicing and, with it, the tail times the page switches to on its own.
                setVoicing (value);
                break;
            case Apply::noteTime:
                // Every noteTime row in kBinds carries a time range, which this dereference relies
                // on.
                setNoteTime (row.parameterId, *row.timeRange, value);
                break;
            case Apply::skin:
                // Text beginning with "L" or "l", such as "Light", picks index 1; any other text,
                // such as "Dark" or "1", picks 0.
                setChoiceIdx (row.parameterId, value.toString().startsWithIgnoreCase ("L") ? 1 : 0);
                break;
            case Apply::manual:
                openManual();
                break;
            case Apply::site:
                openMakerSite();
                break;
            case Apply::ready:
                pageReportedReady();
                break;
            case Apply::ignore:
                break;
        }

        return;
    }
}

int WebUiEditor::choiceFromVar (const juce::var& value, const juce::StringArray& labels)
{
    // With no labels, last is 0 and every value maps to index 0.
    const int last = juce::jmax (0, labels.size() - 1);

    if (value.isString())
    {
        // A label match wins over a leading number; failing that, "7x" with three labels gives 7
        // clamped to 2, and "-1" gives 0.
        const auto text = value.toString().trim();

        for (int i = 0; i < labels.size(); ++i)
            if (text.equalsIgnoreCase (labels[i]))
                return i;

        return juce::jlimit (0, last, leadingInteger (text));
    }

    // Numbers are truncated toward zero before clamping: 1.9 gives 1 and -0.5 gives 0.
    const auto number = std::trunc (static_cast<double> (value));

    // NaN would pass jlimit unchanged and its int cast is undefined, so it maps to 0.
    if (std::isnan (number))
        return 0;

    return static_cast<int> (juce::jlimit (0.0, static_cast<double> (last), number));
}

//==============================================================================
void WebUiEditor::setChoiceIdx (juce::StringRef parameterId, int index)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processorRef.apvts.getParameter (parameterId));
    if (choice == nullptr)
        return;

    // Clamped here as well, since a caller may pass any index; an empty choice list clamps to 0.
    const int clamped = juce::jlimit (0, juce::jmax (0, choice->choices.size() - 1), index);

    // While set, parameterChanged, reached through the listener during setValueNotifyingHost,
    // marks nothing dirty, so a change that came from the page is not pushed back to it.
    applyingFromPage.store (true, std::memory_order_relaxed);
    // A single step gets its own begin and end, so the host records it as one complete change.
    choice->beginChangeGesture();
    choice->setValueNotifyingHost (choice->convertTo0to1 (static_cast<float> (clamped)));
    choice->endChangeGesture();
    applyingFromPage.store (false, std::memory_order_relaxed);
}

// Sets one value as a complete gesture, outside openGestures; used for values the page does not
// drag, such as the voicing's tail times.
void WebUiEditor::setFloatDirect (juce::StringRef parameterId, float value)
{
    auto* parameter = processorRef.apvts.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    applyingFromPage.store (true, std::memory_order_relaxed);
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    parameter->endChangeGesture();
    applyingFromPage.store (false, std::memory_order_relaxed);
}

void WebUiEditor::setFloat (juce::StringRef parameterId, const juce::var& value)
{
    auto* parameter = processorRef.apvts.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    // A drag is one gesture for the host: begun by its first event, ended by the
    // timer once the events stop.
    const juce::String id (parameterId);
    // openGestures maps a parameter id to the tick of its last event; closeIdleGestures ends the
    // gesture once that tick is six old, so an event stamped tick 10 is closed by the pass at tick
    // 16, and the destructor ends any still open.
    const auto open = openGestures.find (id);

    if (open == openGestures.end())
    {
        parameter->beginChangeGesture();
        openGestures.emplace (id, tickCount);
    }
    else
    {
        open->second = tickCount;
    }

    applyingFromPage.store (true, std::memory_order_relaxed);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (pageNumber (value)));
    applyingFromPage.store (false, std::memory_order_relaxed);
}

void WebUiEditor::setBool (juce::StringRef parameterId, const juce::var& value)
{
    auto* parameter = dynamic_cast<juce::AudioParameterBool*> (processorRef.apvts.getParameter (parameterId));
    if (parameter == nullptr)
        return;

    applyingFromPage.store (true, std::memory_order_relaxed);
    parameter->beginChangeGesture();

    // Among strings only exactly "true" or "1" count as on, so "True" or "yes" is off; a number is
    // on when non-zero, and NaN, failing both comparisons, is off.
    const bool on = [&value]
    {
        if (value.isBool())
            return static_cast<bool> (value);

        if (value.isString())
            return value.toString() == "true" || value.toString() == "1";

        const auto number = static_cast<double> (value);
        return number < 0.0 || number > 0.0;
    }();

    parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    parameter->endChangeGesture();
    applyingFromPage.store (false, std::memory_order_relaxed);
}

//==============================================================================
juce::StringArray WebUiEditor::choicesOf (juce::StringRef parameterId) const
{
    // A parameter that is absent or isn't a choice gives an empty list.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processorRef.apvts.getParameter (parameterId)))
        return choice->choices;

    return {};
}

void WebUiEditor::setVoicing (const juce::var& value)
{
    const int index = choiceFromVar (value, choicesOf ("voicing"));
    setChoiceIdx ("voicing", index);

    // The tail times the page itself takes on this switch.
    const auto& tail = VoicingTails::kVoicingTails[static_cast<size_t> (
        juce::jlimit (0, static_cast<int> (VoicingTails::kVoicingTails.size()) - 1, index))];

    if (tail.hold)
        setFloatDirect ("tailHold", tail.hold->ms);

    // Release is set on every switch; mode, amount and sync arrive from the page as events of
    // their own.
    setFloatDirect ("tailRelease", tail.release.ms);
}

void WebUiEditor::setNoteTime (juce::StringRef parameterId, const kd::notes::TimeRange& range, const juce::var& value)
{
    // A label sets its position whether or not sync is on; so does a number.
    float ms = pageNumber (value);

    // A string that is a known note label replaces the number with that label's position in the
    // row's range; any other string keeps pageNumber's reading.
    if (value.isString())
        if (const int index = kd::notes::indexForLabel (value.toString().toRawUTF8()); index >= 0)
            ms = kd::notes::msForIndex (index, range);

    // Routed through setFloat, so that a drag over note times stays one host gesture.
    setFloat (parameterId, juce::var (static_cast<double> (ms)));
}
