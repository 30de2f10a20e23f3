#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace render
{

/** What one offline pass needs besides the processor. */
struct RenderRequest
{
    const juce::AudioBuffer<float>* input = nullptr; // mono or stereo
    const juce::AudioBuffer<float>* sidechain = nullptr; // optional, mono or stereo
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::optional<double> bpm;
    int tailSamples = 0; // silence fed after the input
};

/** Called after every block with the fraction done (0 … 1). */
using ProgressCallback = std::function<void (double)>;

struct RenderResult
{
    juce::AudioBuffer<float> output; // as many channels as the input, input plus tail long
    juce::String error;
};

/** Runs the processor as a host would: sets the bus layout from the files
    (side-chain bus enabled only when there is a side-chain), prepares it at the
    file's rate, then feeds it the input block by block with a play head, the
    side-chain in the channels after the main input's, and silence past the end.
    Message thread; the processor is used by nothing else meanwhile. */
RenderResult renderOffline (juce::AudioProcessor& processor, const RenderRequest& request, const ProgressCallback& progress = {});

} // namespace render
