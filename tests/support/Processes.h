#pragma once

// What the tests that start hosts need to know about processes: the process
// table from /proc, and a wait with a limit.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace processes
{
constexpr int pollMs = 50;

/** JUCE starts its web view's helper as the host's own executable again, with
    this argument first: how the tests tell the helper among a host's children. */
constexpr auto webViewHelperMarker = "--juce-gtkwebkitfork-child";

/** /proc files report a size of 0, so they are read as streams. */
inline std::string readAll (const std::filesystem::path& file)
{
    // A process that exits while it is read makes the read fail (ESRCH), which the
    // stream reports by throwing: the process has simply gone.
    try
    {
        std::ifstream in (file, std::ios::binary);
        return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    }
    catch (const std::exception&)
    {
        return {};
    }
}

struct ProcessInfo
{
    pid_t pid;
    pid_t parent;
    std::string commandLine;
};

inline std::vector<ProcessInfo> all()
{
    std::vector<ProcessInfo> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
    {
        const auto pid = std::atoi (entry.path().filename().c_str());
        if (pid <= 0)
            continue;
        const auto status = readAll (entry.path() / "status");
        const auto at = status.find ("PPid:");
        if (at == std::string::npos)
            continue; // gone meanwhile
        auto commandLine = readAll (entry.path() / "cmdline");
        std::replace (commandLine.begin(), commandLine.end(), '\0', ' ');
        found.push_back ({ static_cast<pid_t> (pid), static_cast<pid_t> (std::atoi (status.c_str() + at + 5)), commandLine });
    }
    return found;
}

/** The processes whose parent is the given one and whose command line holds the text. */
inline std::vector<pid_t> childrenOf (pid_t parent, const std::string& commandLinePart)
{
    std::vector<pid_t> found;
    for (const auto& p : all())
        if (p.parent == parent && p.commandLine.find (commandLinePart) != std::string::npos)
            found.push_back (p.pid);
    return found;
}

/** The session a process belongs to; 0 once it has gone. */
inline pid_t sessionOf (pid_t pid)
{
    const auto status = readAll ("/proc/" + std::to_string (pid) + "/status");
    const auto at = status.find ("NSsid:");
    return at == std::string::npos ? 0 : static_cast<pid_t> (std::atoi (status.c_str() + at + 6));
}

/** Every process of a session (none for 0, which would be the kernel's threads). */
inline std::vector<ProcessInfo> sessionMembers (pid_t session)
{
    std::vector<ProcessInfo> members;
    if (session > 0)
        for (const auto& p : all())
            if (sessionOf (p.pid) == session)
                members.push_back (p);
    return members;
}

/** A process's state letter ('R', 'S', 'Z' for one that exited and was never
    reaped, ...); 0 once it has gone. */
inline char state (pid_t pid)
{
    // pid (name) state ...: the name may hold anything, so read after its last ')'.
    const auto stat = readAll ("/proc/" + std::to_string (pid) + "/stat");
    const auto close = stat.rfind (')');
    return close != std::string::npos && stat.size() > close + 2 ? stat[close + 2] : 0;
}

/** Clock ticks of CPU a process has used (user and system); 0 once it has gone. */
inline long long cpuTicks (pid_t pid)
{
    const auto stat = readAll ("/proc/" + std::to_string (pid) + "/stat");
    const auto close = stat.rfind (')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields (stat.substr (close + 2));
    std::string skipped;
    for (int i = 0; i < 11; ++i) // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
        fields >> skipped;
    long long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
}

/** The processes under the given one, at any depth (not the process itself). */
inline std::vector<pid_t> descendantsOf (pid_t top)
{
    const auto table = all();
    std::vector<pid_t> found { top };
    for (std::size_t i = 0; i < found.size(); ++i) // found grows as each generation is added
        for (const auto& p : table)
            if (p.parent == found[i])
                found.push_back (p.pid);
    found.erase (found.begin());
    return found;
}

/** Proportional set size in kB: private pages plus a share of shared ones, so the
    figures of several processes add up to what they cost together; 0 once gone. */
inline long long pssKb (pid_t pid)
{
    const auto rollup = readAll ("/proc/" + std::to_string (pid) + "/smaps_rollup");
    const auto at = rollup.find ("\nPss:");
    return at == std::string::npos ? 0 : std::atoll (rollup.c_str() + at + 5);
}

inline bool waitUntil (const std::function<bool()>& done, int limitMs)
{
    for (int waited = 0; waited < limitMs; waited += pollMs)
    {
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }
    return done();
}
} // namespace processes
