#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

// The factory presets' table (presets/factory.json), as the preset tests read it.
namespace presettable
{
/** The table's identifiers and the names a host shows for them. */
inline const std::map<juce::String, juce::String> displayNames = {
    { "voicing", "Voicing" },    { "predelay", "Pre-Delay" },
    { "decay", "Decay" },        { "tone", "Tone" },
    { "width", "Width" },        { "mix", "Mix" },
    { "tailMode", "Tail" },      { "tailAmount", "Tail Amount" },
    { "tailHold", "Tail Hold" }, { "tailRelease", "Tail Release" },
    { "tailSync", "Tail Sync" }, { "scSource", "Sidechain" },
    { "skin", "Skin" },
};

struct Preset
{
    juce::String name;
    juce::NamedValueSet settings;
};

inline std::vector<Preset> read()
{
    std::vector<Preset> table;
    const auto root = juce::JSON::parse (juce::File (VORNA_PRESET_TABLE));
    if (const auto* list = root.getProperty ("presets", {}).getArray())
        for (const auto& entry : *list)
            if (auto* settings = entry.getProperty ("settings", {}).getDynamicObject())
                table.push_back ({ entry.getProperty ("name", {}).toString(), settings->getProperties() });
    return table;
}

/** A setting's value as the text a user would type for it. */
inline juce::String text (const juce::var& value)
{
    return value.isBool() ? juce::String (static_cast<bool> (value) ? "true" : "false") : value.toString();
}
} // namespace presettable
