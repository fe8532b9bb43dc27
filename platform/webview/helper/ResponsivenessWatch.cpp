#include "ResponsivenessWatch.h"

#include "../protocol/PageAddresses.h"

#include <algorithm>

namespace quorvane::platform::helper
{
namespace
{
constexpr guint tickIntervalMs = 1000;
// A heartbeat unanswered for this long is a sign; one answered later was only a busy moment.
constexpr auto heartbeatGrace = std::chrono::seconds (5);

std::string seconds (std::chrono::steady_clock::duration duration)
{
    return std::to_string (std::chrono::duration_cast<std::chrono::seconds> (duration).count()) + " s";
}

struct HeartbeatReply
{
    void* watch;
    std::uint64_t number;
};
} // namespace

ResponsivenessWatch::ResponsivenessWatch (WebKitWebView* viewIn,
                                          std::chrono::milliseconds limitIn,
                                          std::function<void()> stopped,
                                          std::function<void (const std::string&)> diagnostic)
    : view (viewIn), limit (limitIn), onStoppedResponding (std::move (stopped)), onDiagnostic (std::move (diagnostic)),
      cancellable (g_cancellable_new())
{
    handler = g_signal_connect (view, "notify::is-web-process-responsive", G_CALLBACK (&ResponsivenessWatch::onResponsiveChanged), this);
    tickSource = g_timeout_add (tickIntervalMs, &ResponsivenessWatch::onTick, this);
}

ResponsivenessWatch::~ResponsivenessWatch()
{
    g_source_remove (tickSource);
    g_signal_handler_disconnect (view, handler);
    // A heartbeat's answer after this finds its cancellable cancelled and touches nothing.
    g_cancellable_cancel (cancellable);
    g_object_unref (cancellable);
}

void ResponsivenessWatch::onResponsiveChanged (GObject*, GParamSpec*, gpointer self)
{
    auto* watch = static_cast<ResponsivenessWatch*> (self);
    if (! webkit_web_view_get_is_web_process_responsive (watch->view))
    {
        if (! watch->webKitUnresponsiveSince.has_value())
            watch->webKitUnresponsiveSince = Clock::now();
    }
    else
    {
        watch->webKitUnresponsiveSince.reset();
    }
    watch->check();
}

gboolean ResponsivenessWatch::onTick (gpointer self)
{
    auto* watch = static_cast<ResponsivenessWatch*> (self);
    if (! watch->heartbeatSentAt.has_value())
    {
        watch->heartbeatSentAt = Clock::now();
        webkit_web_view_evaluate_javascript (watch->view, "0", -1, std::string (wire::framesWorldName).c_str(), nullptr,
                                             watch->cancellable, &ResponsivenessWatch::onHeartbeat,
                                             new HeartbeatReply { watch, ++watch->heartbeat });
    }
    watch->check();
    return G_SOURCE_CONTINUE;
}

void ResponsivenessWatch::onHeartbeat (GObject* object, GAsyncResult* result, gpointer data)
{
    const HeartbeatReply reply = *static_cast<HeartbeatReply*> (data);
    delete static_cast<HeartbeatReply*> (data);

    // Any answer counts, an error too (a page being replaced, a process that ended).
    GError* error = nullptr;
    if (auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (object), result, &error))
        g_object_unref (value);
    const bool cancelled = g_error_matches (error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_clear_error (&error);
    if (cancelled)
        return; // the watch is gone

    auto* watch = static_cast<ResponsivenessWatch*> (reply.watch);
    if (reply.number != watch->heartbeat)
        return;
    watch->heartbeatSentAt.reset();
    watch->check();
}

std::optional<ResponsivenessWatch::Clock::time_point> ResponsivenessWatch::stalledSince() const
{
    std::optional<Clock::time_point> since = webKitUnresponsiveSince;
    if (heartbeatSentAt.has_value() && Clock::now() - *heartbeatSentAt >= heartbeatGrace)
        since = since.has_value() ? std::min (*since, *heartbeatSentAt) : *heartbeatSentAt;
    return since;
}

void ResponsivenessWatch::check()
{
    const auto now = Clock::now();
    const auto since = stalledSince();
    if (! since.has_value())
    {
        if (toldStalledAt.has_value())
            onDiagnostic ("web process responds again after " + seconds (now - *toldStalledAt));
        toldStalledAt.reset();
        return;
    }

    if (! toldStalledAt.has_value())
    {
        toldStalledAt = *since;
        onDiagnostic ("web process stopped responding");
    }
    if (now - *since < limit)
        return;

    // Once per stretch: the next report needs the process (or its successor) to stop anew.
    toldStalledAt.reset();
    webKitUnresponsiveSince.reset();
    heartbeatSentAt.reset();
    ++heartbeat; // the ended process's heartbeat answers nothing
    onStoppedResponding();
}
} // namespace quorvane::platform::helper
