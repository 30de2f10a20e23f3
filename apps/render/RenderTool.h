#pragma once

#include "apps/render/Console.h"

namespace render
{

/** The whole of vorna-render for the arguments after the program name.
    Returns the exit status: 0 done, 1 a file or value was refused, 2 the
    command line itself was wrong. On any failure nothing is written.
    Message thread, with JUCE initialised. */
int runRenderTool (const juce::StringArray& args, const Console& console);

} // namespace render
