#pragma once

#include "apps/render/AudioFiles.h"
#include "processor/PluginProcessor.h"

#include <optional>
#include <string>

namespace render::test
{

constexpr double kRate = 48000.0;

/** A fresh folder under the system's temp folder, deleted with everything in it. */
struct ScratchFolder
{
    ScratchFolder();
    ~ScratchFolder();
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::File folder;
};

/** Noise bursts with gaps, from a fixed seed: dense enough to excite the whole
    plate, with silences so the tail control opens and closes. */
juce::AudioBuffer<float> testSignal (int numChannels, int numSamples, juce::int64 seed = 1);

/** Writes a WAV or AIFF (by extension) with JUCE's writers; 32 bits is float WAV. */
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits);

/** Reads a file back; fails the test if it cannot. */
AudioFile readBack (const juce::File& file);

struct ToolRun
{
    int status = -1;
    std::string out, err;
};

/** Runs vorna-render in-process with the given arguments. */
ToolRun runTool (const juce::StringArray& args);

/** Sets a parameter from its real value, as a host does. */
void setReal (VornaProcessor& processor, const char* id, float value);

/** Everything in a folder, names and contents, to see that a failed run wrote nothing. */
juce::StringPairArray snapshot (const juce::File& folder);

} // namespace render::test
