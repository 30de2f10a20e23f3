#pragma once

// A program a test starts, in a process group of its own so that it goes with
// everything it started (a host takes its web view helper and WebKit's
// processes with it): when the test lets go of it, or fails half way, the
// whole group is killed and the program reaped.
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace processes
{
/** This process's environment, with "NAME=value" settings in place of its own. */
std::vector<std::string> currentEnvironment (const std::vector<std::string>& settings = {});

class ChildProcess
{
public:
    /** Where one of the child's standard descriptors leads. */
    enum class Stream
    {
        inherit, // this process's own
        closed,
        discard, // /dev/null
        pipe, // standard input: write(); standard output: output()
        file, // the option's file, emptied first
        appendToFile,
        toOutput // standard error only: wherever standard output goes
    };

    struct Options
    {
        std::vector<std::string> environment = currentEnvironment();
        Stream input = Stream::inherit;
        Stream output = Stream::inherit;
        Stream errors = Stream::inherit; // not a pipe
        std::string outputFile, errorFile;
        /** Descriptors of this process that the child gets under other
            numbers: { this process's, the child's }. */
        std::vector<std::pair<int, int>> descriptors;
        /** A session of its own rather than only a group: whatever it starts
            stays findable by the session (see processes::sessionMembers), and
            is killed with it, even a process that leaves the group. */
        bool ownSession = false;
        /** When the test lets go, the group first gets SIGTERM and this long
            to end; 0: SIGKILL at once. */
        int stopGraceMs = 0;
    };

    /** Starts command[0], looked up on PATH when it holds no slash. */
    explicit ChildProcess (const std::vector<std::string>& command);
    ChildProcess (const std::vector<std::string>& command, const Options& options);
    ~ChildProcess();

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    bool started() const { return processId > 0; }
    /** Also the id of its process group (and session). */
    pid_t pid() const { return processId; }

    /** False once it has exited (and it is then reaped). */
    bool running();

    /** Sends the signal to the program alone, not its group. */
    bool signal (int number);

    /** Its wait status (see waitpid) once it has exited within the limit (none
        if it has not, or something else reaped it); reads its piped output
        meanwhile, so that it never waits on a full pipe. */
    std::optional<int> waitForExit (int limitMs);

    /** All it has written to a piped standard output so far. */
    const std::string& output();
    bool waitForOutput (const std::string& text, int limitMs);

    /** Writes to its piped standard input; closeInput() ends that input. */
    bool write (const void* data, size_t size);
    bool write (const std::string& text) { return write (text.data(), text.size()); }
    void closeInput();

private:
    void readOutput();
    void stop();

    pid_t processId = 0;
    int input = -1, outputPipe = -1;
    std::optional<int> waitStatus;
    bool exited = false;
    std::string printed;
    int stopGraceMs = 0;
    bool ownSession = false;
};
} // namespace processes
