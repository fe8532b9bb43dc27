#include "DesktopWindows.h"

#include "platform/desktop/ChildProcesses.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace quorvane::test
{
namespace
{
// One connection of the test's own, opened for each question (tests ask rarely).
struct Connection
{
    Connection() : display (XOpenDisplay (nullptr)) {}
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    Display* display;
};

std::vector<Window> childrenOf (Display* display, Window window, Window* parentOut = nullptr)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        found.assign (children, children + count); // bottom to top
        if (children != nullptr)
            XFree (children);
    }
    if (parentOut != nullptr)
        *parentOut = parent;
    return found;
}

// The window's title: _NET_WM_NAME (UTF-8), else WM_NAME; "" when it has none.
std::string nameOf (Display* display, Window window)
{
    std::string name;
    const auto netName = XInternAtom (display, "_NET_WM_NAME", True);
    if (netName != None)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, window, netName, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success
            && data != nullptr && format == 8)
            name.assign (reinterpret_cast<const char*> (data), items);
        if (data != nullptr)
            XFree (data);
    }
    XTextProperty text {};
    if (name.empty() && XGetWMName (display, window, &text) != 0 && text.value != nullptr)
    {
        name.assign (reinterpret_cast<const char*> (text.value), text.nitems);
        XFree (text.value);
    }
    return name;
}

bool managedBySomeone (Display* display)
{
    const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const auto read = XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after, &data);
    if (data != nullptr)
        XFree (data);
    return read == Success && items == 1;
}

std::optional<DesktopWindow> describe (Display* display, Window window)
{
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return std::nullopt;

    DesktopWindow found;
    found.id = window;
    found.viewable = attributes.map_state == IsViewable;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    found.screenBounds = { x, y, attributes.width, attributes.height };

    // Up to the root's child holding it, then its place in the root's stacking order.
    auto topLevel = window;
    for (;;)
    {
        Window parent = 0;
        (void) childrenOf (display, topLevel, &parent);
        if (parent == 0 || parent == DefaultRootWindow (display))
            break;
        topLevel = parent;
    }
    const auto stack = childrenOf (display, DefaultRootWindow (display));
    for (size_t i = 0; i < stack.size(); ++i)
        if (stack[i] == topLevel)
            found.stackingPlace = (int) i;
    return found;
}
} // namespace

WindowManager::WindowManager()
{
    platform::ChildProcessRequest request;
    request.argv = { "openbox", "--sm-disable" };
    std::string error;
    pid = platform::startChildProcess (request, error);
    if (pid < 0)
        return;

    Connection connection;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (connection.display != nullptr && std::chrono::steady_clock::now() < deadline)
    {
        if (managedBySomeone (connection.display))
        {
            managing = true;
            break;
        }
        if (::waitpid (pid, nullptr, WNOHANG) == pid)
        {
            pid = -1;
            break;
        }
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

std::optional<DesktopWindow> windowNamed (const std::string& title)
{
    Connection connection;
    if (connection.display == nullptr)
        return std::nullopt;

    std::optional<DesktopWindow> found;
    std::function<void (Window)> visit = [&] (Window window)
    {
        for (auto child : childrenOf (connection.display, window))
        {
            if (found)
                return;
            if (nameOf (connection.display, child) == title)
                if (auto described = describe (connection.display, child); described && described->viewable)
                    found = described;
            if (! found)
                visit (child);
        }
    };
    visit (DefaultRootWindow (connection.display));
    return found;
}

std::optional<DesktopWindow> describeWindow (unsigned long window)
{
    Connection connection;
    return connection.display != nullptr ? describe (connection.display, (Window) window) : std::nullopt;
}

bool hasKeyboardFocus (unsigned long window)
{
    Connection connection;
    if (connection.display == nullptr)
        return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus (connection.display, &focus, &revert);
    for (auto current = focus; current != 0 && current != PointerRoot;)
    {
        if (current == (Window) window)
            return true;
        Window parent = 0;
        (void) childrenOf (connection.display, current, &parent);
        if (parent == DefaultRootWindow (connection.display))
            break;
        current = parent;
    }
    return false;
}
} // namespace quorvane::test
