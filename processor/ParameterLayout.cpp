#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
// Normalised midpoint = geometric mean of the bounds; conversions in single
// precision, clamped, continuous (no interval, no snapping).
juce::NormalisableRange<float> logRange (float minValue, float maxValue)
{
    auto fromNormalised = [] (float start, float end, float normalised)
    {
        return start * std::pow (end / start, juce::jlimit (0.0f, 1.0f, normalised));
    };
    auto toNormalised = [] (float start, float end, float value)
    {
        return juce::jlimit (0.0f, 1.0f, std::log (std::max (value, start) / start) / std::log (end / start));
    };
    return { minValue, maxValue, fromNormalised, toNormalised };
}

    using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
    constexpr int versionHint = 1;

    void addChoice (Layout& layout, const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, versionHint }, name, choices, defaultIndex));
    }

    void addFloat (Layout& layout, const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue, const char* label)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint }, name, range, defaultValue,
                                                                 juce::AudioParameterFloatAttributes().withLabel (label)));
    }

    void addBool (Layout& layout, const char* id, const char* name)
    {
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint }, name, false));
    }

    juce::NormalisableRange<float> linearRange (float minValue, float maxValue)
    {
        constexpr float interval = 0.01f;
        return { minValue, maxValue, interval };
    }

    // The single-precision values of 10 * 200^0.667 and 20 * 150^0.598: the
    // panel's default knob positions for hold and release.
    constexpr float defaultHoldMs = 342.5997314453125f;
    constexpr float defaultReleaseMs = 400.2511291503906f;
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout VornaProcessor::makeLayout()
{
    Layout layout;
    addChoice (layout, "voicing", "Voicing", { "VOCAL", "PERC" }, 0);
    addFloat (layout, "predelay", "Pre-Delay", linearRange (0.0f, 200.0f), 24.0f, "ms");
    addFloat (layout, "decay", "Decay", logRange (0.2f, 8.0f), 2.2f, "s");
    addFloat (layout, "tone", "Tone", linearRange (-100.0f, 100.0f), 0.0f, "");
    addFloat (layout, "width", "Width", linearRange (0.0f, 100.0f), 100.0f, "%");
    addFloat (layout, "mix", "Mix", linearRange (0.0f, 100.0f), 100.0f, "%");
    addChoice (layout, "tailMode", "Tail", { "OFF", "DUCK", "GATE" }, 1);
    addFloat (layout, "tailAmount", "Tail Amount", linearRange (0.0f, 100.0f), 50.0f, "%");
    addFloat (layout, "tailHold", "Tail Hold", logRange (10.0f, 2000.0f), defaultHoldMs, "ms");
    addFloat (layout, "tailRelease", "Tail Release", logRange (20.0f, 3000.0f), defaultReleaseMs, "ms");
    addBool (layout, "tailSync", "Tail Sync");
    addChoice (layout, "scSource", "Sidechain", { "INT", "EXT" }, 0);
    addChoice (layout, "skin", "Skin", { "Dark", "Light" }, 0);
    return layout;
}
