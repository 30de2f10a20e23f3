#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace render
{

/** A whole audio file in memory, with what is needed to write one like it. */
struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool isFloat = false;
    juce::String formatName;
};

struct LoadedAudio
{
    AudioFile audio;
    juce::String error; // empty on success
};

/** Reads a mono or stereo WAV or AIFF file. `role` names it in messages
    ("input", "side-chain"). Message thread. */
LoadedAudio readAudioFile (const juce::File& file, const juce::String& role);

/** The container and bit depth an output file will get. */
struct OutputFormat
{
    juce::AudioFormat* format = nullptr; // owned by the format list below
    int bitsPerSample = 0;
    juce::String note; // a fallback the user should hear about
    juce::String error;
};

/** Picks the output's container from its extension (.wav, .aif, .aiff) and its
    bit depth from the request, else from the input. Checked before any work
    starts, so a bad output name costs nothing. */
OutputFormat chooseOutputFormat (const juce::File& target, int requestedBits, int inputBits);

/** "stereo, 48000 Hz, 24-bit WAV" */
juce::String describeAudio (int numChannels, double sampleRate, int bitsPerSample, bool isFloat, const juce::String& formatName);

/** Files written next to their targets and moved into place together by
    commit(), so a run that fails part way leaves every target untouched. */
class PendingWrites
{
public:
    juce::String addAudio (const juce::File& target, const OutputFormat& format, const juce::AudioBuffer<float>& samples,
                           double sampleRate);
    juce::String addBytes (const juce::File& target, const juce::MemoryBlock& bytes);

    /** Moves every file into place; returns an error naming the first that failed. */
    juce::String commit();

private:
    std::vector<std::unique_ptr<juce::TemporaryFile>> files;
};

} // namespace render
