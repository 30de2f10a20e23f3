// JUCE starts a web view's browser process by loading the plug-in as a shared
// object, which a test executable is not; here the web view's pipe has no
// reader, so writing to it must fail quietly rather than end the run.
#include <csignal>

namespace
{
[[maybe_unused]] const auto previousHandler = std::signal (SIGPIPE, SIG_IGN);
}
