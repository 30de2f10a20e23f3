#include "presets/PresetFiles.h"

namespace presets
{
namespace
{
constexpr int vst3FormatVersion = 1;

void writeId (juce::MemoryOutputStream& out, const char* id)
{
    out.write (id, 4);
}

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
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String vst3MetaInfo (const Preset& preset)
{
    // Steinberg's preset meta information, as hosts read it to file the preset.
    juce::XmlElement info ("MetaInfo");
    const auto add = [&info] (const char* id, const juce::String& value)
    {
        auto* attribute = info.createNewChildElement ("Attribute");
        attribute->setAttribute ("id", id);
        attribute->setAttribute ("value", value);
        attribute->setAttribute ("type", "string");
        attribute->setAttribute ("flags", "writeProtected");
    };
    add ("MediaType", "VstPreset");
    add ("PlugInName", JucePlugin_Name);
    add ("PlugInCategory", JucePlugin_Vst3Category);
    add ("Name", preset.name);
    return info.toString();
}
} // namespace

juce::String vst3ClassId()
{
    const auto id = juce::VST3ClientExtensions::convertJucePluginId (JucePlugin_ManufacturerCode, JucePlugin_PluginCode,
                                                                     juce::VST3ClientExtensions::InterfaceType::component);
    return juce::String::toHexString (id.data(), static_cast<int> (id.size()), 0).toUpperCase();
}

juce::MemoryBlock vst3PresetFile (const Preset& preset, const juce::MemoryBlock& state, const juce::String& classId)
{
    struct Chunk
    {
        const char* id;
        juce::int64 offset, size;
    };

    juce::MemoryOutputStream out;
    writeId (out, "VST3");
    out.writeInt (vst3FormatVersion);
    out.write (classId.toRawUTF8(), 32);
    const auto listOffsetAt = out.getPosition();
    out.writeInt64 (0); // the chunk list's offset, known at the end

    const auto componentAt = static_cast<juce::int64> (out.getPosition());
    out.write (state.getData(), state.getSize());
    const Chunk component { "Comp", componentAt, static_cast<juce::int64> (state.getSize()) };

    const auto meta = vst3MetaInfo (preset);
    const auto metaAt = static_cast<juce::int64> (out.getPosition());
    out.write (meta.toRawUTF8(), meta.getNumBytesAsUTF8());
    const Chunk info { "Info", metaAt, static_cast<juce::int64> (meta.getNumBytesAsUTF8()) };

    const auto listAt = static_cast<juce::int64> (out.getPosition());
    writeId (out, "List");
    out.writeInt (2);
    for (const auto& chunk : { component, info })
    {
        writeId (out, chunk.id);
        out.writeInt64 (chunk.offset);
        out.writeInt64 (chunk.size);
    }

    out.setPosition (listOffsetAt);
    out.writeInt64 (listAt);
    return out.getMemoryBlock();
}

juce::String lv2PresetUri (const juce::String& pluginUri, const Preset& preset)
{
    return pluginUri + ":preset:" + slug (preset.name);
}

juce::String lv2StateProperty (const juce::String& pluginUri)
{
    return pluginUri + ":StateString";
}

juce::String lv2PresetsTurtle (const juce::String& pluginUri, const Table& table, const std::vector<juce::MemoryBlock>& states)
{
    juce::String ttl;
    ttl << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

    for (size_t i = 0; i < table.presets.size() && i < states.size(); ++i)
    {
        const auto& preset = table.presets[i];
        ttl << "\n<" << lv2PresetUri (pluginUri, preset) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (preset.name) << " ;\n"
            << "\trdfs:comment " << turtleString (preset.description) << " ;\n"
            << "\tstate:state [\n"
            << "\t\t<" << lv2StateProperty (pluginUri) << "> " << turtleString (states[i].toBase64Encoding()) << "\n"
            << "\t] .\n";
    }
    return ttl;
}

juce::String lv2ManifestEntries (const juce::String& pluginUri, const Table& table)
{
    juce::String ttl;
    for (const auto& preset : table.presets)
        ttl << "<" << lv2PresetUri (pluginUri, preset) << ">\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << pluginUri << "> ;\n"
            << "\trdfs:label " << turtleString (preset.name) << " ;\n"
            << "\trdfs:seeAlso <presets.ttl> .\n\n";
    return ttl;
}

} // namespace presets
