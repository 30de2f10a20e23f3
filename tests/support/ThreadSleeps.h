#pragma once

// How often the threads of this process other than the calling one have gone to
// sleep so far (their voluntary context switches, from /proc). A thread that has
// nothing to do does not; one that wakes to poll or for a timer does each time,
// so two readings a second apart give its rate of waking.
#include <dirent.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace threads
{
inline long sleepsOfOtherThreads()
{
    const auto self = std::to_string (gettid());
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
} // namespace threads
