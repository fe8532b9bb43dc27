#pragma once

#include <gtk/gtk.h>

#include <cstdint>

namespace quorvane::platform::helper
{
// The page's background where the view has nothing of the page to show yet. When the view grows,
// WebKit draws the frame it has, at the old size, until the page has drawn one at the new size,
// and leaves the rest of the view transparent: black on screen, for a second or more on a busy
// machine. For a while after each growth the view is drawn over the background colour instead;
// the plug's X window gets the colour too, for the moment before GTK draws.
class GrownViewBackground
{
public:
    GrownViewBackground (GtkWidget* view, std::uint32_t argb);
    ~GrownViewBackground();

    // The X window of a realised plug fills new area with the colour.
    void applyToWindowOf (GtkWidget* plug) const;

private:
    static gboolean onDraw (GtkWidget* view, cairo_t* cr, gpointer self);
    static void onAllocated (GtkWidget* view, GdkRectangle* allocation, gpointer self);

    GtkWidget* const view;
    const double red, green, blue;
    int width = 0, height = 0;
    gint64 coverUntil = 0; // monotonic microseconds
    gulong drawHandler = 0, allocateHandler = 0;

    GrownViewBackground (const GrownViewBackground&) = delete;
    GrownViewBackground& operator= (const GrownViewBackground&) = delete;
};
} // namespace quorvane::platform::helper
