#pragma once

#include "apps/render/Console.h"
#include "apps/render/Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace render
{

/** The stereo response of the processor, as it is set, to a one-sample unit
    impulse on both input channels, impulseResponseSeconds() of the plug-in's
    tail long. Message thread. */
juce::AudioBuffer<float> renderImpulseResponse (juce::AudioProcessor& processor, double sampleRate, std::optional<double> bpm);

/** vorna-render --ir: renders the impulse response of the settings, draws it
    into the PNG and prints the measured decay time. Prints its error and
    returns false when it cannot. */
bool drawImpulseResponse (const Options& options, const Console& console);

} // namespace render
