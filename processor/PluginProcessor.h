#pragma once

#include "engine/Chain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

/** The plug-in's audio processor: the thirteen parameters, the buses, the life
    cycle the host drives, and the saved state. The reverb itself lives in the
    JUCE-free engine; this class reads the parameters and feeds it. */
class VornaProcessor final : public juce::AudioProcessor
{
public:
    //==============================================================================
    VornaProcessor();
    ~VornaProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout();

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;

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

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** Copies the current parameter values into the engine's targets, unless
        they and the tempo are those of the last push. Audio thread. */
    void pushParamsToDsp();

    /** True when hold and release follow the host tempo. Any thread. */
    bool tailSync() const;

    juce::AudioProcessorValueTreeState apvts;

    /** The last finite tempo above 0 the host reported, in BPM. Written on the audio
        thread, read anywhere. */
    std::atomic<double> hostBpm { 120.0 };

private:
    friend struct VornaProcessorProbe;

    float rawValue (const char* parameterId) const;
    kd::ParamValues readParams() const;

    /** The eleven values readParams reads every block and "scSource", looked up
        once: finding one by its id walks a map of strings. */
    std::array<std::atomic<float>*, 11> paramValues {};
    std::atomic<float>* scSourceValue = nullptr;
    kd::Chain chain();

    kd::Vorna engine;
    kd::TailControl tail;
    kd::LinearRamp widthRamp { 1.0f, 1.0f, 0, 0.0f, 0 };
    kd::LinearRamp dryGain { 0.0f, 0.0f, 0, 0.0f, 0 };
    kd::LinearRamp wetGain { 1.0f, 1.0f, 0, 0.0f, 0 };
    std::vector<float> monoIn, detector, wetLeft, wetRight;
    kd::PushedParams pushedParams;
    double currentSampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaProcessor)
};
