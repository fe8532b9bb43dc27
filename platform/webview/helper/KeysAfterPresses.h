#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>

namespace quorvane::platform::helper
{
// Keeps keys behind the presses before them. WebKit hands mouse and key events to the web process
// in two queues, each waiting for the page to take its last event: on a page drawing long frames a
// click waits a frame for each of its events while a key typed after it goes ahead, to whatever had
// the focus before the click. So a key typed while a press or release of a mouse button is on its
// way to the page waits here until the page says it has it, and keys go on in the order typed.
// One per web view, living as long as the view.
class KeysAfterPresses
{
public:
    // Attaches to the view; freed with it.
    static void attach (WebKitWebView* view);
    // The page of the view has taken one press or release.
    static void pressTaken (WebKitWebView* view);

    KeysAfterPresses (const KeysAfterPresses&) = delete;
    KeysAfterPresses& operator= (const KeysAfterPresses&) = delete;

private:
    explicit KeysAfterPresses (GtkWidget* view);
    ~KeysAfterPresses();

    bool waiting() const noexcept { return taken < sent; }
    void release();
    void startLimit();
    void stopLimit();

    static gboolean onButton (GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean onKey (GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean onLimit (gpointer self);
    static void destroy (gpointer self);

    GtkWidget* view;
    std::uint64_t sent = 0, taken = 0;
    std::deque<GdkEvent*> heldKeys;
    bool replaying = false;
    guint limit = 0;
};
} // namespace quorvane::platform::helper
