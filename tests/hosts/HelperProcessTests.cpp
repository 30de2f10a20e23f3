// The web view runs in a helper process that the plug-in starts in its host. A
// host that is killed (or crashes) with the editor open must take the helper
// with it: a helper left behind keeps a core busy for as long as the machine
// runs. Each case starts a host, waits for the helper, kills the host with
// SIGKILL and waits a few seconds for the helper to go. Further down, the
// editor's life cycle as users go through it all day. Runs under X.
#include "tests/support/ChildProcess.h"
#include "tests/support/Processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using processes::ChildProcess;
using processes::childrenOf;
using processes::cpuTicks;
using processes::pollMs;
using processes::ProcessInfo;
using processes::readAll;
using processes::sessionMembers;
using processes::waitUntil;
using processes::webViewHelperMarker;
constexpr int helperStartLimitMs = 20000; // WebKit's first start on a loaded machine
constexpr int editorSettleMs = 2000; // the helper is inside its main loop by then
constexpr int helperExitLimitMs = 5000; // "gone within a few seconds"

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

std::string hostName (const ::testing::TestParamInfo<KilledHost>& info)
{
    return info.param.name;
}

pid_t helperOf (pid_t host)
{
    const auto helpers = childrenOf (host, webViewHelperMarker);
    return helpers.empty() ? 0 : helpers.front();
}

bool running (pid_t pid)
{
    const auto status = readAll ("/proc/" + std::to_string (pid) + "/status");
    const auto at = status.find ("State:");
    return at != std::string::npos && status.find ('Z', at) != status.find_first_not_of (" \t", at + 6);
}

// For a child of this process only (an orphan it adopted).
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
        const auto mine = []
        {
            std::vector<pid_t> children;
            for (const auto& p : processes::all())
                if (p.parent == getpid())
                    children.push_back (p.pid);
            return children;
        };
        waitUntil (
            [&]
            {
                while (waitpid (-1, nullptr, WNOHANG) > 0)
                {
                }
                return mine().empty();
            },
            helperExitLimitMs);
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

TEST_P (TheWebViewHelper, ExitsWithinSecondsWhenItsHostIsKilledWithTheEditorOpenAndNothingIsLeftInItsTemporaryFolder)
{
    const AdoptOrphans adopt;

    // A temporary folder of the host's own, which JUCE and GLib take from TMPDIR.
    const auto temporary = std::filesystem::temp_directory_path() / ("vorna-tmp-" + std::to_string (getpid()) + "-" + GetParam().name);
    std::filesystem::remove_all (temporary);
    std::filesystem::create_directories (temporary);
    ChildProcess::Options options;
    options.environment = processes::currentEnvironment ({ "TMPDIR=" + temporary.string() });
    options.output = ChildProcess::Stream::discard;
    ChildProcess host (GetParam().command, options);
    ASSERT_TRUE (host.started()) << GetParam().command.front();

    pid_t helper = 0;
    const bool started = waitUntil ([&] { return (helper = helperOf (host.pid())) != 0 || ! host.running(); }, helperStartLimitMs);
    if (! started || helper == 0)
    {
        std::string seen;
        for (const auto& p : processes::all())
            if (p.parent == host.pid())
                seen += "\n  " + std::to_string (p.pid) + ": " + p.commandLine;
        FAIL() << GetParam().name << ": the editor's helper process never started; the host (" << host.pid() << ") runs:" << seen << "\n("
               << processes::all().size() << " processes seen)";
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (editorSettleMs));
    ASSERT_TRUE (running (helper)) << "the helper stopped while its host was still running";

    ASSERT_TRUE (host.signal (SIGKILL)); // the host alone, not the group the helper is in
    ASSERT_TRUE (host.waitForExit (helperExitLimitMs).has_value()); // from here the orphaned helper is this process's child

    EXPECT_TRUE (waitUntil ([helper] { return reaped (helper); }, helperExitLimitMs))
        << "helper " << helper << " is still running " << helperExitLimitMs << " ms after its host was killed";

    // The helper's executable came from memory: the killed host left no file behind.
    // Only the test host's own LV2 hosting writes here (the LV2 specification
    // bundles it hands to lilv), and is not the plug-in's doing.
    std::string left;
    for (const auto& entry : std::filesystem::directory_iterator (temporary))
        if (! std::filesystem::exists (entry.path() / "core.lv2"))
            left += "\n  " + entry.path().filename().string();
    EXPECT_TRUE (left.empty()) << "the killed host left in its temporary folder:" << left;
    std::filesystem::remove_all (temporary);
}

INSTANTIATE_TEST_SUITE_P (Hosts, TheWebViewHelper, ::testing::ValuesIn (killedHosts), hostName);

//==============================================================================
// The editor's life cycle, in a host that opens and closes it as users do all
// day ("vorna_editor_host cycles", see EditorCycles.cpp). Each host runs in a
// session of its own, so that every process it starts, the helper and WebKit's
// own, can be found and must be gone once the host has exited.
namespace
{
constexpr int hostRunLimitMs = 180000;

struct EditorFormat
{
    const char* name;
    const char* path;
};

const EditorFormat editorFormats[] = { { "VST3", VORNA_VST3_PATH }, { "LV2", VORNA_LV2_PATH } };

std::string formatName (const ::testing::TestParamInfo<EditorFormat>& info)
{
    return info.param.name;
}

std::string describe (const std::vector<ProcessInfo>& list)
{
    std::string text;
    for (const auto& p : list)
        text += "\n  " + std::to_string (p.pid) + ": " + p.commandLine.substr (0, 160);
    return text;
}

/** "vorna_editor_host cycles <format> <path> <options>" in a session of its own,
    its standard output read as it comes. */
class CyclingHost
{
public:
    enum class Output
    {
        read,
        closed // the host starts with standard input, output and error closed
    };

    CyclingHost (const EditorFormat& format, const std::vector<std::string>& options,
                 const std::vector<std::string>& environment = processes::currentEnvironment(), Output outputs = Output::read)
        : process (command (format, options), optionsFor (environment, outputs, errorFile))
    {
    }

    ~CyclingHost() { std::filesystem::remove (errorFile); }

    pid_t id() const { return process.pid(); }
    const std::string& printed() { return process.output(); }

    /** What the host and the processes it started wrote to standard error. */
    std::string errors() const { return readAll (errorFile); }

    bool waitForOutput (const std::string& wanted, int limitMs) { return process.waitForOutput (wanted, limitMs); }

    /** The host's exit status, or -1 if it is still running after the limit. */
    int waitForExit (int limitMs)
    {
        const auto status = process.waitForExit (limitMs);
        if (! status)
            return -1;
        return WIFEXITED (*status) ? WEXITSTATUS (*status) : 128 + WTERMSIG (*status);
    }

    /** The helper process the editor started, once there is one. */
    pid_t helper() const
    {
        for (const auto& p : sessionMembers (id()))
            if (p.commandLine.find (webViewHelperMarker) != std::string::npos)
                return p.pid;
        return 0;
    }

    /** Everything the host started and left behind, after it has exited. */
    std::vector<ProcessInfo> leftovers() const { return sessionMembers (id()); }

private:
    static std::vector<std::string> command (const EditorFormat& format, const std::vector<std::string>& options)
    {
        std::vector<std::string> command { VORNA_EDITOR_HOST_PATH, "cycles", format.name, format.path };
        command.insert (command.end(), options.begin(), options.end());
        return command;
    }

    static ChildProcess::Options optionsFor (const std::vector<std::string>& environment, Output outputs, const std::string& errorFile)
    {
        ChildProcess::Options options;
        options.environment = environment;
        options.ownSession = true;
        if (outputs == Output::closed)
            options.input = options.output = options.errors = ChildProcess::Stream::closed;
        else
        {
            options.output = ChildProcess::Stream::pipe;
            options.errors = ChildProcess::Stream::file;
            options.errorFile = errorFile;
        }
        return options;
    }

    const std::string errorFile
        = (std::filesystem::temp_directory_path()
           / ("vorna-host-errors-" + std::to_string (getpid()) + "-" + std::to_string (reinterpret_cast<std::uintptr_t> (this))))
              .string();
    ChildProcess process;
};

/** Lines of GLib's and GTK's criticals and warnings in a text. */
std::string glibComplaints (const std::string& text)
{
    std::string found;
    std::istringstream lines (text);
    for (std::string line; std::getline (lines, line);)
        if (line.find ("-CRITICAL **") != std::string::npos || line.find ("-WARNING **") != std::string::npos)
            found += "\n  " + line;
    return found;
}

size_t countOf (const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + part.size()))
        ++count;
    return count;
}

/** Waits until every process of the exited host's session has gone. */
::testing::AssertionResult nothingLeftBehind (const CyclingHost& host)
{
    if (waitUntil ([&] { return host.leftovers().empty(); }, helperExitLimitMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "still running " << helperExitLimitMs
                                         << " ms after the host exited:" << describe (host.leftovers());
}

class TheEditorLifeCycle : public ::testing::TestWithParam<EditorFormat>
{
};
} // namespace

TEST_P (TheEditorLifeCycle, ReopensTenTimesInARowShowingThePageEachTimeWithoutComplaintsFromGtk)
{
    CyclingHost host (GetParam(), { "--cycles", "10", "--until", "page" });
    ASSERT_NE (host.id(), 0);
    EXPECT_EQ (host.waitForExit (hostRunLimitMs), 0) << host.printed();
    EXPECT_TRUE (nothingLeftBehind (host));
    EXPECT_EQ (glibComplaints (host.errors()), "") << "the helpers printed to the host's terminal";
}

TEST_P (TheEditorLifeCycle, ClosedAtOnceTenTimesLeavesNoHelperBehindAndGtkQuiet)
{
    // Each editor is deleted while its helper is still starting GTK and WebKit, and
    // its plug-in right after it: no helper may stay a zombie of the running host.
    CyclingHost host (GetParam(), { "--cycles", "10", "--until", "open" });
    ASSERT_NE (host.id(), 0);
    EXPECT_EQ (host.waitForExit (hostRunLimitMs), 0) << host.printed();
    EXPECT_EQ (countOf (host.printed(), " zombies 0\n"), 10) << host.printed();
    EXPECT_TRUE (nothingLeftBehind (host));
    EXPECT_EQ (glibComplaints (host.errors()), "") << "the helpers printed to the host's terminal";
}

// A host's files, sockets and pipes (its audio server's shared memory, a file it
// opened without close-on-exec) must not live on in the processes the editor
// starts: the helper closes what it inherited before GTK and WebKit start.
TEST_P (TheEditorLifeCycle, NoProcessBelowTheHostHoldsADescriptorTheHostOpened)
{
    const auto file = std::filesystem::temp_directory_path() / ("vorna-host-file-" + std::to_string (getpid()));
    std::ofstream (file) << "the host's own";
    CyclingHost host (GetParam(), { "--until", "page", "--hold-ms", "2000", "--open-file", file.string() });
    ASSERT_NE (host.id(), 0);
    ASSERT_TRUE (host.waitForOutput ("# page", hostRunLimitMs)) << host.printed();

    bool hostHoldsIt = false;
    std::string holders;
    for (const auto& p : processes::sessionMembers (host.id()))
    {
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator ("/proc/" + std::to_string (p.pid) + "/fd", error))
        {
            if (std::filesystem::read_symlink (fd.path(), error) != file)
                continue;
            if (p.pid == host.id())
                hostHoldsIt = true;
            else
                holders += "\n  " + std::to_string (p.pid) + ": " + p.commandLine.substr (0, 120);
        }
    }
    EXPECT_TRUE (hostHoldsIt) << "the host should hold its own file";
    EXPECT_EQ (holders, "") << "processes below the host hold the host's file";

    EXPECT_EQ (host.waitForExit (hostRunLimitMs), 0) << host.printed();
    EXPECT_TRUE (nothingLeftBehind (host));
    std::filesystem::remove (file);
}

// A host may make the editor when it loads the plug-in and keep it unshown
// (Carla's VST3 path): the web view's helper, GTK and WebKit's processes start
// only when the editor is shown, so such editors cost no process and no memory.
TEST_P (TheEditorLifeCycle, MadeAndNeverShownStartsNoProcess)
{
    CyclingHost host (GetParam(), { "--unshown", "--instances", "3", "--hold-ms", "2000" });
    ASSERT_NE (host.id(), 0);
    EXPECT_EQ (host.waitForExit (hostRunLimitMs), 0) << host.printed();
    EXPECT_NE (host.printed().find ("instances 3 children 0 helpers 0 "), std::string::npos) << host.printed();
    EXPECT_TRUE (nothingLeftBehind (host));
}

TEST_P (TheEditorLifeCycle, StaysAnEmptyWindowAndClosesWhenTheHelperNeverAnswers)
{
    CyclingHost host (GetParam(), { "--until", "open", "--hold-ms", "3000" });
    ASSERT_NE (host.id(), 0);
    pid_t helper = 0;
    ASSERT_TRUE (waitUntil ([&] { return (helper = host.helper()) != 0; }, helperStartLimitMs)) << host.printed();
    kill (helper, SIGSTOP); // hung before it could send its window

    EXPECT_EQ (host.waitForExit (hostRunLimitMs), 0) << host.printed();
    EXPECT_NE (host.printed().find (" window - "), std::string::npos) << "the helper answered before it was stopped:\n" << host.printed();
    EXPECT_TRUE (nothingLeftBehind (host));
}

TEST_P (TheEditorLifeCycle, HostRunsOnWhenTheHelperIsKilled)
{
    CyclingHost host (GetParam(), { "--until", "page", "--hold-ms", "3000" });
    ASSERT_NE (host.id(), 0);
    ASSERT_TRUE (host.waitForOutput ("# page", hostRunLimitMs)) << host.printed();
    const auto helper = host.helper();
    ASSERT_NE (helper, 0);
    kill (helper, SIGKILL);

    // The host keeps running, without spinning on the dead helper's socket...
    const auto before = cpuTicks (host.id());
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const auto ticks = cpuTicks (host.id()) - before;
    EXPECT_LT (ticks, sysconf (_SC_CLK_TCK) / 2) << "the host used " << ticks << " clock ticks in the second after its helper died";

    // ...and closes the editor and exits normally: no SIGPIPE, no crash.
    EXPECT_EQ (host.waitForExit (hostRunLimitMs), 0) << host.printed();
    EXPECT_TRUE (nothingLeftBehind (host));
}

TEST (TheEditorInAHostStartedWithItsStandardDescriptorsClosed, ShowsThePageOverAChannelAboveThem)
{
    // The channel to the helper must not take their numbers, in the host or in the
    // helper, where GTK's warnings would go into it, and the helper's own standard
    // descriptors must not be whatever the host opened in their place. VST3 only:
    // JUCE's LV2 hosting writes to standard error, which in such a host is one of
    // its own descriptors.
    CyclingHost host (editorFormats[0], { "--until", "page", "--hold-ms", "1000" }, processes::currentEnvironment(),
                      CyclingHost::Output::closed);
    ASSERT_NE (host.id(), 0);
    pid_t helper = 0;
    ASSERT_TRUE (waitUntil ([&] { return (helper = host.helper()) != 0; }, helperStartLimitMs));
    // "... --juce-gtkwebkitfork-child <in> <out> ...": the helper's ends of the channel.
    std::string afterMarker;
    for (const auto& p : processes::all())
        if (p.pid == helper)
            afterMarker = p.commandLine.substr (p.commandLine.find (webViewHelperMarker) + std::string (webViewHelperMarker).size());
    std::istringstream arguments (afterMarker);
    int in = -1, out = -1;
    arguments >> in >> out;
    EXPECT_GT (in, 2);
    EXPECT_GT (out, 2);
    // The host's own descriptors take 0 and 1 (JUCE's message queue): the helper's
    // standard descriptors must not be those.
    for (const auto fd : { 0, 1, 2 })
    {
        std::error_code error;
        const auto target = std::filesystem::read_symlink ("/proc/" + std::to_string (helper) + "/fd/" + std::to_string (fd), error);
        EXPECT_EQ (target.string(), "/dev/null") << "the helper's descriptor " << fd;
    }
    EXPECT_EQ (host.waitForExit (hostRunLimitMs), 0) << "the page never showed";
    EXPECT_TRUE (nothingLeftBehind (host));
}

INSTANTIATE_TEST_SUITE_P (Formats, TheEditorLifeCycle, ::testing::ValuesIn (editorFormats), formatName);

//==============================================================================
// A helper that stops reading (its main loop hangs, or it is stopped) while the
// host automates every parameter: the host's message thread must never wait for
// it. The editor then recovers when the helper goes on, or shows its background
// when the helper is killed, and opens again with a new helper.
namespace
{
constexpr int stoppedMs = 10000;

struct StoppedHelper
{
    const char* name;
    EditorFormat format;
    int signalAfter; // SIGCONT or SIGKILL
};

const StoppedHelper stoppedHelpers[] = {
    { "VST3ResumedWithSIGCONT", editorFormats[0], SIGCONT },
    { "LV2KilledWithSIGKILL", editorFormats[1], SIGKILL },
};

std::string stoppedName (const ::testing::TestParamInfo<StoppedHelper>& info)
{
    return info.param.name;
}

long residentKilobytes (pid_t pid)
{
    const auto status = readAll ("/proc/" + std::to_string (pid) + "/status");
    const auto at = status.find ("VmRSS:");
    return at == std::string::npos ? -1 : std::atol (status.c_str() + at + 6);
}

/** The "stall" figure of each cycle the host printed. */
std::vector<double> stallsPrinted (const std::string& printed)
{
    std::vector<double> stalls;
    for (auto at = printed.find (" stall "); at != std::string::npos; at = printed.find (" stall ", at + 1))
        stalls.push_back (std::atof (printed.c_str() + at + 7));
    return stalls;
}

class AStoppedHelper : public ::testing::TestWithParam<StoppedHelper>
{
};
} // namespace

TEST_P (AStoppedHelper, NeverHoldsTheHostsMessageThreadWhileEveryParameterIsAutomated)
{
    // Two openings: the second shows that the editor opens again after the first's helper was stopped.
    CyclingHost host (GetParam().format,
                      { "--cycles", "2", "--until", "page", "--hold-ms", std::to_string (stoppedMs + 3000), "--automate" });
    ASSERT_NE (host.id(), 0);
    ASSERT_TRUE (host.waitForOutput ("# page", hostRunLimitMs)) << host.printed();
    const auto helper = host.helper();
    ASSERT_NE (helper, 0);
    ASSERT_EQ (kill (helper, SIGSTOP), 0);
    const auto before = residentKilobytes (host.id());
    std::this_thread::sleep_for (std::chrono::milliseconds (stoppedMs));
    const auto after = residentKilobytes (host.id());
    kill (helper, GetParam().signalAfter);

    EXPECT_EQ (host.waitForExit (hostRunLimitMs), 0) << host.printed();
    const auto stalls = stallsPrinted (host.printed());
    ASSERT_EQ (stalls.size(), 2u) << host.printed();
    // Waiting for the helper would hold it for as long as the helper was stopped.
    EXPECT_LT (stalls[0], stoppedMs / 4) << "the message thread was held " << stalls[0] << " ms";
    EXPECT_LT (after - before, 64 * 1024) << "the host grew by " << (after - before) << " kB while its helper was stopped";
    std::cout << "[ figures  ] longest hold of the message thread " << stalls[0] << " ms; the host grew by " << (after - before)
              << " kB in " << stoppedMs << " ms" << std::endl;
    EXPECT_TRUE (nothingLeftBehind (host));
}

INSTANTIATE_TEST_SUITE_P (Signals, AStoppedHelper, ::testing::ValuesIn (stoppedHelpers), stoppedName);

//==============================================================================
// The helper's side of the channel, given garbage instead of a command: a length
// taken as it comes would have it allocate gigabytes and wait for them.
namespace
{
struct Garbage
{
    const char* name;
    std::string bytes;
};

const Garbage garbage[] = {
    { "AGigabyteLengthPrefix", std::string ("\x00\x00\x00\x40\x00\x00\x00\x00{\"cmd\":", 15) },
    { "GtkWarningText", "(process:1): Gtk-WARNING **: cannot open display\n" },
};

std::string garbageName (const ::testing::TestParamInfo<Garbage>& info)
{
    return info.param.name;
}

class TheHelperGivenGarbage : public ::testing::TestWithParam<Garbage>
{
};
} // namespace

TEST_P (TheHelperGivenGarbage, ExitsAtOnce)
{
    // The Standalone app is its own helper; the channel is on descriptors 3 (to it) and 4.
    int toHelper[2], fromHelper[2];
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toHelper), 0);
    ASSERT_EQ (socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fromHelper), 0);
    ChildProcess::Options options;
    options.descriptors = { { toHelper[1], 3 }, { fromHelper[1], 4 } };
    options.errors = ChildProcess::Stream::discard;
    ChildProcess helper ({ VORNA_STANDALONE_PATH, webViewHelperMarker, "3", "4" }, options);
    ASSERT_TRUE (helper.started());
    close (toHelper[1]);
    close (fromHelper[1]);

    const auto& bytes = GetParam().bytes;
    EXPECT_EQ (send (toHelper[0], bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t> (bytes.size()));
    // This side stays open: the helper must end on what it read, not on the end of the stream.
    const auto exited = helper.waitForExit (helperExitLimitMs).has_value();
    close (toHelper[0]);
    close (fromHelper[0]);
    EXPECT_TRUE (exited) << "the helper is still reading " << helperExitLimitMs << " ms after the garbage";
}

INSTANTIATE_TEST_SUITE_P (Channel, TheHelperGivenGarbage, ::testing::ValuesIn (garbage), garbageName);

namespace
{
/** Every path under a folder, relative to it. */
std::set<std::string> everythingUnder (const std::filesystem::path& folder)
{
    std::set<std::string> paths;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator (folder, error); it != std::filesystem::recursive_directory_iterator();
         it.increment (error))
        paths.insert (std::filesystem::relative (it->path(), folder).string());
    return paths;
}
} // namespace

TEST (TheEditorLifeCycleInAHome, AHundredOpeningsLeaveTheHomeFolderAsItWas)
{
    // A home of its own, with the XDG folders left to their defaults inside it, and
    // a runtime folder outside it as every desktop session has (dconf keeps its
    // state there, and in the home only when there is none).
    const auto root = std::filesystem::temp_directory_path() / ("vorna-home-" + std::to_string (getpid()));
    const auto home = root / "home", runtime = root / "runtime";
    std::filesystem::remove_all (root);
    std::filesystem::create_directories (home / ".config");
    std::filesystem::create_directories (runtime);
    std::filesystem::permissions (runtime, std::filesystem::perms::owner_all);
    std::vector<std::string> environment { "HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string() };
    for (const auto& entry : processes::currentEnvironment())
        if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("XDG_", 0) != 0)
            environment.push_back (entry);
    const auto before = everythingUnder (home);

    for (const auto& format : editorFormats)
    {
        CyclingHost host (format, { "--cycles", "50", "--until", "window" }, environment);
        ASSERT_NE (host.id(), 0);
        EXPECT_EQ (host.waitForExit (hostRunLimitMs * 2), 0) << format.name << "\n" << host.printed();
        EXPECT_TRUE (nothingLeftBehind (host));
    }

    // Nothing of the plug-in's own (WebKit's media framework keeps no registry,
    // Mesa no shader cache) and one cache that belongs to the system, shared by
    // every program of the user: fontconfig's, which any program that draws text
    // writes on a machine whose system cache misses a font folder (a fresh
    // Debian's empty /usr/local/share/fonts); nothing else.
    const auto allowed = [] (const std::string& path) { return path.rfind (".cache/fontconfig", 0) == 0 || path == ".cache"; };
    std::set<std::string> added;
    for (const auto& path : everythingUnder (home))
        if (before.count (path) == 0 && ! allowed (path))
            added.insert (path);
    std::string listing;
    for (const auto& path : added)
        listing += "\n  " + path;
    EXPECT_TRUE (added.empty()) << "a hundred openings left in the home folder:" << listing;
    std::filesystem::remove_all (root);
}
