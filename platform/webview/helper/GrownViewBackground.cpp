#include "GrownViewBackground.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace quorvane::platform::helper
{
namespace
{
// Long enough for the page to draw at the new size on a busy machine; the only cost meanwhile is
// one more layer for each of the view's frames.
constexpr gint64 coverMicroseconds = 10 * G_USEC_PER_SEC;

unsigned long channelIn (guint32 mask, int shift, int precision, double value)
{
    const auto full = (1UL << precision) - 1;
    return ((static_cast<unsigned long> (value * static_cast<double> (full) + 0.5) & full) << shift) & mask;
}
} // namespace

GrownViewBackground::GrownViewBackground (GtkWidget* viewIn, std::uint32_t argb, Asker askWhenDrawnIn)
    : view (viewIn),
      red (((argb >> 16) & 0xff) / 255.0),
      green (((argb >> 8) & 0xff) / 255.0),
      blue ((argb & 0xff) / 255.0),
      askWhenDrawn (std::move (askWhenDrawnIn)),
      cancellable (g_cancellable_new())
{
    g_object_ref (view);
    drawHandler = g_signal_connect (view, "draw", G_CALLBACK (&GrownViewBackground::onDraw), this);
    allocateHandler = g_signal_connect (view, "size-allocate", G_CALLBACK (&GrownViewBackground::onAllocated), this);
}

// The view may have been destroyed already (its reference here keeps the object): destroying a
// widget drops every handler on it, and those are not disconnected a second time.
GrownViewBackground::~GrownViewBackground()
{
    for (const auto handler : { drawHandler, allocateHandler })
        if (g_signal_handler_is_connected (view, handler))
            g_signal_handler_disconnect (view, handler);
    g_cancellable_cancel (cancellable);
    g_object_unref (cancellable);
    g_object_unref (view);
}

void GrownViewBackground::applyToWindowOf (GtkWidget* plug) const
{
    auto* window = gtk_widget_get_window (plug);
    if (window == nullptr || ! GDK_IS_X11_WINDOW (window))
        return;
    auto* visual = gdk_window_get_visual (window);
    guint32 masks[3];
    int shifts[3], precisions[3];
    gdk_visual_get_red_pixel_details (visual, &masks[0], &shifts[0], &precisions[0]);
    gdk_visual_get_green_pixel_details (visual, &masks[1], &shifts[1], &precisions[1]);
    gdk_visual_get_blue_pixel_details (visual, &masks[2], &shifts[2], &precisions[2]);
    const auto pixel = channelIn (masks[0], shifts[0], precisions[0], red) | channelIn (masks[1], shifts[1], precisions[1], green)
                       | channelIn (masks[2], shifts[2], precisions[2], blue);
    XSetWindowBackground (GDK_WINDOW_XDISPLAY (window), GDK_WINDOW_XID (window), pixel);
}

void GrownViewBackground::pageDrewAt (int drewWidth, int drewHeight)
{
    if (drewWidth != width || drewHeight != height)
        return;
    drawnWidth = drewWidth;
    drawnHeight = drewHeight;
    gtk_widget_queue_draw (view);
}

void GrownViewBackground::askAgain()
{
    if (askWhenDrawn && (drawnWidth < width || drawnHeight < height))
        askWhenDrawn (*this, width, height, cancellable);
}

void GrownViewBackground::noAnswer()
{
    pageDrewAt (width, height);
}

void GrownViewBackground::onAllocated (GtkWidget*, GdkRectangle* allocation, gpointer self)
{
    auto& fill = *static_cast<GrownViewBackground*> (self);
    const bool grew = allocation->width > fill.width || allocation->height > fill.height;
    const bool changed = allocation->width != fill.width || allocation->height != fill.height;
    if (fill.width == 0 && fill.height == 0)
    {
        // The first size: nothing was drawn before it.
        fill.drawnWidth = allocation->width;
        fill.drawnHeight = allocation->height;
    }
    else
    {
        // Still drawn only where both sizes cover.
        fill.drawnWidth = std::min (fill.drawnWidth, allocation->width);
        fill.drawnHeight = std::min (fill.drawnHeight, allocation->height);
    }
    fill.width = allocation->width;
    fill.height = allocation->height;
    if (grew)
        fill.coverUntil = g_get_monotonic_time() + coverMicroseconds;
    // Asked again at every size while part of the view waits for a frame: a view grown and then
    // shrunk a little before the page answered waits for a frame at its last size, not the first.
    if (changed && fill.askWhenDrawn && (fill.drawnWidth < fill.width || fill.drawnHeight < fill.height))
        fill.askWhenDrawn (fill, fill.width, fill.height, fill.cancellable);
}

// Runs before WebKit's own drawing: while the view has grown lately, WebKit draws into a layer of
// its own, laid over the background colour.
gboolean GrownViewBackground::onDraw (GtkWidget* widget, cairo_t* cr, gpointer self)
{
    auto& fill = *static_cast<GrownViewBackground*> (self);
    if (g_get_monotonic_time() > fill.coverUntil)
        return FALSE;

    cairo_save (cr);
    cairo_set_operator (cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb (cr, fill.red, fill.green, fill.blue);
    cairo_paint (cr);
    cairo_restore (cr);

    cairo_push_group (cr);
    GTK_WIDGET_GET_CLASS (widget)->draw (widget, cr);
    cairo_pop_group_to_source (cr);
    cairo_paint (cr);

    // What lies beyond the size the page last drew at is the colour alone, whatever WebKit draws
    // there meanwhile (white, or an older frame).
    if (fill.askWhenDrawn && (fill.drawnWidth < fill.width || fill.drawnHeight < fill.height))
    {
        cairo_save (cr);
        cairo_set_source_rgb (cr, fill.red, fill.green, fill.blue);
        cairo_rectangle (cr, fill.drawnWidth, 0, fill.width - fill.drawnWidth, fill.height);
        cairo_rectangle (cr, 0, fill.drawnHeight, fill.drawnWidth, fill.height - fill.drawnHeight);
        cairo_fill (cr);
        cairo_restore (cr);
    }
    return TRUE;
}
} // namespace quorvane::platform::helper
