#pragma once

#include <gtk/gtk.h>

#include <cstdint>

namespace quorvane::platform::helper
{
// Sees every event the helper's windows receive before GTK dispatches it, and keeps what a
// change of the view under the person's hands must know: when input last came, whether a
// button is held or a drag is over a window, and a count that moves with each input event.
// One per process (GDK has one event handler); events go on to GTK unchanged.
class InputWatch
{
public:
    InputWatch();
    ~InputWatch();

    // Moves with every input event (pointer, key, scroll, touch, drag and drop).
    std::uint64_t count() const noexcept { return events; }
    // True while a pointer button is held or a drag is over one of the helper's windows.
    bool isHeld() const noexcept { return buttonsDown > 0 || dragOver; }
    // Monotonic microseconds since the last input event (since the watch began when none came).
    gint64 quietMicroseconds() const noexcept { return g_get_monotonic_time() - lastInput; }

    InputWatch (const InputWatch&) = delete;
    InputWatch& operator= (const InputWatch&) = delete;

private:
    static void onEvent (GdkEvent* event, gpointer self);
    void note (const GdkEvent& event);

    std::uint64_t events = 0;
    int buttonsDown = 0;
    bool dragOver = false;
    gint64 lastInput;
};
} // namespace quorvane::platform::helper
