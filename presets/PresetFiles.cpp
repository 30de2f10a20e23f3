/*
 * Writes the factory presets in two file formats: the binary VST3 preset file, and the Turtle text
 * of the LV2 bundle. The VST3 file is laid out in one pass and its header is patched at the end.
 * Each LV2 preset URI is the plugin URI plus a slug of the preset's name, shared by presets.ttl
 * and the manifest entries.
 */
#include "presets/PresetFiles.h"

#include <charconv>
#include <iterator>

namespace presets
{
namespace
{
constexpr int vst3FormatVersion = 1;

// Writes exactly four bytes, so the id must be a four-character literal.
void writeId (juce::MemoryOutputStream& out, const char* id)
{
    out.write (id, 4);
}

// Lower-cases the name, turns every non-alphanumeric character into '-', collapses runs and trims
// the ends: "Vocal Plate (Dark)" goes through "vocal-plate--dark-" to "vocal-plate-dark".
juce::String slug (const juce::String& name)
{
    juce::String result;
    for (auto c : name.toLowerCase())
        result << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));
    while (result.contains ("--"))
        result = result.replace ("--", "-");
    return result.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

juce::String turtleString (const juce::String& text)
{
    // Backslashes are escaped before quotes, so the backslash added for a quote is not doubled.
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// The shortest text that reads back as the same float, always with a decimal
// point: Turtle reads "60" as an integer, "60.0" as a number a port can take.
juce::String turtleFloat (float value)
{
    char text[64] {};
    // to_chars with fixed and no precision gives the shortest text that reads back to the same
    // float: 60.0f gives "60", which becomes "60.0", and 0.25f stays "0.25".
    const auto result = std::to_chars (std::begin (text), std::end (text), value, std::chars_format::fixed);
    const juce::String literal (text, static_cast<size_t> (result.ptr - text));
    return literal.containsChar ('.') ? literal : literal + ".0";
}
} // namespace

juce::String vst3ClassId()
{
    const auto id = juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode,
                                                                     juce::VST3ClientExtensions::InterfaceType::component);
    // The id's bytes as hex with no separators, upper-cased.
    return juce::String::toHexString (id.data(), static_cast<int> (id.size()), 0).toUpperCase();
}

juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& state, const juce::String& classId)
{
    juce::MemoryOutputStream out;
    writeId (out, "VST3");
    out.writeInt (vst3FormatVersion);
    // Copies exactly 32 bytes, so classId must be 32 ASCII characters, as vst3ClassId returns.
    out.write (classId.toRawUTF8(), 32);
    const auto listOffsetAt = out.getPosition();
    out.writeInt64 (0); // the chunk list's offset, known at the end

    // The header is 4 + 4 + 32 + 8 = 48 bytes, so the component state always starts at offset 48.
    const auto componentAt = static_cast<juce::int64> (out.getPosition());
    out.write (state.getData(), state.getSize());

    // The list holds the component state's entry alone and ends the file, so a
    // file cut anywhere has no complete entry and loads nothing.
    const auto listAt = static_cast<juce::int64> (out.getPosition());
    writeId (out, "List");
    out.writeInt (1);
    writeId (out, "Comp");
    out.writeInt64 (componentAt);
    out.writeInt64 (static_cast<juce::int64> (state.getSize()));

    // Goes back to patch the placeholder; for a 1000-byte state the list sits at 1048 and the file
    // is 1076 bytes long.
    out.setPosition (listOffsetAt);
    out.writeInt64 (listAt);
    return out.getMemoryBlock();
}

juce::String lv2PresetUri (const juce::String& pluginUri, const Preset& preset)
{
    return pluginUri + ":preset:" + slug (preset.name);
}

juce::String lv2PresetsTurtle (const juce::String& pluginUri, const Table& table)
{
    juce::String ttl;
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n";

    for (const auto& preset : table.presets)
    {
        // One subject per preset, with the port values as a comma-separated list of blank nodes
        // ended by " .".
        ttl << "\n<" << lv2PresetUri (pluginUri, preset) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (preset.name) << " ;\n"
            << "\trdfs:comment " << turtleString (preset.description) << " ;\n"
            << "\tlv2:port ";
        const auto values = parameterValues (preset);
        for (size_t i = 0; i < values.size(); ++i)
            ttl << (i == 0 ? "[\n" : " , [\n") << "\t\tlv2:symbol " << turtleString (values[i].id) << " ;\n"
                << "\t\tpset:value " << turtleFloat (values[i].value) << "\n\t]";
        ttl << " .\n";
    }
    return ttl;
}

juce::String lv2ManifestEntries (const juce::String& pluginUri, const Table& table)
{
    juce::String ttl;
    // Each entry repeats the preset's URI, type, plugin and label, and refers to presets.ttl for
    // the port values.
    for (const auto& preset : table.presets)
        ttl << "<" << lv2PresetUri (pluginUri, preset) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (preset.name) << " ;\n"
            << "\trdfs:seeAlso <presets.ttl> .\n\n";
    return ttl;
}

} // namespace presets
