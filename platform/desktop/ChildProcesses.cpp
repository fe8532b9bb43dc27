#include "ChildProcesses.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

extern char** environ;

namespace quorvane::platform
{
namespace
{
constexpr int childSocketFd = 3;

class Reaper
{
public:
    using Clock = std::chrono::steady_clock;

    ~Reaper()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        if (worker.joinable())
            worker.join();
    }

    void add (pid_t pid, std::optional<Clock::time_point> terminateAt, std::function<void (std::optional<int>)> ended = nullptr,
              std::optional<Clock::time_point> answerBy = std::nullopt, std::optional<Clock::time_point> lateUntil = std::nullopt)
    {
        std::lock_guard<std::mutex> lock (mutex);
        children.push_back ({ pid, terminateAt, false, std::move (ended), answerBy, lateUntil, false });
        if (! running)
        {
            if (worker.joinable())
                worker.join();
            running = true;
            worker = std::thread ([this] { run(); });
        }
        wake.notify_all();
    }

private:
    struct Child
    {
        pid_t pid;
        std::optional<Clock::time_point> terminateAt;
        bool terminated;
        std::function<void (std::optional<int>)> ended; // the exit status, or nothing by answerBy (then the status
        std::optional<Clock::time_point> answerBy;      // again when it ends before lateUntil)
        std::optional<Clock::time_point> lateUntil;
        bool answered;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock (mutex);
        while (! stopping && ! children.empty())
        {
            const auto now = Clock::now();
            for (auto it = children.begin(); it != children.end();)
            {
                int status = 0;
                const auto result = ::waitpid (it->pid, &status, WNOHANG);
                if (result == it->pid || (result < 0 && errno == ECHILD))
                {
                    if (it->ended != nullptr)
                        it->ended (result == it->pid && WIFEXITED (status) ? std::optional<int> (WEXITSTATUS (status)) : std::optional<int> (-1));
                    it = children.erase (it);
                    continue;
                }
                if (it->ended != nullptr && ! it->answered && it->answerBy && now >= *it->answerBy)
                {
                    it->answered = true;
                    it->ended (std::nullopt);
                }
                if (it->ended != nullptr && it->answered && (! it->lateUntil || now >= *it->lateUntil))
                    it->ended = nullptr;
                if (it->terminateAt && now >= *it->terminateAt)
                {
                    ::kill (it->pid, it->terminated ? SIGKILL : SIGTERM);
                    it->terminated = true;
                    it->terminateAt = now + std::chrono::seconds (1);
                }
                ++it;
            }
            wake.wait_for (lock, std::chrono::milliseconds (50));
        }
        running = false;
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<Child> children;
    std::thread worker;
    bool running = false;
    bool stopping = false;
};

Reaper& reaper()
{
    static Reaper instance;
    return instance;
}

std::string describe (const char* what, int code)
{
    return std::string (what) + ": " + std::strerror (code);
}
} // namespace

pid_t startChildProcess (const ChildProcessRequest& request, std::string& error)
{
    if (request.argv.empty() || request.argv.front().empty())
    {
        error = "no program";
        return -1;
    }

    int socketFd = request.socketForChild;
    int socketCopy = -1;
    if (socketFd == childSocketFd)
    {
        // dup2 onto itself would keep close-on-exec set: move it out of the way first.
        socketCopy = ::fcntl (socketFd, F_DUPFD_CLOEXEC, 10);
        if (socketCopy < 0)
        {
            error = describe ("fcntl", errno);
            return -1;
        }
        socketFd = socketCopy;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    int firstToClose = 3;
    if (socketFd >= 0)
    {
        posix_spawn_file_actions_adddup2 (&actions, socketFd, childSocketFd);
        firstToClose = childSocketFd + 1;
    }
    posix_spawn_file_actions_addclosefrom_np (&actions, firstToClose);

    sigset_t noSignals, defaults;
    sigemptyset (&noSignals);
    sigemptyset (&defaults);
    for (int signal : { SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM })
        sigaddset (&defaults, signal);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.ownProcessGroup)
    {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup (&attributes, 0);
    }
    posix_spawnattr_setflags (&attributes, flags);

    std::vector<char*> argv;
    for (const auto& argument : request.argv)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    pid_t pid = -1;
    const auto& program = request.argv.front();
    const int result = program.find ('/') == std::string::npos
                         ? ::posix_spawnp (&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                         : ::posix_spawn (&pid, program.c_str(), &actions, &attributes, argv.data(), environ);

    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    if (socketCopy >= 0)
        ::close (socketCopy);

    if (result != 0)
    {
        error = describe (program.c_str(), result);
        return -1;
    }
    return pid;
}

void reapChildProcess (pid_t pid)
{
    if (pid > 0)
        reaper().add (pid, std::nullopt);
}

void reapChildProcess (pid_t pid, std::chrono::milliseconds terminateAfter)
{
    if (pid > 0)
        reaper().add (pid, std::chrono::steady_clock::now() + terminateAfter);
}

void reapChildProcess (pid_t pid, std::chrono::milliseconds answerWithin, std::chrono::milliseconds lateWithin,
                       std::function<void (std::optional<int> exitStatus)> ended)
{
    const auto now = std::chrono::steady_clock::now();
    if (pid > 0)
        reaper().add (pid, std::nullopt, std::move (ended), now + answerWithin, now + lateWithin);
}
} // namespace quorvane::platform
