#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

/** JUCE's Standalone holder with what a Linux musician expects of the app:
    JACK as well as ALSA, JACK chosen by itself on a first start while a JACK
    server runs (saved audio settings win), and the side-chain's inputs
    reachable through the audio device. The settings (audio device, input
    muting, the plug-in's state) live in the given property set. */
class StandaloneHolder final : public juce::StandalonePluginHolder
{
public:
    explicit StandaloneHolder (juce::PropertySet& settingsToUse);

    /** The JACK ports: the main pair, the side-chain pair and the output pair. */
    static juce::StringArray inputPortNames();
    static juce::StringArray outputPortNames();

    /** Re-creates the plug-in for "Reset to default state". Message thread. */
    void createPlugin() override;

private:
    void playWithSidechain();
};
