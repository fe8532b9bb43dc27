#include "KeysAfterPresses.h"

namespace quorvane::platform::helper
{
namespace
{
constexpr const char* dataKey = "quorvane-keys-after-presses";
// A press the page never reports (one on the view's own scroll bar, a web process that stopped
// answering) holds keys no longer than this; then the count starts again from what was sent.
constexpr guint limitMilliseconds = 3000;
} // namespace

void KeysAfterPresses::attach (WebKitWebView* view)
{
    g_object_set_data_full (G_OBJECT (view), dataKey, new KeysAfterPresses (GTK_WIDGET (view)), &KeysAfterPresses::destroy);
}

void KeysAfterPresses::pressTaken (WebKitWebView* view)
{
    auto* self = static_cast<KeysAfterPresses*> (g_object_get_data (G_OBJECT (view), dataKey));
    if (self == nullptr || ! self->waiting())
        return;
    ++self->taken;
    self->release();
}

KeysAfterPresses::KeysAfterPresses (GtkWidget* viewToWatch) : view (viewToWatch)
{
    g_signal_connect (view, "button-press-event", G_CALLBACK (&KeysAfterPresses::onButton), this);
    g_signal_connect (view, "button-release-event", G_CALLBACK (&KeysAfterPresses::onButton), this);
    g_signal_connect (view, "key-press-event", G_CALLBACK (&KeysAfterPresses::onKey), this);
    g_signal_connect (view, "key-release-event", G_CALLBACK (&KeysAfterPresses::onKey), this);
}

KeysAfterPresses::~KeysAfterPresses()
{
    stopLimit();
    for (auto* event : heldKeys)
        gdk_event_free (event);
}

void KeysAfterPresses::destroy (gpointer self)
{
    delete static_cast<KeysAfterPresses*> (self);
}

// Runs before WebKit's own handler, which gives the page a press or release of the first three
// buttons (double and triple clicks it counts itself from the presses).
gboolean KeysAfterPresses::onButton (GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto& self = *static_cast<KeysAfterPresses*> (data);
    if ((event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE) && event->button >= 1 && event->button <= 3)
    {
        ++self.sent;
        self.startLimit();
    }
    return GDK_EVENT_PROPAGATE;
}

gboolean KeysAfterPresses::onKey (GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto& self = *static_cast<KeysAfterPresses*> (data);
    if (self.replaying || (! self.waiting() && self.heldKeys.empty()))
        return GDK_EVENT_PROPAGATE;
    self.heldKeys.push_back (gdk_event_copy (reinterpret_cast<GdkEvent*> (event)));
    return GDK_EVENT_STOP;
}

// Held keys go on to WebKit, in the order typed, once the page has every press sent before them.
void KeysAfterPresses::release()
{
    if (waiting())
        return;
    stopLimit();
    while (! heldKeys.empty() && ! waiting())
    {
        auto* event = heldKeys.front();
        heldKeys.pop_front();
        replaying = true;
        gtk_widget_event (view, event);
        replaying = false;
        gdk_event_free (event);
    }
}

void KeysAfterPresses::startLimit()
{
    stopLimit();
    limit = g_timeout_add (limitMilliseconds, &KeysAfterPresses::onLimit, this);
}

void KeysAfterPresses::stopLimit()
{
    if (limit != 0)
        g_source_remove (limit);
    limit = 0;
}

gboolean KeysAfterPresses::onLimit (gpointer data)
{
    auto& self = *static_cast<KeysAfterPresses*> (data);
    self.limit = 0;
    self.taken = self.sent;
    self.release();
    return G_SOURCE_REMOVE;
}
} // namespace quorvane::platform::helper
