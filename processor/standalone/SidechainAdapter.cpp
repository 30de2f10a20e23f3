/*
 * Wraps the plug-in's processor so the Standalone player, which feeds only main buses, can reach
 * its side-chain. The adapter shows one four-channel main input and a stereo output, and switches
 * the plug-in it owns to a stereo main input plus a stereo side-chain. Each audio block is passed
 * to the plug-in in the same buffer. Every other call, from preparation to programs, editor and
 * saved state, is forwarded to the plug-in.
 */
#include "processor/standalone/SidechainAdapter.h"

SidechainAdapter::SidechainAdapter (std::unique_ptr<juce::AudioProcessor> pluginToPlay)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input and Sidechain", juce::AudioChannelSet::discreteChannels (numInputs), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , plugin (std::move (pluginToPlay))
{
    // Both bus lists are replaced; the two stereo inputs are the main pair and the side-chain
    // pair, matching channels 0-1 and 2-3 of the adapter's single input.
    auto layout = plugin->getBusesLayout();
    layout.inputBuses = { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() };
    layout.outputBuses = { juce::AudioChannelSet::stereo() };
    // A refused layout only trips the assertion in debug builds; maybe_unused keeps release
    // builds, where jassert expands to nothing, free of an unused-variable warning.
    [[maybe_unused]] const bool accepted = plugin->setBusesLayout (layout);
    jassert (accepted);
}

SidechainAdapter::~SidechainAdapter() = default;

//==============================================================================
const juce::String SidechainAdapter::getName() const
{
    return plugin->getName();
}

void SidechainAdapter::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Set first so the plug-in's getSampleRate() and getBlockSize() already report the new values
    // inside its own prepareToPlay.
    plugin->setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
    plugin->prepareToPlay (sampleRate, samplesPerBlock);
}

void SidechainAdapter::releaseResources()
{
    plugin->releaseResources();
}

void SidechainAdapter::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The player's play head lives for this block only.
    plugin->setPlayHead (getPlayHead());
    plugin->processBlock (buffer, midi);
    plugin->setPlayHead (nullptr);
}

void SidechainAdapter::reset()
{
    plugin->reset();
}

bool SidechainAdapter::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Any four-channel set: the player asks with its own names for four channels.
    return layouts.inputBuses.size() == 1 && layouts.getMainInputChannels() == numInputs
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

double SidechainAdapter::getTailLengthSeconds() const
{
    // Tail length and the MIDI flags come from the plug-in, so the player treats the adapter as it
    // would the plug-in itself.
    return plugin->getTailLengthSeconds();
}
bool SidechainAdapter::acceptsMidi() const
{
    return plugin->acceptsMidi();
}
bool SidechainAdapter::producesMidi() const
{
    return plugin->producesMidi();
}
bool SidechainAdapter::isMidiEffect() const
{
    return plugin->isMidiEffect();
}

//==============================================================================
// The editor belongs to the plug-in, but the window that shows it deletes it
// through this processor, which is therefore the one that records it.
juce::AudioProcessorEditor* SidechainAdapter::createEditor()
{
    return plugin->createEditor();
}
bool SidechainAdapter::hasEditor() const
{
    return plugin->hasEditor();
}

//==============================================================================
int SidechainAdapter::getNumPrograms()
{
    return plugin->getNumPrograms();
}
int SidechainAdapter::getCurrentProgram()
{
    return plugin->getCurrentProgram();
}
void SidechainAdapter::setCurrentProgram (int index)
{
    plugin->setCurrentProgram (index);
}
const juce::String SidechainAdapter::getProgramName (int index)
{
    return plugin->getProgramName (index);
}
void SidechainAdapter::changeProgramName (int index, const juce::String& newName)
{
    plugin->changeProgramName (index, newName);
}

//==============================================================================
void SidechainAdapter::getStateInformation (juce::MemoryBlock& destData)
{
    // The saved state is the plug-in's own, with nothing of the adapter added, so it loads back
    // into the plug-in as it is.
    plugin->getStateInformation (destData);
}
void SidechainAdapter::setStateInformation (const void* data, int sizeInBytes)
{
    plugin->setStateInformation (data, sizeInBytes);
}
