// The web view runs in a helper process that the plug-in starts in its host. A
// host that is killed (or crashes) with the editor open must take the helper
// with it: a helper left behind keeps a core busy for as long as the machine
// runs. Each case starts a host, waits for the helper, kills the host with
// SIGKILL and waits a few seconds for the helper to go. Runs under X.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr auto helperMarker = "--juce-gtkwebkitfork-child";
constexpr int helperStartLimitMs = 20000;   // WebKit's first start on a loaded machine
constexpr int editorSettleMs = 2000;         // the helper is inside its main loop by then
constexpr int helperExitLimitMs = 5000;      // "gone within a few seconds"
constexpr int pollMs = 50;

struct KilledHost
{
    const char* name;
    std::vector<std::string> command;
};

const KilledHost killedHosts[] = {
    { "Standalone", { VORNA_STANDALONE_PATH } },
    { "VST3", { VORNA_EDITOR_HOST_PATH, "VST3", VORNA_VST3_PATH } },
    { "LV2", { VORNA_EDITOR_HOST_PATH, "LV2", VORNA_LV2_PATH } },
};

std::string hostName (const ::testing::TestParamInfo<KilledHost>& info) { return info.param.name; }

struct ProcessInfo
{
    pid_t pid;
    pid_t parent;
    std::string commandLine;
};

std::string readAll (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

std::vector<ProcessInfo> processes()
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

pid_t helperOf (pid_t host)
{
    for (const auto& p : processes())
        if (p.parent == host && p.commandLine.find (helperMarker) != std::string::npos)
            return p.pid;
    return 0;
}

bool waitUntil (const std::function<bool()>& done, int limitMs)
{
    for (int waited = 0; waited < limitMs; waited += pollMs)
    {
        if (done())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }
    return done();
}

bool running (pid_t pid)
{
    const auto status = readAll ("/proc/" + std::to_string (pid) + "/status");
    const auto at = status.find ("State:");
    return at != std::string::npos && status.find ('Z', at) != status.find_first_not_of (" \t", at + 6);
}

// For a child of this process only.
bool reaped (pid_t child)
{
    int status = 0;
    const auto result = waitpid (child, &status, WNOHANG);
    return result == child || (result < 0 && errno == ECHILD);
}

// Orphans of the killed host are handed to this process, so that they can be
// waited for (and none is left a zombie); restored when the case ends.
struct AdoptOrphans
{
    AdoptOrphans() { prctl (PR_SET_CHILD_SUBREAPER, 1); }

    ~AdoptOrphans()
    {
        // Anything still here (the helper if the case failed, or WebKit's own
        // processes) is given a moment, then killed, and always reaped.
        const auto mine = [] {
            std::vector<pid_t> children;
            for (const auto& p : processes())
                if (p.parent == getpid())
                    children.push_back (p.pid);
            return children;
        };
        waitUntil ([&] { while (waitpid (-1, nullptr, WNOHANG) > 0) {} return mine().empty(); }, helperExitLimitMs);
        for (const auto child : mine())
            kill (child, SIGKILL);
        while (waitpid (-1, nullptr, WNOHANG) > 0 || ! mine().empty())
            std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
        prctl (PR_SET_CHILD_SUBREAPER, 0);
    }
};

class TheWebViewHelper : public ::testing::TestWithParam<KilledHost>
{
};
} // namespace

TEST_P (TheWebViewHelper, ExitsWithinSecondsWhenItsHostIsKilledWithTheEditorOpen)
{
    const AdoptOrphans adopt;

    std::vector<char*> argv;
    for (const auto& part : GetParam().command)
        argv.push_back (const_cast<char*> (part.c_str()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init (&quiet);
    posix_spawn_file_actions_addopen (&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t host = 0;
    ASSERT_EQ (posix_spawn (&host, argv[0], &quiet, nullptr, argv.data(), environ), 0) << argv[0];
    posix_spawn_file_actions_destroy (&quiet);

    pid_t helper = 0;
    const bool started = waitUntil ([&] { return (helper = helperOf (host)) != 0 || reaped (host); }, helperStartLimitMs);
    if (! started || helper == 0)
    {
        kill (host, SIGKILL);
        waitpid (host, nullptr, 0);
        std::string seen;
        for (const auto& p : processes())
            if (p.parent == host)
                seen += "\n  " + std::to_string (p.pid) + ": " + p.commandLine;
        FAIL() << GetParam().name << ": the editor's helper process never started; the host (" << host
               << ") runs:" << seen << "\n(" << processes().size() << " processes seen)";
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (editorSettleMs));
    ASSERT_TRUE (running (helper)) << "the helper stopped while its host was still running";

    ASSERT_EQ (kill (host, SIGKILL), 0);
    ASSERT_EQ (waitpid (host, nullptr, 0), host); // from here the orphaned helper is this process's child

    EXPECT_TRUE (waitUntil ([helper] { return reaped (helper); }, helperExitLimitMs))
        << "helper " << helper << " is still running " << helperExitLimitMs << " ms after its host was killed";
}

INSTANTIATE_TEST_SUITE_P (Hosts, TheWebViewHelper, ::testing::ValuesIn (killedHosts), hostName);
