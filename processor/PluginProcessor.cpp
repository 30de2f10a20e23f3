/*
 * Builds the parameter tree and caches the atomic values the audio thread reads, then drives the
 * engine through a kd::Chain bundle of the member DSP objects that chain() assembles on each call.
 * processBlock describes the buses in a kd::BlockChannels, sizes the work arrays, records the host
 * tempo, pushes parameters that changed and renders, in that order. hostBpm is shared: the audio
 * thread writes it and prepareToPlay and pushParamsToDsp read it. State is saved as the value
 * tree's XML, and a block is restored only after StateBlock has vetted it.
 */
#include "processor/PluginProcessor.h"

#include "editor/WebUiEditor.h"
#include "processor/StateBlock.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
/** Where readParams puts each parameter it reads, in the order of paramValues. */
struct ParamField
{
    const char* id;
    // Pointer to member, so readParams can write entry i with values.*field and needs no switch on
    // the id.
    float kd::ParamValues::*field;
};

// Entry i names paramValues[i] and the field that slot fills, so adding a parameter means one line
// here and a larger paramValues.
constexpr ParamField kParamFields[] {
    { "voicing", &kd::ParamValues::voicing },   { "predelay", &kd::ParamValues::predelay },
    { "decay", &kd::ParamValues::decay },       { "tone", &kd::ParamValues::tone },
    { "width", &kd::ParamValues::width },       { "mix", &kd::ParamValues::mix },
    { "tailMode", &kd::ParamValues::tailMode }, { "tailAmount", &kd::ParamValues::tailAmount },
    { "tailHold", &kd::ParamValues::tailHold }, { "tailRelease", &kd::ParamValues::tailRelease },
    { "tailSync", &kd::ParamValues::tailSync },
};
} // namespace

//==============================================================================
VornaProcessor::VornaProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "PARAMS", makeLayout())
{
    // Checks only that the counts match at compile time; the order is kept by the shared index i
    // below.
    static_assert (std::size (kParamFields) == std::tuple_size_v<decltype (paramValues)>);

    for (size_t i = 0; i < paramValues.size(); ++i)
        paramValues[i] = apvts.getRawParameterValue (kParamFields[i].id);

    scSourceValue = apvts.getRawParameterValue ("scSource");
}

VornaProcessor::~VornaProcessor() = default;

//==============================================================================
const juce::String VornaProcessor::getName() const
{
    return "VORNA";
}

void VornaProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    currentSampleRate = sampleRate;
    // The engine starts from the current parameters and the last known tempo, 120 until a host
    // reports one.
    kd::prepareChain (chain(), currentSampleRate, samplesPerBlock, readParams(), hostBpm.load());
    setLatencySamples (0);
}

void VornaProcessor::releaseResources() { }

void VornaProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals flushDenormalsToZero;

    const auto* input = getBus (true, 0);
    const auto* output = getBus (false, 0);
    const auto* sideChain = getBus (true, 1);

    kd::BlockChannels channels;
    channels.numSamples = buffer.getNumSamples();
    channels.numInputs = input != nullptr ? input->getNumberOfChannels() : 0;
    channels.numOutputs = output != nullptr ? output->getNumberOfChannels() : 0;
    channels.numSidechain = sideChain != nullptr && sideChain->isEnabled() ? sideChain->getNumberOfChannels() : 0;

    // Main input channels come first in the buffer, then the side-chain's. Stereo in with a stereo
    // side-chain and stereo out needs max(2 + 2, 2) = 4 channels.
    const int channelsNeeded = std::max (channels.numInputs + channels.numSidechain, channels.numOutputs);
    // A buffer too small for the layout is left as it came, not read past its end.
    if (channels.isEmpty() || buffer.getNumChannels() < channelsNeeded)
        return;

    channels.main = buffer.getArrayOfWritePointers();
    // Side-chain pointers start just after the main inputs: with a stereo main input, at channel
    // 2.
    channels.sidechain = channels.numSidechain > 0 ? buffer.getArrayOfReadPointers() + channels.numInputs : nullptr;

    const auto work = chain();
    kd::growWorkArrays (work, channels.numSamples);

    // Only a finite tempo above 0 is kept; otherwise the last one stays.
    if (auto* hostPlayHead = getPlayHead())
        if (const auto position = hostPlayHead->getPosition())
            if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
                hostBpm.store (*bpm, std::memory_order_relaxed);

    // Runs after the tempo update, so a push caused by a tempo change takes effect in this same
    // block.
    pushParamsToDsp();
    kd::renderBlock (work, channels, scSourceValue->load (std::memory_order_relaxed));
}

double VornaProcessor::getTailLengthSeconds() const
{
    // Predelay is scaled by 0.001 before it is added: decay 2.5 with predelay 40 gives 2.54.
    return static_cast<double> (rawValue ("decay")) + static_cast<double> (rawValue ("predelay")) * 0.001;
}

bool VornaProcessor::acceptsMidi() const
{
    return false;
}
bool VornaProcessor::producesMidi() const
{
    return false;
}
bool VornaProcessor::isMidiEffect() const
{
    return false;
}

void VornaProcessor::reset()
{
    kd::resetChain (chain());
}

//==============================================================================
juce::AudioProcessorEditor* VornaProcessor::createEditor()
{
    return new WebUiEditor (*this);
}
bool VornaProcessor::hasEditor() const
{
    return true;
}

//==============================================================================
int VornaProcessor::getNumPrograms()
{
    return 1;
}
int VornaProcessor::getCurrentProgram()
{
    return 0;
}
void VornaProcessor::setCurrentProgram (int) { }
const juce::String VornaProcessor::getProgramName (int)
{
    return {};
}
void VornaProcessor::changeProgramName (int, const juce::String&) { }

//==============================================================================
void VornaProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();
    const std::unique_ptr<juce::XmlElement> xml (state.createXml());
    destData.reset();
    // Writes the header and text that StateBlock::readXml reads back.
    copyXmlToBinary (*xml, destData);
}

void VornaProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateBlock::readXml (data, sizeInBytes);
    // A tree whose root tag is not this state's type, as from another plug-in, is ignored and the
    // current parameters stay.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    apvts.replaceState (StateBlock::restorableTree (*xml, apvts));
}

//==============================================================================
bool VornaProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Only mono to mono or stereo to stereo is accepted on the main buses.
    if (in != out || (in != mono && in != stereo))
        return false;

    // With no second input bus the side-chain counts as disabled; a side-chain bus that is present
    // must be off, mono or stereo.
    const auto sideChain = layouts.inputBuses.size() > 1 ? layouts.getChannelSet (true, 1) : juce::AudioChannelSet::disabled();
    return sideChain.size() == 0 || sideChain == mono || sideChain == stereo;
}

//==============================================================================
void VornaProcessor::pushParamsToDsp()
{
    kd::pushParamsIfChanged (chain(), readParams(), hostBpm.load (std::memory_order_relaxed));
}

kd::ParamValues VornaProcessor::readParams() const
{
    kd::ParamValues values;

    for (size_t i = 0; i < paramValues.size(); ++i)
        values.*kParamFields[i].field = paramValues[i]->load (std::memory_order_relaxed);

    return values; // "scSource" is read once per block, by processBlock for renderBlock
}

kd::Chain VornaProcessor::chain()
{
    return { engine, tail, widthRamp, dryGain, wetGain, monoIn, detector, wetLeft, wetRight, pushedParams };
}

bool VornaProcessor::tailSync() const
{
    // The raw value is read as a switch: 0.5 and above is on.
    return rawValue ("tailSync") >= 0.5f;
}

float VornaProcessor::rawValue (const char* parameterId) const
{
    // Looks the id up by string on each call, unlike readParams, which uses the cached pointers.
    return apvts.getRawParameterValue (parameterId)->load (std::memory_order_relaxed);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VornaProcessor();
}
