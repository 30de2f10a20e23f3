/*
 * Prepares a processor from the command-line options, and lists the factory presets and saves
 * state blocks. setUpProcessor works in a fixed order: a saved state file, then a named preset,
 * then each --set, so each step overrides the ones before it. The first error is printed and ends
 * setup, while warnings are printed and setup goes on. listPresets and saveState serve the preset
 * listing and --save-state.
 */
#include "apps/render/ProcessorSetup.h"

#include "apps/render/ParameterSettings.h"
#include "presets/FactoryPresets.h"
#include "processor/PluginProcessor.h"

namespace render
{
namespace
{
// The file must exist, be readable, and decode as binary XML whose root tag is PARAMS in any case.
// Only then is the raw block handed to the processor.
juce::String loadState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.existsAsFile())
        return "the state file '" + file.getFullPathName() + "' does not exist";
    if (! file.loadFileAsData (block))
        return "the state file '" + file.getFullPathName() + "' cannot be read";

    // The processor ignores a block it cannot use, as it must in a host; here the user should hear about it.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("PARAMS"))
        return "'" + file.getFullPathName() + "' is not a VORNA state file (write one with --save-state)";

    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    return {};
}

juce::String loadPreset (juce::AudioProcessor& processor, const juce::String& name)
{
    const auto& table = presets::factoryTable();
    // If no preset matches, the error lists the name of every factory preset.
    const auto* preset = presets::findPreset (table, name);
    if (preset == nullptr)
    {
        juce::StringArray names;
        for (const auto& p : table.presets)
            names.add (p.name);
        return "unknown preset '" + name + "' (known: " + names.joinIntoString (", ") + ")";
    }

    // The block a host restores from the preset's file: the skin stays as it is.
    const auto block = presets::presetState (*preset);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    return {};
}
} // namespace

juce::String listPresets()
{
    juce::String text;
    for (const auto& preset : presets::factoryTable().presets)
        text << preset.name.paddedRight (' ', 20) << "  " << preset.description << "\n";
    return text;
}

bool setUpProcessor (VornaProcessor& processor, const Options& options, const Console& console)
{
    // An empty juce::File means the option was not given.
    if (options.stateIn != juce::File())
    {
        if (const auto error = loadState (processor, options.stateIn); error.isNotEmpty())
        {
            console.fail (error);
            return false;
        }
    }

    if (options.preset.isNotEmpty())
    {
        if (const auto error = loadPreset (processor, options.preset); error.isNotEmpty())
        {
            console.fail (error);
            return false;
        }
    }

    auto& state = processor.apvts;
    // Settings apply in command-line order, so a later --set for the same parameter wins.
    for (const auto& setting : options.settings)
    {
        const auto outcome = applySetting (state, setting);
        if (outcome.error.isNotEmpty())
        {
            console.fail (outcome.error);
            return false;
        }
        if (outcome.warning.isNotEmpty())
            console.warn (outcome.warning);
    }
    return true;
}

juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

} // namespace render
