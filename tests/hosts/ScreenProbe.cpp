/*
 * Reads from the X server two things the editor tests ask about: whether another process's window
 * has been embedded under a window, and whether a screen area looks like the panel. The display
 * connection is opened from DISPLAY on construction and closed on destruction, and each query
 * returns false without it.
 */
#include "ScreenProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

namespace
{
constexpr unsigned long kSurface = 0x2d2d2d; // the dark skin's panel
constexpr unsigned long kText = 0xe4e4e4; // and its text
// One pixel in sixteen is read, so a 1024 x 512 area gives 256 x 128 = 32768 samples.
constexpr int kStride = 4; // every fourth pixel each way is plenty

Display* asDisplay (void* display)
{
    return static_cast<Display*> (display);
}

int silenceErrors (Display*, XErrorEvent*)
{
    return 0;
} // windows come and go under us

/** Whether a window under `window` belongs to another process: GTK marks its
    windows, the helper's embedded one among them, with _NET_WM_PID. */
bool anyForeign (Display* display, Window window, Atom pidAtom, unsigned long ownPid, int depth)
{
    // Beyond eight levels the walk stops and reports nothing found there.
    if (depth > 8)
        return false;

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;

    auto found = false;
    for (unsigned int i = 0; i < count && ! found; ++i)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        // A child counts as foreign only when it carries exactly one 32-bit pid that differs from
        // ours; children without the property are still searched below.
        if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining, &data)
                == Success
            && data != nullptr && items == 1 && format == 32)
            found = *reinterpret_cast<unsigned long*> (data) != ownPid;
        if (data != nullptr)
            XFree (data);
        found = found || anyForeign (display, children[i], pidAtom, ownPid, depth + 1);
    }
    if (children != nullptr)
        XFree (children);
    return found;
}
} // namespace

ScreenProbe::ScreenProbe()
    : display (XOpenDisplay (nullptr))
{
}

ScreenProbe::~ScreenProbe()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool ScreenProbe::hasEmbeddedWindow (unsigned long topWindow) const
{
    if (display == nullptr || topWindow == 0)
        return false;
    auto* d = asDisplay (display);
    // Syncing first hands errors from earlier requests to the previous handler, and syncing again
    // after the walk makes the walk's own errors arrive while they are still silenced.
    XSync (d, False);
    const auto previous = XSetErrorHandler (silenceErrors);
    const auto found = anyForeign (d, topWindow, XInternAtom (d, "_NET_WM_PID", False), static_cast<unsigned long> (getpid()), 0);
    XSync (d, False);
    XSetErrorHandler (previous);
    return found;
}

bool ScreenProbe::showsPanel (int x, int y, int width, int height) const
{
    if (display == nullptr || width <= 0 || height <= 0)
        return false;
    auto* d = asDisplay (display);
    auto* image
        = XGetImage (d, DefaultRootWindow (d), x, y, static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;

    long samples = 0, surface = 0, text = 0;
    for (int row = 0; row < height; row += kStride)
        for (int column = 0; column < width; column += kStride, ++samples)
        {
            const auto pixel = XGetPixel (image, column, row) & 0xffffff;
            surface += pixel == kSurface ? 1 : 0;
            text += pixel == kText ? 1 : 0;
        }
    XDestroyImage (image);
    // True when over three in ten samples are exactly the surface colour and at least one is the
    // text colour: of 32768 samples, 9831 or more must be surface.
    return surface * 10 > samples * 3 && text > 0;
}
