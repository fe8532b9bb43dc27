#include "WindowManager.h"

#include "platform/desktop/ChildProcesses.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/wait.h>
#include <thread>

namespace quorvane::test
{
namespace
{
using DisplayPtr = std::unique_ptr<Display, int (*) (Display*)>;

// Windows come and go while they are read: a request about one that just went fails, and that
// must not end the test (Xlib's own handler exits the process).
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}

DisplayPtr openDisplay()
{
    XSetErrorHandler (&ignoreError);
    return DisplayPtr (XOpenDisplay (nullptr), &XCloseDisplay);
}

// The 32-bit items of a window's property (empty when it has none).
std::vector<unsigned long> items (Display* display, Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 4096, False, type,
                            &actualType, &format, &count, &after, &data) == Success
        && data != nullptr && format == 32)
        for (unsigned long i = 0; i < count; ++i)
            out.push_back (static_cast<unsigned long> (reinterpret_cast<long*> (data)[i]));
    if (data != nullptr)
        XFree (data);
    return out;
}

std::string textOf (Display* display, Window window, const char* name)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1024, False, AnyPropertyType,
                            &actualType, &format, &count, &after, &data) == Success
        && data != nullptr && format == 8)
        text.assign (reinterpret_cast<const char*> (data), count);
    if (data != nullptr)
        XFree (data);
    return text;
}

// The title as EWMH names it, else as ICCCM does (JUCE sets WM_NAME only, in UTF-8).
std::string titleOf (Display* display, Window window)
{
    const auto title = textOf (display, window, "_NET_WM_NAME");
    return title.empty() ? textOf (display, window, "WM_NAME") : title;
}

// The window manager's own window, which it names on the root window once it manages the screen.
bool aManagerRuns()
{
    auto display = openDisplay();
    return display != nullptr
        && ! items (display.get(), DefaultRootWindow (display.get()), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

bool sendToManager (Window window, const char* message, long first)
{
    auto display = openDisplay();
    if (display == nullptr)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display.get(), message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = CurrentTime;
    const auto root = DefaultRootWindow (display.get());
    const bool sent = XSendEvent (display.get(), root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
    XSync (display.get(), False);
    return sent;
}
} // namespace

WindowManager::WindowManager()
{
    platform::ChildProcessRequest request;
    request.argv = { "openbox", "--sm-disable" };
    std::string error;
    pid = platform::startChildProcess (request, error);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (pid > 0 && ! managing && std::chrono::steady_clock::now() < deadline)
    {
        managing = aManagerRuns();
        if (! managing)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

WindowManager::~WindowManager()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    ::waitpid (pid, nullptr, 0);
}

std::vector<unsigned long> WindowManager::windowsOf (pid_t owner, const std::string& title)
{
    std::vector<unsigned long> found;
    auto display = openDisplay();
    if (display == nullptr)
        return found;
    for (const auto window : items (display.get(), DefaultRootWindow (display.get()), "_NET_CLIENT_LIST", XA_WINDOW))
    {
        const auto pids = items (display.get(), window, "_NET_WM_PID", XA_CARDINAL);
        if (! pids.empty() && static_cast<pid_t> (pids.front()) == owner && titleOf (display.get(), window) == title)
            found.push_back (window);
    }
    return found;
}

bool WindowManager::minimise (unsigned long window)
{
    // ICCCM: a client asks for its window to be iconified with WM_CHANGE_STATE.
    return sendToManager (window, "WM_CHANGE_STATE", IconicState);
}

bool WindowManager::isMinimised (unsigned long window)
{
    auto display = openDisplay();
    if (display == nullptr)
        return false;
    const auto wmState = XInternAtom (display.get(), "WM_STATE", False);
    const auto state = items (display.get(), window, "WM_STATE", wmState);
    return ! state.empty() && state.front() == IconicState;
}

bool WindowManager::restore (unsigned long window)
{
    // EWMH: a pager activates a window (and with it shows it) with _NET_ACTIVE_WINDOW, source 2.
    return sendToManager (window, "_NET_ACTIVE_WINDOW", 2);
}

ScreenCover::ScreenCover() : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;
    const auto screen = DefaultScreen (display);
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True; // not framed or placed by a manager: exactly the screen
    attributes.background_pixel = BlackPixel (display, screen);
    window = XCreateWindow (display, DefaultRootWindow (display), 0, 0,
                            static_cast<unsigned> (DisplayWidth (display, screen)), static_cast<unsigned> (DisplayHeight (display, screen)),
                            0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised (display, window);
    XSync (display, False);
}

ScreenCover::~ScreenCover()
{
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow (display, window);
    XCloseDisplay (display);
}
} // namespace quorvane::test
