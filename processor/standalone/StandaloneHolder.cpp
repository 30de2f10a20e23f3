#include "processor/standalone/StandaloneHolder.h"

#include "processor/standalone/JackDeviceType.h"
#include "processor/standalone/SidechainAdapter.h"

namespace
{
// JUCE's holder opens an audio device while it is constructed, before a JACK
// driver can be added to its device manager. It is given no settings and a
// device no driver has, so that it opens nothing; the real start follows in
// StandaloneHolder's constructor.
const juce::AudioDeviceManager::AudioDeviceSetup& noDeviceYet()
{
    static const auto setup = []
    {
        juce::AudioDeviceManager::AudioDeviceSetup s;
        s.inputDeviceName = s.outputDeviceName = "-";
        return s;
    }();
    return setup;
}

// The device is asked for the side-chain's channels after the main pair's.
juce::Array<juce::StandalonePluginHolder::PluginInOuts> channels()
{
    juce::StandalonePluginHolder::PluginInOuts inOuts;
    inOuts.numIns = SidechainAdapter::numInputs;
    inOuts.numOuts = SidechainAdapter::numOutputs;
    return { inOuts };
}
} // namespace

StandaloneHolder::StandaloneHolder (juce::PropertySet& settingsToUse)
    : juce::StandalonePluginHolder (nullptr, false, {}, &noDeviceYet(), channels())
{
    stopPlaying();
    playWithSidechain();
    startPlaying();

    auto jack = std::make_unique<JackDeviceType> (JackDeviceType::Ports { JucePlugin_Name, inputPortNames(), outputPortNames() });
    jack->scanForDevices();
    deviceManager.addAudioDeviceType (std::move (jack));

    // Saved audio settings are used when there are some; without, the JACK
    // device is preferred by name, which it only has while a server runs.
    settings.set (&settingsToUse, false);
    reloadAudioDeviceState (true, JackDeviceType::deviceName, nullptr);
    reloadPluginState();
}

juce::StringArray StandaloneHolder::inputPortNames()
{
    return { "in_1", "in_2", "sidechain_1", "sidechain_2" };
}

juce::StringArray StandaloneHolder::outputPortNames()
{
    return { "out_1", "out_2" };
}

void StandaloneHolder::createPlugin()
{
    juce::StandalonePluginHolder::createPlugin();
    playWithSidechain();
}

void StandaloneHolder::playWithSidechain()
{
    processor = std::make_unique<SidechainAdapter> (std::move (processor));
}
