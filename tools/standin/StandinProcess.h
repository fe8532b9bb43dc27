#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace quorvane::standin
{
// Runs the built quorvane-standin as a child process for tests: launched by argv (no shell),
// on port 0 with the test controls on, ready once it printed "listening on 127.0.0.1:<port>".
// The destructor ends the child (SIGTERM, then SIGKILL after 5 s) and reaps it. The child also
// ends when the thread that started it ends (it is started with --die-with-parent), so create
// it on a thread that outlives it (a test's own thread does).
class StandinProcess
{
public:
    struct Options
    {
        std::vector<std::string> extraArguments; // e.g. {"--discount", "HALF=50"}
        std::string directory;                   // empty: the child uses a temporary folder of its own
        bool testControls = true;
        int startTimeoutMs = 20000;
    };

    // Starts the child; throws std::runtime_error with the reason when it does not become ready.
    StandinProcess();
    explicit StandinProcess (Options options);
    ~StandinProcess();

    StandinProcess (const StandinProcess&) = delete;
    StandinProcess& operator= (const StandinProcess&) = delete;

    int port() const { return listeningPort; }
    std::string baseUrl() const; // "http://127.0.0.1:<port>"
    pid_t pid() const { return childPid; }

    // True while the child has not exited.
    bool isRunning();

    // Ends the child now (idempotent); returns its exit status, or -1 when it was killed.
    int stop();

    // The executable: $QUORVANE_STANDIN when set, else the one this build made.
    static std::string executablePath();

private:
    pid_t childPid = -1;
    int stdoutFd = -1;
    int listeningPort = 0;
    int exitStatus = -1;
    bool reaped = false;
};
} // namespace quorvane::standin
