// A JUCE window paints on the display's frame clock. One that sits on the
// screen with nothing to paint, as the editor does once the web view covers
// it, ticks slowly instead, so an open editor costs next to nothing; a repaint
// or a frame listener brings back the full rate at once.
#include "tests/support/RunMessages.h"
#include "tests/support/ThreadSleeps.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
struct CountingWindow final : juce::Component
{
    int paints = 0;
    bool animating = false;

    CountingWindow()
    {
        setBounds (0, 0, 240, 120);
        addToDesktop (0);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
        if (animating)
            repaint();
    }
};

// Painting stops 3 s after the last paint, when the window lets its image go.
constexpr int kSettleMs = 4000;
constexpr int kCountMs = 1000;
// The display's rate is 60 Hz or more (100 where the display names none),
// which measured about 300 sleeps a second; at rest 10 Hz, 10 to 35. Between
// the two, with room for a loaded machine.
constexpr int kRestingAtMost = 100;
constexpr int kFullRateAtLeast = 30;
} // namespace

TEST (AWindowWithNothingToPaint, TicksSlowlyAndWakesForARepaintOrAFrameListener)
{
    // As a host does: JUCE installs no X error handler in a plug-in, and on a desktop
    // without a window manager it asks for properties that do not exist.
    const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    CountingWindow window;
    messages::runFor (kSettleMs);

    const auto before = threads::sleepsOfOtherThreads();
    messages::runFor (kCountMs);
    EXPECT_LE (threads::sleepsOfOtherThreads() - before, kRestingAtMost)
        << "a window with nothing to paint still ticks at the display's rate";

    window.animating = true;
    window.repaint();
    messages::runFor (100);
    const auto paintsBefore = window.paints;
    messages::runFor (kCountMs);
    EXPECT_GE (window.paints - paintsBefore, kFullRateAtLeast) << "a window repainting on every frame was painted at the resting rate";

    window.animating = false;
    messages::runFor (kSettleMs);
    int frames = 0;
    juce::VBlankAttachment attachment (&window, [&frames] { ++frames; });
    messages::runFor (300); // the next slow tick finds the listener
    const auto framesBefore = frames;
    messages::runFor (kCountMs);
    EXPECT_GE (frames - framesBefore, kFullRateAtLeast) << "a frame listener was called at the resting rate";
    XSetErrorHandler (previousHandler);
}
