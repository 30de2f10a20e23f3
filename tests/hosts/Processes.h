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
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace processes
{
constexpr int pollMs = 50;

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
