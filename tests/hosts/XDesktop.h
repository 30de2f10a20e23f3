#pragma once

// A private X desktop for one test: its own Xvfb, the openbox window manager
// and an XSETTINGS daemon (xsettingsd) announcing a scale as GNOME does, so
// that programs started on it see the desktop a user's session shows them.
#include "tests/support/ChildProcess.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

typedef struct _XDisplay Display;

namespace xdesktop
{
/** What the desktop announces: XSETTINGS' Xft/DPI (in dots per inch) and
    Gdk/WindowScalingFactor when set, and environment variables for the
    programs started on it (GDK_SCALE=2, ...). */
struct Settings
{
    std::optional<int> xftDpi;
    std::optional<int> windowScalingFactor;
    std::vector<std::string> environment;
};

struct Rect
{
    int x = 0, y = 0, width = 0, height = 0;
};

/** Pixels of a screen area, 8-bit RGB, row by row. */
struct Picture
{
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* at (int x, int y) const
    {
        return rgb.data() + 3 * (static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x));
    }

    /** Saves it as a PNG (through ImageMagick). */
    bool save (const std::string& file) const;
};

class Desktop
{
public:
    Desktop (int width, int height, const Settings& settings, const std::string& workFolder);
    ~Desktop();

    /** Empty once the desktop is up: the X server, its work area (which JUCE
        needs before it reads a scale) and the XSETTINGS owner. */
    const std::string& error() const { return problem; }

    /** This process's environment with DISPLAY set to this desktop and the
        settings' own variables. */
    std::vector<std::string> environment() const;

    /** Starts a program on the desktop, its standard output and error added to
        the log file; a line written to it goes to its standard input. */
    std::unique_ptr<processes::ChildProcess> start (const std::vector<std::string>& command, const std::string& logFile) const;

    /** Announces new XSETTINGS, as a desktop does when the user changes its
        scale (xsettingsd rereads its file on SIGHUP); returns once the
        settings' serial has moved on. */
    bool announce (const Settings& settings);

    /** The mapped window of the process (by _NET_WM_PID) with the largest area,
        in screen coordinates. */
    std::optional<Rect> largestWindowOf (pid_t pid);

    /** Resizes the window `levels` windows above the process's largest one to
        width x height, as an embedding window resizes the client it holds;
        false when there is no such window. */
    bool resizeAncestorOf (pid_t pid, int levels, int width, int height);

    Picture grab (Rect area);

    /** Writes the window tree with every window's geometry (xwininfo) to a file. */
    void describeWindows (const std::string& file) const;

private:
    std::optional<unsigned long> largestWindowIdOf (pid_t pid);
    void startServices (int width, int height, const Settings& settings);
    void writeXSettings (const Settings& settings) const;
    long xsettingsSerial() const;

    std::string work;
    std::string displayName;
    Settings announced;
    Display* display = nullptr;
    std::vector<std::unique_ptr<processes::ChildProcess>> services;
    processes::ChildProcess* xsettings = nullptr;
    std::string problem;
};

} // namespace xdesktop
