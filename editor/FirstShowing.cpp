// Reads the X window's map state through JUCE's own X connection.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/FirstShowing.h"

FirstShowing::FirstShowing (juce::Component& watched, std::function<void()> onFirstShowing)
    : juce::ComponentMovementWatcher (&watched)
    , component (watched)
    , callback (std::move (onFirstShowing))
{
}

void FirstShowing::check()
{
    if (done || ! component.isShowing())
    {
        poll.stopTimer();
        return;
    }

    // A host maps the window it shows within milliseconds; one it keeps unmapped is
    // looked at every 20 ms for two seconds, then twice a second.
    if (! isOnScreen (component))
    {
        if (! poll.isTimerRunning())
            showingSince = juce::Time::getMillisecondCounter();
        poll.startTimer (juce::Time::getMillisecondCounter() - showingSince < 2000 ? 20 : 500);
        return;
    }

    poll.stopTimer();
    done = true;
    callback();
}

bool FirstShowing::isOnScreen (juce::Component& c)
{
    if (! c.isShowing())
        return false;

#if JUCE_LINUX || JUCE_BSD
    auto* peer = c.getPeer();
    if (peer == nullptr)
        return false;

    XWindowAttributes attributes {};
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xGetWindowAttributes (juce::XWindowSystem::getInstance()->getDisplay(),
                                                                  (::Window)peer->getNativeHandle(), &attributes)
        && attributes.map_state == IsViewable;
#else
    return true;
#endif
}
