#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** One of the built plug-ins: its format's name and its bundle. */
struct PluginFormatCase
{
    const char* name;
    const char* path;
};

inline const PluginFormatCase pluginFormatCases[] = { { "VST3", VORNA_VST3_PATH }, { "LV2", VORNA_LV2_PATH } };

/** Loads the built plug-in through JUCE's hosting, as a DAW would; null if it
    cannot be found or instantiated (the reason goes to error). */
inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const PluginFormatCase& format, double sampleRate, int blockSize,
                                                              juce::String& error)
{
    juce::AudioPluginFormatManager manager;
    manager.addDefaultFormats();

    for (auto* pluginFormat : manager.getFormats())
    {
        if (pluginFormat->getName() != format.name)
            continue;

        juce::OwnedArray<juce::PluginDescription> found;
        pluginFormat->findAllTypesForFile (found, format.path);
        if (found.isEmpty())
        {
            error = juce::String ("no plug-in found in ") + format.path;
            return nullptr;
        }
        return manager.createPluginInstance (*found[0], sampleRate, blockSize, error);
    }
    error = juce::String ("no host for ") + format.name;
    return nullptr;
}
