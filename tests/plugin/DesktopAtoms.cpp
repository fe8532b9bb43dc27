#include "DesktopAtoms.h"

#include <X11/Xlib.h>

namespace quorvane::testing
{
void DesktopAtoms::SetUp()
{
    // Kept open for the program's life: atoms outlive their client only while the server does
    // not reset (with-display runs Xvfb with -noreset, a real display never resets).
    static Display* const display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
                              "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                              "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
        XInternAtom (display, name, False);
    XSync (display, False);
}
} // namespace quorvane::testing
