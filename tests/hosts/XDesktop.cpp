#include "XDesktop.h"

#include "Processes.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace xdesktop
{
namespace
{
constexpr int startLimitMs = 20000;
using processes::readAll;
using processes::waitUntil;

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back (*variable);
    return variables;
}

// Xlib's default handler exits the process; a window that goes away while it
// is looked at is no reason to.
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}

std::optional<long> cardinal (Display* display, Window window, Atom property)
{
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
    const auto command = "convert -size " + std::to_string (width) + "x" + std::to_string (height) + " -depth 8 rgb:- '" + file + "'";
    auto* pipe = popen (command.c_str(), "w");
    if (pipe == nullptr)
        return false;
    fwrite (rgb.data(), 1, rgb.size(), pipe);
    return pclose (pipe) == 0;
}

//==============================================================================
Program::Program (const std::vector<std::string>& command, const std::vector<std::string>& environment, const std::string& logFile)
{
    std::vector<char*> argv;
    for (const auto& part : command)
        argv.push_back (const_cast<char*> (part.c_str()));
    argv.push_back (nullptr);
    std::vector<char*> envp;
    for (const auto& variable : environment)
        envp.push_back (const_cast<char*> (variable.c_str()));
    envp.push_back (nullptr);

    int inputPipe[2] { -1, -1 };
    if (pipe2 (inputPipe, O_CLOEXEC) != 0)
        return;

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init (&files);
    posix_spawn_file_actions_adddup2 (&files, inputPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen (&files, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2 (&files, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);

    if (posix_spawnp (&processId, argv[0], &files, &attributes, argv.data(), envp.data()) != 0)
        processId = 0;

    posix_spawn_file_actions_destroy (&files);
    posix_spawnattr_destroy (&attributes);
    close (inputPipe[0]);
    input = inputPipe[1];
}

Program::~Program()
{
    if (input >= 0)
        close (input);
    if (processId <= 0)
        return;
    // The whole group: a host takes its web view helper and WebKit's processes with it.
    kill (-processId, SIGTERM);
    if (! waitUntil ([this] { return ! running(); }, 2000))
        kill (-processId, SIGKILL);
    if (! reaped)
        waitpid (processId, nullptr, 0);
    kill (-processId, SIGKILL);
}

bool Program::running()
{
    if (processId <= 0 || reaped)
        return false;
    reaped = waitpid (processId, nullptr, WNOHANG) == processId;
    return ! reaped;
}

void Program::tell (const std::string& line)
{
    const auto text = line + "\n";
    if (input >= 0) [[maybe_unused]]
        const auto written = write (input, text.data(), text.size());
}

//==============================================================================
Desktop::Desktop (int width, int height, const Settings& settings, const std::string& workFolder)
    : work (workFolder)
    , announced (settings)
{
    std::filesystem::create_directories (work);
    start (width, height, settings);
}

Desktop::~Desktop()
{
    if (display != nullptr)
        XCloseDisplay (display);
    for (auto it = services.rbegin(); it != services.rend(); ++it)
        delete *it;
}

void Desktop::start (int width, int height, const Settings& settings)
{
    // Xvfb writes its display number to this pipe once it accepts clients.
    int numberPipe[2] { -1, -1 };
    if (pipe (numberPipe) != 0)
    {
        problem = "no pipe for Xvfb";
        return;
    }
    services.push_back (new Program ({ "Xvfb", "-displayfd", std::to_string (numberPipe[1]), "-screen", "0",
                                       std::to_string (width) + "x" + std::to_string (height) + "x24", "-dpi", "96", "-nolisten", "tcp" },
                                     currentEnvironment(), work + "/xvfb.log"));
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
    XSetErrorHandler (ignoreXErrors);
    display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
    {
        problem = "cannot open " + displayName;
        return;
    }

    if (settings.xftDpi || settings.windowScalingFactor)
    {
        writeXSettings (settings);
        xsettings = new Program ({ "xsettingsd", "-c", work + "/xsettingsd.conf" }, environment(), work + "/xsettingsd.log");
        services.push_back (xsettings);
        const auto owner = XInternAtom (display, "_XSETTINGS_S0", False);
        if (! waitUntil ([&] { return XGetSelectionOwner (display, owner) != None; }, startLimitMs))
        {
            problem = "xsettingsd did not start: " + readAll (work + "/xsettingsd.log");
            return;
        }
    }

    services.push_back (new Program ({ "openbox", "--sm-disable" }, environment(), work + "/openbox.log"));
    const auto workArea = XInternAtom (display, "_NET_WORKAREA", False);
    const auto root = DefaultRootWindow (display);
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
    const auto before = xsettingsSerial();
    writeXSettings (settings);
    kill (xsettings->pid(), SIGHUP);
    return waitUntil ([&] { return xsettingsSerial() != before; }, startLimitMs);
}

std::vector<std::string> Desktop::environment() const
{
    std::vector<std::string> variables;
    for (const auto& text : currentEnvironment())
    {
        const auto name = text.substr (0, text.find ('=') + 1);
        if (name == "DISPLAY=" || name == "GDK_SCALE=" || name == "GDK_DPI_SCALE=")
            continue;
        variables.push_back (text);
    }
    variables.push_back ("DISPLAY=" + displayName);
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
        if (cardinal (display, window, pidAtom) != pid || XGetWindowAttributes (display, window, &attributes) == 0
            || attributes.map_state != IsViewable)
            continue;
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
    XTranslateCoordinates (display, *window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return Rect { x, y, attributes.width, attributes.height };
}

bool Desktop::resizeAncestorOf (pid_t pid, int levels, int width, int height)
{
    auto window = largestWindowIdOf (pid);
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
    XSync (display, False);
    return true;
}

Picture Desktop::grab (Rect area)
{
    Picture picture;
    if (display == nullptr || area.width <= 0 || area.height <= 0)
        return picture;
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
            picture.rgb.push_back (static_cast<std::uint8_t> ((pixel >> 16) & 0xff));
            picture.rgb.push_back (static_cast<std::uint8_t> ((pixel >> 8) & 0xff));
            picture.rgb.push_back (static_cast<std::uint8_t> (pixel & 0xff));
        }
    XDestroyImage (image);
    return picture;
}

void Desktop::describeWindows (const std::string& file) const
{
    const auto command = "xwininfo -display " + displayName + " -root -tree > '" + file + "' 2>&1";
    [[maybe_unused]] const auto result = std::system (command.c_str());
}
} // namespace xdesktop
