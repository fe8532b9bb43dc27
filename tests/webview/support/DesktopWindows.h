#pragma once

// The test's private display as a person's desktop: a window manager (openbox) on it, what the X
// server and the window manager say about its windows (names, owners, stacking, frames, focus,
// pixels), what a person does to them (minimises, brings forward, closes, covers, types, clicks),
// and screenshots. Windows are X window ids; Xlib stays in DesktopWindows.cpp.
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct _XDisplay;

namespace quorvane::test
{
// openbox on the display for the object's life: it frames, stacks, focuses and minimises windows
// and keeps dialogs above the windows they belong to. Started in the constructor, which waits
// until it has finished starting and handles what windows ask of it; isManaging() is false when it
// could not start. With a top margin
// it keeps that many pixels at the top of the screen free, as a desktop's top panel does (its
// <margins>): the work area it publishes starts below them.
class WindowManager
{
public:
    explicit WindowManager (int topMargin = 0);
    ~WindowManager();

    bool isManaging() const noexcept { return managing; }

private:
    pid_t pid = -1;
    bool managing = false;
    juce::File config;  // its configuration with the margin, while it runs
    juce::File started; // made by openbox once its start-up is over
};

struct DesktopWindow
{
    unsigned long id = 0;          // the X window
    bool viewable = false;         // mapped, with every ancestor mapped
    int stackingPlace = -1;        // its top-level window's place among the root's children, 0 at the bottom
    juce::Rectangle<int> screenBounds;
};

// One connection to the display, for a test's questions and requests. X errors about windows
// that vanish while they are read are ignored on it (Xlib's own handler would end the process);
// other errors, and errors on other connections (JUCE's), go to the handler installed before.
class Desktop
{
public:
    Desktop();
    ~Desktop();

    bool isOpen() const noexcept { return display != nullptr; }

    // The first viewable window anywhere in the tree with this title (_NET_WM_NAME, else WM_NAME).
    std::optional<DesktopWindow> windowNamed (const std::string& title) const;

    // The same facts for a known window (nothing when it is gone).
    std::optional<DesktopWindow> describe (unsigned long window) const;

    // True when the window holding the keyboard focus is this window or lies inside it.
    bool hasKeyboardFocus (unsigned long window) const;

    // The colour (0xRRGGBB) the window shows at a point of its own.
    std::optional<juce::uint32> pixelAt (unsigned long window, juce::Point<int> at) const;

    // The window inside this one that holds another client's window (an XEmbed socket with its
    // plug), 0 when there is none.
    unsigned long embeddingWindow (unsigned long window) const;

    // Each colour (0xRRGGBB) the window shows, over the whole of it at its size of the moment,
    // with how many pixels show it; nothing when it could not be read (gone, or resized meanwhile).
    std::optional<std::map<juce::uint32, int>> coloursShown (unsigned long window) const;

    // What the window manager knows: whether one runs, the windows it manages (bottom to top),
    // those of a process with a title, the topmost with a title and how many carry it.
    bool windowManagerRuns() const;
    std::vector<unsigned long> stacking() const;
    std::vector<unsigned long> windowsOf (pid_t owner, const std::string& title) const;
    unsigned long managedNamed (const std::string& title) const; // 0 when none
    int countManaged (const std::string& title) const;

    // A managed window's owner (the window it is a dialog of, 0 when none), its
    // _NET_WM_WINDOW_TYPE names, its bounds with the frame, and whether it is minimised.
    unsigned long transientFor (unsigned long window) const;
    juce::StringArray windowTypes (unsigned long window) const;
    juce::Rectangle<int> frameBounds (unsigned long window) const;
    bool isMinimised (unsigned long window) const;

    // What a task bar matches a window by: its WM_CLASS (instance name, class name; empty when
    // unset), and the icons it carries (_NET_WM_ICON, each image as given, in order).
    std::pair<std::string, std::string> windowClass (unsigned long window) const;
    std::vector<juce::Image> icons (unsigned long window) const;

    // The screen without panels and docks, as the window manager reports it.
    juce::Rectangle<int> workArea() const;

    // What a person asks of the window manager: minimise a window; bring it forward (and show it
    // again when minimised), as a task bar does; press its close button.
    bool minimise (unsigned long window) const;
    bool activate (unsigned long window) const;
    bool pressCloseButton (unsigned long window) const;

    // What a task bar or `wmctrl -c` asks of the window manager (_NET_CLOSE_WINDOW): it closes the
    // window as its title bar's close button does, by the window's protocols.
    bool closeThroughWindowManager (unsigned long window) const;

    // Destroys the window inside this one that holds another client's window (an XEmbed socket
    // with its plug), the plug still in it: what the X server does when the socket's owner is gone.
    // The window destroyed, 0 when there is none.
    unsigned long destroyEmbeddingWindow (unsigned long window) const;

private:
    _XDisplay* const display;

    JUCE_DECLARE_NON_COPYABLE (Desktop)
};

// Each window the display showed, as it happened, from the object's construction on (a connection
// and a thread of its own): for a window the window manager framed, the frame; its bounds at the
// moment it was mapped, the title of the window it holds, and what the screen showed just after at
// three places inside it (a quarter, the middle and three quarters along its diagonal).
struct MappedWindow
{
    unsigned long window = 0;          // the mapped top-level window (a frame, or an unmanaged window)
    std::string title;                 // the title of the application's window in it
    juce::Rectangle<int> bounds;
    std::vector<juce::uint32> colours; // 0xRRGGBB
};

class MapRecorder
{
public:
    MapRecorder();
    ~MapRecorder();

    bool isRecording() const noexcept { return display != nullptr; }

    // The windows with this title mapped so far, in order.
    std::vector<MappedWindow> mapped (const std::string& title) const;

private:
    void record();

    _XDisplay* const display;
    struct State;
    std::unique_ptr<State> state;

    JUCE_DECLARE_NON_COPYABLE (MapRecorder)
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

// A window manager creates the ICCCM and EWMH atoms (WM_PROTOCOLS, _NET_WM_STATE, …) when it
// starts. A bare Xvfb has none. Our JUCE creates those it keeps for its windows, but still looks
// others up only if they exist (_NET_WM_STATE_FULLSCREEN, _MOTIF_WM_HINTS, _NET_FRAME_EXTENTS…).
// Creating them first gives a program the display a real desktop gives it, and leaves every other X
// error as it was.
void createDesktopAtoms();

// Input as a person gives it (xdotool): a click of the first button at a screen position, text
// typed or a key pressed (by its X name, "Return") in the window that has the keyboard, and keys
// ("ctrl+q") pressed in a given window once it has the keyboard. False when it could not be done.
bool clickAt (juce::Point<int> at);
bool typeText (const std::string& text);
bool pressKey (const std::string& keyName);
bool pressKeysIn (unsigned long window, const std::string& keys);

// A screenshot of the whole display into a PNG file.
bool screenshot (const juce::File& png);
} // namespace quorvane::test
