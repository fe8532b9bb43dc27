#pragma once

#include <gdk/gdk.h>

namespace quorvane::platform::helper
{
// No X error ends the helper. Its windows live inside a window of another process, which can be
// destroyed with them inside at any moment (its owner's connection ended, a host destroyed its own
// window first): requests GDK has already sent about them then fail (BadWindow, BadDrawable), and
// GDK ends a program on any error that none of its error traps covers. One trap held for the
// object's life covers every request; GDK's own traps inside it still get their errors. A lost
// connection to the display still ends the helper. One object per process, once GTK has opened
// the display.
class IgnoredXErrors
{
public:
    explicit IgnoredXErrors (GdkDisplay* display);
    ~IgnoredXErrors();

    IgnoredXErrors (const IgnoredXErrors&) = delete;
    IgnoredXErrors& operator= (const IgnoredXErrors&) = delete;

private:
    GdkDisplay* const display;
};
} // namespace quorvane::platform::helper
