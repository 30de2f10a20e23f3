/*
 * Drives an audio processor through a whole buffer offline, as a host would during an export.
 * renderOffline sets a bus layout that matches the input and the optional side-chain, then
 * prepares the processor with a fixed-tempo play head. It then loops over fixed-size blocks: each
 * is filled from the input and side-chain, with silence past their ends, processed in place and
 * copied into the result. The processor is released and its play head cleared before returning,
 * because the play head lives on this function's stack.
 */
#include "apps/render/OfflineRender.h"

#include "apps/render/FixedTempoPlayHead.h"

namespace render
{
namespace
{
// Any channel count other than 1 maps to stereo.
juce::AudioChannelSet channelSetFor (int numChannels)
{
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

/** Copies `count` samples of `source` from `start` into `dest` channels from
    `firstDestChannel`, with zeros past the source's end. */
void copyOrSilence (juce::AudioBuffer<float>& dest, int firstDestChannel, const juce::AudioBuffer<float>& source, int start, int count)
{
    // Example: a 1000-sample source with start 768 and count 512 gives available 232, so 232
    // samples are copied and the other 280 cleared. Once start is past the source's end, available
    // is 0 and the whole block is silence.
    const auto available = juce::jlimit (0, count, source.getNumSamples() - start);
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
    {
        const auto destChannel = firstDestChannel + ch;
        if (available > 0)
            dest.copyFrom (destChannel, 0, source, ch, start, available);
        if (available < count)
            dest.clear (destChannel, available, count - available);
    }
}
} // namespace

RenderResult renderOffline (juce::AudioProcessor& processor, const RenderRequest& request, const ProgressCallback& progress)
{
    RenderResult result;
    const auto& input = *request.input;
    const auto numMain = input.getNumChannels();
    const auto numSidechain = request.sidechain != nullptr ? request.sidechain->getNumChannels() : 0;

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSetFor (numMain));
    layout.inputBuses.add (numSidechain > 0 ? channelSetFor (numSidechain) : juce::AudioChannelSet::disabled());
    layout.outputBuses.add (channelSetFor (numMain));
    if (! processor.setBusesLayout (layout))
    {
        result.error = "the plug-in refused a " + juce::String (numMain) + "-channel layout";
        return result;
    }

    FixedTempoPlayHead playHead (request.sampleRate, request.bpm);
    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (request.sampleRate, request.blockSize);
    processor.prepareToPlay (request.sampleRate, request.blockSize);

    const auto total = input.getNumSamples() + request.tailSamples;
    result.output.setSize (numMain, total);
    // One scratch buffer is reused for every block. The main input's channels come first and the
    // side-chain's follow, which is where the layout's second input bus reads them.
    juce::AudioBuffer<float> block (numMain + numSidechain, request.blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += request.blockSize)
    {
        const auto count = std::min (request.blockSize, total - start);
        // Wraps the same channel memory with only count samples, so the final, shorter block is
        // processed at its true length without reallocating.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), block.getNumChannels(), count);
        copyOrSilence (view, 0, input, start, count);
        if (numSidechain > 0)
            copyOrSilence (view, numMain, *request.sidechain, start, count);

        playHead.setTimeInSamples (start);
        processor.processBlock (view, midi);
        // Cleared so that any MIDI the processor left in the buffer is not fed into the next
        // block.
        midi.clear();

        for (int ch = 0; ch < numMain; ++ch)
            result.output.copyFrom (ch, start, view, ch, 0, count);
        // With total 1000 and blockSize 512 this reports 0.512, then 1.0. When total is 0 the loop
        // never runs and nothing is reported.
        if (progress)
            progress (static_cast<double> (start + count) / total);
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return result;
}

} // namespace render
