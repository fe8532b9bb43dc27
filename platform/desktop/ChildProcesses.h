#pragma once

// Starting other programs from inside an application or an audio host: posix_spawn only
// (never fork without exec), argv only (never a shell), no inherited descriptors beyond the
// standard ones and an optional socket, default signal handling in the child.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvane::platform
{
struct ChildProcessRequest
{
    // argv[0] is the program: an absolute path, or a bare name looked up in PATH.
    std::vector<std::string> argv;

    // When >= 0, this descriptor becomes fd 3 in the child.
    int socketForChild = -1;

    // The child gets its own process group (a terminal's Ctrl-C stops only the parent).
    bool ownProcessGroup = false;
};

// The new process's id, or -1 with a description in error.
pid_t startChildProcess (const ChildProcessRequest& request, std::string& error);

// Waits for the child off the calling thread so it never lingers as a zombie. With a
// deadline, a child still running then gets SIGTERM, and SIGKILL a second later.
void reapChildProcess (pid_t pid);
void reapChildProcess (pid_t pid, std::chrono::milliseconds terminateAfter);

// The same, telling `ended` on the reaper's thread: the exit status when the child ends within
// `answerWithin` (-1 when a signal ended it); else nothing then, and its exit status once more
// when it ends before `lateWithin` (it is reaped later in any case).
void reapChildProcess (pid_t pid, std::chrono::milliseconds answerWithin, std::chrono::milliseconds lateWithin,
                       std::function<void (std::optional<int> exitStatus)> ended);
} // namespace quorvane::platform
