// vorna-presets: writes the factory presets in every format's own files, from
// the table compiled into it, through the real processor.
//
//   vorna-presets OUT_DIR PLUGIN_URI
//
// OUT_DIR/vst3/KELDMARE/VORNA/<Name>.vstpreset, OUT_DIR/lv2/presets.ttl,
// OUT_DIR/lv2/manifest.ttl (the entries the bundle's manifest gains) and
// OUT_DIR/manual/presets.html (the rows of the manual's table of presets).
#include "presets/FactoryPresets.h"
#include "presets/ManualTable.h"
#include "presets/PresetFiles.h"
#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
/** A restore of the block in a processor with the other skin must give every
    value of the table and keep that skin: what a user will get in a host. */
juce::String checkRestore (const presets::Preset& preset, const juce::MemoryBlock& block)
{
    VornaProcessor processor;
    auto* skin = processor.apvts.getParameter (presets::skinId);
    skin->setValueNotifyingHost (1.0f);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));

    if (skin->getValue() < 0.5f)
        return "'" + preset.name + "' changes the skin";
    for (const auto& setting : preset.settings)
    {
        auto* parameter = processor.apvts.getParameter (setting.name.toString());
        const auto expected = parameter->convertTo0to1 (presets::realValue (*parameter, setting.value));
        if (std::abs (parameter->getValue() - expected) > 1.0e-6f)
            return "'" + preset.name + "' restores " + setting.name.toString() + " as " + parameter->getCurrentValueAsText();
    }
    return {};
}

bool write (const juce::File& file, const void* data, size_t size)
{
    if (file.getParentDirectory().createDirectory().failed() || ! file.replaceWithData (data, size))
    {
        std::cerr << "vorna-presets: cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    return true;
}

bool write (const juce::File& file, const juce::String& text)
{
    return write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    if (argc != 3)
    {
        std::cerr << "usage: vorna-presets OUT_DIR PLUGIN_URI\n";
        return 2;
    }
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::String pluginUri (argv[2]);

    const auto& table = presets::factoryTable();
    if (table.error.isNotEmpty())
    {
        std::cerr << "vorna-presets: " << table.error << "\n";
        return 1;
    }

    // A renamed or removed preset must not linger in the folder.
    const auto vst3Folder = out.getChildFile ("vst3").getChildFile (JucePlugin_Manufacturer).getChildFile (JucePlugin_Name);
    vst3Folder.deleteRecursively();

    const auto classId = presets::vst3ClassId();
    for (const auto& preset : table.presets)
    {
        auto state = presets::presetState (preset);
        if (const auto error = checkRestore (preset, state); error.isNotEmpty())
        {
            std::cerr << "vorna-presets: " << error << "\n";
            return 1;
        }
        const auto file = presets::vst3PresetFile (state, classId);
        if (! write (vst3Folder.getChildFile (preset.name + ".vstpreset"), file.getData(), file.getSize()))
            return 1;
    }

    const auto lv2 = out.getChildFile ("lv2");
    if (! write (lv2.getChildFile ("presets.ttl"), presets::lv2PresetsTurtle (pluginUri, table))
        || ! write (lv2.getChildFile ("manifest.ttl"), presets::lv2ManifestEntries (pluginUri, table))
        || ! write (out.getChildFile ("manual").getChildFile ("presets.html"), presets::manualTableRows (table)))
        return 1;
    return 0;
}
