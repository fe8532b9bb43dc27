#include "EmbeddingWatch.h"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace quorvane::platform::helper
{
namespace
{
// The display of a widget and an error trap around requests about windows of other clients,
// which may be destroyed at any moment.
class ForeignWindows
{
public:
    explicit ForeignWindows (GtkWidget* widget)
        : gdkDisplay (gtk_widget_get_display (widget)), display (GDK_DISPLAY_XDISPLAY (gdkDisplay))
    {
        gdk_x11_display_error_trap_push (gdkDisplay);
    }

    ~ForeignWindows() { gdk_x11_display_error_trap_pop_ignored (gdkDisplay); }

    Atom atom (const char* name) const { return gdk_x11_get_xatom_by_name_for_display (gdkDisplay, name); }

    // The 32-bit items of a window's property of that type (empty when it has none).
    std::vector<long> items (Window window, Atom property, Atom type) const
    {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> out;
        if (XGetWindowProperty (display, window, property, 0, 64, False, type, &actualType, &format, &count, &after, &data) == Success
            && data != nullptr && actualType == type && format == 32)
            out.assign (reinterpret_cast<long*> (data), reinterpret_cast<long*> (data) + count);
        if (data != nullptr)
            XFree (data);
        return out;
    }

    GdkDisplay* gdkDisplay;
    Display* display;
};
} // namespace

EmbeddingWatch::EmbeddingWatch (GtkPlug* plugIn, std::function<void (bool)> onChangeIn)
    : plug (plugIn), onChange (std::move (onChangeIn))
{
    if (auto* window = gtk_widget_get_window (GTK_WIDGET (plug)); window != nullptr)
        plugWindow = gdk_x11_window_get_xid (window);
    {
        ForeignWindows x (GTK_WIDGET (plug));
        wmState = x.atom ("WM_STATE");
        netWmState = x.atom ("_NET_WM_STATE");
        netWmStateHidden = x.atom ("_NET_WM_STATE_HIDDEN");
    }
    gdk_window_add_filter (nullptr, &EmbeddingWatch::filter, this);
    embeddedHandler = g_signal_connect (plug, "notify::embedded", G_CALLBACK (&EmbeddingWatch::onEmbeddedChanged), this);
    watchAncestors();
    update();
}

EmbeddingWatch::~EmbeddingWatch()
{
    g_signal_handler_disconnect (plug, embeddedHandler);
    gdk_window_remove_filter (nullptr, &EmbeddingWatch::filter, this);
    forgetAncestors();
}

void EmbeddingWatch::onEmbeddedChanged (GObject*, GParamSpec*, gpointer self)
{
    auto& watch = *static_cast<EmbeddingWatch*> (self);
    watch.obscured = false; // a new socket reports its own visibility once mapped
    watch.watchAncestors();
    watch.update();
}

// Asks the X server for the structure and property changes of every window above the plug, so an
// unmapped or iconified ancestor (a minimised window) is noticed.
void EmbeddingWatch::watchAncestors()
{
    forgetAncestors();
    if (plugWindow == 0 || ! gtk_plug_get_embedded (plug))
        return;
    ForeignWindows x (GTK_WIDGET (plug));
    Window current = plugWindow;
    for (int depth = 0; depth < 32; ++depth)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (x.display, current, &root, &parent, &children, &count) == 0)
            break;
        if (children != nullptr)
            XFree (children);
        if (parent == 0 || parent == root)
            break;
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (x.display, parent, &attributes) == 0)
            break;
        ancestors.push_back ({ parent, attributes.your_event_mask });
        XSelectInput (x.display, parent, attributes.your_event_mask | StructureNotifyMask | PropertyChangeMask);
        current = parent;
    }
}

void EmbeddingWatch::forgetAncestors()
{
    if (ancestors.empty())
        return;
    ForeignWindows x (GTK_WIDGET (plug));
    for (const auto& watched : ancestors)
        XSelectInput (x.display, watched.window, watched.previousMask);
    ancestors.clear();
}

bool EmbeddingWatch::isAncestor (unsigned long window) const
{
    return std::any_of (ancestors.begin(), ancestors.end(), [window] (const Watched& w) { return w.window == window; });
}

GdkFilterReturn EmbeddingWatch::filter (GdkXEvent* xevent, GdkEvent*, gpointer self)
{
    auto& watch = *static_cast<EmbeddingWatch*> (self);
    const auto& event = *static_cast<XEvent*> (xevent);
    switch (event.type)
    {
        case VisibilityNotify:
            if (event.xvisibility.window == watch.plugWindow)
            {
                watch.obscured = event.xvisibility.state == VisibilityFullyObscured;
                watch.update();
            }
            break;
        case MapNotify:
        case UnmapNotify:
            if (event.xany.window == watch.plugWindow || watch.isAncestor (event.xany.window))
                watch.update();
            break;
        case ReparentNotify:
            // A window manager framing (or unframing) a window above the plug; the plug's own
            // reparenting reaches us as a change of its "embedded" property.
            if (watch.isAncestor (event.xreparent.window))
            {
                watch.watchAncestors();
                watch.update();
            }
            break;
        case PropertyNotify:
            if ((event.xproperty.atom == watch.wmState || event.xproperty.atom == watch.netWmState)
                && watch.isAncestor (event.xproperty.window))
                watch.update();
            break;
        default:
            break;
    }
    return GDK_FILTER_CONTINUE;
}

void EmbeddingWatch::update()
{
    bool viewable = false;
    bool iconic = false;
    bool hidden = false;
    if (plugWindow != 0 && gtk_plug_get_embedded (plug))
    {
        ForeignWindows x (GTK_WIDGET (plug));
        XWindowAttributes attributes {};
        viewable = XGetWindowAttributes (x.display, plugWindow, &attributes) != 0 && attributes.map_state == IsViewable;
        for (const auto& watched : ancestors)
        {
            const auto state = x.items (watched.window, wmState, wmState);
            iconic = iconic || (! state.empty() && state.front() == IconicState);
            const auto net = x.items (watched.window, netWmState, XA_ATOM);
            hidden = hidden || std::find (net.begin(), net.end(), static_cast<long> (netWmStateHidden)) != net.end();
        }
    }
    const bool now = viewable && ! iconic && ! hidden && ! obscured;
    if (reported && now == seen)
        return;
    reported = true;
    seen = now;
    if (onChange != nullptr)
        onChange (now);
}
} // namespace quorvane::platform::helper
