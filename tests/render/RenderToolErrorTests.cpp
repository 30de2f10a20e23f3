/*
 * Checks how the render tool refuses bad input and clamps out-of-range values. Each refusal case
 * runs in a fresh scratch folder seeded with the same files, maps @name arguments to paths in it,
 * and compares snapshots of the folder before and after the run. In this table, status 1 marks a
 * refusal of a file or value and status 2 a mistake in the arguments themselves.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

namespace render::test
{

// Every refused run says why on the error stream, exits non-zero, and leaves
// the folder exactly as it was: no output, no state file, no temporary left
// behind, and an existing output file untouched.
TEST (RenderToolErrors, EachRefusalGivesItsMessageAndWritesNothing)
{
    // message is a substring sought on the error stream, so it may stop short of a path, as with
    // "the input file '".
    struct Case
    {
        const char* what;
        juce::StringArray args; // "@name" is a file in the scratch folder
        int status;
        const char* message;
    };
    const Case cases[] = {
        { "missing input", { "@nothing.wav", "@out.wav" }, 1, "the input file '" },
        { "input that is not audio", { "@garbage.wav", "@out.wav" }, 1, "is not a WAV or AIFF file that can be read" },
        { "more than two channels", { "@three.wav", "@out.wav" }, 1, "has 3 channels; VORNA takes mono or stereo" },
        { "unknown parameter", { "@in.wav", "@out.wav", "--set", "decy=2" }, 1, "unknown parameter 'decy'" },
        { "value that is not a number", { "@in.wav", "@out.wav", "--set", "decay=long" }, 1, "'long' is not a number for decay" },
        { "unknown choice", { "@in.wav", "@out.wav", "--set", "tailMode=FREEZE" }, 1, "'FREEZE' is not a choice of tailMode" },
        { "bool that is not one", { "@in.wav", "@out.wav", "--set", "tailSync=yes" }, 1, "'yes' is not a value of tailSync" },
        { "missing side-chain", { "@in.wav", "@out.wav", "--sidechain", "@nothing.wav" }, 1, "the side-chain file '" },
        { "side-chain at another rate",
          { "@in.wav", "@out.wav", "--sidechain", "@sc44.wav" },
          1,
          "the side-chain runs at 44100 Hz but the input at 48000 Hz" },
        { "side-chain with three channels", { "@in.wav", "@out.wav", "--sidechain", "@three.wav" }, 1, "has 3 channels" },
        { "unknown preset", { "@in.wav", "@out.wav", "--preset", "Cathedral" }, 1, "unknown preset 'Cathedral' (known: " },
        { "unknown preset for a picture", { "--ir", "@ir.png", "--preset", "Cathedral" }, 1, "unknown preset 'Cathedral'" },
        { "missing state file", { "@in.wav", "@out.wav", "--state", "@nothing.state" }, 1, "does not exist" },
        { "state file of something else", { "@in.wav", "@out.wav", "--state", "@garbage.wav" }, 1, "is not a VORNA state file" },
        { "output of an unknown kind", { "@in.wav", "@out.mp3" }, 1, "needs a .wav, .aif or .aiff name" },
        { "output in a missing folder", { "@in.wav", "@no/out.wav" }, 1, "does not exist" },
        { "32-bit AIFF", { "@in.wav", "@out.aiff", "--bits", "32" }, 1, "AIFF output cannot be 32-bit; use 16 or 24, or a .wav name" },
        { "picture that is not a PNG", { "--ir", "@ir.jpg" }, 1, "needs a .png name" },
        { "picture with a bad setting", { "--ir", "@ir.png", "--set", "voicing=HALL", "--save-state", "@ir.state" }, 1, "not a choice" },
        { "a bad setting with a state to save",
          { "@in.wav", "@out.wav", "--set", "mix=lots", "--save-state", "@vorna.state" },
          1,
          "not a number for mix" },
        { "only one file", { "@in.wav" }, 2, "expected an input and an output file" },
        { "three files", { "@in.wav", "@out.wav", "@more.wav" }, 2, "too many files" },
        { "unknown option", { "@in.wav", "@out.wav", "--wet", "50" }, 2, "unknown option '--wet'" },
        { "option without its value", { "@in.wav", "@out.wav", "--set" }, 2, "--set needs a value" },
        { "set without an equals sign", { "@in.wav", "@out.wav", "--set", "decay" }, 2, "--set expects ID=VALUE" },
        { "block of zero", { "@in.wav", "@out.wav", "--block", "0" }, 2, "--block expects a whole number" },
        { "fractional block", { "@in.wav", "@out.wav", "--block", "256.5" }, 2, "--block expects a whole number" },
        { "negative tail", { "@in.wav", "@out.wav", "--tail", "-1" }, 2, "--tail expects 'auto' or seconds" },
        { "tempo of zero", { "@in.wav", "@out.wav", "--bpm", "0" }, 2, "--bpm expects a tempo above 0" },
        { "odd bit depth", { "@in.wav", "@out.wav", "--bits", "20" }, 2, "--bits expects 16, 24 or 32" },
        { "preset without its name", { "@in.wav", "@out.wav", "--preset" }, 2, "--preset needs a value" },
        { "audio files with --list-presets", { "--list-presets", "@in.wav" }, 2, "--list-presets takes no audio files" },
        { "audio files with --ir", { "--ir", "@ir.png", "@in.wav" }, 2, "takes no audio files" },
    };

    for (const auto& c : cases)
    {
        // Every case can name in.wav (stereo, 48 kHz), sc44.wav (44.1 kHz), three.wav (three
        // channels), garbage.wav (plain text) and out.wav. Names such as nothing.wav, more.wav and
        // the folder no do not exist.
        ScratchFolder scratch;
        writeAudio (scratch.file ("in.wav"), testSignal (2, 4800), kRate, 24);
        writeAudio (scratch.file ("sc44.wav"), testSignal (1, 4800), 44100.0, 16);
        writeAudio (scratch.file ("three.wav"), testSignal (3, 480), kRate, 16);
        scratch.file ("garbage.wav").replaceWithText ("RIFF? not really");
        // out.wav already exists as text, so the snapshot catches any overwrite, even a partial
        // one.
        scratch.file ("out.wav").replaceWithText ("an earlier render");
        const auto before = snapshot (scratch.folder);

        juce::StringArray args;
        for (const auto& arg : c.args)
            args.add (arg.startsWith ("@") ? scratch.file (arg.substring (1)).getFullPathName() : arg);

        const auto run = runTool (args);
        EXPECT_EQ (run.status, c.status) << c.what;
        EXPECT_NE (run.err.find (c.message), std::string::npos) << c.what << ": " << run.err;
        // A refusal must print nothing to standard output.
        EXPECT_TRUE (run.out.empty()) << c.what << ": " << run.out;
        // The folder must match byte for byte, so any output, state or temporary file left behind
        // fails the case.
        EXPECT_EQ (snapshot (scratch.folder), before) << c.what;
    }
}

TEST (RenderToolErrors, OutOfRangeValuesAreClampedWithAWarningAndRenderAsTheLimit)
{
    ScratchFolder scratch;
    writeAudio (scratch.file ("in.wav"), testSignal (1, 4800), kRate, 32);
    const auto in = scratch.file ("in.wav").getFullPathName();

    // decay 20 should clamp to 8, and tailMode index 9 to the last choice, GATE. The second run
    // sets those limits directly.
    const auto clamped
        = runTool ({ in, scratch.file ("a.wav").getFullPathName(), "--set", "decay=20", "--set", "tailMode=9", "--tail", "1" });
    const auto atLimit
        = runTool ({ in, scratch.file ("b.wav").getFullPathName(), "--set", "decay=8", "--set", "tailMode=GATE", "--tail", "1" });
    ASSERT_EQ (clamped.status, 0) << clamped.err;
    ASSERT_EQ (atLimit.status, 0) << atLimit.err;
    EXPECT_NE (clamped.err.find ("warning: decay 20 is outside 0.2 to 8 s; using 8"), std::string::npos) << clamped.err;
    EXPECT_NE (clamped.err.find ("warning: tailMode index 9 is out of range 0 to 2; using GATE"), std::string::npos) << clamped.err;
    // Values already at the limits must produce no warning at all.
    EXPECT_EQ (atLimit.err, "");

    juce::MemoryBlock a, b;
    scratch.file ("a.wav").loadFileAsData (a);
    scratch.file ("b.wav").loadFileAsData (b);
    // Byte-identical files show that clamped values render exactly as the limits do.
    EXPECT_EQ (a, b);
}

TEST (RenderToolErrors, HelpGoesToStandardOutputAndNoArgumentsIsAUsageError)
{
    // --help is a success and prints its usage line on standard output.
    const auto help = runTool ({ "--help" });
    EXPECT_EQ (help.status, 0);
    EXPECT_NE (help.out.find ("usage: vorna-render IN.wav OUT.wav"), std::string::npos);

    // An empty argument list is a usage error with status 2, and the usage text goes to the error
    // stream.
    const auto nothing = runTool ({});
    EXPECT_EQ (nothing.status, 2);
    EXPECT_NE (nothing.err.find ("usage:"), std::string::npos);
}

} // namespace render::test
