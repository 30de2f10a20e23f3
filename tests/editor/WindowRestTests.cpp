// A JUCE window paints on the display's frame clock. One that sits on the
// screen with nothing to paint, as the editor does once the web view covers
// it, ticks slowly instead, so an open editor costs next to nothing; a repaint
// or a frame listener brings back the full rate at once.
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void runMessagesFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (ms);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** How often the threads other than this one have gone to sleep so far. Idle
    threads do not; JUCE's timer thread does once per tick of the timers it
    runs, so the rate is that of the fastest timer. (Its name, longer than
    Linux keeps, is not set, so it cannot be picked out by name.) */
long otherThreadsSleeps()
{
    const auto self = std::to_string (getpid());
    auto* tasks = opendir ("/proc/self/task");
    long sleeps = 0;
    while (auto* entry = tasks != nullptr ? readdir (tasks) : nullptr)
    {
        if (entry->d_name[0] == '.' || self == entry->d_name)
            continue;
        std::ifstream status (std::string ("/proc/self/task/") + entry->d_name + "/status");
        for (std::string line; std::getline (status, line);)
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                sleeps += std::stol (line.substr (line.find (':') + 1));
    }
    if (tasks != nullptr)
        closedir (tasks);
    return sleeps;
}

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
// The display's rate is 60 Hz or more (100 where the display names none); at
// rest 10 Hz. Between the two, with room for a loaded machine.
constexpr int kRestingAtMost = 30;
constexpr int kFullRateAtLeast = 30;
} // namespace

TEST (AWindowWithNothingToPaint, TicksSlowlyAndWakesForARepaintOrAFrameListener)
{
    // As a host does: JUCE installs no X error handler in a plug-in, and on a desktop
    // without a window manager it asks for properties that do not exist.
    const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    CountingWindow window;
    runMessagesFor (kSettleMs);

    const auto before = otherThreadsSleeps();
    runMessagesFor (kCountMs);
    EXPECT_LE (otherThreadsSleeps() - before, kRestingAtMost) << "a window with nothing to paint still ticks at the display's rate";

    window.animating = true;
    window.repaint();
    runMessagesFor (100);
    const auto paintsBefore = window.paints;
    runMessagesFor (kCountMs);
    EXPECT_GE (window.paints - paintsBefore, kFullRateAtLeast) << "a window repainting on every frame was painted at the resting rate";

    window.animating = false;
    runMessagesFor (kSettleMs);
    int frames = 0;
    juce::VBlankAttachment attachment (&window, [&frames] { ++frames; });
    runMessagesFor (300); // the next slow tick finds the listener
    const auto framesBefore = frames;
    runMessagesFor (kCountMs);
    EXPECT_GE (frames - framesBefore, kFullRateAtLeast) << "a frame listener was called at the resting rate";
    XSetErrorHandler (previousHandler);
}
