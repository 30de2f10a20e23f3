#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class VornaProcessor;

namespace presets
{

/** One preset of the table: a name a host can show, one line saying what it is
    for, and a value for every sound parameter, in the parameter's own unit
    (a choice by its name, the bool as true or false). */
struct Preset
{
    juce::String name;
    juce::String description;
    juce::NamedValueSet settings;
};

struct Table
{
    std::vector<Preset> presets;
    juce::String error; // empty when the table is usable
};

/** The identifier of the one parameter a preset never sets: the editor's skin
    is the user's, not the sound's. */
inline constexpr const char* skinId = "skin";

/** Reads a table from its JSON text and checks it against the processor's
    parameters: every preset names every parameter except the skin, with a
    value the parameter holds as written; names are unique and fit in a file
    name. Message thread. */
Table parseTable (const juce::String& json);

/** The factory table compiled into this program. Message thread. */
const Table& factoryTable();

/** The preset whose name matches, ignoring case; null when there is none. */
const Preset* findPreset (const Table& table, const juce::String& name);

/** Sets the preset's values through the parameters, as a host's automation
    would. Message thread. */
void applyPreset (juce::AudioProcessorValueTreeState& state, const Preset& preset);

/** The state block a host restores for the preset: the processor's own saved
    state with the preset's values, without the skin's child, so restoring it
    keeps the skin. Message thread. */
juce::MemoryBlock presetState (const Preset& preset);

/** The preset's value of one parameter as the processor holds it (index for a
    choice, 0 or 1 for the bool). */
float realValue (const juce::RangedAudioParameter& parameter, const juce::var& value);

/** One parameter's value in a preset, by the parameter's identifier. */
struct ParameterValue
{
    juce::String id;
    float value;
};

/** The preset's value of every parameter but the skin, in the processor's
    parameter order. Message thread. */
std::vector<ParameterValue> parameterValues (const Preset& preset);

} // namespace presets
