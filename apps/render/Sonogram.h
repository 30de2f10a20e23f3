#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace render
{

/** Short-time spectra of a signal's channel average, in dB relative to the
    loudest bin of the whole signal. */
struct Spectrogram
{
    int fftSize = 0;
    double sampleRate = 0.0;
    double secondsPerColumn = 0.0;
    std::vector<std::vector<float>> columnsDb; // columns × (fftSize / 2 + 1) bins

    /** Level at a frequency, interpolated between bins. */
    float levelDb (size_t column, double hz) const;
};

/** Hann-windowed spectra every `hopSamples`, the first centred at sample 0. */
Spectrogram computeSpectrogram (const juce::AudioBuffer<float>& signal, double sampleRate, int fftSize, int hopSamples);

} // namespace render
