// The harness every test that starts a program relies on: a program left
// behind by a failed case keeps a core busy, and a kill aimed at group 0
// would end the test run itself.
#include "tests/support/ChildProcess.h"
#include "tests/support/Processes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace
{
using processes::ChildProcess;

constexpr int limitMs = 5000;

bool gone (pid_t pid)
{
    // Killed and orphaned, it is reaped by whoever adopts it; a zombie meanwhile.
    const auto status = processes::readAll ("/proc/" + std::to_string (pid) + "/status");
    return status.empty() || status.find ("State:\tZ") != std::string::npos;
}
} // namespace

TEST (AChildProcess, TakesWhatItsProgramStartedWithItWhenLetGo)
{
    pid_t grandchild = 0;
    {
        ChildProcess::Options options;
        options.output = ChildProcess::Stream::pipe;
        ChildProcess shell ({ "sh", "-c", "sleep 60 & echo $!; wait" }, options);
        ASSERT_TRUE (shell.waitForOutput ("\n", limitMs));
        grandchild = static_cast<pid_t> (std::atoi (shell.output().c_str()));
        ASSERT_GT (grandchild, 0);
        EXPECT_FALSE (gone (grandchild));
    }
    EXPECT_TRUE (processes::waitUntil ([&] { return gone (grandchild); }, limitMs)) << "sleep " << grandchild << " is still running";
}

TEST (AChildProcess, ThatCouldNotStartSignalsNothingWhenLetGo)
{
    // Had it signalled group 0, this test would have been killed with it.
    const ChildProcess missing ({ "/nonexistent/vorna-program" });
    EXPECT_FALSE (missing.started());
    EXPECT_EQ (missing.pid(), 0);
}

TEST (AChildProcess, GivesItsProgramTheEnvironmentAndInputAndReadsBothOutputs)
{
    ChildProcess::Options options;
    options.environment = processes::currentEnvironment ({ "HOME=/vorna-home" });
    options.input = ChildProcess::Stream::pipe;
    options.output = ChildProcess::Stream::pipe;
    options.errors = ChildProcess::Stream::toOutput;
    ChildProcess shell ({ "sh", "-c", "read line; echo \"$HOME $line\"; echo error >&2; exit 3" }, options);
    ASSERT_TRUE (shell.write ("typed\n"));
    shell.closeInput();

    const auto status = shell.waitForExit (limitMs);
    ASSERT_TRUE (status.has_value());
    EXPECT_TRUE (WIFEXITED (*status));
    EXPECT_EQ (WEXITSTATUS (*status), 3);
    EXPECT_EQ (shell.output(), "/vorna-home typed\nerror\n");
    EXPECT_FALSE (shell.running());
}
