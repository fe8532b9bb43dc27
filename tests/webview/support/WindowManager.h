#pragma once

// What a person's desktop does to windows, on the test's private display: a window manager
// (openbox) that frames, minimises and restores them, and a window covering the whole screen.
#include <string>
#include <sys/types.h>
#include <vector>

struct _XDisplay;

namespace quorvane::test
{
// openbox managing the display while the object lives (tests that need minimising or stacking).
class WindowManager
{
public:
    WindowManager();
    ~WindowManager();

    // True once openbox manages the display.
    bool isManaging() const noexcept { return managing; }

    // The top-level windows the manager lists for a process (_NET_CLIENT_LIST, _NET_WM_PID)
    // whose title is that text.
    static std::vector<unsigned long> windowsOf (pid_t pid, const std::string& title);

    // Asks the manager to minimise a top-level window, or to show a minimised one again.
    static bool minimise (unsigned long window);
    static bool restore (unsigned long window);

    // Whether the manager shows the window as minimised (ICCCM's WM_STATE Iconic).
    static bool isMinimised (unsigned long window);

private:
    pid_t pid = -1;
    bool managing = false;
};

// A plain window over the whole screen, above every other, while the object lives.
class ScreenCover
{
public:
    ScreenCover();
    ~ScreenCover();

private:
    _XDisplay* display = nullptr;
    unsigned long window = 0;
};
} // namespace quorvane::test
