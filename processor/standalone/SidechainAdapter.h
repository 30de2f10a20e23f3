#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Presents the plug-in to JUCE's Standalone player with its side-chain
    reachable. The player only ever feeds a processor's main buses, so this
    shows the player one main input of four channels (the plug-in's main pair,
    then its side-chain pair) and hands the block on unchanged: the plug-in,
    with its side-chain enabled, reads the same four channels in the same order.
    Everything else is forwarded to the plug-in. */
class SidechainAdapter final : public juce::AudioProcessor
{
public:
    /** Takes a processor with the plug-in's buses: main stereo in and out and a
        stereo side-chain, which this enables. Message thread. */
    explicit SidechainAdapter (std::unique_ptr<juce::AudioProcessor> pluginToPlay);
    ~SidechainAdapter() override;

    static constexpr int numInputs = 4; // main left, main right, side-chain left, side-chain right
    static constexpr int numOutputs = 2;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void reset() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    //==============================================================================
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    //==============================================================================
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    juce::AudioProcessor& getPlugin() { return *plugin; }

private:
    std::unique_ptr<juce::AudioProcessor> plugin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainAdapter)
};
