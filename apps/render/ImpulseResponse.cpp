/*
 * Renders the processor's response to a unit impulse, measures its decay, draws the result into a
 * PNG and writes it, with the processor state when asked. The render and the settings line both
 * read the processor after setUpProcessor has applied the options. Files go through PendingWrites,
 * so they are moved into place only after the picture has encoded and every temporary has been
 * written.
 */
#include "apps/render/ImpulseResponse.h"

#include "apps/render/AudioFiles.h"
#include "apps/render/DecayAnalysis.h"
#include "apps/render/IrPicture.h"
#include "apps/render/OfflineRender.h"
#include "apps/render/ParameterSettings.h"
#include "apps/render/ProcessorSetup.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace render
{
namespace
{
juce::String settingText (VornaProcessor& processor, const char* id)
{
    // Each id passed here must name a parameter in apvts.
    return describeValue (*processor.apvts.getParameter (id));
}

/** "VOCAL · decay 2.2 s · pre-delay 24 ms · tone 0 · mix 100% · tail OFF · 48000 Hz" */
juce::String settingsLine (VornaProcessor& processor, double sampleRate)
{
    juce::StringArray parts { settingText (processor, "voicing"),
                              "decay " + settingText (processor, "decay"),
                              "pre-delay " + settingText (processor, "predelay"),
                              "tone " + settingText (processor, "tone"),
                              "mix " + settingText (processor, "mix"),
                              "tail " + settingText (processor, "tailMode") };
    parts.add (juce::String (juce::roundToInt (sampleRate)) + " Hz");
    return parts.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}
} // namespace

juce::AudioBuffer<float> renderImpulseResponse (juce::AudioProcessor& processor, double sampleRate, std::optional<double> bpm)
{
    // A 2 s tail at 48000 Hz gives impulseResponseSeconds of 3.5 s, so 168000 samples.
    const auto length = static_cast<int> (std::llround (impulseResponseSeconds (processor.getTailLengthSeconds()) * sampleRate));
    juce::AudioBuffer<float> impulse (2, 1);
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);

    RenderRequest request;
    request.input = &impulse;
    request.sampleRate = sampleRate;
    request.bpm = bpm;
    // The one-sample impulse is followed by length − 1 tail samples, 167999 in that example.
    request.tailSamples = length - 1;
    return renderOffline (processor, request).output;
}

bool drawImpulseResponse (const Options& options, const Console& console)
{
    // The name is checked before the processor is built, so a wrong extension fails at once.
    if (! options.irPicture.hasFileExtension ("png"))
    {
        console.fail ("the picture '" + options.irPicture.getFullPathName() + "' needs a .png name");
        return false;
    }

    VornaProcessor processor;
    if (! setUpProcessor (processor, options, console))
        return false;

    const auto rate = options.irSampleRate;
    const auto response = renderImpulseResponse (processor, rate, options.bpm);
    const auto decay = analyseDecay (response, rate);

    PictureContent content { response,
                             rate,
                             decay,
                             "VORNA impulse response",
                             settingsLine (processor, rate),
                             static_cast<double> (processor.apvts.getRawParameterValue ("decay")->load()) };
    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (drawPicture (content), png))
    {
        console.fail ("the picture could not be encoded");
        return false;
    }

    PendingWrites writes;
    auto error = writes.addBytes (options.irPicture, png.getMemoryBlock());
    // A default File means no state output was asked for; each step runs only while no error has
    // been set, and commit() comes last.
    if (error.isEmpty() && options.stateOut != juce::File())
        error = writes.addBytes (options.stateOut, saveState (processor));
    if (error.isEmpty())
        error = writes.commit();
    if (error.isNotEmpty())
    {
        console.fail (error);
        return false;
    }

    const auto decayText
        = decay.valid ? juce::String (decay.decaySeconds, 2) + " s" : juce::String ("not measurable (no decay below -35 dB)");
    console.print (options.irPicture.getFileName() + " | " + settingsLine (processor, rate) + " | decay time (T60) " + decayText);
    return true;
}

} // namespace render
