/*
 * Implements the helpers the render tests share: a temporary folder removed on destruction, a
 * seeded noise-burst signal, audio file writing and reading, an in-process run of the tool that
 * captures both of its output streams, direct parameter setting, and a folder snapshot for
 * before-and-after comparison.
 */
#include "RenderTestSupport.h"

#include "apps/render/RenderTool.h"

#include <gtest/gtest.h>

#include <sstream>

namespace render::test
{

// A random 64-bit hex suffix, together with getNonexistentChildFile, gives each ScratchFolder its
// own folder, so cases in a loop start empty.
ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("vorna-render-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                            {}, false))
{
    folder.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    // Removes the folder and everything written into it when the object goes out of scope.
    folder.deleteRecursively();
}

juce::AudioBuffer<float> testSignal (int numChannels, int numSamples, juce::int64 seed)
{
    // The same seed always gives the same samples, with seed 1 by default.
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    constexpr int burstSamples = 2400, gapSamples = 4800; // 50 ms on, 100 ms off at 48 kHz
    // Each cycle is 7200 samples: 0 to 2399 are noise within ±0.5 and 2400 to 7199 are silence, so
    // sample 8000, at 800 in its cycle, is noise. Channels draw from the generator in turn, so
    // they differ.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, i % (burstSamples + gapSamples) < burstSamples ? 0.5f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
    return buffer;
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension ("wav"))
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    // The old file is deleted first, so the writer starts from an empty file.
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), bits, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    // Once created, the writer owns and deletes the stream. The unique_ptr lets go of it only
    // after the null check, so on failure it still frees the stream.
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

AudioFile readBack (const juce::File& file)
{
    auto loaded = readAudioFile (file, "test");
    EXPECT_TRUE (loaded.error.isEmpty()) << loaded.error;
    return std::move (loaded.audio);
}

ToolRun runTool (const juce::StringArray& args)
{
    std::ostringstream out, err;
    ToolRun run;
    // Output is collected in string streams rather than the console, so tests can search and
    // compare the text.
    run.status = runRenderTool (args, { out, err, false });
    run.out = out.str();
    run.err = err.str();
    return run;
}

void setReal (VornaProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // convertTo0to1 maps the real value, such as seconds or a choice index, into the parameter's
    // normalised range before it is set.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::StringPairArray snapshot (const juce::File& folder)
{
    juce::StringPairArray files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        // Only files directly in the folder are included, not subfolders. Contents are base64
        // text, so two snapshots compare as string pairs.
        files.set (f.getFileName(), bytes.toBase64Encoding());
    }
    return files;
}

} // namespace render::test
