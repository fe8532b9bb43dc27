#pragma once

// The test display as a person meets it: windows found by their names, the close button, keys,
// what a window manager knows of a window (its owner, its type, its frame, the stacking order)
// and the window manager itself (openbox), started on the test's private display.
#include "RunningProgram.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace quorvane::test
{
// The shown window of the display with exactly this name, as xdotool finds it (0 when none).
inline Window windowNamed (const std::string& name)
{
    juce::ChildProcess search;
    const auto pattern = "^" + juce::String (name).replace ("?", "\\?") + "$";
    if (! search.start (juce::StringArray { "xdotool", "search", "--onlyvisible", "--name", pattern }))
        return 0;
    const auto found = juce::StringArray::fromLines (search.readAllProcessOutput().trim());
    return found.isEmpty() || found[0].isEmpty() ? 0 : (Window) found[found.size() - 1].getLargeIntValue();
}

inline bool windowShown (const std::string& name)
{
    return windowNamed (name) != 0;
}

// How many shown windows carry exactly this name.
inline int windowsNamed (const std::string& name)
{
    juce::ChildProcess search;
    const auto pattern = "^" + juce::String (name).replace ("?", "\\?") + "$";
    if (! search.start (juce::StringArray { "xdotool", "search", "--onlyvisible", "--name", pattern }))
        return 0;
    auto found = juce::StringArray::fromLines (search.readAllProcessOutput().trim());
    found.removeEmptyStrings();
    return found.size();
}

// What a window manager sends when the person presses the window's close button.
inline bool pressCloseButton (const std::string& name)
{
    const Window window = windowNamed (name);
    Display* display = window != 0 ? XOpenDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
    XCloseDisplay (display);
    return true;
}

inline int run (std::vector<std::string> argv)
{
    platform::ChildProcessRequest request;
    request.argv = std::move (argv);
    std::string error;
    const pid_t pid = platform::startChildProcess (request, error);
    if (pid <= 0)
        return -1;
    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// Keys typed into the window of that name, as a person would.
inline bool typeInto (const std::string& name, const std::string& keys)
{
    const auto window = windowNamed (name);
    return window != 0 && run ({ "xdotool", "windowfocus", "--sync", std::to_string (window), "key", "--clearmodifiers", keys }) == 0;
}

// A window manager creates the ICCCM atoms when it starts; a bare Xvfb has none, and JUCE only
// looks them up: without them its windows would not take part in WM_DELETE_WINDOW at all.
inline void createDesktopAtoms()
{
    static Display* const display = XOpenDisplay (nullptr); // atoms live as long as the server
    ASSERT_NE (display, nullptr) << "no X display";
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "_NET_WM_PING",
                              "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL" })
        XInternAtom (display, name, False);
    XSync (display, False);
}

// One connection to the test's display for reading what the window manager knows.
class DisplayReader
{
public:
    DisplayReader() : display (XOpenDisplay (nullptr))
    {
        // Windows come and go while they are read: a request about one that just went fails,
        // and that must not end the test (Xlib's own handler exits the process).
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    }
    ~DisplayReader()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const noexcept { return display != nullptr; }

    // The window a dialog is transient for (0 when none).
    Window transientFor (Window window) const
    {
        Window owner = 0;
        return XGetTransientForHint (display, window, &owner) != 0 ? owner : 0;
    }

    // The names of the window's _NET_WM_WINDOW_TYPE atoms.
    juce::StringArray windowTypes (Window window) const
    {
        juce::StringArray names;
        for (const auto atom : cardinals (window, "_NET_WM_WINDOW_TYPE", XA_ATOM))
            if (char* name = XGetAtomName (display, (Atom) atom))
            {
                names.add (name);
                XFree (name);
            }
        return names;
    }

    // The managed windows, bottom to top, as the window manager stacks them.
    std::vector<long> stacking() const { return cardinals (DefaultRootWindow (display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW); }

    // The topmost managed window with exactly this name (0 when none).
    Window managedNamed (const std::string& name) const
    {
        const auto order = stacking();
        for (auto window = order.rbegin(); window != order.rend(); ++window)
        {
            XTextProperty text {};
            if (XGetWMName (display, (Window) *window, &text) == 0 || text.value == nullptr)
                continue;
            const bool same = std::string (reinterpret_cast<const char*> (text.value), text.nitems) == name;
            XFree (text.value);
            if (same)
                return (Window) *window;
        }
        return 0;
    }

    // How many managed windows carry exactly this name.
    int countManaged (const std::string& name) const
    {
        int count = 0;
        for (const auto window : stacking())
        {
            XTextProperty text {};
            if (XGetWMName (display, (Window) window, &text) == 0 || text.value == nullptr)
                continue;
            count += std::string (reinterpret_cast<const char*> (text.value), text.nitems) == name ? 1 : 0;
            XFree (text.value);
        }
        return count;
    }

    // The window with its frame (title bar and borders), in screen coordinates.
    juce::Rectangle<int> frameBounds (Window window) const
    {
        XWindowAttributes attributes {};
        Window child = 0;
        int x = 0, y = 0;
        if (XGetWindowAttributes (display, window, &attributes) == 0
            || XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child) == 0)
            return {};
        const auto frame = cardinals (window, "_NET_FRAME_EXTENTS", XA_CARDINAL); // left, right, top, bottom
        const auto extent = [&frame] (size_t i) { return frame.size() == 4 ? (int) frame[i] : 0; };
        return { x - extent (0), y - extent (2), attributes.width + extent (0) + extent (1), attributes.height + extent (2) + extent (3) };
    }

    // The screen without panels and docks, as the window manager reports it.
    juce::Rectangle<int> workArea() const
    {
        const auto area = cardinals (DefaultRootWindow (display), "_NET_WORKAREA", XA_CARDINAL);
        if (area.size() < 4)
            return { 0, 0, DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)) };
        return { (int) area[0], (int) area[1], (int) area[2], (int) area[3] };
    }

    bool windowManagerRuns() const { return ! cardinals (DefaultRootWindow (display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }

    Display* get() const noexcept { return display; }

private:
    std::vector<long> cardinals (Window window, const char* property, Atom type) const
    {
        std::vector<long> values;
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, window, XInternAtom (display, property, False), 0, 1024, False, type, &actualType, &format,
                                &count, &remaining, &data) == Success && data != nullptr)
        {
            if (format == 32)
                values.assign (reinterpret_cast<long*> (data), reinterpret_cast<long*> (data) + count);
            XFree (data);
        }
        return values;
    }

    Display* const display;

    JUCE_DECLARE_NON_COPYABLE (DisplayReader)
};

// openbox on the test's display, for as long as this lives.
class WindowManager
{
public:
    WindowManager()
    {
        platform::ChildProcessRequest request;
        request.argv = { "openbox", "--sm-disable" };
        request.ownProcessGroup = true;
        std::string error;
        pid = platform::startChildProcess (request, error);
        DisplayReader reader;
        running = pid > 0 && reader.isOpen() && eventually ([&] { return reader.windowManagerRuns(); }, 30000);
    }

    ~WindowManager()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool isRunning() const noexcept { return running; }

private:
    pid_t pid = -1;
    bool running = false;
};
} // namespace quorvane::test
