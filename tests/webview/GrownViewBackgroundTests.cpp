// The helper's background for a grown view lets go of its signal handlers whether the view still
// has them or was destroyed first (destroying a widget drops every handler on it).
#include "platform/webview/helper/GrownViewBackground.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::platform::helper
{
namespace
{
// Collects what GObject reports while it lives.
class GObjectMessages
{
public:
    GObjectMessages() { id = g_log_set_handler ("GLib-GObject", G_LOG_LEVEL_MASK, &GObjectMessages::note, this); }
    ~GObjectMessages() { g_log_remove_handler ("GLib-GObject", id); }

    std::vector<std::string> seen;

private:
    static void note (const gchar*, GLogLevelFlags, const gchar* message, gpointer self)
    {
        static_cast<GObjectMessages*> (self)->seen.emplace_back (message);
    }

    guint id = 0;
};

TEST (GrownViewBackground, LetsGoOfItsHandlersWhetherOrNotTheViewWasDestroyedFirst)
{
    ASSERT_TRUE (gtk_init_check (nullptr, nullptr)) << "no display";

    for (const bool viewDestroyedFirst : { false, true })
    {
        SCOPED_TRACE (viewDestroyedFirst ? "view destroyed first" : "view alive");
        auto* view = gtk_drawing_area_new();
        g_object_ref_sink (view);
        GObjectMessages messages;
        {
            const GrownViewBackground background (view, 0xff07070e);
            if (viewDestroyedFirst)
                gtk_widget_destroy (view);
        }
        EXPECT_EQ (messages.seen, std::vector<std::string> {});
        g_object_unref (view);
    }
}
} // namespace
} // namespace quorvane::platform::helper
