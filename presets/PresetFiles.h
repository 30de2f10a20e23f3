#pragma once

#include "presets/FactoryPresets.h"

namespace presets
{

/** The class ID of the plug-in's VST3 component as a preset file writes it:
    32 upper-case hex digits. */
juce::String vst3ClassId();

/** A VST3 preset file (.vstpreset): the 48-byte header ('VST3', format
    version 1, the class ID in ASCII, the offset of the chunk list), the
    component state ('Comp'), then the chunk list ('List': the number of
    chunks, and each one's ID, offset and size). All integers little-endian.
    The component state is the processor's state block alone, without the
    bypass JUCE's wrapper appends to its own, so a preset leaves the host's
    bypass as it is. Hosts name the preset after its file. */
juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& state, const juce::String& classId);

/** The URI of a preset in the LV2 bundle. */
juce::String lv2PresetUri (const juce::String& pluginUri, const Preset& preset);

/** presets.ttl: every preset as a pset:Preset with its label, its one line as
    rdfs:comment, and its values as the values of the parameters' control ports
    (symbol = parameter identifier), which every LV2 host's preset menu applies.
    The skin's port is not among them, so a preset keeps the user's skin. */
juce::String lv2PresetsTurtle (const juce::String& pluginUri, const Table& table);

/** The entries the bundle's manifest.ttl gains, pointing hosts at presets.ttl. */
juce::String lv2ManifestEntries (const juce::String& pluginUri, const Table& table);

} // namespace presets
