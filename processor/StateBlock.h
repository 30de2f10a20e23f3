#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

/** Reading the state block a host hands back, which may come from an older run,
    another plug-in or a damaged project. */
namespace StateBlock
{

/** The XML of a saved state block, or null when the block is unreadable
    (too short, another magic number, no text, text that is not UTF-8 or
    not XML). Any thread. */
std::unique_ptr<juce::XmlElement> readXml (const void* data, int sizeInBytes);

/** The number a saved "value" attribute holds: 0 when it holds no number,
    nothing when it is NaN (the parameter then restores its default). Any thread. */
std::optional<float> valueOf (const juce::var& value);

/** The state tree of a readable block as replaceState may take it: repeated
    attributes dropped, NaN values dropped, and a child at its current value for
    every parameter the block lacks. The thread that restores the state. */
juce::ValueTree restorableTree (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& apvts);

} // namespace StateBlock
