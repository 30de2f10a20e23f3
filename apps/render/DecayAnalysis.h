#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace render
{

/** The energy-decay curve of an impulse response and the decay time read from it. */
struct DecayAnalysis
{
    std::vector<float> curveDb; // Schroeder backward integral of all channels' energy, 0 dB at the start
    double secondsAtMinus5 = 0.0;
    double secondsAtMinus35 = 0.0;
    double decaySeconds = 0.0; // time to fall 60 dB, from the −5 … −35 dB fall
    bool valid = false; // false for silence or a curve that never reaches −35 dB
};

/** Analyses a rendered impulse response. The fit span starts at −5 dB to skip
    the direct sound and build-up and stops at −35 dB, well above where the
    truncated integral bends down and the noise of a float render sits. */
DecayAnalysis analyseDecay (const juce::AudioBuffer<float>& impulseResponse, double sampleRate);

/** Length worth rendering for an impulse response: half again the plug-in's
    tail (decay plus pre-delay) so the −35 dB point lies well inside it, plus
    half a second for the large plate's build-up, which at short decays
    outlasts the decay setting. */
double impulseResponseSeconds (double tailLengthSeconds);

} // namespace render
