/*
 * Reads the preset table from JSON, checks it against a processor's parameters, and turns its
 * presets into parameter changes, value lists and saved state blocks. parseTable runs
 * checkKnownIds, then checkPreset (name, description, and checkValue for each parameter), then the
 * duplicate-name test, and stops at the first error with a table that holds only that error.
 * factoryTable parses the compiled-in text once and keeps the result. applyPreset, parameterValues
 * and presetState all go through realValue and skip the skin, so no output of this file touches
 * the user's skin.
 */
#include "presets/FactoryPresets.h"

#include "processor/PluginProcessor.h"
#include "processor/StateBlock.h"

#include <VornaPresetTable.h>

#include <cmath>

namespace presets
{
namespace
{
// Short enough for a host's preset menu and a file name on every system.
constexpr int longestName = 32;

// Non-empty, at most 32 characters, no leading or trailing whitespace (the trimmed text must equal
// the name), and only the listed characters, so inner spaces pass and a slash or a tab does not.
bool isUsableName (const juce::String& name)
{
    return name.isNotEmpty() && name.length() <= longestName && name == name.trim()
        && name.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 -+&'().,");
}

// Returns an empty string when the value is acceptable, else a message naming the parameter; a
// choice must be given by its exact name and a bool as a JSON boolean, so 0 or 1 is rejected for
// the bool.
juce::String checkValue (const juce::RangedAudioParameter& parameter, const juce::var& value)
{
    const auto id = parameter.getParameterID();
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        if (! value.isString() || ! choice->choices.contains (value.toString()))
            return id + " must be one of " + choice->choices.joinIntoString (", ") + ", got " + juce::JSON::toString (value);
        return {};
    }
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return value.isBool() ? juce::String() : id + " must be true or false, got " + juce::JSON::toString (value);

    // Strings, bools and objects fail here before any cast, and a non-finite number is rejected
    // too.
    if (! (value.isInt() || value.isInt64() || value.isDouble()) || ! std::isfinite (static_cast<double> (value)))
        return id + " must be a number, got " + juce::JSON::toString (value);

    const auto& range = parameter.getNormalisableRange();
    const auto real = static_cast<float> (static_cast<double> (value));
    if (real < range.start || real > range.end)
        return id + " " + juce::String (real) + " is outside " + juce::String (range.start) + " to " + juce::String (range.end);

    // The value the parameter ends up holding must be the one written, or the
    // table would promise what no host sees (0.005 off a 0.01 grid, say).
    const auto held = parameter.convertFrom0to1 (parameter.convertTo0to1 (real));
    // The tolerance is relative above 1: for 2000 a difference up to 0.02 passes, for 0.3 only
    // 1e-5 does.
    if (std::abs (held - real) > 1.0e-5f * std::max (1.0f, std::abs (real)))
        return id + " " + juce::String (real) + " is held as " + juce::String (held) + "; write that instead";
    return {};
}

// Walks the processor's parameters in its own order and returns the first problem found;
// parameters that are not ranged are skipped, and the skin must be absent rather than present.
juce::String checkPreset (const Preset& preset, const juce::AudioProcessor& processor)
{
    if (! isUsableName (preset.name))
        return "the name '" + preset.name + "' is empty, too long, or has a character a file name or host may not take";
    if (preset.description.isEmpty() || preset.description.containsAnyOf ("\r\n"))
        return "'" + preset.name + "' needs a description of one line";

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->getParameterID();
        const auto* value = preset.settings.getVarPointer (id);
        if (id == skinId)
        {
            if (value != nullptr)
                return "'" + preset.name + "' sets the skin, which belongs to the user";
            continue;
        }
        if (value == nullptr)
            return "'" + preset.name + "' gives no value for " + id;
        if (const auto error = checkValue (*ranged, *value); error.isNotEmpty())
            return "'" + preset.name + "': " + error;
    }

    return {};
}

// The reverse check of checkPreset: every key in the settings must name a parameter, so the two
// together demand exactly the processor's parameter set, less the skin.
juce::String checkKnownIds (const Preset& preset, VornaProcessor& processor)
{
    for (const auto& setting : preset.settings)
        if (processor.apvts.getParameter (setting.name.toString()) == nullptr)
            return "'" + preset.name + "' sets " + setting.name.toString() + ", which is no parameter";
    return {};
}

// An error table has an empty preset list, so a caller that ignores the error still finds no
// presets.
Table failed (juce::String error)
{
    Table table;
    table.error = std::move (error);
    return table;
}
} // namespace

Table parseTable (const juce::String& json)
{
    juce::var root;
    if (const auto result = juce::JSON::parse (json, root); result.failed())
        return failed ("the preset table is not JSON: " + result.getErrorMessage());

    // A root that is not an object, or a "presets" that is not an array, gives a null list here.
    const auto* list = root.getProperty ("presets", {}).getArray();
    if (list == nullptr || list->isEmpty())
        return failed ("the preset table has no \"presets\" list");

    // Constructed only to read its parameters for the checks.
    VornaProcessor processor;
    Table table;
    juce::StringArray names;
    for (const auto& entry : *list)
    {
        Preset preset;
        preset.name = entry.getProperty ("name", {}).toString();
        preset.description = entry.getProperty ("description", {}).toString();
        // Settings that are not an object stay empty, and checkPreset then reports the first
        // parameter as missing.
        if (auto* object = entry.getProperty ("settings", {}).getDynamicObject())
            preset.settings = object->getProperties();

        auto error = checkKnownIds (preset, processor);
        if (error.isEmpty())
            error = checkPreset (preset, processor);
        // The comparison ignores case, as findPreset does, so no two presets can answer the same
        // lookup.
        if (error.isEmpty() && names.contains (preset.name, true))
            error = "two presets are called '" + preset.name + "'";
        if (error.isNotEmpty())
            return failed (error);

        names.add (preset.name);
        table.presets.push_back (std::move (preset));
    }
    return table;
}

const Table& factoryTable()
{
    // A function-local static: parsed on the first call only, and a failed parse is kept as well.
    static const Table table = parseTable (juce::String::fromUTF8 (VornaPresetData::factory_json, VornaPresetData::factory_jsonSize));
    return table;
}

// Only the query is trimmed; stored names cannot have surrounding whitespace after isUsableName.
// Returns the first match of a linear scan.
const Preset* findPreset (const Table& table, const juce::String& name)
{
    for (const auto& preset : table.presets)
        if (preset.name.equalsIgnoreCase (name.trim()))
            return &preset;
    return nullptr;
}

// Does no checking of its own: an unknown choice name becomes index 0 through jmax of indexOf's
// -1, so it relies on parseTable having validated the value.
float realValue (const juce::RangedAudioParameter& parameter, const juce::var& value)
{
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
        return static_cast<float> (juce::jmax (0, choice->choices.indexOf (value.toString())));
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return static_cast<bool> (value) ? 1.0f : 0.0f;
    return static_cast<float> (static_cast<double> (value));
}

// Each setting gets its own begin and end gesture around the change, in the order the settings
// hold; unknown identifiers and the skin are skipped.
void applyPreset (juce::AudioProcessorValueTreeState& state, const Preset& preset)
{
    for (const auto& setting : preset.settings)
    {
        auto* parameter = state.getParameter (setting.name.toString());
        if (parameter == nullptr || setting.name.toString() == skinId)
            continue;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue (*parameter, setting.value)));
        parameter->endChangeGesture();
    }
}

// The order comes from the processor's parameter list, not from the JSON, and a parameter the
// preset does not set is left out.
std::vector<ParameterValue> parameterValues (const Preset& preset)
{
    VornaProcessor processor;
    std::vector<ParameterValue> values;
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || ranged->getParameterID() == skinId)
            continue;
        const auto* setting = preset.settings.getVarPointer (ranged->getParameterID());
        if (setting != nullptr)
            values.push_back ({ ranged->getParameterID(), realValue (*ranged, *setting) });
    }
    return values;
}

// A fresh processor starts from its defaults, so any value the preset does not give stays at the
// default in the saved block. A state that cannot be read back as XML gives an empty block.
juce::MemoryBlock presetState (const Preset& preset)
{
    VornaProcessor processor;
    applyPreset (processor.apvts, preset);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    auto xml = StateBlock::readXml (saved.getData(), static_cast<int> (saved.getSize()));
    if (xml == nullptr)
        return {};

    // Leaving the skin's child out is what keeps the user's skin on restore.
    for (auto* child = xml->getFirstChildElement(); child != nullptr;)
    {
        // Taken before the removal, because removing with true deletes the child element.
        auto* next = child->getNextElement();
        if (child->getStringAttribute ("id") == skinId)
            xml->removeChildElement (child, true);
        child = next;
    }

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

} // namespace presets
