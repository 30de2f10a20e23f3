#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace render
{

/** One `--set ID=VALUE`, kept as text until a processor can judge it. */
struct Setting
{
    juce::String id;
    juce::String value;
};

/** Everything the command line asks for. Paths are resolved against the
    working directory; nothing has been opened yet. */
struct Options
{
    juce::File input, output;
    juce::File sidechain; // none when it is juce::File()
    juce::File stateIn, stateOut;
    juce::File irPicture; // set: draw the impulse response instead of rendering a file
    juce::String preset; // empty: none
    std::vector<Setting> settings;
    std::optional<double> bpm;
    std::optional<double> tailSeconds; // empty: the plug-in's own tail length
    int blockSize = 512;
    int bits = 0; // 0: keep the input's bit depth
    double irSampleRate = 48000.0;
    bool help = false;
    bool listPresets = false;
};

struct ParsedOptions
{
    Options options;
    juce::String error; // empty when the arguments make sense
};

/** Reads the arguments after the program name. Checks their form only
    (numbers, known options, the right number of paths); files and parameter
    values are checked when the render starts. */
ParsedOptions parseArguments (const juce::StringArray& args);

/** Parses a whole string as a finite number, allowing surrounding spaces and
    nothing else. */
std::optional<double> parseNumber (const juce::String& text);

bool isWholeNumber (double value);

juce::String usageText();

} // namespace render
