#include "OwnedWindows.h"

#if JUCE_LINUX
 #include <X11/Xatom.h>
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#endif

namespace quorvane::platform
{
unsigned long nativeWindowOf (juce::Component& component)
{
    auto* peer = component.getTopLevelComponent()->getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

void makeDialogOf (juce::Component& dialog, juce::Component& owner)
{
#if JUCE_LINUX
    const auto dialogWindow = (::Window) nativeWindowOf (dialog);
    const auto ownerWindow = (::Window) nativeWindowOf (owner);
    if (dialogWindow == 0 || ownerWindow == 0 || dialogWindow == ownerWindow)
        return;

    // A connection of our own: the properties live on the server, whoever sets them.
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    XSetTransientForHint (display, dialogWindow, ownerWindow);
    const Atom type = XInternAtom (display, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialogType = XInternAtom (display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty (display, dialogWindow, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&dialogType), 1);
    XFlush (display);
    XCloseDisplay (display);
#else
    juce::ignoreUnused (dialog, owner);
#endif
}
} // namespace quorvane::platform
