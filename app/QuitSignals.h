#pragma once

#include <functional>

namespace quorvane::master
{
// SIGTERM and SIGINT as a quit request on the message thread, so a terminal's Ctrl-C, a
// session logout or `kill` shut down in the same order as the close button. One instance at a
// time; the default handling comes back when it is destroyed.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested);
    ~QuitSignals();

    bool isInstalled() const noexcept { return readFd >= 0; }

private:
    void drain();

    std::function<void()> onQuitRequested;
    int readFd = -1;
    int writeFd = -1;

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;
};
} // namespace quorvane::master
