/*
 * Turns the command line into an Options value, checking only the form of each argument.
 * parseArguments walks the arguments with a shared cursor and hands each one to parseOne. parseOne
 * records a flag, a path, or an option whose value it may take from the next argument; the first
 * error stops the walk. The mode is then chosen in priority order (help, preset listing,
 * impulse-response picture, file render), and the number of paths is checked for that mode.
 * parseNumber and isWholeNumber are also used by the parameter code to read values.
 */
#include "apps/render/Options.h"

#include <cmath>
#include <cstdlib>

namespace render
{
namespace
{
// Relative paths are taken from the process's working directory at the time of parsing.
juce::File resolvePath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** Hands out the arguments one by one, so an option can take the next one as
    its value. */
struct ArgumentCursor
{
    // The arguments are held by reference, so the array must outlive the cursor.
    const juce::StringArray& args;
    // Shared between parseArguments and parseOne. When parseOne takes a value it advances the
    // index, so the loop does not read that value again as an argument.
    int index = 0;

    bool done() const { return index >= args.size(); }
    juce::String next() { return args[index++]; }
};

// Returns an error message, or an empty string when the argument was accepted. A repeated option
// overwrites the earlier one, except --set, whose settings accumulate.
juce::String parseOne (const juce::String& arg, ArgumentCursor& cursor, Options& options, juce::StringArray& paths)
{
    // Options written as --name=value are split here, so both spellings work.
    auto name = arg;
    std::optional<juce::String> inlineValue;
    if (arg.startsWith ("--") && arg.containsChar ('='))
    {
        name = arg.upToFirstOccurrenceOf ("=", false, false);
        inlineValue = arg.fromFirstOccurrenceOf ("=", false, false);
    }

    juce::String value;
    // Example: "--bpm=140" uses "140" without moving the cursor, "--bpm 140" consumes the next
    // argument, and a final "--bpm" with nothing after it fails.
    const auto takeValue = [&]() -> bool
    {
        if (inlineValue)
        {
            value = *inlineValue;
            return true;
        }
        if (cursor.done())
            return false;
        value = cursor.next();
        return true;
    };

    if (name == "--help" || name == "-h")
    {
        options.help = true;
        return {};
    }
    if (name == "--list-presets")
    {
        options.listPresets = true;
        return {};
    }

    // Anything not starting with a dash, and a lone "-", is collected as a file path in the order
    // it appears.
    if (! name.startsWith ("-") || name == "-")
    {
        paths.add (arg);
        return {};
    }

    static const juce::StringArray withValue { "--set",        "--sidechain", "--bpm", "--block", "--tail",  "--state",
                                               "--save-state", "--bits",      "--ir",  "--rate",  "--preset" };
    if (! withValue.contains (name))
        return "unknown option '" + name + "' (see --help)";
    if (! takeValue())
        return name + " needs a value";

    if (name == "--set")
    {
        // Example: "decay=3.5" gives id "decay" and value "3.5", both trimmed. "decay=" passes
        // with an empty value, which is judged when the setting is applied. "=3.5" is refused.
        if (! value.containsChar ('=') || value.startsWithChar ('='))
            return "--set expects ID=VALUE, got '" + value + "'";
        options.settings.push_back (
            { value.upToFirstOccurrenceOf ("=", false, false).trim(), value.fromFirstOccurrenceOf ("=", false, false).trim() });
        return {};
    }
    if (name == "--preset")
    {
        if (value.trim().isEmpty())
            return "--preset needs a preset's name (see --list-presets)";
        options.preset = value.trim();
        return {};
    }
    if (name == "--sidechain")
    {
        options.sidechain = resolvePath (value);
        return {};
    }
    if (name == "--state")
    {
        options.stateIn = resolvePath (value);
        return {};
    }
    if (name == "--save-state")
    {
        options.stateOut = resolvePath (value);
        return {};
    }
    if (name == "--ir")
    {
        options.irPicture = resolvePath (value);
        return {};
    }

    // Only the numeric options are left here. When the value does not parse, each branch reports
    // it with its own message.
    const auto number = parseNumber (value);
    if (name == "--bpm")
    {
        if (! number || *number <= 0.0)
            return "--bpm expects a tempo above 0, got '" + value + "'";
        options.bpm = *number;
    }
    else if (name == "--block")
    {
        constexpr double largestBlock = 65536.0; // far beyond any host's block
        // Example: "512" and "512.0" both give 512, while "0", "512.5" and "70000" are refused.
        if (! number || *number < 1.0 || *number > largestBlock || ! isWholeNumber (*number))
            return "--block expects a whole number of samples from 1 to 65536, got '" + value + "'";
        options.blockSize = static_cast<int> (*number);
    }
    else if (name == "--tail")
    {
        // "auto" clears the field so the plug-in's own tail length is used. Any explicit value,
        // including 0, overrides it.
        if (value.equalsIgnoreCase ("auto"))
            options.tailSeconds.reset();
        else if (! number || *number < 0.0)
            return "--tail expects 'auto' or seconds of 0 or more, got '" + value + "'";
        else
            options.tailSeconds = *number;
    }
    else if (name == "--bits")
    {
        // Needs exact equality, so "24" and "24.0" pass but "24.5" does not.
        const auto is = [&number] (double bits) { return number && juce::exactlyEqual (*number, bits); };
        if (! is (16.0) && ! is (24.0) && ! is (32.0))
            return "--bits expects 16, 24 or 32, got '" + value + "'";
        options.bits = static_cast<int> (*number);
    }
    else if (name == "--rate")
    {
        constexpr double lowestRate = 8000.0, highestRate = 384000.0;
        if (! number || *number < lowestRate || *number > highestRate)
            return "--rate expects a sample rate from 8000 to 384000 Hz, got '" + value + "'";
        options.irSampleRate = *number;
    }
    return {};
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtod must consume the whole trimmed string: "3.5" parses, while "3.5s" stops at the 's'
    // and is refused. Spellings of infinity and NaN fail the isfinite check.
    const double value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

bool isWholeNumber (double value)
{
    // True for 3.0 and -2.0, false for 3.5.
    return juce::exactlyEqual (value, std::floor (value));
}

ParsedOptions parseArguments (const juce::StringArray& args)
{
    ParsedOptions parsed;
    juce::StringArray paths;
    ArgumentCursor cursor { args };

    // Stops at the first argument that yields an error, leaving options only partly filled.
    while (! cursor.done())
    {
        const auto arg = cursor.next();
        if (auto error = parseOne (arg, cursor, parsed.options, paths); error.isNotEmpty())
        {
            parsed.error = error;
            return parsed;
        }
    }

    auto& options = parsed.options;
    // Help takes precedence over everything else, so stray paths are not checked.
    if (options.help)
        return parsed;
    if (options.listPresets)
    {
        if (! paths.isEmpty())
            parsed.error = "--list-presets takes no audio files, got '" + paths.joinIntoString ("' '") + "'";
        return parsed;
    }

    // --ir is a mode of its own. Its picture path comes from the option, so any positional path is
    // an error.
    if (options.irPicture != juce::File())
    {
        if (! paths.isEmpty())
            parsed.error = "--ir draws a picture and takes no audio files, got '" + paths.joinIntoString ("' '") + "'";
        return parsed;
    }

    // A file render needs exactly two paths: the first is the input and the second the output.
    if (paths.size() != 2)
    {
        parsed.error = paths.size() < 2 ? "expected an input and an output file (see --help)"
                                        : "too many files: '" + paths.joinIntoString ("' '") + "'";
        return parsed;
    }
    options.input = resolvePath (paths[0]);
    options.output = resolvePath (paths[1]);
    return parsed;
}

juce::String usageText()
{
    return "usage: vorna-render IN.wav OUT.wav [options]\n"
           "       vorna-render --ir OUT.png [--preset NAME] [--set ID=VALUE ...] [--rate HZ] [--bpm X]\n"
           "       vorna-render --list-presets\n"
           "\n"
           "Runs VORNA over a WAV or AIFF file (mono or stereo, 16, 24 or 32 bit).\n"
           "\n"
           "  --preset NAME      start from a factory preset, as a host loads it (after --state,\n"
           "                     before any --set; the name in any case, quoted if it has spaces)\n"
           "  --list-presets     print the factory presets' names and what each is for\n"
           "  --set ID=VALUE     set a parameter in its own unit: --set decay=3.5, --set voicing=PERC,\n"
           "                     --set tailSync=on; choices by name or index; repeatable\n"
           "  --sidechain FILE   feed FILE to the side-chain input (hear it with --set scSource=EXT)\n"
           "  --bpm X            host tempo for synced hold and release (default 120)\n"
           "  --block N          samples per processing block (default 512)\n"
           "  --tail auto|S      run on past the input: the plug-in's tail length (auto) or S seconds\n"
           "  --bits 16|24|32    output bit depth (default: the input's)\n"
           "  --state FILE       load settings saved with --save-state (before any --set)\n"
           "  --save-state FILE  save the settings used, as a host would store them\n"
           "  --ir OUT.png       draw the impulse response and print its decay time\n"
           "  --rate HZ          sample rate of the impulse response (default 48000)\n"
           "\n"
           "Parameters: voicing, predelay, decay, tone, width, mix, tailMode, tailAmount,\n"
           "tailHold, tailRelease, tailSync, scSource, skin.\n";
}

} // namespace render
