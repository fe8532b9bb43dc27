#pragma once

// A test display that behaves like a person's desktop: openbox as its window manager, and what
// the X server says about the windows on it (mapped, stacked, focused).
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <string>
#include <sys/types.h>

namespace quorvane::test
{
// openbox on the current display for the object's life (it stacks, decorates and focuses
// windows, keeps dialogs above the windows they belong to). Started in the constructor, which
// waits until it manages the screen; isManaging() is false when it could not start.
class WindowManager
{
public:
    WindowManager();
    ~WindowManager();

    bool isManaging() const noexcept { return managing; }

private:
    pid_t pid = -1;
    bool managing = false;
};

struct DesktopWindow
{
    unsigned long id = 0;          // the X window
    bool viewable = false;         // mapped, with every ancestor mapped
    int stackingPlace = -1;        // its top-level window's place among the root's children, 0 at the bottom
    juce::Rectangle<int> screenBounds;
};

// The first viewable window (anywhere in the tree) whose name is title.
std::optional<DesktopWindow> windowNamed (const std::string& title);

// The same facts for a known window.
std::optional<DesktopWindow> describeWindow (unsigned long window);

// True when the window holding the keyboard focus is window or lies inside it.
bool hasKeyboardFocus (unsigned long window);
} // namespace quorvane::test
