// Xlib's macros (Status, Bool, None…) stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "OwnedWindows.h"
#include "WorkArea.h"

#include <optional>

namespace quorvane::platform
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
::Window windowOf (juce::ComponentPeer& peer)
{
    return (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
}

// The window a window manager manages for the one holding `window` (it carries WM_STATE), or
// without a window manager the one just below the root.
::Window managedTopLevel (::Display* display, ::Window window)
{
    auto* x = juce::X11Symbols::getInstance();
    const auto wmState = x->xInternAtom (display, "WM_STATE", True);
    for (auto current = window;;)
    {
        if (wmState != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const auto read = x->xGetWindowProperty (display, current, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data);
            if (data != nullptr)
                x->xFree (data);
            if (read == Success && type != None)
                return current;
        }

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (x->xQueryTree (display, current, &root, &parent, &children, &count) == 0)
            return current;
        if (children != nullptr)
            x->xFree (children);
        if (parent == 0 || parent == root)
            return current;
        current = parent;
    }
}
} // namespace

void makeDialogOf (juce::Component& dialog, juce::Component& owner)
{
    auto* dialogPeer = dialog.getPeer();
    auto* ownerPeer = owner.getPeer();
    if (dialogPeer == nullptr || ownerPeer == nullptr)
        return;

    // JUCE's own connection: the hints reach the server before the window is mapped through it.
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;

    const auto dialogWindow = windowOf (*dialogPeer);
    const auto ownerWindow = managedTopLevel (display, windowOf (*ownerPeer));
    if (dialogWindow == 0 || ownerWindow == 0 || ownerWindow == dialogWindow)
        return;

    x->xChangeProperty (display, dialogWindow, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*> (&ownerWindow), 1);
    const auto windowType = x->xInternAtom (display, "_NET_WM_WINDOW_TYPE", False);
    const auto dialogType = x->xInternAtom (display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    x->xChangeProperty (display, dialogWindow, windowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*> (&dialogType), 1);
    x->xFlush (display); // window managers follow both on a mapped window
}

namespace
{
// Where the window manager shows the window holding `owner`, in physical pixels.
std::optional<juce::Rectangle<int>> shownBoundsOf (juce::Component& owner)
{
    auto* ownerPeer = owner.getPeer();
    if (ownerPeer == nullptr)
        return std::nullopt;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return std::nullopt;

    const auto window = managedTopLevel (display, windowOf (*ownerPeer));
    ::Window root = 0, child = 0;
    int x0 = 0, y0 = 0, screenX = 0, screenY = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (window == 0 || x->xGetGeometry (display, window, &root, &x0, &y0, &width, &height, &border, &depth) == 0
        || x->xTranslateCoordinates (display, window, root, 0, 0, &screenX, &screenY, &child) == 0 || width == 0 || height == 0)
        return std::nullopt;
    return juce::Rectangle<int> (screenX, screenY, (int) width, (int) height);
}
} // namespace

void placeOver (juce::Component& dialog, juce::Component& owner)
{
    if (dialog.isVisible() || ! dialog.isOnDesktop())
        return;
    const auto shown = shownBoundsOf (owner);
    if (! shown.has_value())
        return;

    const auto ownerArea = juce::Desktop::getInstance().getDisplays().physicalToLogical (*shown);
    const auto workArea = workAreaNear (&owner, ownerArea);
    dialog.setBounds (dialog.getBounds().withCentre (ownerArea.getCentre()).constrainedWithin (workArea));
}
#else
void makeDialogOf (juce::Component&, juce::Component&) {}
void placeOver (juce::Component&, juce::Component&) {}
#endif
} // namespace quorvane::platform
