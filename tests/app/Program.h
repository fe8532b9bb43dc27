#pragma once

// A program a test starts (the application, a tool) in a process group of its own; killed with
// whatever it started and reaped if the test ends first.
#include "platform/desktop/ChildProcesses.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace quorvane::test
{
class Program
{
public:
    explicit Program (std::vector<std::string> argv)
    {
        platform::ChildProcessRequest request;
        request.argv = std::move (argv);
        request.ownProcessGroup = true;
        std::string error;
        pid = platform::startChildProcess (request, error);
        EXPECT_GT (pid, 0) << error;
    }

    Program (const Program&) = delete;
    Program& operator= (const Program&) = delete;

    ~Program()
    {
        if (pid > 0 && ! ended())
        {
            ::kill (-pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    // The exit status once the program ended by itself within the time, else -1.
    int waitForExit (int timeoutMs = 60000)
    {
        return eventually ([this] { return ended(); }, timeoutMs) ? exitStatus : -1;
    }

    bool isRunning() { return pid > 0 && ! ended(); }

    pid_t pid = -1;

private:
    bool ended()
    {
        int status = 0;
        if (! exited && pid > 0 && ::waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
            exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }
        return exited;
    }

    bool exited = false;
    int exitStatus = -1;
};
} // namespace quorvane::test
