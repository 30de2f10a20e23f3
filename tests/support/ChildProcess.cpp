/*
 * Starts a program with posix_spawnp, wiring its standard descriptors as the Options ask, and
 * makes it the leader of a new process group or session, so its id doubles as the group id that
 * stop() signals. The constructor keeps the parent's ends of any pipes. running() polls waitpid
 * and caches the wait status and the exited flag, which waitForExit, signal and stop all consult.
 * Piped output is drained into printed by readOutput whenever output or exit is awaited. The
 * destructor closes input, stops the group, then closes the output pipe.
 */
#include "tests/support/ChildProcess.h"

#include "tests/support/Processes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace processes
{
namespace
{
using Stream = ChildProcess::Stream;

// Keeps the '=' so that names compare whole: "HOME=/h" gives "HOME=". A setting without '=' gives
// "" because npos + 1 wraps to 0.
std::string nameOf (const std::string& setting)
{
    return setting.substr (0, setting.find ('=') + 1);
}

// pipeEnd matters only for Stream::pipe; inherit leaves fd as this process has it.
void addOutput (posix_spawn_file_actions_t& actions, int fd, Stream stream, const std::string& file, int pipeEnd)
{
    switch (stream)
    {
        case Stream::inherit:
            break;
        case Stream::closed:
            posix_spawn_file_actions_addclose (&actions, fd);
            break;
        case Stream::discard:
            posix_spawn_file_actions_addopen (&actions, fd, "/dev/null", O_WRONLY, 0);
            break;
        case Stream::pipe:
            posix_spawn_file_actions_adddup2 (&actions, pipeEnd, fd);
            break;
        case Stream::file:
            posix_spawn_file_actions_addopen (&actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            break;
        case Stream::appendToFile:
            posix_spawn_file_actions_addopen (&actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            break;
        case Stream::toOutput:
            posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, fd);
            break;
    }
}

// inherit, file, appendToFile and toOutput all leave standard input as inherited.
void addInput (posix_spawn_file_actions_t& actions, Stream stream, int pipeEnd)
{
    if (stream == Stream::closed)
        posix_spawn_file_actions_addclose (&actions, STDIN_FILENO);
    else if (stream == Stream::discard)
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    else if (stream == Stream::pipe)
        posix_spawn_file_actions_adddup2 (&actions, pipeEnd, STDIN_FILENO);
}
} // namespace

// Settings come first, then each inherited variable that no setting names. For example, settings
// {"HOME=/h"} with environ HOME=/root, PATH=/bin gives {"HOME=/h", "PATH=/bin"}.
std::vector<std::string> currentEnvironment (const std::vector<std::string>& settings)
{
    std::vector<std::string> variables (settings);
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text (*variable);
        const auto replaced = [&] (const std::string& setting) { return nameOf (setting) == nameOf (text); };
        if (std::none_of (settings.begin(), settings.end(), replaced))
            variables.push_back (text);
    }
    return variables;
}

//==============================================================================
ChildProcess::ChildProcess (const std::vector<std::string>& command)
    : ChildProcess (command, Options {})
{
}

ChildProcess::ChildProcess (const std::vector<std::string>& command, const Options& options)
    : stopGraceMs (options.stopGraceMs)
    , ownSession (options.ownSession)
{
    // These pointers point into command and options, which outlive the spawn call that reads them.
    std::vector<char*> argv;
    for (const auto& part : command)
        argv.push_back (const_cast<char*> (part.c_str()));
    argv.push_back (nullptr);
    std::vector<char*> envp;
    for (const auto& variable : options.environment)
        envp.push_back (const_cast<char*> (variable.c_str()));
    envp.push_back (nullptr);

    // Close-on-exec here, so that no other child inherits this one's ends.
    int inputPipe[2] { -1, -1 }, outputPipeEnds[2] { -1, -1 };
    // Leaves processId at 0, so started() is false and stop() signals nothing.
    if ((options.input == Stream::pipe && pipe2 (inputPipe, O_CLOEXEC) != 0)
        || (options.output == Stream::pipe && pipe2 (outputPipeEnds, O_CLOEXEC) != 0) || command.empty())
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // File actions run in order, so a standard stream chosen below overrides a descriptor mapped
    // onto 0, 1 or 2.
    for (const auto& [own, childs] : options.descriptors)
        posix_spawn_file_actions_adddup2 (&actions, own, childs);
    addInput (actions, options.input, inputPipe[0]);
    addOutput (actions, STDOUT_FILENO, options.output, options.outputFile, outputPipeEnds[1]);
    // Added after standard output, so toOutput duplicates the already redirected descriptor.
    addOutput (actions, STDERR_FILENO, options.errors, options.errorFile, -1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // Either way the child's new group id equals its pid, which kill(-processId) relies on.
    if (options.ownSession)
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);
    else
    {
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, 0);
    }

    if (posix_spawnp (&processId, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        processId = 0;
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    // The parent drops the child's ends, so the child reading input sees end of file after
    // closeInput, and reads here end once the child closes its output.
    if (inputPipe[0] >= 0)
        close (inputPipe[0]);
    input = inputPipe[1];
    if (outputPipeEnds[1] >= 0)
        close (outputPipeEnds[1]);
    outputPipe = outputPipeEnds[0];
    // Non-blocking, so readOutput stops at an empty pipe instead of waiting for more.
    if (outputPipe >= 0)
        fcntl (outputPipe, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess()
{
    // Ending input first lets a child that reads until end of file finish.
    closeInput();
    stop();
    if (outputPipe >= 0)
        close (outputPipe);
}

void ChildProcess::stop()
{
    // Never kill (0, ...): that would be this process's own group.
    if (processId <= 0)
        return;
    if (stopGraceMs > 0 && running())
    {
        kill (-processId, SIGTERM);
        waitUntil ([this] { return ! running(); }, stopGraceMs);
    }
    // A blocking waitpid after SIGKILL reaps the child and records its status.
    if (running())
    {
        kill (-processId, SIGKILL);
        int status = 0;
        if (waitpid (processId, &status, 0) == processId)
            waitStatus = status;
        exited = true;
    }
    // What it started and left behind in its group, and in its session when it has one.
    kill (-processId, SIGKILL);
    if (ownSession)
        for (const auto& p : sessionMembers (processId))
            kill (p.pid, SIGKILL);
}

bool ChildProcess::running()
{
    if (processId <= 0 || exited)
        return false;
    int status = 0;
    const auto result = waitpid (processId, &status, WNOHANG);
    if (result == processId)
        waitStatus = status;
    // On ECHILD, waitStatus stays empty, so waitForExit returns none.
    exited = result == processId || (result < 0 && errno == ECHILD); // reaped elsewhere: its status is lost
    return ! exited;
}

bool ChildProcess::signal (int number)
{
    // Not reaped here: an exited program not yet waited for still takes a signal, as it would from kill.
    return processId > 0 && ! exited && kill (processId, number) == 0;
}

std::optional<int> ChildProcess::waitForExit (int limitMs)
{
    // Draining each poll keeps a chatty child from blocking on a full pipe; the read after the
    // loop catches output written just before exit.
    waitUntil (
        [this]
        {
            readOutput();
            return ! running();
        },
        limitMs);
    readOutput();
    return waitStatus;
}

const std::string& ChildProcess::output()
{
    readOutput();
    return printed;
}

bool ChildProcess::waitForOutput (const std::string& text, int limitMs)
{
    return waitUntil ([&] { return output().find (text) != std::string::npos; }, limitMs);
}

void ChildProcess::readOutput()
{
    char buffer[4096];
    // Stops at end of file (0) or at an empty non-blocking pipe (-1).
    for (ssize_t n; outputPipe >= 0 && (n = read (outputPipe, buffer, sizeof (buffer))) > 0;)
        printed.append (buffer, static_cast<size_t> (n));
}

bool ChildProcess::write (const void* data, size_t size)
{
    // Retries partial writes and EINTR; a closed input with bytes left returns false.
    for (auto* bytes = static_cast<const char*> (data); size > 0 && input >= 0;)
    {
        const auto written = ::write (input, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t> (written);
    }
    return size == 0;
}

void ChildProcess::closeInput()
{
    if (input >= 0)
        close (input);
    // Resetting input makes a second close a no-op and later writes fail.
    input = -1;
}
} // namespace processes
