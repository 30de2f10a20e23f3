#pragma once

#include "apps/render/Console.h"
#include "apps/render/Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

class VornaProcessor;

namespace render
{

/** Loads --state, then --preset, then applies every --set in order, as a host
    restoring a project, loading a preset and then automating it would. Prints warnings; prints the error and
    returns false on a state file or value it cannot use. Message thread. */
bool setUpProcessor (VornaProcessor& processor, const Options& options, const Console& console);

/** One line per factory preset: its name, then what it is for. */
juce::String listPresets();

/** The processor's state block, exactly what a host would store. */
juce::MemoryBlock saveState (juce::AudioProcessor& processor);

} // namespace render
