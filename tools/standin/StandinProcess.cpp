#include "tools/standin/StandinProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quorvane::standin
{
namespace
{
constexpr const char* readyPrefix = "listening on 127.0.0.1:";

int millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return (int) std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

StandinProcess::StandinProcess() : StandinProcess (Options {}) {}

StandinProcess::StandinProcess (Options options)
{
    const std::string executable = executablePath();

    std::vector<std::string> args { executable, "--port", "0", "--die-with-parent" };
    if (options.testControls)
        args.push_back ("--test-controls");
    if (! options.directory.empty())
    {
        args.push_back ("--dir");
        args.push_back (options.directory);
    }
    args.insert (args.end(), options.extraArguments.begin(), options.extraArguments.end());

    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC) != 0)
        throw std::runtime_error ("quorvane-standin: pipe failed: " + std::string (std::strerror (errno)));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);

    const int spawnError = ::posix_spawn (&childPid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);
    stdoutFd = fds[0];

    if (spawnError != 0)
    {
        childPid = -1;
        ::close (stdoutFd);
        stdoutFd = -1;
        throw std::runtime_error ("quorvane-standin: cannot start " + executable + ": " + std::strerror (spawnError));
    }

    std::string received;
    const auto start = std::chrono::steady_clock::now();

    while (received.find ('\n') == std::string::npos)
    {
        const int left = options.startTimeoutMs - millisecondsSince (start);
        pollfd p { stdoutFd, POLLIN, 0 };

        const int ready = left > 0 ? ::poll (&p, 1, left) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
        {
            stop();
            throw std::runtime_error ("quorvane-standin: not ready in time; output so far: " + received);
        }

        char buffer[256];
        const auto n = ::read (stdoutFd, buffer, sizeof buffer);
        if (n <= 0)
        {
            stop();
            throw std::runtime_error ("quorvane-standin: exited before it was ready; output: " + received);
        }
        received.append (buffer, (size_t) n);
    }

    const std::string line = received.substr (0, received.find ('\n'));
    if (line.rfind (readyPrefix, 0) != 0)
    {
        stop();
        throw std::runtime_error ("quorvane-standin: unexpected first line: " + line);
    }

    listeningPort = std::atoi (line.c_str() + std::strlen (readyPrefix));
    if (listeningPort <= 0 || listeningPort > 65535)
    {
        stop();
        throw std::runtime_error ("quorvane-standin: bad port in: " + line);
    }
}

StandinProcess::~StandinProcess()
{
    stop();
}

std::string StandinProcess::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string (listeningPort);
}

bool StandinProcess::isRunning()
{
    if (childPid <= 0 || reaped)
        return false;

    int status = 0;
    const pid_t r = ::waitpid (childPid, &status, WNOHANG);
    if (r == childPid)
    {
        reaped = true;
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        return false;
    }
    return r == 0;
}

int StandinProcess::stop()
{
    if (childPid > 0 && ! reaped)
    {
        ::kill (childPid, SIGTERM);
        const auto start = std::chrono::steady_clock::now();

        for (;;)
        {
            int status = 0;
            const pid_t r = ::waitpid (childPid, &status, WNOHANG);
            if (r == childPid || (r < 0 && errno != EINTR))
            {
                exitStatus = (r == childPid && WIFEXITED (status)) ? WEXITSTATUS (status) : -1;
                break;
            }
            if (millisecondsSince (start) > 5000)
            {
                ::kill (childPid, SIGKILL);
                ::waitpid (childPid, &status, 0);
                exitStatus = -1;
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        reaped = true;
    }

    if (stdoutFd >= 0)
    {
        ::close (stdoutFd);
        stdoutFd = -1;
    }
    return exitStatus;
}

std::string StandinProcess::executablePath()
{
    if (const char* env = std::getenv ("QUORVANE_STANDIN"); env != nullptr && env[0] != '\0')
        return env;
    return QUORVANE_STANDIN_EXECUTABLE;
}
} // namespace quorvane::standin
