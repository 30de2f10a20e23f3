/*
 * Loads mono or stereo WAV and AIFF files into memory, picks the container and bit depth for an
 * output, describes audio in one line, and stages output files before they replace their targets.
 * Failures come back as message strings: readAudioFile and chooseOutputFormat fill an error field,
 * and the PendingWrites methods return an empty string on success. Reading and format lookup share
 * one format list. PendingWrites writes each file to a hidden temporary beside its target, and
 * only commit() moves the temporaries over their targets, in the order they were added.
 */
#include "apps/render/AudioFiles.h"

#include <limits>

namespace render
{
namespace
{
/** WAV and AIFF only: the codecs JUCE carries without extra libraries. */
juce::AudioFormatManager& formats()
{
    // Built on the first call and shared afterwards; the empty check keeps later calls from
    // registering the formats again. WAV is registered as the default format.
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
    {
        manager.registerFormat (new juce::WavAudioFormat(), true);
        manager.registerFormat (new juce::AiffAudioFormat(), false);
    }
    return manager;
}

juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

juce::TemporaryFile* makePending (std::vector<std::unique_ptr<juce::TemporaryFile>>& files, const juce::File& target)
{
    // The temporary is put in the list before anything is written to it, so it belongs to this
    // PendingWrites even when the write that follows fails; a JUCE TemporaryFile deletes its file
    // when destroyed.
    files.push_back (std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile));
    return files.back().get();
}
} // namespace

LoadedAudio readAudioFile (const juce::File& file, const juce::String& role)
{
    LoadedAudio loaded;
    if (! file.existsAsFile())
    {
        loaded.error = "the " + role + " file " + quoted (file) + " does not exist";
        return loaded;
    }

    // The shared list tries its registered formats on the file; null means none of them could open
    // it.
    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));
    if (reader == nullptr)
    {
        loaded.error = "the " + role + " file " + quoted (file) + " is not a WAV or AIFF file that can be read";
        return loaded;
    }

    const auto channels = static_cast<int> (reader->numChannels);
    if (channels < 1 || channels > 2)
    {
        loaded.error
            = "the " + role + " file " + quoted (file) + " has " + juce::String (channels) + " channels; VORNA takes mono or stereo";
        return loaded;
    }

    // One AudioBuffer holds at most INT_MAX samples a channel, about 12 hours at 48 kHz.
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
    {
        loaded.error = "the " + role + " file " + quoted (file) + " is too long to render in one piece";
        return loaded;
    }

    auto& audio = loaded.audio;
    const auto length = static_cast<int> (reader->lengthInSamples);
    // The buffer is sized to the whole file before reading; a zero-length file gives an empty
    // buffer and no error.
    audio.samples.setSize (channels, length);
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = static_cast<int> (reader->bitsPerSample);
    audio.isFloat = reader->usesFloatingPointData;
    audio.formatName = reader->getFormatName();

    // The two flags read the reader's left channel into the first buffer channel and, only for
    // stereo, its right channel into the second.
    if (length > 0 && ! reader->read (&audio.samples, 0, length, 0, true, channels > 1))
        loaded.error = "the " + role + " file " + quoted (file) + " could not be read to the end";
    return loaded;
}

OutputFormat chooseOutputFormat (const juce::File& target, int requestedBits, int inputBits)
{
    OutputFormat out;
    // The extension alone picks the container; any other extension is refused before the folder
    // checks.
    out.format = formats().findFormatForFileExtension (target.getFileExtension());
    if (out.format == nullptr)
    {
        out.error = "the output " + quoted (target) + " needs a .wav, .aif or .aiff name";
        return out;
    }
    if (! target.getParentDirectory().isDirectory())
    {
        out.error = "the folder of the output " + quoted (target) + " does not exist";
        return out;
    }
    if (target.isDirectory())
    {
        out.error = "the output " + quoted (target) + " is a folder";
        return out;
    }

    const auto possible = out.format->getPossibleBitDepths();
    // A nonzero request is taken as it stands; if the container cannot hold it, the error is
    // filled and no fallback is chosen.
    if (requestedBits != 0)
    {
        if (! possible.contains (requestedBits))
            out.error = out.format->getFormatName().upToFirstOccurrenceOf (" ", false, false) + " output cannot be "
                + juce::String (requestedBits) + "-bit; use " + (possible.contains (32) ? "16, 24 or 32" : "16 or 24, or a .wav name");
        out.bitsPerSample = requestedBits;
        return out;
    }

    constexpr int fallbackBits = 24; // lossless enough for any reverb tail
    const bool keepable = inputBits == 16 || inputBits == 24 || inputBits == 32;
    // With no request, a 16-, 24- or 32-bit input keeps its depth when the container offers it;
    // anything else, such as 8 bits or an unknown 0, becomes 24 and gets a note.
    out.bitsPerSample = keepable && possible.contains (inputBits) ? inputBits : fallbackBits;
    if (out.bitsPerSample != inputBits)
        out.note = "writing " + juce::String (fallbackBits) + "-bit " + out.format->getFormatName() + " (the input is "
            + juce::String (inputBits) + "-bit)";
    return out;
}

juce::String describeAudio (int numChannels, double sampleRate, int bitsPerSample, bool isFloat, const juce::String& formatName)
{
    // Two channels at 48000.4 Hz give "stereo, 48000 Hz"; only the first word of the format name
    // is kept.
    const auto layout = numChannels == 1 ? juce::String ("mono")
        : numChannels == 2               ? juce::String ("stereo")
                                         : juce::String (numChannels) + " channels";
    return layout + ", " + juce::String (juce::roundToInt (sampleRate)) + " Hz, " + juce::String (bitsPerSample) + "-bit"
        + (isFloat ? " float " : " ") + formatName.upToFirstOccurrenceOf (" ", false, false);
}

juce::String PendingWrites::addAudio (const juce::File& target, const OutputFormat& format, const juce::AudioBuffer<float>& samples,
                                      double sampleRate)
{
    auto* pending = makePending (files, target);
    auto stream = pending->getFile().createOutputStream();
    if (stream == nullptr || stream->failedToOpen())
        return "cannot write next to " + quoted (target);

    std::unique_ptr<juce::AudioFormatWriter> writer (format.format->createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), format.bitsPerSample, {}, 0));
    if (writer == nullptr)
        return "cannot write " + juce::String (format.bitsPerSample) + "-bit " + format.format->getFormatName() + " at "
            + juce::String (sampleRate) + " Hz to " + quoted (target);
    stream.release(); // the writer owns it now

    const auto written = writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    writer.reset(); // finishes the header and closes the file

    // The writers do not report a short write; the file's size does.
    const auto dataBytes = static_cast<juce::int64> (samples.getNumSamples()) * samples.getNumChannels() * format.bitsPerSample / 8;
    if (! written || pending->getFile().getSize() < dataBytes)
        return "writing " + quoted (target) + " failed (disk full?)";
    return {};
}

juce::String PendingWrites::addBytes (const juce::File& target, const juce::MemoryBlock& bytes)
{
    if (! target.getParentDirectory().isDirectory())
        return "the folder of " + quoted (target) + " does not exist";

    auto* pending = makePending (files, target);
    if (! pending->getFile().replaceWithData (bytes.getData(), bytes.getSize()))
        return "cannot write " + quoted (target);
    return {};
}

juce::String PendingWrites::commit()
{
    // Files are moved in the order they were added; on the first failure the loop returns at once
    // and the list, including files already moved, is kept.
    for (auto& file : files)
        if (! file->overwriteTargetFileWithTemporary())
            return "cannot move the finished file into place at " + quoted (file->getTargetFile());
    files.clear();
    return {};
}

} // namespace render
