#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>

namespace quorvane::platform::helper
{
// The page's background where the view has nothing of the page to show yet. When the view grows,
// WebKit draws the frame it has, at the old size, until the page has drawn one at the new size,
// and leaves the rest of the view transparent or white (while the page draws frames at the old
// size): black or white on screen, for a second or more on a busy machine. For a while after each
// growth the view is drawn over the background colour, and its new area is covered with the colour
// until the page says it has drawn at the new size; the plug's X window gets the colour too, for
// the moment before GTK draws.
class GrownViewBackground
{
public:
    // `askWhenDrawn` is called at each size while part of the view waits for a frame, with that
    // size; its answer (the size the page drew at) comes to pageDrewAt unless the cancellable was
    // cancelled (this object has ended).
    using Asker = std::function<void (GrownViewBackground&, int width, int height, GCancellable*)>;
    GrownViewBackground (GtkWidget* view, std::uint32_t argb, Asker askWhenDrawn = {});
    ~GrownViewBackground();

    // The X window of a realised plug fills new area with the colour.
    void applyToWindowOf (GtkWidget* plug) const;

    // The page has drawn a frame at this size: a new area of that size is its own again.
    void pageDrewAt (int width, int height);

    // A new page (a load finished) is asked again while the view's new area waits for a frame;
    // a question the page could not answer leaves the area to WebKit.
    void askAgain();
    void noAnswer();

private:
    static gboolean onDraw (GtkWidget* view, cairo_t* cr, gpointer self);
    static void onAllocated (GtkWidget* view, GdkRectangle* allocation, gpointer self);

    GtkWidget* const view;
    const double red, green, blue;
    const Asker askWhenDrawn;
    GCancellable* const cancellable;
    int width = 0, height = 0;
    int drawnWidth = 0, drawnHeight = 0; // the size the page last drew at, as far as known
    gint64 coverUntil = 0; // monotonic microseconds
    gulong drawHandler = 0, allocateHandler = 0;

    GrownViewBackground (const GrownViewBackground&) = delete;
    GrownViewBackground& operator= (const GrownViewBackground&) = delete;
};
} // namespace quorvane::platform::helper
