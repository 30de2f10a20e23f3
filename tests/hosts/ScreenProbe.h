#pragma once

#include <cstdint>

/** What the X server shows, read straight from it: whether a web view helper's
    window has been embedded under a window, and whether an area of the screen
    shows the editor's panel. Kept apart from JUCE, whose names clash with Xlib's. */
class ScreenProbe
{
public:
    ScreenProbe();
    ~ScreenProbe();
    ScreenProbe (const ScreenProbe&) = delete;
    ScreenProbe& operator= (const ScreenProbe&) = delete;

    bool isOpen() const { return display != nullptr; }

    /** True once a window of another process is under `topWindow`: the web view
        helper's GTK window, embedded in the editor. */
    bool hasEmbeddedWindow (unsigned long topWindow) const;

    /** True when the screen area shows the panel in its default dark skin: mostly
        its surface colour, with some of its text colour (an empty web view is
        white or a single colour). */
    bool showsPanel (int x, int y, int width, int height) const;

private:
    void* display = nullptr;
};
