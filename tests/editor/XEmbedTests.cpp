// The editor's web view is a window of another process, embedded in the host's
// window by an XEmbedComponent. A host may take its window off the desktop and
// put it back (hiding and showing a plug-in window) or delete the editor after
// taking the window away; the peer that went with the window must never be
// touched again. Under ASan (make asan) a use of it is a failure.
#include "tests/support/RunMessages.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>

TEST (TheEmbeddedWindow, OutlivesThePeerItsHostWindowLosesOffTheDesktop)
{
    // As a host does: JUCE installs no X error handler in a plug-in, and on a desktop
    // without a window manager it asks for properties that do not exist.
    const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    // The embedded window comes from a connection of its own, as another process's would.
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";
    const auto client = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 200, 100, 0, 0, 0);
    XSync (display, False);

    juce::Component window;
    window.setBounds (0, 0, 300, 200);
    auto embedded = std::make_unique<juce::XEmbedComponent> (client);
    embedded->setBounds (window.getLocalBounds());
    window.addAndMakeVisible (*embedded);

    for (int showing = 0; showing < 2; ++showing)
    {
        window.addToDesktop (0); // the second time, a new peer replaces the deleted one
        window.setVisible (true);
        messages::runFor (200);
        embedded->grabKeyboardFocus();
        messages::runFor (100);
        window.removeFromDesktop(); // deletes the peer, telling no child
        messages::runFor (100);
    }

    embedded.reset(); // the last peer is gone too
    messages::runFor (100);
    EXPECT_FALSE (window.isOnDesktop());

    // The client went with the peer's window; closing its connection frees what is left.
    XCloseDisplay (display);
    XSetErrorHandler (previousHandler);
}
