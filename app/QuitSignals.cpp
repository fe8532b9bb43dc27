#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quorvane::master
{
namespace
{
std::atomic<int> signalPipe { -1 };

// Async-signal-safe: one byte into the pipe, errno kept.
extern "C" void onQuitSignal (int)
{
    const int saved = errno;
    if (const int fd = signalPipe.load(); fd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }
    errno = saved;
}

void setHandler (int signalNumber, void (*handler) (int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (signalNumber, &action, nullptr);
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequestedIn) : onQuitRequested (std::move (onQuitRequestedIn))
{
    int fds[2];
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readFd = fds[0];
    writeFd = fds[1];
    signalPipe = writeFd;

    juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int) { drain(); });
    setHandler (SIGTERM, onQuitSignal);
    setHandler (SIGINT, onQuitSignal);
}

QuitSignals::~QuitSignals()
{
    if (readFd < 0)
        return;

    setHandler (SIGTERM, SIG_DFL);
    setHandler (SIGINT, SIG_DFL);
    signalPipe = -1;
    juce::LinuxEventLoop::unregisterFdCallback (readFd);
    ::close (readFd);
    ::close (writeFd);
}

void QuitSignals::drain()
{
    char bytes[64];
    bool requested = false;
    while (::read (readFd, bytes, sizeof (bytes)) > 0)
        requested = true;

    if (requested && onQuitRequested != nullptr)
        onQuitRequested();
}
} // namespace quorvane::master
