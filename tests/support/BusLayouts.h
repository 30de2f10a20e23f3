/*
 * Lists the bus layouts the plug-in accepts as a table of named cases. Each entry pairs a mono or
 * stereo main set with a side-chain that is disabled, mono or stereo, and the name gives each case
 * a readable label.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Every main layout the plug-in accepts, with the side-chain off, mono or stereo. */
struct BusLayoutCase
{
    const char* name;
    juce::AudioChannelSet main, sideChain;
};

/* Six entries: two main sets times three side-chain choices, with the main set appearing twice in
   each row's input and output sense. */
inline const BusLayoutCase busLayoutCases[] = {
    { "mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::disabled() },
    { "mono with a mono side-chain", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
    { "mono with a stereo side-chain", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() },
    { "stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled() },
    { "stereo with a mono side-chain", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() },
    { "stereo with a stereo side-chain", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
};
