/*
 * Builds the parameter layout from the kd::kParameters table, adding one parameter per entry in
 * table order. The entry's kind picks the parameter type and its range: choice, a linear float on
 * a 0.01 grid, a logarithmic float, or a bool. Every parameter ID carries the same version hint.
 */
#include "processor/PluginProcessor.h"

#include "engine/ParameterTable.h"

#include <cmath>

namespace
{
// Normalised midpoint = geometric mean of the bounds; conversions in single
// precision, clamped, continuous (no interval, no snapping).
juce::NormalisableRange<float> logRange (float minValue, float maxValue)
{
    // Maps a normalised value to start times (end / start) to that power: for 20 to 20000, 0.5
    // gives 20 times the square root of 1000, about 632.46.
    auto fromNormalised
        = [] (float start, float end, float normalised) { return start * std::pow (end / start, juce::jlimit (0.0f, 1.0f, normalised)); };
    // Values below start count as start, and results above 1 are clamped, so anything outside the
    // bounds maps to 0 or 1.
    auto toNormalised = [] (float start, float end, float value)
    { return juce::jlimit (0.0f, 1.0f, std::log (std::max (value, start) / start) / std::log (end / start)); };
    return { minValue, maxValue, fromNormalised, toNormalised };
}

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
constexpr int versionHint = 1;

void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, versionHint }, name, choices, defaultIndex));
}

void addFloat (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue,
               const char* label)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint }, name, range, defaultValue,
                                                             juce::AudioParameterFloatAttributes().withLabel (label)));
}

void addBool (Layout& layout, const char* id, const char* name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint }, name, defaultValue));
}

juce::NormalisableRange<float> linearRange (float minValue, float maxValue)
{
    // The grid that preset values must sit on for checkValue in FactoryPresets to accept them as
    // written.
    constexpr float interval = 0.01f;
    return { minValue, maxValue, interval };
}

juce::StringArray choicesOf (const kd::ParameterInfo& info)
{
    juce::StringArray choices;

    // Null entries are skipped, so the choices are the non-null names in their table order.
    for (const auto* choice : info.choices)
        if (choice != nullptr)
            choices.add (choice);

    return choices;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VornaProcessor::makeLayout()
{
    Layout layout;

    for (const auto& info : kd::kParameters)
    {
        switch (info.kind)
        {
            case kd::ParameterKind::choice:
                // The cast truncates, so the default index is the integer part of defaultValue.
                addChoice (layout, info.id, info.name, choicesOf (info), static_cast<int> (info.defaultValue));
                break;
            case kd::ParameterKind::linear:
                addFloat (layout, info.id, info.name, linearRange (info.minValue, info.maxValue), info.defaultValue, info.unit);
                break;
            case kd::ParameterKind::logarithmic:
                addFloat (layout, info.id, info.name, logRange (info.minValue, info.maxValue), info.defaultValue, info.unit);
                break;
            case kd::ParameterKind::toggle:
                // A toggle is on by default when its default value is at least 0.5.
                addBool (layout, info.id, info.name, info.defaultValue >= 0.5f);
                break;
        }
    }

    return layout;
}
