// vorna-render: VORNA's processor over audio files from the command line.
#include "apps/render/RenderTool.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    // The processor and the picture's fonts expect JUCE to be running, as in a host.
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const render::Console console { std::cout, std::cerr, isatty (STDERR_FILENO) != 0 };
    return render::runRenderTool (args, console);
}
