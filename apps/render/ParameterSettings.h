#pragma once

#include "apps/render/Options.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace render
{

/** What applying one setting came to: an error stops the run, a warning
    (a clamped value) is printed and the run goes on. */
struct SettingOutcome
{
    juce::String error;
    juce::String warning;
};

/** Sets one parameter the way a host does: the value in the parameter's own
    unit (a choice by name or index, the bool as on/off/true/false/1/0) becomes
    a normalised value passed to setValueNotifyingHost. Out-of-range values are
    clamped into the range, with a warning. Message thread. */
SettingOutcome applySetting (juce::AudioProcessorValueTreeState& state, const Setting& setting);

/** The parameter's current value as a user would type it back: "2.2 s", "PERC", "on". */
juce::String describeValue (const juce::RangedAudioParameter& parameter);

/** "id=value" for every parameter away from its default, in the host's order;
    "defaults" when there are none. */
juce::String describeChangedSettings (const juce::AudioProcessor& processor);

} // namespace render
