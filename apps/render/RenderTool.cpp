/*
 * Runs the command-line tool: picks a mode from the parsed options and, for a file render, ties
 * together reading, processor setup, offline rendering, writing and reporting. renderFile checks
 * the input, the side-chain and the output format before building the processor, so bad files fail
 * before any processing. It then renders, warns on clipping, writes the output and the optional
 * state, and prints a one-line summary. Refused runs exit with 1, malformed command lines with 2
 * and success with 0.
 */
#include "apps/render/RenderTool.h"

#include "apps/render/AudioFiles.h"
#include "apps/render/ImpulseResponse.h"
#include "apps/render/OfflineRender.h"
#include "apps/render/Options.h"
#include "apps/render/ParameterSettings.h"
#include "apps/render/ProcessorSetup.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace render
{
namespace
{
constexpr int exitRefused = 1, exitUsage = 2;

/** Audio shorter than this renders in a blink; a bar would only flicker. */
constexpr double progressBarFromSeconds = 20.0;

// Prints the error and returns the refusal exit code, so callers can return the result directly.
int refuse (const Console& console, const juce::String& error)
{
    console.fail (error);
    return exitRefused;
}

juce::String seconds (double s)
{
    return juce::String (s, 2) + " s";
}

juce::String checkSidechain (const AudioFile& input, const AudioFile& sidechain)
{
    // Rates must match exactly: renderOffline feeds both buffers by the same sample index and
    // cannot reconcile different rates.
    if (! juce::exactlyEqual (sidechain.sampleRate, input.sampleRate))
        return "the side-chain runs at " + juce::String (sidechain.sampleRate) + " Hz but the input at " + juce::String (input.sampleRate)
            + " Hz; resample one of them first";
    return {};
}

int renderFile (const Options& options, const Console& console)
{
    auto input = readAudioFile (options.input, "input");
    if (input.error.isNotEmpty())
        return refuse (console, input.error);

    LoadedAudio sidechain;
    if (options.sidechain != juce::File())
    {
        sidechain = readAudioFile (options.sidechain, "side-chain");
        if (sidechain.error.isEmpty())
            sidechain.error = checkSidechain (input.audio, sidechain.audio);
        if (sidechain.error.isNotEmpty())
            return refuse (console, sidechain.error);
    }

    // The format is chosen before the processor is built, so a bad output path or bit depth fails
    // early.
    const auto format = chooseOutputFormat (options.output, options.bits, input.audio.bitsPerSample);
    if (format.error.isNotEmpty())
        return refuse (console, format.error);
    if (format.note.isNotEmpty())
        console.note (format.note);

    VornaProcessor processor;
    if (! setUpProcessor (processor, options, console))
        return exitRefused;
    // A choice parameter's raw value is its index, so a value below 0.5 means its first choice is
    // selected.
    if (options.sidechain != juce::File() && processor.apvts.getRawParameterValue ("scSource")->load() < 0.5f)
        console.note ("the side-chain is only heard with --set scSource=EXT");

    const auto rate = input.audio.sampleRate;
    // Example: --tail 2.5 at 48000 Hz gives 120000 tail samples. Without --tail, the processor's
    // reported tail length is used.
    const auto tailSeconds = options.tailSeconds.value_or (processor.getTailLengthSeconds());
    RenderRequest request;
    request.input = &input.audio.samples;
    request.sidechain = options.sidechain != juce::File() ? &sidechain.audio.samples : nullptr;
    request.sampleRate = rate;
    request.blockSize = options.blockSize;
    request.bpm = options.bpm;
    request.tailSamples = static_cast<int> (std::llround (tailSeconds * rate));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    RenderResult rendered;
    {
        // The bar is shown only when input plus tail come to more than 20 s of audio. Its scope
        // ends with the render, before any warning or summary is printed.
        const auto audioSeconds = (input.audio.samples.getNumSamples() + request.tailSamples) / rate;
        ProgressBar bar (console, audioSeconds > progressBarFromSeconds);
        rendered = renderOffline (processor, request, [&bar] (double done) { bar.update (done); });
    }
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    if (rendered.error.isNotEmpty())
        return refuse (console, rendered.error);

    // The peak is taken over all channels. Only output below 32 bits warns; a peak of 1.5, for
    // example, reports +3.5 dBFS.
    const auto peak = rendered.output.getMagnitude (0, rendered.output.getNumSamples());
    if (format.bitsPerSample < 32 && peak > 1.0f)
        console.warn ("the output peaks at +" + juce::String (juce::Decibels::gainToDecibels (peak), 1) + " dBFS and is clipped in "
                      + juce::String (format.bitsPerSample) + "-bit; lower mix or the input");

    PendingWrites writes;
    // The state file is queued only when the audio was accepted, and commit runs only when every
    // queued write succeeded. The first error is the one reported.
    auto error = writes.addAudio (options.output, format, rendered.output, rate);
    if (error.isEmpty() && options.stateOut != juce::File())
        error = writes.addBytes (options.stateOut, saveState (processor));
    if (error.isEmpty())
        error = writes.commit();
    if (error.isNotEmpty())
        return refuse (console, error);

    const auto& in = input.audio;
    const auto outSeconds = rendered.output.getNumSamples() / rate;
    // The real-time factor divides output seconds by elapsed seconds, with the time floored at a
    // microsecond so a near-instant render never divides by zero. For example, 60 s rendered in 2
    // s prints 30.0x.
    console.print (
        options.input.getFileName() + " (" + describeAudio (in.samples.getNumChannels(), rate, in.bitsPerSample, in.isFloat, in.formatName)
        + ", " + seconds (in.samples.getNumSamples() / rate) + ") -> " + options.output.getFileName() + " ("
        + juce::String (format.bitsPerSample) + "-bit, " + seconds (outSeconds) + " with " + seconds (request.tailSamples / rate)
        + " tail) | " + describeChangedSettings (processor) + (options.bpm ? " @ " + juce::String (*options.bpm) + " BPM" : juce::String())
        + (options.sidechain != juce::File() ? " | side-chain " + options.sidechain.getFileName() : juce::String()) + " | "
        + juce::String (elapsedSeconds, 2) + " s, " + juce::String (outSeconds / std::max (elapsedSeconds, 1.0e-6), 1) + "x real time");
    return 0;
}
} // namespace

int runRenderTool (const juce::StringArray& args, const Console& console)
{
    // With no arguments, the usage text goes to the error stream with the usage exit code. With
    // --help it goes to standard output and the run succeeds.
    if (args.isEmpty())
    {
        console.err << usageText();
        return exitUsage;
    }

    const auto parsed = parseArguments (args);
    if (parsed.error.isNotEmpty())
    {
        console.fail (parsed.error);
        return exitUsage;
    }
    if (parsed.options.help)
    {
        console.out << usageText();
        return 0;
    }

    // Modes are checked in the same priority order that parseArguments uses.
    if (parsed.options.listPresets)
    {
        console.out << listPresets();
        return 0;
    }
    if (parsed.options.irPicture != juce::File())
        return drawImpulseResponse (parsed.options, console) ? 0 : exitRefused;
    return renderFile (parsed.options, console);
}

} // namespace render
