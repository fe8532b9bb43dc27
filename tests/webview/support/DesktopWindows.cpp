#include "DesktopWindows.h"

#include "platform/desktop/ChildProcesses.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace quorvane::test
{
namespace
{
// The connections this file opened, and the error handler that was installed before its own.
std::mutex connectionsLock;
std::set<Display*> connections;
XErrorHandler handlerBefore = nullptr;

// Windows come and go while they are read: a request about one that just went fails, and that
// must not end the test.
int onXError (Display* display, XErrorEvent* error)
{
    XErrorHandler next = nullptr;
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);
        const bool vanished = error->error_code == BadWindow || error->error_code == BadDrawable || error->error_code == BadMatch;
        if (vanished && connections.count (display) > 0)
            return 0;
        next = handlerBefore;
    }
    return next != nullptr ? next (display, error) : 0;
}

Display* openConnection()
{
    const std::lock_guard<std::mutex> lock (connectionsLock);
    if (const auto before = XSetErrorHandler (&onXError); before != &onXError)
        handlerBefore = before;
    Display* display = XOpenDisplay (nullptr);
    if (display != nullptr)
        connections.insert (display);
    return display;
}

void closeConnection (Display* display)
{
    if (display == nullptr)
        return;
    XCloseDisplay (display);
    const std::lock_guard<std::mutex> lock (connectionsLock);
    connections.erase (display);
}

// An atom only when some client made it (reading never creates one: what JUCE finds must stay
// as the program under test left it).
Atom existingAtom (Display* display, const char* name)
{
    return XInternAtom (display, name, True);
}

// Hands a window's property to `take` (its data and number of items) when it has one of that type
// (AnyPropertyType: any) whose items have that many bits.
void readProperty (Display* display, Window window, const char* name, Atom type, int bits,
                   const std::function<void (const unsigned char*, unsigned long)>& take)
{
    const auto property = existingAtom (display, name);
    if (property == None)
        return;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty (display, window, property, 0, 4096, False, type, &actualType, &format, &count, &after, &data) == Success
        && data != nullptr && format == bits)
        take (data, count);
    if (data != nullptr)
        XFree (data);
}

// The 32-bit items of a window's property (empty when it has none).
std::vector<unsigned long> items (Display* display, Window window, const char* name, Atom type)
{
    std::vector<unsigned long> out;
    readProperty (display, window, name, type, 32, [&out] (const unsigned char* data, unsigned long count)
    {
        for (unsigned long i = 0; i < count; ++i)
            out.push_back (static_cast<unsigned long> (reinterpret_cast<const long*> (data)[i]));
    });
    return out;
}

std::string textOf (Display* display, Window window, const char* name)
{
    std::string text;
    readProperty (display, window, name, AnyPropertyType, 8, [&text] (const unsigned char* data, unsigned long count)
    {
        text.assign (reinterpret_cast<const char*> (data), count);
    });
    return text;
}

// The title as EWMH names it, else as ICCCM does (JUCE sets WM_NAME only, in UTF-8).
std::string titleOf (Display* display, Window window)
{
    const auto title = textOf (display, window, "_NET_WM_NAME");
    return title.empty() ? textOf (display, window, "WM_NAME") : title;
}

std::vector<Window> childrenOf (Display* display, Window window, Window* parentOut = nullptr)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        found.assign (children, children + count); // bottom to top
        XFree (children);
    }
    if (parentOut != nullptr)
        *parentOut = parent;
    return found;
}

bool sendToManager (Display* display, Window window, const char* message, long first, long second = CurrentTime)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    const bool sent = XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
    XSync (display, False);
    return sent;
}

// Runs argv (no shell) and waits: true when it exited with status 0.
bool runToSuccess (std::vector<std::string> argv)
{
    platform::ChildProcessRequest request;
    request.argv = std::move (argv);
    std::string error;
    const auto pid = platform::startChildProcess (request, error);
    if (pid < 0)
        return false;
    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
// What of a window is on screen, as an image: the part inside every window it lies in (the rest
// is undefined), nothing when it is gone or hidden.
XImage* grabShown (Display* display, Window window)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth) == 0)
        return nullptr;
    juce::Rectangle<int> shown (0, 0, (int) width, (int) height);
    juce::Point<int> offset; // of the window inside the ancestor reached
    for (Window current = window, parent = 0; current != root; current = parent)
    {
        Window ignored = 0;
        int cx = 0, cy = 0;
        unsigned int cw = 0, ch = 0, pw = 0, ph = 0, cb = 0, cd = 0;
        (void) childrenOf (display, current, &parent);
        if (parent == 0 || XGetGeometry (display, current, &ignored, &cx, &cy, &cw, &ch, &cb, &cd) == 0
            || XGetGeometry (display, parent, &ignored, &x, &y, &pw, &ph, &cb, &cd) == 0)
            return nullptr;
        offset += juce::Point<int> (cx, cy);
        shown = shown.getIntersection (juce::Rectangle<int> (0, 0, (int) pw, (int) ph) - offset);
    }
    if (shown.isEmpty())
        return nullptr;
    return XGetImage (display, window, shown.getX(), shown.getY(), (unsigned int) shown.getWidth(), (unsigned int) shown.getHeight(), AllPlanes, ZPixmap);
}

} // namespace

WindowManager::WindowManager (int topMargin)
{
    platform::ChildProcessRequest request;
    request.argv = { "openbox", "--sm-disable" };
    if (topMargin > 0)
    {
        // Its own configuration with the margin in place of the system's none.
        const auto systemConfig = juce::File ("/etc/xdg/openbox/rc.xml").loadFileAsString();
        const int start = systemConfig.indexOf ("<margins>"), end = systemConfig.indexOf ("</margins>");
        if (start < 0 || end < start)
            return;
        config = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-openbox-" + juce::Uuid().toString() + ".xml");
        const auto margins = "<margins><top>" + juce::String (topMargin) + "</top><bottom>0</bottom><left>0</left><right>0</right>";
        if (! config.replaceWithText (systemConfig.replaceSection (start, end - start, margins)))
            return;
        request.argv.push_back ("--config-file");
        request.argv.push_back (config.getFullPathName().toStdString());
    }
    // openbox claims the screen (_NET_SUPPORTING_WM_CHECK) long before its start-up is over, and a
    // window mapped in between can wait unmanaged until some later event wakes openbox. The command
    // it runs once started says when windows may come.
    started = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-openbox-started-" + juce::Uuid().toString());
    request.argv.push_back ("--startup");
    request.argv.push_back ("touch " + started.getFullPathName().toStdString());
    request.ownProcessGroup = true;
    std::string error;
    pid = platform::startChildProcess (request, error);
    if (pid <= 0)
        return;

    Desktop desktop;
    const auto ended = [this] { return ::waitpid (pid, nullptr, WNOHANG) == pid; };
    bool gone = false;
    managing = desktop.isOpen()
               && eventually ([&] { return (gone = ended()) || (started.existsAsFile() && desktop.windowManagerRuns()); }, 60000)
               && ! gone;
    if (gone)
        pid = -1;
}

WindowManager::~WindowManager()
{
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
    }
    if (config != juce::File())
        config.deleteFile();
    if (started != juce::File())
        started.deleteFile();
}

Desktop::Desktop() : display (openConnection()) {}

Desktop::~Desktop()
{
    closeConnection (display);
}

std::optional<DesktopWindow> Desktop::describe (unsigned long window) const
{
    XWindowAttributes attributes {};
    if (display == nullptr || XGetWindowAttributes (display, window, &attributes) == 0)
        return std::nullopt;

    DesktopWindow found;
    found.id = window;
    found.viewable = attributes.map_state == IsViewable;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    found.screenBounds = { x, y, attributes.width, attributes.height };

    // Up to the root's child holding it, then its place in the root's stacking order.
    auto topLevel = (Window) window;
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

std::optional<DesktopWindow> Desktop::windowNamed (const std::string& title) const
{
    if (display == nullptr)
        return std::nullopt;
    std::optional<DesktopWindow> found;
    std::function<void (Window)> visit = [&] (Window window)
    {
        for (auto child : childrenOf (display, window))
        {
            if (found)
                return;
            if (titleOf (display, child) == title)
                if (auto described = describe (child); described && described->viewable)
                    found = described;
            if (! found)
                visit (child);
        }
    };
    visit (DefaultRootWindow (display));
    return found;
}

bool Desktop::hasKeyboardFocus (unsigned long window) const
{
    if (display == nullptr)
        return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);
    for (auto current = focus; current != 0 && current != PointerRoot;)
    {
        if (current == (Window) window)
            return true;
        Window parent = 0;
        (void) childrenOf (display, current, &parent);
        if (parent == DefaultRootWindow (display))
            break;
        current = parent;
    }
    return false;
}

std::optional<juce::uint32> Desktop::pixelAt (unsigned long window, juce::Point<int> at) const
{
    XImage* image = display != nullptr ? XGetImage (display, window, at.x, at.y, 1, 1, AllPlanes, ZPixmap) : nullptr;
    if (image == nullptr)
        return std::nullopt;
    const auto colour = (juce::uint32) (XGetPixel (image, 0, 0) & 0xffffff);
    XDestroyImage (image);
    return colour;
}

bool Desktop::windowManagerRuns() const
{
    return display != nullptr && ! items (display, DefaultRootWindow (display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

std::vector<unsigned long> Desktop::stacking() const
{
    return display != nullptr ? items (display, DefaultRootWindow (display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW)
                              : std::vector<unsigned long> {};
}

std::vector<unsigned long> Desktop::windowsOf (pid_t owner, const std::string& title) const
{
    std::vector<unsigned long> found;
    if (display == nullptr)
        return found;
    for (const auto window : items (display, DefaultRootWindow (display), "_NET_CLIENT_LIST", XA_WINDOW))
    {
        const auto pids = items (display, window, "_NET_WM_PID", XA_CARDINAL);
        if (! pids.empty() && static_cast<pid_t> (pids.front()) == owner && titleOf (display, window) == title)
            found.push_back (window);
    }
    return found;
}

unsigned long Desktop::managedNamed (const std::string& title) const
{
    const auto order = stacking();
    for (auto window = order.rbegin(); window != order.rend(); ++window)
        if (titleOf (display, *window) == title)
            return *window;
    return 0;
}

int Desktop::countManaged (const std::string& title) const
{
    int count = 0;
    for (const auto window : stacking())
        count += titleOf (display, window) == title ? 1 : 0;
    return count;
}

unsigned long Desktop::transientFor (unsigned long window) const
{
    Window owner = 0;
    return display != nullptr && XGetTransientForHint (display, window, &owner) != 0 ? owner : 0;
}

juce::StringArray Desktop::windowTypes (unsigned long window) const
{
    juce::StringArray names;
    if (display == nullptr)
        return names;
    for (const auto atom : items (display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM))
        if (char* name = XGetAtomName (display, (Atom) atom))
        {
            names.add (name);
            XFree (name);
        }
    return names;
}

juce::Rectangle<int> Desktop::frameBounds (unsigned long window) const
{
    XWindowAttributes attributes {};
    Window child = 0;
    int x = 0, y = 0;
    if (display == nullptr || XGetWindowAttributes (display, window, &attributes) == 0
        || XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child) == 0)
        return {};
    const auto frame = items (display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL); // left, right, top, bottom
    const auto extent = [&frame] (size_t i) { return frame.size() == 4 ? (int) frame[i] : 0; };
    return { x - extent (0), y - extent (2), attributes.width + extent (0) + extent (1), attributes.height + extent (2) + extent (3) };
}

std::pair<std::string, std::string> Desktop::windowClass (unsigned long window) const
{
    std::pair<std::string, std::string> names;
    XClassHint hint {};
    if (display == nullptr || XGetClassHint (display, window, &hint) == 0)
        return names;
    names = { hint.res_name != nullptr ? hint.res_name : "", hint.res_class != nullptr ? hint.res_class : "" };
    if (hint.res_name != nullptr)
        XFree (hint.res_name);
    if (hint.res_class != nullptr)
        XFree (hint.res_class);
    return names;
}

std::vector<juce::Image> Desktop::icons (unsigned long window) const
{
    std::vector<juce::Image> images;
    const auto property = display != nullptr ? existingAtom (display, "_NET_WM_ICON") : None;
    if (property == None)
        return images;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Up to 16 MiB of icons: more than any window carries.
    if (XGetWindowProperty (display, window, property, 0, 1 << 22, False, XA_CARDINAL, &actualType, &format, &count, &after, &data) == Success
        && data != nullptr && format == 32)
    {
        const auto* values = reinterpret_cast<const long*> (data);
        for (unsigned long at = 0; at + 2 <= count;)
        {
            const auto width = (unsigned long) values[at], height = (unsigned long) values[at + 1];
            if (width == 0 || height == 0 || width > 1024 || height > 1024 || count - at - 2 < width * height)
                break;
            juce::Image image (juce::Image::ARGB, (int) width, (int) height, true);
            for (unsigned long y = 0; y < height; ++y)
                for (unsigned long x = 0; x < width; ++x)
                    image.setPixelAt ((int) x, (int) y, juce::Colour ((juce::uint32) values[at + 2 + y * width + x]));
            images.push_back (image);
            at += 2 + width * height;
        }
    }
    if (data != nullptr)
        XFree (data);
    return images;
}

bool Desktop::isMinimised (unsigned long window) const
{
    // ICCCM's WM_STATE, Iconic.
    const auto wmState = display != nullptr ? existingAtom (display, "WM_STATE") : None;
    const auto state = wmState != None ? items (display, window, "WM_STATE", wmState) : std::vector<unsigned long> {};
    return ! state.empty() && state.front() == IconicState;
}

juce::Rectangle<int> Desktop::workArea() const
{
    if (display == nullptr)
        return {};
    const auto area = items (display, DefaultRootWindow (display), "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() < 4)
        return { 0, 0, DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)) };
    return { (int) area[0], (int) area[1], (int) area[2], (int) area[3] };
}

bool Desktop::minimise (unsigned long window) const
{
    // ICCCM: a client asks for its window to be iconified with WM_CHANGE_STATE.
    return display != nullptr && sendToManager (display, window, "WM_CHANGE_STATE", IconicState);
}

bool Desktop::activate (unsigned long window) const
{
    // EWMH: a pager or task bar activates a window (and with it shows it) with _NET_ACTIVE_WINDOW, source 2.
    return display != nullptr && sendToManager (display, window, "_NET_ACTIVE_WINDOW", 2);
}

bool Desktop::closeThroughWindowManager (unsigned long window) const
{
    // EWMH: the request of a pager or task bar, source 2.
    return display != nullptr && sendToManager (display, window, "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

unsigned long Desktop::embeddingWindow (unsigned long window) const
{
    if (display == nullptr)
        return 0;
    for (const auto child : childrenOf (display, window))
        if (! childrenOf (display, child).empty())
            return child;
    return 0;
}

unsigned long Desktop::destroyEmbeddingWindow (unsigned long window) const
{
    const auto socket = embeddingWindow (window);
    if (socket == 0)
        return 0;
    XDestroyWindow (display, socket);
    XSync (display, False);
    return socket;
}

std::optional<std::map<juce::uint32, int>> Desktop::coloursShown (unsigned long window) const
{
    if (display == nullptr)
        return std::nullopt;
    // The windows' sizes and their pixels read in one moment: no other client is served meanwhile.
    XGrabServer (display);
    XImage* image = grabShown (display, window);
    XUngrabServer (display);
    XFlush (display);
    if (image == nullptr)
        return std::nullopt;
    std::map<juce::uint32, int> colours;
    for (int row = 0; row < image->height; ++row)
    {
        juce::uint32 last = 0;
        int run = 0;
        for (int column = 0; column < image->width; ++column)
        {
            const auto colour = (juce::uint32) (XGetPixel (image, column, row) & 0xffffff);
            if (run > 0 && colour != last)
            {
                colours[last] += run;
                run = 0;
            }
            last = colour;
            ++run;
        }
        if (run > 0)
            colours[last] += run;
    }
    XDestroyImage (image);
    return colours;
}

bool Desktop::pressCloseButton (unsigned long window) const
{
    // What a window manager sends the window's owner when its close button is pressed.
    if (display == nullptr || window == 0)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XSync (display, False);
    return true;
}

struct MapRecorder::State
{
    std::atomic<bool> stopping { false };
    mutable std::mutex lock;
    std::vector<MappedWindow> shown;              // under the lock
    std::map<Window, juce::Rectangle<int>> bounds; // the root's children as the events said, recorder thread only
    std::map<Window, Window> held;                 // frame -> the window it holds, recorder thread only
    std::thread thread;
};

MapRecorder::MapRecorder() : display (openConnection()), state (std::make_unique<State>())
{
    if (display == nullptr)
        return;
    // Every window made, moved, reparented or mapped on the root, from now on.
    XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
    XSync (display, False);
    state->thread = std::thread ([this] { record(); });
}

MapRecorder::~MapRecorder()
{
    state->stopping = true;
    if (state->thread.joinable())
        state->thread.join();
    closeConnection (display);
}

std::vector<MappedWindow> MapRecorder::mapped (const std::string& title) const
{
    const std::lock_guard<std::mutex> lock (state->lock);
    std::vector<MappedWindow> found;
    for (const auto& window : state->shown)
        if (window.title == title)
            found.push_back (window);
    return found;
}

void MapRecorder::record()
{
    pollfd connection { ConnectionNumber (display), POLLIN, 0 };
    while (! state->stopping)
    {
        if (XPending (display) == 0)
        {
            ::poll (&connection, 1, 50);
            continue;
        }
        XEvent event {};
        XNextEvent (display, &event);
        switch (event.type)
        {
            case CreateNotify:
                state->bounds[event.xcreatewindow.window] = { event.xcreatewindow.x, event.xcreatewindow.y,
                                                              event.xcreatewindow.width, event.xcreatewindow.height };
                break;
            case ConfigureNotify:
                state->bounds[event.xconfigure.window] = { event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height };
                break;
            case ReparentNotify:
                // A window the manager takes into its frame (the root hears it leave).
                if (event.xreparent.parent != DefaultRootWindow (display))
                    state->held[event.xreparent.parent] = event.xreparent.window;
                break;
            case MapNotify:
            {
                const auto window = event.xmap.window;
                MappedWindow shown;
                shown.window = window;
                shown.bounds = state->bounds[window];
                const auto holder = state->held.find (window);
                shown.title = titleOf (display, holder != state->held.end() ? holder->second : window);
                for (const double along : { 0.25, 0.5, 0.75 })
                {
                    const auto at = shown.bounds.getRelativePoint (along, along);
                    if (XImage* image = XGetImage (display, DefaultRootWindow (display), at.x, at.y, 1, 1, AllPlanes, ZPixmap))
                    {
                        shown.colours.push_back ((juce::uint32) (XGetPixel (image, 0, 0) & 0xffffff));
                        XDestroyImage (image);
                    }
                }
                const std::lock_guard<std::mutex> lock (state->lock);
                state->shown.push_back (std::move (shown));
                break;
            }
            case DestroyNotify:
                state->bounds.erase (event.xdestroywindow.window);
                state->held.erase (event.xdestroywindow.window);
                break;
            default:
                break;
        }
    }
}

ScreenCover::ScreenCover() : display (openConnection())
{
    if (display == nullptr)
        return;
    const auto screen = DefaultScreen (display);
    XSetWindowAttributes attributes {};
    attributes.override_redirect = True; // not framed or placed by a manager: exactly the screen
    attributes.background_pixel = BlackPixel (display, screen);
    window = XCreateWindow (display, DefaultRootWindow (display), 0, 0,
                            static_cast<unsigned> (DisplayWidth (display, screen)), static_cast<unsigned> (DisplayHeight (display, screen)),
                            0, CopyFromParent, InputOutput, nullptr, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised (display, window);
    XSync (display, False);
}

ScreenCover::~ScreenCover()
{
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow (display, window);
    closeConnection (display);
}

void createDesktopAtoms()
{
    // Kept open for the program's life: atoms outlive their client only while the server does not
    // reset (with-display runs Xvfb with -noreset, a real display never resets).
    static Display* const display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
                              "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
        XInternAtom (display, name, False);
    XSync (display, False);
}

bool clickAt (juce::Point<int> at)
{
    return runToSuccess ({ "xdotool", "mousemove", std::to_string (at.x), std::to_string (at.y), "click", "1" });
}

bool typeText (const std::string& text)
{
    return runToSuccess ({ "xdotool", "type", "--delay", "20", "--", text });
}

bool pressKey (const std::string& keyName)
{
    return runToSuccess ({ "xdotool", "key", "--", keyName });
}

bool pressKeysIn (unsigned long window, const std::string& keys)
{
    return window != 0 && runToSuccess ({ "xdotool", "windowfocus", "--sync", std::to_string (window), "key", "--clearmodifiers", keys });
}

bool screenshot (const juce::File& png)
{
    return runToSuccess ({ "import", "-window", "root", "png:" + png.getFullPathName().toStdString() }) && png.existsAsFile();
}
} // namespace quorvane::test
