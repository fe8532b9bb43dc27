#include "InputWatch.h"

namespace quorvane::platform::helper
{
InputWatch::InputWatch() : lastInput (g_get_monotonic_time())
{
    gdk_event_handler_set (&InputWatch::onEvent, this, nullptr);
}

InputWatch::~InputWatch()
{
    gdk_event_handler_set (reinterpret_cast<GdkEventFunc> (gtk_main_do_event), nullptr, nullptr);
}

void InputWatch::onEvent (GdkEvent* event, gpointer self)
{
    static_cast<InputWatch*> (self)->note (*event);
    gtk_main_do_event (event);
}

void InputWatch::note (const GdkEvent& event)
{
    switch (event.type)
    {
        case GDK_BUTTON_PRESS:
            ++buttonsDown;
            break;
        case GDK_BUTTON_RELEASE:
            buttonsDown = buttonsDown > 0 ? buttonsDown - 1 : 0;
            break;
        case GDK_DRAG_ENTER:
        case GDK_DRAG_MOTION:
            dragOver = true;
            break;
        case GDK_DRAG_LEAVE:
        case GDK_DROP_START:
        case GDK_DROP_FINISHED:
            dragOver = false;
            break;
        case GDK_MOTION_NOTIFY:
        case GDK_KEY_PRESS:
        case GDK_KEY_RELEASE:
        case GDK_SCROLL:
        case GDK_TOUCH_BEGIN:
        case GDK_TOUCH_UPDATE:
        case GDK_TOUCH_END:
        case GDK_TOUCH_CANCEL:
        case GDK_2BUTTON_PRESS:
        case GDK_3BUTTON_PRESS:
            break;
        default:
            return; // not input
    }
    ++events;
    lastInput = g_get_monotonic_time();
    if (event.type == GDK_BUTTON_PRESS && (event.button.state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) == 0)
        buttonsDown = 1; // a release this side never saw (the pointer left the window) is forgotten
}
} // namespace quorvane::platform::helper
