/*
 * Runs a private X desktop for a test and lets it start programs there, find and grab a process's
 * windows, and change the announced scale. The constructor starts Xvfb, then xsettingsd when the
 * settings carry a DPI or window scale, then openbox, keeping each in services; the first failure
 * is written to problem and the later steps are skipped. Programs started through start get this
 * desktop's DISPLAY plus the settings' environment variables. Pictures are raw RGB bytes read from
 * the root window and written out by ImageMagick's convert.
 */
#include "XDesktop.h"

#include "tests/support/Processes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace xdesktop
{
namespace
{
constexpr int startLimitMs = 20000;
// The limit also covers xwininfo.
constexpr int toolLimitMs = 60000; // ImageMagick with a 4K picture on a loaded machine
constexpr int stopGraceMs = 2000;
using processes::ChildProcess;
using processes::currentEnvironment;
using processes::readAll;
using processes::waitUntil;

std::unique_ptr<ChildProcess> startProgram (const std::vector<std::string>& command, const std::vector<std::string>& environment,
                                            const std::string& logFile)
{
    // Standard input is a pipe so that tests can write commands such as a new scale to the
    // program, and its output and errors go together to the end of its log.
    ChildProcess::Options options;
    options.environment = environment;
    options.input = ChildProcess::Stream::pipe;
    options.output = ChildProcess::Stream::appendToFile;
    options.outputFile = logFile;
    options.errors = ChildProcess::Stream::toOutput;
    options.stopGraceMs = stopGraceMs;
    return std::make_unique<ChildProcess> (command, options);
}

// Xlib's default handler exits the process; a window that goes away while it
// is looked at is no reason to.
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}

std::optional<long> cardinal (Display* display, Window window, Atom property)
{
    // An empty result means the property is missing or not a single 32-bit value; nullopt means
    // the request itself failed. Xlib hands back 32-bit items as longs, hence the read as long.
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) != Success)
        return std::nullopt;
    std::optional<long> value;
    if (data != nullptr && format == 32 && items == 1)
        value = *reinterpret_cast<long*> (data);
    if (data != nullptr)
        XFree (data);
    return value;
}

// Depth first, each window before its children, starting with the one given.
void collectWindows (Display* display, Window window, std::vector<Window>& found)
{
    found.push_back (window);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
        collectWindows (display, children[i], found);
    if (children != nullptr)
        XFree (children);
}
} // namespace

//==============================================================================
bool Picture::save (const std::string& file) const
{
    ChildProcess::Options toConvert;
    toConvert.input = ChildProcess::Stream::pipe;
    // The size argument tells convert how to cut the headerless RGB stream, e.g. 2048x1024 for a
    // 2x panel.
    ChildProcess convert ({ "convert", "-size", std::to_string (width) + "x" + std::to_string (height), "-depth", "8", "rgb:-", file },
                          toConvert);
    const auto written = convert.write (rgb.data(), rgb.size());
    convert.closeInput();
    const auto status = convert.waitForExit (toolLimitMs);
    // True only when every byte was written and convert exited with status 0 within its limit.
    return written && status == 0;
}

//==============================================================================
Desktop::Desktop (int width, int height, const Settings& settings, const std::string& workFolder)
    : work (workFolder)
    , announced (settings)
{
    // The folder must exist before the services write their logs into it.
    std::filesystem::create_directories (work);
    startServices (width, height, settings);
}

Desktop::~Desktop()
{
    // Popping from the back destroys the services in reverse order of start, so openbox goes first
    // and Xvfb, pushed first, goes last.
    if (display != nullptr)
        XCloseDisplay (display);
    // The X server last.
    while (! services.empty())
        services.pop_back();
}

std::unique_ptr<ChildProcess> Desktop::start (const std::vector<std::string>& command, const std::string& logFile) const
{
    return startProgram (command, environment(), logFile);
}

void Desktop::startServices (int width, int height, const Settings& settings)
{
    // Xvfb writes its display number to this pipe once it accepts clients.
    int numberPipe[2] { -1, -1 };
    // With -displayfd Xvfb chooses a free display number itself and writes it to this pipe.
    if (pipe (numberPipe) != 0)
    {
        problem = "no pipe for Xvfb";
        return;
    }
    services.push_back (startProgram ({ "Xvfb", "-displayfd", std::to_string (numberPipe[1]), "-screen", "0",
                                        std::to_string (width) + "x" + std::to_string (height) + "x24", "-dpi", "96", "-nolisten", "tcp" },
                                      currentEnvironment(), work + "/xvfb.log"));
    // Our own copy of the write end is closed so it cannot keep the read below from seeing end of
    // file if Xvfb gives up.
    close (numberPipe[1]);
    std::string number;
    char c = 0;
    while (read (numberPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    close (numberPipe[0]);
    if (number.empty())
    {
        problem = "Xvfb did not start: " + readAll (work + "/xvfb.log");
        return;
    }
    displayName = ":" + number;
    // Set before any connection exists, so no X error on this desktop ends the test process.
    XSetErrorHandler (ignoreXErrors);
    display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
    {
        problem = "cannot open " + displayName;
        return;
    }

    // Settings that carry only environment variables start no xsettingsd, so announce later
    // returns false for them.
    if (settings.xftDpi || settings.windowScalingFactor)
    {
        writeXSettings (settings);
        services.push_back (start ({ "xsettingsd", "-c", work + "/xsettingsd.conf" }, work + "/xsettingsd.log"));
        xsettings = services.back().get();
        const auto owner = XInternAtom (display, "_XSETTINGS_S0", False);
        // The _XSETTINGS_S0 selection gets an owner once xsettingsd is serving screen 0; programs
        // started earlier could read no settings.
        if (! waitUntil ([&] { return XGetSelectionOwner (display, owner) != None; }, startLimitMs))
        {
            problem = "xsettingsd did not start: " + readAll (work + "/xsettingsd.log");
            return;
        }
    }

    services.push_back (start ({ "openbox", "--sm-disable" }, work + "/openbox.log"));
    const auto workArea = XInternAtom (display, "_NET_WORKAREA", False);
    const auto root = DefaultRootWindow (display);
    // openbox publishing a four-number _NET_WORKAREA shows that the window manager is running
    // before any program maps a window.
    if (! waitUntil (
            [&]
            {
                Atom type = None;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                const auto found
                    = XGetWindowProperty (display, root, workArea, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &data)
                        == Success
                    && items == 4;
                if (data != nullptr)
                    XFree (data);
                return found;
            },
            startLimitMs))
        problem = "openbox did not set the work area: " + readAll (work + "/openbox.log");
}

void Desktop::writeXSettings (const Settings& settings) const
{
    // The file is rewritten whole each time, so a setting left out of the new settings disappears
    // from it.
    std::ofstream conf (work + "/xsettingsd.conf");
    if (settings.xftDpi)
        conf << "Xft/DPI " << *settings.xftDpi * 1024 << "\n";
    if (settings.windowScalingFactor)
        conf << "Gdk/WindowScalingFactor " << *settings.windowScalingFactor << "\n";
}

long Desktop::xsettingsSerial() const
{
    // The _XSETTINGS_SETTINGS property: byte order, 3 unused bytes, then the serial.
    const auto owner = XGetSelectionOwner (display, XInternAtom (display, "_XSETTINGS_S0", False));
    if (owner == None)
        return -1;
    const auto property = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long serial = -1;
    // Two 32-bit units are asked for; with format 8 the item count is in bytes, so eight bytes
    // cover the serial, taken in this machine's byte order.
    if (XGetWindowProperty (display, owner, property, 0, 2, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success
        && data != nullptr && format == 8 && items >= 8)
    {
        std::uint32_t value = 0;
        std::memcpy (&value, data + 4, sizeof value);
        serial = static_cast<long> (value);
    }
    if (data != nullptr)
        XFree (data);
    return serial;
}

bool Desktop::announce (const Settings& settings)
{
    if (xsettings == nullptr || display == nullptr)
        return false;
    // The serial before the reload is the reference: only a changed serial shows that xsettingsd
    // has taken the new file.
    const auto before = xsettingsSerial();
    writeXSettings (settings);
    // SIGHUP makes xsettingsd read its configuration again.
    xsettings->signal (SIGHUP);
    return waitUntil ([&] { return xsettingsSerial() != before; }, startLimitMs);
}

std::vector<std::string> Desktop::environment() const
{
    std::vector<std::string> variables;
    for (const auto& text : currentEnvironment())
    {
        // The name keeps its '=', so DISPLAY_X is not mistaken for DISPLAY; text without '=' gives
        // an empty name and is kept.
        const auto name = text.substr (0, text.find ('=') + 1);
        // The outer session's display and GDK scales are dropped so only this desktop's values
        // reach the program.
        if (name == "DISPLAY=" || name == "GDK_SCALE=" || name == "GDK_DPI_SCALE=")
            continue;
        variables.push_back (text);
    }
    variables.push_back ("DISPLAY=" + displayName);
    // The settings' variables go last, e.g. GDK_SCALE=2 for the gdkScale2 desktop.
    variables.insert (variables.end(), announced.environment.begin(), announced.environment.end());
    return variables;
}

std::optional<unsigned long> Desktop::largestWindowIdOf (pid_t pid)
{
    if (display == nullptr)
        return std::nullopt;

    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    std::vector<Window> windows;
    collectWindows (display, DefaultRootWindow (display), windows);

    std::optional<Window> largest;
    long largestArea = 0;
    for (const auto window : windows)
    {
        XWindowAttributes attributes;
        // Only viewable windows whose _NET_WM_PID equals the pid count; unmapped ones would give
        // no picture.
        if (cardinal (display, window, pidAtom) != pid || XGetWindowAttributes (display, window, &attributes) == 0
            || attributes.map_state != IsViewable)
            continue;
        // The strict comparison keeps the first window found when two have the same area.
        if (const auto area = static_cast<long> (attributes.width) * attributes.height; ! largest || area > largestArea)
        {
            largest = window;
            largestArea = area;
        }
    }
    return largest;
}

std::optional<Rect> Desktop::largestWindowOf (pid_t pid)
{
    const auto window = largestWindowIdOf (pid);
    XWindowAttributes attributes;
    if (! window || XGetWindowAttributes (display, *window, &attributes) == 0)
        return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // The origin is turned into root coordinates because grab reads from the root window.
    XTranslateCoordinates (display, *window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return Rect { x, y, attributes.width, attributes.height };
}

bool Desktop::resizeAncestorOf (pid_t pid, int levels, int width, int height)
{
    auto window = largestWindowIdOf (pid);
    // Each step climbs to the parent; reaching the root or no parent before the levels run out
    // fails, e.g. two levels from the helper's window lead to the plug-in's.
    for (; window && levels > 0; --levels)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree (display, *window, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree (children);
        window = parent != 0 && parent != root ? std::optional<Window> (parent) : std::nullopt;
    }
    if (! window)
        return false;
    XResizeWindow (display, *window, static_cast<unsigned> (width), static_cast<unsigned> (height));
    // The sync sends the resize to the server before the caller goes on.
    XSync (display, False);
    return true;
}

Picture Desktop::grab (Rect area)
{
    Picture picture;
    if (display == nullptr || area.width <= 0 || area.height <= 0)
        return picture;
    // The area is read from the root window, so whatever covers the window shows too; an area past
    // the screen's edge makes the read fail and leaves the picture empty.
    auto* image = XGetImage (display, DefaultRootWindow (display), area.x, area.y, static_cast<unsigned> (area.width),
                             static_cast<unsigned> (area.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return picture;
    picture.width = area.width;
    picture.height = area.height;
    picture.rgb.reserve (static_cast<size_t> (area.width * area.height * 3));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            // Each pixel becomes three bytes, red from bits 16 to 23, then green, then blue,
            // matching the rgb input that save gives convert.
            picture.rgb.push_back (static_cast<std::uint8_t> ((pixel >> 16) & 0xff));
            picture.rgb.push_back (static_cast<std::uint8_t> ((pixel >> 8) & 0xff));
            picture.rgb.push_back (static_cast<std::uint8_t> (pixel & 0xff));
        }
    XDestroyImage (image);
    return picture;
}

void Desktop::describeWindows (const std::string& file) const
{
    ChildProcess::Options toFile;
    toFile.output = ChildProcess::Stream::file;
    toFile.outputFile = file;
    toFile.errors = ChildProcess::Stream::toOutput;
    // The tree of every window on the display, with its errors, goes to the file so a failed look
    // can be traced afterwards.
    ChildProcess ({ "xwininfo", "-display", displayName, "-root", "-tree" }, toFile).waitForExit (toolLimitMs);
}
} // namespace xdesktop
