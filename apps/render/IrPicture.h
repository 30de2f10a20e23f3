#pragma once

#include "apps/render/DecayAnalysis.h"

#include <juce_graphics/juce_graphics.h>

namespace render
{

/** What the impulse-response picture shows. */
struct PictureContent
{
    const juce::AudioBuffer<float>& response;
    double sampleRate;
    const DecayAnalysis& decay;
    juce::String title;
    juce::String subtitle;
    double decaySettingSeconds;
};

/** Draws the waveform of both channels, the energy-decay curve with the fit
    and the measured decay time, and a spectrogram, sharing one time axis.
    Software rendering only, so it works without a display. Any thread. */
juce::Image drawPicture (const PictureContent& content);

} // namespace render
