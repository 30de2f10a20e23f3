#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Calls back once, the first time a component is on screen: showing (visible,
    in a window) and, on X11, that window mapped with all its ancestors. It follows
    the component's parents, since a host shows a plug-in's editor by showing the
    window around it; a host may also embed the editor at once in a window of its
    own that it maps only later (JUCE's LV2 host does), which no event of ours
    tells, so that is looked at again until it happens. Message thread.
*/
class FirstShowing final : private juce::ComponentMovementWatcher
{
public:
    FirstShowing (juce::Component& watched, std::function<void()> onFirstShowing);

    /** Looks now, for a component that may already be on screen. */
    void check();

private:
    /** Showing, and its window mapped on the screen. */
    static bool isOnScreen (juce::Component& component);

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override { }
    void componentPeerChanged() override { check(); }
    void componentVisibilityChanged() override { check(); }

    juce::Component& component;
    std::function<void()> callback;
    juce::TimedCallback poll { [this] { check(); } };
    juce::uint32 showingSince = 0;
    bool done = false;
};
