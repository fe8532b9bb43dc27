#include "IgnoredXErrors.h"

#include <gdk/gdkx.h>

namespace quorvane::platform::helper
{
IgnoredXErrors::IgnoredXErrors (GdkDisplay* displayIn) : display (displayIn)
{
    if (GDK_IS_X11_DISPLAY (display))
        gdk_x11_display_error_trap_push (display);
}

IgnoredXErrors::~IgnoredXErrors()
{
    if (GDK_IS_X11_DISPLAY (display))
        gdk_x11_display_error_trap_pop_ignored (display);
}
} // namespace quorvane::platform::helper
