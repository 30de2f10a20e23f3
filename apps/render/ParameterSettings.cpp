/*
 * Applies command-line parameter settings to a processor's parameter tree and turns parameter
 * values back into text. applySetting finds the parameter by id, then dispatches on its type to a
 * choice, bool or numeric reader. Each reader turns the user's text into a value in the
 * parameter's real range and sets it through a host-style change gesture. A setting with an error
 * is not applied, and an out-of-range value is clamped with a warning. describeValue writes values
 * in the forms the readers accept: choice names, on/off, and a number with its unit.
 */
#include "apps/render/ParameterSettings.h"

#include <cmath>

namespace render
{
namespace
{
// Tries an exact id lookup first. Otherwise a case-insensitive scan returns the first ranged
// parameter, in the processor's order, whose id matches.
juce::RangedAudioParameter* findParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    if (auto* exact = state.getParameter (id))
        return exact;

    // Ids are camel case; forgive "tailmode" for "tailMode".
    for (auto* p : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getParameterID().equalsIgnoreCase (id))
                return ranged;
    return nullptr;
}

// Lists every ranged parameter's id for the unknown-parameter message.
juce::String knownIds (const juce::AudioProcessor& processor)
{
    juce::StringArray ids;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            ids.add (ranged->getParameterID());
    return ids.joinIntoString (", ");
}

juce::String formatNumber (double value)
{
    // Up to four decimals, trailing zeros dropped: 2.2, 342.5997, 24.
    auto text = juce::String (value, 4);
    // Trimming happens only when there is a decimal point, so "100" keeps its zeros.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // A small negative value such as -0.00001 formats as "-0.0000", which trims to "-0" and is
    // shown as "0".
    return text == "-0" ? "0" : text;
}

void setReal (juce::RangedAudioParameter& parameter, float value)
{
    // The begin and end gesture around the change mirror one host automation move. The real value
    // is mapped to 0..1 through the parameter's own range.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();
}

SettingOutcome applyChoice (juce::AudioParameterChoice& parameter, const Setting& setting)
{
    const auto& choices = parameter.choices;
    // Names are matched, ignoring case, before indices are tried, so a choice whose name is a
    // number is found by its name.
    for (int i = 0; i < choices.size(); ++i)
    {
        if (choices[i].equalsIgnoreCase (setting.value))
        {
            setReal (parameter, static_cast<float> (i));
            return {};
        }
    }

    const auto number = parseNumber (setting.value);
    if (! number || ! isWholeNumber (*number))
        return { "'" + setting.value + "' is not a choice of " + parameter.getParameterID() + " (" + choices.joinIntoString (", ")
                     + ", or their index 0 to " + juce::String (choices.size() - 1) + ")",
                 {} };

    SettingOutcome outcome;
    const auto last = static_cast<double> (choices.size() - 1);
    // Example: with three choices, "7" is clamped to index 2 and the warning names the choice
    // used, while "-1" becomes index 0. "1.5" has already been refused as not whole.
    const auto index = juce::jlimit (0.0, last, *number);
    if (! juce::exactlyEqual (index, *number))
        outcome.warning = parameter.getParameterID() + " index " + formatNumber (*number) + " is out of range 0 to " + formatNumber (last)
            + "; using " + choices[static_cast<int> (index)];
    setReal (parameter, static_cast<float> (index));
    return outcome;
}

SettingOutcome applyBool (juce::AudioParameterBool& parameter, const Setting& setting)
{
    const auto text = setting.value.trim().toLowerCase();
    if (text == "on" || text == "true" || text == "1")
        setReal (parameter, 1.0f);
    else if (text == "off" || text == "false" || text == "0")
        setReal (parameter, 0.0f);
    else
        return { "'" + setting.value + "' is not a value of " + parameter.getParameterID() + " (on, off, true, false, 1 or 0)", {} };
    return {};
}

SettingOutcome applyNumber (juce::RangedAudioParameter& parameter, const Setting& setting)
{
    // A unit written after the number is fine if it is the parameter's own: "24ms", "3.5 s", "50%".
    auto text = setting.value.trim();
    const auto unit = parameter.getLabel();
    // Example: with the label "ms", "24ms" becomes "24" and "24 ms" becomes "24 ", which
    // parseNumber trims. Another unit, such as "24s", stays in the text and fails to parse.
    if (unit.isNotEmpty() && text.endsWithIgnoreCase (unit))
        text = text.dropLastCharacters (unit.length());

    const auto number = parseNumber (text);
    if (! number)
        return { "'" + setting.value + "' is not a number for " + parameter.getParameterID()
                     + (unit.isNotEmpty() ? " (in " + unit + ")" : juce::String()),
                 {} };

    // Compared in single precision, as the parameter holds it: "0.2" is decay's own minimum, not below it.
    SettingOutcome outcome;
    const auto& range = parameter.getNormalisableRange();
    const auto asFloat = static_cast<float> (*number);
    // Values outside the range are clamped to its nearer end. For a range of 0 to 100, "150" sets
    // 100 and warns.
    const auto value = juce::jlimit (range.start, range.end, asFloat);
    if (! juce::exactlyEqual (value, asFloat))
        outcome.warning = parameter.getParameterID() + " " + formatNumber (*number) + " is outside " + formatNumber (range.start) + " to "
            + formatNumber (range.end) + (unit.isNotEmpty() ? " " + unit : juce::String()) + "; using " + formatNumber (value);
    setReal (parameter, value);
    return outcome;
}
} // namespace

SettingOutcome applySetting (juce::AudioProcessorValueTreeState& state, const Setting& setting)
{
    auto* parameter = findParameter (state, setting.id);
    if (parameter == nullptr)
        return { "unknown parameter '" + setting.id + "' (known: " + knownIds (state.processor) + ")", {} };

    // Choice and bool parameters are tested first: they are ranged parameters too and would
    // otherwise be read as plain numbers.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        return applyChoice (*choice, setting);
    if (auto* toggle = dynamic_cast<juce::AudioParameterBool*> (parameter))
        return applyBool (*toggle, setting);
    return applyNumber (*parameter, setting);
}

juce::String describeValue (const juce::RangedAudioParameter& parameter)
{
    // The normalised value is mapped back into the parameter's real range before it is formatted.
    const auto real = parameter.convertFrom0to1 (parameter.getValue());
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return choice->getCurrentChoiceName();
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return real >= 0.5f ? "on" : "off";

    const auto unit = parameter.getLabel();
    // A percent sign is attached directly ("50%") and any other unit follows a space ("2.2 s").
    // Both forms are accepted by applyNumber.
    return formatNumber (real) + (unit.isEmpty() ? juce::String() : unit == "%" ? unit : " " + unit);
}

juce::String describeChangedSettings (const juce::AudioProcessor& processor)
{
    juce::StringArray changed;
    // Normalised values are compared exactly with their defaults, so any change, however small, is
    // listed.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (p))
            if (! juce::exactlyEqual (ranged->getValue(), ranged->getDefaultValue()))
                changed.add (ranged->getParameterID() + "=" + describeValue (*ranged));
    return changed.isEmpty() ? juce::String ("defaults") : changed.joinIntoString (" ");
}

} // namespace render
