#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <functional>
#include <vector>

namespace quorvane::platform::helper
{
// Whether the page in a plug can be seen, as the X server and the window manager tell it: the
// plug is embedded, it and every window above it are mapped, the top-level window is neither
// iconic (WM_STATE) nor hidden (_NET_WM_STATE_HIDDEN), and the plug is not fully covered
// (VisibilityNotify). A plug stays mapped inside a minimised window, so WebKit alone would keep
// drawing the page there. Calls onChange with each new answer (the first at once).
class EmbeddingWatch
{
public:
    // The plug must be realised (shown) and ask for visibility events (GDK_VISIBILITY_NOTIFY_MASK).
    EmbeddingWatch (GtkPlug* plug, std::function<void (bool seen)> onChange);
    ~EmbeddingWatch();

    bool isSeen() const noexcept { return seen; }

private:
    struct Watched
    {
        unsigned long window = 0;
        long previousMask = 0;
    };

    static GdkFilterReturn filter (GdkXEvent* xevent, GdkEvent*, gpointer self);
    static void onEmbeddedChanged (GObject*, GParamSpec*, gpointer self);
    void watchAncestors();
    void forgetAncestors();
    bool isAncestor (unsigned long window) const;
    void update();

    GtkPlug* plug;
    std::function<void (bool)> onChange;
    unsigned long plugWindow = 0;
    unsigned long wmState = 0, netWmState = 0, netWmStateHidden = 0; // what says a window is minimised
    std::vector<Watched> ancestors; // the plug's parent first, up to the root's child
    bool obscured = false;
    bool seen = false;
    bool reported = false;
    gulong embeddedHandler = 0;
};
} // namespace quorvane::platform::helper
