#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvane::platform::helper
{
// Notices a web process that has stopped answering for good (a blocked main thread: a script that
// never returns, a media pipeline stuck in type finding). Two signs count: WebKit's own
// (is-web-process-responsive, which it checks only now and then when the page is idle) and a
// heartbeat of ours, a trivial script evaluated every second in an isolated world, which a blocked
// process never answers. A process that shows either sign for `limit` in one stretch is reported
// once through onStoppedResponding; a page merely busy for a while (a long task, a loaded machine)
// answers again before that and is left alone. Changes are told through onDiagnostic.
class ResponsivenessWatch
{
public:
    ResponsivenessWatch (WebKitWebView* view,
                         std::chrono::milliseconds limit,
                         std::function<void()> onStoppedResponding,
                         std::function<void (const std::string&)> onDiagnostic);
    ~ResponsivenessWatch();

    ResponsivenessWatch (const ResponsivenessWatch&) = delete;
    ResponsivenessWatch& operator= (const ResponsivenessWatch&) = delete;

private:
    using Clock = std::chrono::steady_clock;

    static void onResponsiveChanged (GObject*, GParamSpec*, gpointer self);
    static gboolean onTick (gpointer self);
    static void onHeartbeat (GObject* view, GAsyncResult* result, gpointer self);
    void check();
    std::optional<Clock::time_point> stalledSince() const;

    WebKitWebView* view;
    std::chrono::milliseconds limit;
    std::function<void()> onStoppedResponding;
    std::function<void (const std::string&)> onDiagnostic;
    GCancellable* cancellable = nullptr;
    gulong handler = 0;
    guint tickSource = 0;

    std::optional<Clock::time_point> webKitUnresponsiveSince;
    std::optional<Clock::time_point> heartbeatSentAt; // the one unanswered heartbeat
    std::uint64_t heartbeat = 0;                      // which heartbeat an answer belongs to
    std::optional<Clock::time_point> toldStalledAt;
};
} // namespace quorvane::platform::helper
