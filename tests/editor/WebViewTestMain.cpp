// Test main for the tests that show the real page in a real web view.
//
// JUCE runs a web view's browser in a child process. For a standalone app that
// child is this executable started again with a marker argument, so the main
// hands such a start straight to JUCE. Claiming to be a standalone app also makes
// JUCE install its X error handlers, which a bare X server without a window
// manager needs.
#include "tests/support/Processes.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <cstring>

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], processes::webViewHelperMarker) == 0)
        return juce_gtkWebkitMain (argc, argv);

    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
