#include "HelperView.h"
#include "KeysAfterPresses.h"

#include "../protocol/PageAddresses.h"
#include "../../../shared/HtmlText.h"
#include "PageScripts.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <unistd.h>
#include <utility>

namespace quorvane::platform::helper
{
namespace
{
using wire::FrameBuilder;
using wire::MessageType;

// A page that crashes its web process more often than this is not reloaded again.
constexpr std::size_t maxCrashReloads = 3;
constexpr auto crashReloadWindow = std::chrono::seconds (30);

// A web process that has not answered for this long in one stretch is ended and its page loaded
// again as after a crash. Longer than any limit of the page's own (its media player gets 20 s to
// read a file): a page that is only slow finishes, or gives up by itself, first, even on a machine
// so loaded that WebKit's media player takes half a minute to set up. WebKit reports a process
// unresponsive a few seconds after it stops answering, so it has been blocked even longer.
constexpr auto unresponsiveLimit = std::chrono::seconds (60);

bool startsWith (std::string_view text, std::string_view prefix)
{
    return text.substr (0, prefix.size()) == prefix;
}

std::string terminationReason (WebKitWebProcessTerminationReason reason)
{
    switch (reason)
    {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "terminated";
    }
    return "ended";
}

// True when a GPU's render node can be opened. Without one, WebKit composites the page with
// Mesa's software rasteriser, whose threaded drawing (Mesa 22.3, llvmpipe) crashes the web
// process every minute or so on an animated page: such a machine (a VM, a server with Xvfb)
// draws the page without GL compositing instead.
bool hasGpuRenderNode()
{
    DIR* dri = ::opendir ("/dev/dri");
    if (dri == nullptr)
        return false;
    bool found = false;
    while (auto* entry = ::readdir (dri))
    {
        if (std::strncmp (entry->d_name, "renderD", 7) == 0
            && ::access ((std::string ("/dev/dri/") + entry->d_name).c_str(), R_OK | W_OK) == 0)
        {
            found = true;
            break;
        }
    }
    ::closedir (dri);
    return found;
}

struct ScriptRequest
{
    HelperView* view;
    std::uint64_t id;
};

// Reports of the frames world are matched to navigations that follow them within this time.
constexpr auto frameReportLifetime = std::chrono::seconds (2);
constexpr std::size_t maxFrameReports = 64;

// An address as compared with a report: without its fragment, and for a form also without
// its query (a GET form adds its fields there).
std::string_view comparable (std::string_view url, bool withoutQuery)
{
    url = url.substr (0, url.find ('#'));
    if (withoutQuery)
        url = url.substr (0, url.find ('?'));
    return url;
}
} // namespace

HelperView::HelperView (int socketFd)
    : channel (socketFd,
               [this] (wire::Frame&& frame) { handleFrame (std::move (frame)); },
               [] { gtk_main_quit(); }),
      ignoredXErrors (gdk_display_get_default()),
      gpuRenderNode (hasGpuRenderNode())
{
}

HelperView::~HelperView()
{
    for (auto& [id, pending] : pendingNavigations)
    {
        webkit_policy_decision_ignore (pending.decision);
        g_object_unref (pending.decision);
    }
    for (auto& [id, request] : pendingResources)
        g_object_unref (request.first);

    abandonRenewal ("");
    responsivenessWatch.reset();
    embeddingWatch.reset();
    if (plugReplacement != 0)
        g_source_remove (plugReplacement);
    if (plug != nullptr)
        gtk_widget_destroy (plug);
    if (views != nullptr)
        g_object_unref (views);
    if (plugStyle != nullptr)
        g_object_unref (plugStyle);
    if (webSettings != nullptr)
        g_object_unref (webSettings);
    if (contentManager != nullptr)
        g_object_unref (contentManager);
    if (context != nullptr)
        g_object_unref (context);
}

void HelperView::handleFrame (wire::Frame&& frame)
{
    wire::FieldReader fields (frame.payload);

    if (frame.type == MessageType::createView)
    {
        ViewSettings settings;
        settings.nativeIntegration = fields.u8() != 0;
        settings.userAgent = fields.str();
        settings.initialisationJson = fields.str();
        settings.dataDirectory = fields.str();
        settings.cacheDirectory = fields.str();
        settings.allowedOrigin = fields.str();
        const bool hasBackground = fields.u8() != 0;
        const auto background = fields.u32();
        if (hasBackground)
            settings.background = background;
        settings.memoryLimitMegabytes = fields.u32();
        settings.conservativePerMille = fields.u32();
        settings.strictPerMille = fields.u32();
        settings.pollMilliseconds = fields.u32();
        settings.endAbovePerMille = fields.u32();
        if (fields.ok() && view == nullptr)
            createView (settings);
        return;
    }

    if (view == nullptr)
        return;

    // What changes the page shown, or its start-up values, leaves no page loading out of sight
    // that would be out of date.
    switch (frame.type)
    {
        case MessageType::configurePage: case MessageType::loadUrl: case MessageType::stopLoading:
        case MessageType::goBack: case MessageType::goForward: case MessageType::reload:
        case MessageType::unloadPage: case MessageType::blankInNewProcess: case MessageType::reloadInNewProcess:
        case MessageType::showErrorPage:
            abandonRenewal ("the page shown changed");
            break;
        default:
            break;
    }

    switch (frame.type)
    {
        case MessageType::configurePage:
        {
            const bool nativeIntegration = fields.u8() != 0;
            const auto initialisationJson = fields.str();
            if (fields.ok())
            {
                pageNativeIntegration = nativeIntegration;
                pageInitialisationJson = initialisationJson;
                installPageScripts (contentManager);
            }
            break;
        }
        case MessageType::renewOutOfSight:
        {
            const auto readyScript = fields.str();
            if (fields.ok())
                startRenewal (readyScript);
            break;
        }
        case MessageType::loadUrl:           loadUrl (fields); break;
        case MessageType::stopLoading:       webkit_web_view_stop_loading (view); break;
        case MessageType::goBack:            webkit_web_view_go_back (view); break;
        case MessageType::goForward:         webkit_web_view_go_forward (view); break;
        case MessageType::reload:            webkit_web_view_reload (view); break;
        case MessageType::unloadPage:        loadInternally ("about:blank", ""); break;
        case MessageType::blankInNewProcess: renewProcessWhenBlank = true; loadInternally ("about:blank", ""); break;
        case MessageType::reloadInNewProcess: reloadWhenEnded = true; webkit_web_view_terminate_web_process (view); break;
        case MessageType::evaluateScript:
        {
            const auto id = fields.u64();
            const auto script = fields.str();
            if (fields.ok())
                evaluateScript (id, script);
            break;
        }
        case MessageType::deliverToPage:
        {
            const auto targetGeneration = fields.u64();
            const auto eventId = fields.strView();
            const auto payload = fields.strView();
            if (fields.ok())
                deliverToPage (targetGeneration, eventId, payload);
            break;
        }
        case MessageType::resourceReply:
        {
            const auto id = fields.u64();
            const bool found = fields.u8() != 0;
            const auto mimeType = fields.str();
            const auto body = fields.strView();
            if (fields.ok())
                answerResource (id, found, mimeType, std::move (frame), body);
            break;
        }
        case MessageType::navigationDecision:
        {
            const auto id = fields.u64();
            const bool allow = fields.u8() != 0;
            if (fields.ok())
                answerNavigation (id, allow);
            break;
        }
        case MessageType::showErrorPage:
        {
            const auto url = fields.str();
            const auto message = fields.str();
            if (fields.ok())
                loadInternally (url, "<!doctype html><meta charset=\"utf-8\"><title>Page not loaded</title>"
                                     "<body style=\"font:14px sans-serif;padding:2em\"><p>"
                                     + escapeHtml (message) + "</p>");
            break;
        }
        default:
            break;
    }
}

namespace
{
// Asks the page, in a world of its own, to say when it has drawn a frame at a size: the size it
// laid out at in two animation frames running, the first of those frames drawn and reaching the
// view by the second. WebKit hands the page a new size only once it has taken the one before, so
// while a window is dragged bigger the page may run a frame or more at a size the view has left;
// after about ten seconds of frames it answers whatever size it has.
void onFrameSizeAnswered (GObject* source, GAsyncResult* result, gpointer background)
{
    GError* error = nullptr;
    auto* answer = webkit_web_view_call_async_javascript_function_finish (WEBKIT_WEB_VIEW (source), result, &error);
    if (error != nullptr)
    {
        // Cancelled: the background has ended. Otherwise the page could not answer.
        if (! g_error_matches (error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            static_cast<GrownViewBackground*> (background)->noAnswer();
        g_error_free (error);
        return;
    }
    if (jsc_value_is_array (answer))
    {
        auto* width = jsc_value_object_get_property_at_index (answer, 0);
        auto* height = jsc_value_object_get_property_at_index (answer, 1);
        static_cast<GrownViewBackground*> (background)->pageDrewAt (jsc_value_to_int32 (width), jsc_value_to_int32 (height));
        g_object_unref (width);
        g_object_unref (height);
    }
    g_object_unref (answer);
}

GrownViewBackground::Asker askWhenDrawnIn (WebKitWebView* view)
{
    return [view] (GrownViewBackground& background, int width, int height, GCancellable* cancellable)
    {
        const auto script = "const width = " + std::to_string (width) + ", height = " + std::to_string (height) + ";"
                            " return await new Promise((done) => {"
                            "   let atSize = 0, left = 600;"
                            "   const next = () => requestAnimationFrame(() => {"
                            "     atSize = innerWidth === width && innerHeight === height ? atSize + 1 : 0;"
                            "     if (atSize === 2 || --left === 0) done([innerWidth, innerHeight]); else next();"
                            "   });"
                            "   next();"
                            " });";
        webkit_web_view_call_async_javascript_function (view, script.c_str(), -1, nullptr, "quorvane-grown-view", nullptr, cancellable,
                                                        &onFrameSizeAnswered, &background);
    };
}
} // namespace

void HelperView::createView (const ViewSettings& settings)
{
    allowedOrigin = settings.allowedOrigin;
    pageNativeIntegration = settings.nativeIntegration;
    pageInitialisationJson = settings.initialisationJson;
    background = settings.background;

    context = createContext (settings);

    webkit_web_context_register_uri_scheme (context, std::string (wire::resourceScheme).c_str(), &HelperView::onSchemeRequest, this, nullptr);
    g_signal_connect (context, "download-started", G_CALLBACK (&HelperView::onDownloadStarted), this);
    auto* security = webkit_web_context_get_security_manager (context);
    webkit_security_manager_register_uri_scheme_as_secure (security, std::string (wire::resourceScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled (security, std::string (wire::resourceScheme).c_str());

    webSettings = webkit_settings_new();
    if (! settings.userAgent.empty())
        webkit_settings_set_user_agent (webSettings, settings.userAgent.c_str());
    // WebKit's pop-up blocker: a script opens a window only while handling a user gesture.
    // Such requests reach the navigation hook; the view itself never opens a window.
    webkit_settings_set_javascript_can_open_windows_automatically (webSettings, FALSE);
    if (! gpuRenderNode)
    {
        webkit_settings_set_hardware_acceleration_policy (webSettings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        diagnostic ("no GPU render node: the page is drawn without hardware acceleration");
    }

    if (background.has_value())
    {
        const auto argb = *background;
        char css[96];
        std::snprintf (css, sizeof (css), "window { background-color: #%02x%02x%02x; }",
                       static_cast<unsigned> ((argb >> 16) & 0xff), static_cast<unsigned> ((argb >> 8) & 0xff), static_cast<unsigned> (argb & 0xff));
        plugStyle = gtk_css_provider_new();
        gtk_css_provider_load_from_data (plugStyle, css, -1, nullptr);
    }

    contentManager = makeContentManager();
    view = makeWebView (contentManager);
    watchResponsiveness();
    if (background.has_value())
        grownViewBackground = std::make_unique<GrownViewBackground> (GTK_WIDGET (view), *background, askWhenDrawnIn (view));

    // The views lie one over the other, each filling the plug; it is kept across plugs.
    views = gtk_overlay_new();
    g_object_ref_sink (views);
    gtk_overlay_add_overlay (GTK_OVERLAY (views), GTK_WIDGET (view));

    makePlug();
}

// The page shown is watched for a process that stops answering.
void HelperView::watchResponsiveness()
{
    responsivenessWatch = std::make_unique<ResponsivenessWatch> (view, unresponsiveLimit,
                                                                 [this] { endUnresponsiveProcess(); },
                                                                 [this] (const std::string& text) { diagnostic (text); });
}

// A content manager with the bridge's and the frames world's handlers and the page's scripts.
WebKitUserContentManager* HelperView::makeContentManager()
{
    auto* manager = webkit_user_content_manager_new();
    const std::string handlerName (wire::messageHandlerName);
    g_signal_connect (manager, ("script-message-received::" + handlerName).c_str(), G_CALLBACK (&HelperView::onScriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world (manager, handlerName.c_str(), std::string (wire::bridgeWorldName).c_str());
    const std::string framesHandler (wire::framesHandlerName);
    g_signal_connect (manager, ("script-message-received::" + framesHandler).c_str(), G_CALLBACK (&HelperView::onFramesMessage), this);
    webkit_user_content_manager_register_script_message_handler_in_world (manager, framesHandler.c_str(), std::string (wire::framesWorldName).c_str());
    installPageScripts (manager);
    return manager;
}

// A view of the context with this helper's settings and handlers, not yet shown.
WebKitWebView* HelperView::makeWebView (WebKitUserContentManager* manager)
{
    // <audio> must start without a user gesture (the page starts playback from its own controls
    // and timers); the media-gesture setting alone does not change WebKit's autoplay policy.
    auto* policies = webkit_website_policies_new_with_policies ("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    auto* made = WEBKIT_WEB_VIEW (g_object_new (WEBKIT_TYPE_WEB_VIEW,
                                                "web-context", context,
                                                "user-content-manager", manager,
                                                "website-policies", policies,
                                                "settings", webSettings,
                                                nullptr));
    g_object_unref (policies);

    g_signal_connect (made, "decide-policy", G_CALLBACK (&HelperView::onDecidePolicy), this);
    g_signal_connect (made, "load-changed", G_CALLBACK (&HelperView::onLoadChanged), this);
    g_signal_connect (made, "load-failed", G_CALLBACK (&HelperView::onLoadFailed), this);
    g_signal_connect (made, "web-process-terminated", G_CALLBACK (&HelperView::onWebProcessTerminated), this);
    g_signal_connect (made, "close", G_CALLBACK (&HelperView::onCloseRequested), this);
    g_signal_connect (made, "create", G_CALLBACK (&HelperView::onCreateWindow), this);
    KeysAfterPresses::attach (made);

    if (background.has_value())
    {
        // The page's own background from the first frame on, also while about:blank shows:
        // WebKit's base colour, and the plug's under it before WebKit has drawn.
        const auto argb = *background;
        const GdkRGBA colour { ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0, ((argb >> 24) & 0xff) / 255.0 };
        webkit_web_view_set_background_color (made, &colour);
    }
    return made;
}

// A new plug holding the view, announced to the component, which embeds it.
void HelperView::makePlug()
{
    plug = gtk_plug_new (0);
    gtk_widget_add_events (plug, GDK_VISIBILITY_NOTIFY_MASK);
    if (plugStyle != nullptr)
        gtk_style_context_add_provider (gtk_widget_get_style_context (plug), GTK_STYLE_PROVIDER (plugStyle),
                                        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_container_add (GTK_CONTAINER (plug), views);
    g_signal_connect (plug, "delete-event", G_CALLBACK (&HelperView::onPlugDelete), nullptr);
    g_signal_connect (plug, "destroy-event", G_CALLBACK (&HelperView::onPlugDestroyed), this);
    g_signal_connect (plug, "embedded", G_CALLBACK (&HelperView::onPlugEmbedded), this);
    g_signal_connect (plug, "configure-event", G_CALLBACK (&HelperView::onPlugConfigured), nullptr);
    gtk_widget_show_all (plug);
    if (grownViewBackground != nullptr)
        grownViewBackground->applyToWindowOf (plug);
    embeddingWatch = std::make_unique<EmbeddingWatch> (GTK_PLUG (plug), [this] (bool seen) { showPage (seen); });

    channel.send (FrameBuilder (MessageType::viewReady).u64 (gtk_plug_get_id (GTK_PLUG (plug))).finish());
}

// The plug's window was destroyed by someone else: it was still inside the window it was embedded
// in when that window went (its owner's connection ended, or a host destroyed its own window first).
// GTK would destroy the plug and the view with it: the page goes on in a new plug instead.
gboolean HelperView::onPlugDestroyed (GtkWidget*, GdkEvent*, gpointer self)
{
    auto& helper = *static_cast<HelperView*> (self);
    if (helper.plugReplacement == 0)
        helper.plugReplacement = g_idle_add (&HelperView::replaceDestroyedPlug, self);
    return TRUE;
}

gboolean HelperView::replaceDestroyedPlug (gpointer self)
{
    auto& helper = *static_cast<HelperView*> (self);
    helper.plugReplacement = 0;
    helper.diagnostic ("the window showing the page was destroyed with it; the page goes on in a new one");

    helper.abandonRenewal ("the window showing the page went");
    helper.embeddingWatch.reset();
    gtk_container_remove (GTK_CONTAINER (helper.plug), helper.views);
    gtk_widget_destroy (helper.plug);
    helper.makePlug();
    return G_SOURCE_REMOVE;
}

// The context's web processes keep under the memory limit: the limit is a construct-only
// property of the context, carried to every web process it starts.
WebKitWebContext* HelperView::createContext (const ViewSettings& settings)
{
    auto* limit = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit (limit, settings.memoryLimitMegabytes);
    // Each threshold must stay between its neighbours at every step (conservative < strict < end),
    // or WebKit keeps its default: the one that moves away from the other goes first.
    const double conservative = settings.conservativePerMille / 1000.0, strict = settings.strictPerMille / 1000.0;
    if (strict > webkit_memory_pressure_settings_get_conservative_threshold (limit))
    {
        webkit_memory_pressure_settings_set_strict_threshold (limit, strict);
        webkit_memory_pressure_settings_set_conservative_threshold (limit, conservative);
    }
    else
    {
        webkit_memory_pressure_settings_set_conservative_threshold (limit, conservative);
        webkit_memory_pressure_settings_set_strict_threshold (limit, strict);
    }
    webkit_memory_pressure_settings_set_kill_threshold (limit, settings.endAbovePerMille / 1000.0);
    webkit_memory_pressure_settings_set_poll_interval (limit, settings.pollMilliseconds / 1000.0);

    // What WebKit took, as its settings hold it.
    const double endAbove = webkit_memory_pressure_settings_get_kill_threshold (limit);
    char ending[40] = "never ended";
    if (endAbove > 0)
        std::snprintf (ending, sizeof (ending), "ended above %.2f", endAbove);
    char applied[200];
    std::snprintf (applied, sizeof (applied), "web process memory limit %u MB (conservative %.2f, strict %.2f, checked every %.1f s, %s)",
                   webkit_memory_pressure_settings_get_memory_limit (limit),
                   webkit_memory_pressure_settings_get_conservative_threshold (limit),
                   webkit_memory_pressure_settings_get_strict_threshold (limit),
                   webkit_memory_pressure_settings_get_poll_interval (limit),
                   ending);
    diagnostic (applied);

    auto* dataManager = webkit_website_data_manager_new ("base-data-directory", settings.dataDirectory.c_str(),
                                                         "base-cache-directory", settings.cacheDirectory.c_str(),
                                                         nullptr);
    auto* created = WEBKIT_WEB_CONTEXT (g_object_new (WEBKIT_TYPE_WEB_CONTEXT,
                                                      "website-data-manager", dataManager,
                                                      "memory-pressure-settings", limit,
                                                      nullptr));
    g_object_unref (dataManager);
    webkit_memory_pressure_settings_free (limit);
    return created;
}

// WebKit counts a page as visible while its view is mapped: unmapping the view hides the page (no
// frames, no animations, visibilitychange), mapping it shows the page again at once.
void HelperView::showPage (bool seen)
{
    if (! seen)
        abandonRenewal ("the page is out of sight");
    auto* widget = GTK_WIDGET (view);
    if (gtk_widget_get_child_visible (widget) == seen)
        return;
    if (! seen)
        pageHadFocus = gtk_window_get_focus (GTK_WINDOW (plug)) == widget;
    gtk_widget_set_child_visible (widget, seen);
    if (seen && pageHadFocus)
        gtk_widget_grab_focus (widget);
}

void HelperView::installPageScripts (WebKitUserContentManager* manager)
{
    const bool nativeIntegration = pageNativeIntegration;
    const auto& initialisationJson = pageInitialisationJson;
    auto* contentManager = manager;
    webkit_user_content_manager_remove_all_scripts (contentManager);

    // Every page, every frame: which frame a navigation is for.
    auto* framesScript = webkit_user_script_new_for_world (scripts::frames,
                                                           WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                           std::string (wire::framesWorldName).c_str(),
                                                           nullptr, nullptr);
    webkit_user_content_manager_add_script (contentManager, framesScript);
    webkit_user_script_unref (framesScript);

    const std::string allowPattern = std::string (wire::resourceRoot) + "*";
    const gchar* allowList[] = { allowPattern.c_str(), nullptr };

    // The root's pages, every frame: keys are not held behind the page's animation frames. Pages
    // from elsewhere (a payment site) keep their own timing.
    auto* keysScript = webkit_user_script_new (scripts::keys,
                                               WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               allowList, nullptr);
    webkit_user_content_manager_add_script (contentManager, keysScript);
    webkit_user_script_unref (keysScript);

    if (! nativeIntegration)
        return;

    // The view's own start-up value: without a GPU render node WebKit still offers WebGL, on Mesa's
    // software rasteriser under a masked renderer name, so only this tells the page.
    const std::string viewValues = std::string ("{\"gpuAvailable\":[") + (gpuRenderNode ? "true" : "false") + "]}";
    const std::string interop = std::string (scripts::interop) + "(" + (initialisationJson.empty() ? "{}" : initialisationJson) + ", " + viewValues + ");";
    auto* pageScript = webkit_user_script_new (interop.c_str(),
                                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               allowList, nullptr);
    auto* bridgeScript = webkit_user_script_new_for_world (scripts::bridge,
                                                           WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                           std::string (wire::bridgeWorldName).c_str(),
                                                           allowList, nullptr);
    webkit_user_content_manager_add_script (contentManager, bridgeScript);
    webkit_user_content_manager_add_script (contentManager, pageScript);
    webkit_user_script_unref (bridgeScript);
    webkit_user_script_unref (pageScript);
}

void HelperView::loadUrl (wire::FieldReader& fields)
{
    renewProcessWhenBlank = false; // a page asked for before the blank one finished stays in this process
    const auto url = fields.str();
    const auto headerCount = fields.u32();
    auto* request = webkit_uri_request_new (url.c_str());
    auto* headers = webkit_uri_request_get_http_headers (request);
    for (std::uint32_t i = 0; i < headerCount && fields.ok(); ++i)
    {
        const auto line = fields.str();
        const auto colon = line.find (':');
        if (headers != nullptr && colon != std::string::npos && colon > 0)
        {
            auto value = line.substr (colon + 1);
            value.erase (0, value.find_first_not_of (" \t"));
            soup_message_headers_append (headers, line.substr (0, colon).c_str(), value.c_str());
        }
    }
    if (fields.ok())
        webkit_web_view_load_request (view, request);
    g_object_unref (request);
}

void HelperView::loadInternally (const std::string& url, const std::string& html)
{
    internalLoadUrl = url;
    if (html.empty())
        webkit_web_view_load_uri (view, url.c_str());
    else
        webkit_web_view_load_alternate_html (view, html.c_str(), url.c_str(), nullptr);
}

void HelperView::evaluateScript (std::uint64_t requestId, const std::string& script)
{
    webkit_web_view_evaluate_javascript (view, script.data(), static_cast<gssize> (script.size()), nullptr, nullptr, nullptr,
                                         &HelperView::onScriptEvaluated, new ScriptRequest { this, requestId });
}

void HelperView::onScriptEvaluated (GObject* object, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ScriptRequest> request (static_cast<ScriptRequest*> (data));
    GError* error = nullptr;
    auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (object), result, &error);

    auto outcome = wire::ScriptOutcome::value;
    std::string text;
    if (value == nullptr)
    {
        outcome = wire::ScriptOutcome::exception;
        text = error != nullptr ? error->message : "JavaScript evaluation failed";
        g_clear_error (&error);
    }
    else
    {
        if (! jsc_value_is_undefined (value))
        {
            if (auto* json = jsc_value_to_json (value, 0))
            {
                text = json;
                g_free (json);
            }
            else
            {
                outcome = wire::ScriptOutcome::unsupportedType;
                text = "The result cannot be turned into JSON";
            }
        }
        g_object_unref (value);
    }

    request->view->channel.send (FrameBuilder (MessageType::scriptResult)
                                     .u64 (request->id)
                                     .u8 (static_cast<std::uint8_t> (outcome))
                                     .str (text)
                                     .finish());
}

void HelperView::deliverToPage (std::uint64_t targetGeneration, std::string_view eventId, std::string_view payloadJson)
{
    // A completion meant for a page that has since been replaced is dropped here, where the
    // generation is exact: the new page counts its call ids from 1 again.
    auto* target = view;
    if (targetGeneration == 0)
        abandonRenewal ("an event came for the page shown"); // the page out of sight would miss it
    else if (renewal != nullptr && targetGeneration == renewal->generation && renewal->generation != 0)
        target = renewal->view;
    else if (targetGeneration != generation)
        return;

    const auto script = wire::deliveryScript (eventId, payloadJson);
    webkit_web_view_evaluate_javascript (target, script.data(), static_cast<gssize> (script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void HelperView::answerResource (std::uint64_t requestId, bool found, const std::string& mimeType, wire::Frame&& frame, std::string_view body)
{
    auto it = pendingResources.find (requestId);
    if (it == pendingResources.end())
        return;

    auto* request = it->second.first;
    const bool dataOnly = wire::isDataOnlyPath (it->second.second);
    pendingResources.erase (it);

    GBytes* bytes = nullptr;
    if (found)
    {
        // The body lies inside the frame's payload: hand that buffer to WebKit without a copy.
        const auto offset = static_cast<std::size_t> (body.data() - frame.payload.data());
        auto* owner = new std::string (std::move (frame.payload));
        bytes = g_bytes_new_with_free_func (owner->data() + offset, body.size(),
                                            [] (gpointer p) { delete static_cast<std::string*> (p); }, owner);
    }
    else
    {
        bytes = g_bytes_new (nullptr, 0);
    }

    auto* stream = g_memory_input_stream_new_from_bytes (bytes);
    auto* response = webkit_uri_scheme_response_new (stream, static_cast<gint64> (g_bytes_get_size (bytes)));
    const std::string contentType = found ? (mimeType.empty() ? "application/octet-stream" : mimeType) : "text/plain";
    webkit_uri_scheme_response_set_status (response, found ? 200 : 404, found ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type (response, contentType.c_str());

    // Setting headers replaces the content type unless it is among them.
    auto* headers = soup_message_headers_new (SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append (headers, "Content-Type", contentType.c_str());
    if (dataOnly)
        soup_message_headers_append (headers, "X-Content-Type-Options", "nosniff");
    if (! allowedOrigin.empty())
        soup_message_headers_append (headers, "Access-Control-Allow-Origin", allowedOrigin.c_str());
    webkit_uri_scheme_response_set_http_headers (response, headers);

    webkit_uri_scheme_request_finish_with_response (request, response);
    g_object_unref (response);
    g_object_unref (stream);
    g_bytes_unref (bytes);
    g_object_unref (request);
}

void HelperView::answerNavigation (std::uint64_t requestId, bool allow)
{
    auto it = pendingNavigations.find (requestId);
    if (it == pendingNavigations.end())
        return;
    if (allow)
        webkit_policy_decision_use (it->second.decision);
    else
        webkit_policy_decision_ignore (it->second.decision);
    g_object_unref (it->second.decision);
    pendingNavigations.erase (it);
}

void HelperView::onFramesMessage (WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data)
{
    auto* self = static_cast<HelperView*> (data);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    auto* value = webkit_javascript_result_get_js_value (result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (value == nullptr || ! jsc_value_is_string (value))
        return;

    auto* text = jsc_value_to_string (value);
    const std::string_view report (text);
    if (report.size() == 2 && report[1] == 'b')
    {
        // A press or release the page took, in whichever view shows it.
        if (manager == self->contentManager)
            KeysAfterPresses::pressTaken (self->view);
        else if (self->renewal != nullptr && manager == self->renewal->contentManager)
            KeysAfterPresses::pressTaken (self->renewal->view);
        g_free (text);
        return;
    }
    if (manager != self->contentManager)
    {
        g_free (text);
        return; // a page loaded out of sight navigates nowhere
    }
    if (report.size() > 2 && (report[0] == 't' || report[0] == 's') && std::string_view ("lfe").find (report[1]) != std::string_view::npos)
    {
        const auto now = std::chrono::steady_clock::now();
        while (! self->frameReports.empty() && (self->frameReports.size() >= maxFrameReports || now - self->frameReports.front().at > frameReportLifetime))
            self->frameReports.pop_front();
        self->frameReports.push_back ({ report[0], report[1], std::string (report.substr (2)), now });
    }
    g_free (text);
}

std::optional<HelperView::FrameReport> HelperView::takeFrameReport (std::string_view kinds, const std::string& uri)
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = frameReports.rbegin(); it != frameReports.rend(); ++it)
    {
        if (now - it->at > frameReportLifetime || kinds.find (it->kind) == std::string_view::npos)
            continue;
        const bool form = it->kind == 'f';
        if (comparable (it->url, form) != comparable (uri, form))
            continue;
        auto found = *it;
        frameReports.erase (std::next (it).base());
        return found;
    }
    return std::nullopt;
}

std::uint8_t HelperView::navigationFlags (const NavigationFacts& facts)
{
    namespace Flags = wire::NavigationFlags;
    std::uint8_t flags = facts.redirect ? Flags::redirect : 0;

    // A user's activation is an input event the frames world saw, for this address, that
    // WebKit reports as a gesture. Scripts (even ones the component evaluates, which WebKit
    // counts as gestures) and redirects never are.
    const bool activationType = facts.type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || facts.type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
    std::optional<FrameReport> activation;
    if (facts.userGesture && ! facts.redirect && (activationType || facts.newWindow))
        activation = takeFrameReport (facts.newWindow ? "lf" : (facts.type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ? "f" : "l"), facts.uri);
    if (activation)
        flags |= Flags::userLinkActivation;

    if (facts.newWindow)
        flags |= Flags::newWindow | Flags::mainFrame;
    else if (activation)
        flags |= activation->where == 't' ? Flags::mainFrame : 0;
    else if (! takeFrameReport ("e", facts.uri))
        flags |= Flags::mainFrame;
    return flags;
}

void HelperView::sendNavigationRequest (std::uint64_t requestId, const NavigationFacts& facts)
{
    channel.send (FrameBuilder (MessageType::navigationRequest)
                      .u64 (requestId)
                      .u8 (navigationFlags (facts))
                      .str (facts.uri)
                      .finish());
}

void HelperView::askAboutNavigation (std::uint64_t requestId)
{
    const auto& facts = pendingNavigations.at (requestId).facts;
    if (facts.type != WEBKIT_NAVIGATION_TYPE_OTHER || facts.redirect)
    {
        // Activations are reported before WebKit asks about the navigation they start.
        sendNavigationRequest (requestId, facts);
        return;
    }

    // A frame element's source is reported by a mutation observer, after WebKit asked about
    // its load: a script run in the frames world now completes after the page's pending reports.
    webkit_web_view_evaluate_javascript (view, "0", -1, std::string (wire::framesWorldName).c_str(), nullptr, nullptr,
                                         &HelperView::onNavigationBarrier, new ScriptRequest { this, requestId });
}

void HelperView::onNavigationBarrier (GObject* object, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ScriptRequest> request (static_cast<ScriptRequest*> (data));
    if (auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (object), result, nullptr))
        g_object_unref (value);

    auto* self = request->view;
    auto it = self->pendingNavigations.find (request->id);
    if (it != self->pendingNavigations.end())
        self->sendNavigationRequest (request->id, it->second.facts);
}

void HelperView::diagnostic (const std::string& text)
{
    channel.send (FrameBuilder (MessageType::diagnostic).str (text).finish());
}

void HelperView::onSchemeRequest (WebKitURISchemeRequest* request, gpointer data)
{
    auto* self = static_cast<HelperView*> (data);
    const std::string uri = webkit_uri_scheme_request_get_uri (request);
    auto path = wire::requestPathOf (uri);
    if (path.empty())
    {
        GError* error = g_error_new_literal (G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Unknown resource host");
        webkit_uri_scheme_request_finish_error (request, error);
        g_error_free (error);
        return;
    }

    const auto id = self->nextRequestId++;
    self->pendingResources[id] = { WEBKIT_URI_SCHEME_REQUEST (g_object_ref (request)), path };
    self->channel.send (FrameBuilder (MessageType::resourceRequest).u64 (id).str (path).finish());
}

void HelperView::onDownloadStarted (WebKitWebContext*, WebKitDownload* download, gpointer data)
{
    // No view of ours downloads anything (an <a download> link would otherwise write a file
    // the page named into the home folder without asking).
    auto* self = static_cast<HelperView*> (data);
    g_signal_connect (download, "decide-destination", G_CALLBACK (+[] (WebKitDownload* d, gchar*, gpointer) -> gboolean
    {
        webkit_download_cancel (d);
        return TRUE;
    }), nullptr);
    webkit_download_cancel (download);

    const char* uri = nullptr;
    if (auto* request = webkit_download_get_request (download))
        uri = webkit_uri_request_get_uri (request);
    self->diagnostic ("refused a download: " + std::string (uri != nullptr ? uri : "").substr (0, 200));
}

void HelperView::onScriptMessage (WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data)
{
    auto* self = static_cast<HelperView*> (data);
    const bool fromRenewal = self->renewal != nullptr && manager == self->renewal->contentManager;
    if (manager != self->contentManager && ! fromRenewal)
        return;
    auto* sender = fromRenewal ? self->renewal->view : self->view;
    const auto senderGeneration = fromRenewal ? self->renewal->generation : self->generation;

    // Only the bridge world of the top frame posts here, and only while the top frame shows
    // the resource root; anything else is dropped.
    const char* uri = webkit_web_view_get_uri (sender);
    if (uri == nullptr || ! wire::isUnderResourceRoot (uri))
        return;

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    auto* value = webkit_javascript_result_get_js_value (result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (value == nullptr)
        return;

    if (jsc_value_is_array (value))
    {
        // The bridge's notice of a text it dropped: [its length].
        auto* length = jsc_value_object_get_property_at_index (value, 0);
        const auto characters = length != nullptr && jsc_value_is_number (length) ? jsc_value_to_double (length) : 0.0;
        if (length != nullptr)
            g_object_unref (length);
        self->diagnostic ("dropped a page message of " + std::to_string (static_cast<long long> (characters))
                          + " characters (the limit is " + std::to_string (wire::maxPageMessageBytes) + " bytes)");
        return;
    }
    if (! jsc_value_is_string (value))
        return;

    // The text (up to several MiB for an import slice) goes out without further copies; its
    // length comes from the bytes (a text may hold U+0000).
    auto* bytes = jsc_value_to_string_as_bytes (value);
    gsize size = 0;
    const auto* text = static_cast<const char*> (g_bytes_get_data (bytes, &size));
    if (size > wire::maxPageMessageBytes)
        self->diagnostic ("dropped a page message of " + std::to_string (size) + " bytes (the limit is "
                          + std::to_string (wire::maxPageMessageBytes) + ")");
    else
        self->channel.send (FrameBuilder (MessageType::pageMessage).u64 (senderGeneration).finishWithTrailingBody (size), text, size);
    if (! fromRenewal)
        ++self->shownPageMessages;
    g_bytes_unref (bytes);
}

gboolean HelperView::onDecidePolicy (WebKitWebView* webView, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<HelperView*> (data);

    if (self->isRenewal (webView) && type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        // A page loaded out of sight loads the page shown, once, and goes nowhere else.
        auto* action = webkit_navigation_policy_decision_get_navigation_action (WEBKIT_NAVIGATION_POLICY_DECISION (decision));
        const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
        const bool itsLoad = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr
                             && uri == self->renewal->url && std::exchange (self->renewal->loadAllowed, false);
        if (itsLoad)
            webkit_policy_decision_use (decision);
        else
            webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
    {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION (decision);
        const std::string uri = webkit_uri_request_get_uri (webkit_response_policy_decision_get_request (responseDecision));
        if (wire::isUnderResourceRoot (uri) && wire::isDataOnlyPath (wire::requestPathOf (uri)))
        {
            self->diagnostic ("refused to show data as a page: " + uri);
            webkit_policy_decision_ignore (decision);
            return TRUE;
        }
        if (! webkit_response_policy_decision_is_mime_type_supported (responseDecision))
        {
            webkit_policy_decision_ignore (decision); // no downloads from this view
            return TRUE;
        }
        return FALSE;
    }

    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION (decision);
    auto* action = webkit_navigation_policy_decision_get_navigation_action (navigation);
    const std::string uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));

    NavigationFacts facts;
    facts.uri = uri;
    facts.type = webkit_navigation_action_get_navigation_type (action);
    facts.userGesture = webkit_navigation_action_is_user_gesture (action);
    facts.redirect = webkit_navigation_action_is_redirect (action);

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    {
        // This view never opens windows; the component asks its hooks what to do instead.
        webkit_policy_decision_ignore (decision);
        facts.newWindow = true;
        self->sendNavigationRequest (0, facts);
        return TRUE;
    }

    if (! self->internalLoadUrl.empty() && uri == self->internalLoadUrl)
    {
        self->internalLoadUrl.clear();
        webkit_policy_decision_use (decision);
        return TRUE;
    }

    if (wire::isUnderResourceRoot (uri) && wire::isDataOnlyPath (wire::requestPathOf (uri)))
    {
        self->diagnostic ("refused to show data as a page: " + uri);
        webkit_policy_decision_ignore (decision);
        return TRUE;
    }

    const auto id = self->nextRequestId++;
    self->pendingNavigations[id] = { WEBKIT_POLICY_DECISION (g_object_ref (decision)), std::move (facts) };
    self->askAboutNavigation (id);
    return TRUE;
}

void HelperView::onLoadChanged (WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<HelperView*> (data);
    const char* uri = webkit_web_view_get_uri (view);
    const std::string url = uri != nullptr ? uri : "";

    if (self->isRenewal (view))
    {
        if (event == WEBKIT_LOAD_COMMITTED)
            self->renewal->generation = ++self->loads;
        if (event == WEBKIT_LOAD_FINISHED && self->renewal->background != nullptr)
            self->renewal->background->askAgain();
        return;
    }
    if (event == WEBKIT_LOAD_FINISHED && self->grownViewBackground != nullptr)
        self->grownViewBackground->askAgain();

    if (event == WEBKIT_LOAD_COMMITTED)
    {
        self->internalLoadUrl.clear();
        self->generation = ++self->loads;
        self->channel.send (FrameBuilder (MessageType::loadCommitted).u64 (self->generation).str (url).finish());
    }
    else if (event == WEBKIT_LOAD_FINISHED)
    {
        self->channel.send (FrameBuilder (MessageType::loadFinished).str (url).finish());
        if (self->renewProcessWhenBlank && url == "about:blank")
        {
            // The page has been left (its unload handlers ran): its process goes, and with it
            // whatever of the page WebKit still held; a new one starts for the next load.
            self->renewProcessWhenBlank = false;
            webkit_web_view_terminate_web_process (view);
            self->loadInternally ("about:blank", "");
        }
    }
}

gboolean HelperView::onLoadFailed (WebKitWebView* webView, WebKitLoadEvent, gchar* uri, GError* error, gpointer data)
{
    auto* self = static_cast<HelperView*> (data);
    if (self->isRenewal (webView))
    {
        self->abandonRenewal (std::string ("its load failed: ") + error->message);
        return TRUE;
    }
    const bool cancelled = g_error_matches (error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
                        || g_error_matches (error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (! cancelled)
        self->channel.send (FrameBuilder (MessageType::loadFailed).str (uri != nullptr ? uri : "").str (error->message).finish());

    // The component decides whether an error page is shown (showErrorPage).
    return TRUE;
}

void HelperView::endUnresponsiveProcess()
{
    // A blocked main thread never runs the page's own time-outs: nothing but ending its process
    // frees the page. It is then loaded again, as after a crash.
    diagnostic ("web process has not responded for " + std::to_string (unresponsiveLimit.count()) + " s; ending it");
    endingUnresponsive = true;
    webkit_web_view_terminate_web_process (view);
}

void HelperView::onWebProcessTerminated (WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* self = static_cast<HelperView*> (data);
    if (self->isRenewal (view))
    {
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && std::exchange (self->renewal->relaunching, false))
            webkit_web_view_reload (view); // in a new process
        else
            self->abandonRenewal ("its web process " + terminationReason (reason));
        return;
    }
    self->abandonRenewal ("the page shown lost its web process");
    const bool endedUnresponsive = reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && std::exchange (self->endingUnresponsive, false);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API && ! endedUnresponsive)
    {
        // Ended on purpose: on a blank page (blankInNewProcess), or to load the page afresh.
        if (std::exchange (self->reloadWhenEnded, false))
            webkit_web_view_reload (view);
        return;
    }

    const std::string why = endedUnresponsive ? std::string (wire::stoppedRespondingReason) : terminationReason (reason);
    self->channel.send (FrameBuilder (MessageType::webProcessTerminated).str (why).finish());

    const auto now = std::chrono::steady_clock::now();
    while (! self->crashReloads.empty() && now - self->crashReloads.front() > crashReloadWindow)
        self->crashReloads.pop_front();

    if (self->crashReloads.size() >= maxCrashReloads)
    {
        self->diagnostic ("web process keeps ending; page not reloaded");
        return;
    }
    self->crashReloads.push_back (now);
    webkit_web_view_reload (view);
}

void HelperView::onCloseRequested (WebKitWebView* webView, gpointer data)
{
    if (static_cast<HelperView*> (data)->isRenewal (webView))
        return;
    static_cast<HelperView*> (data)->channel.send (FrameBuilder (MessageType::closeRequested).finish());
}

GtkWidget* HelperView::onCreateWindow (WebKitWebView* webView, WebKitNavigationAction* action, gpointer data)
{
    // window.open() arrives here rather than as a new-window policy decision (and only while
    // handling a user gesture: the pop-up blocker is on): report it the same way, open nothing.
    auto* self = static_cast<HelperView*> (data);
    if (self->isRenewal (webView))
        return nullptr;
    const char* uri = webkit_uri_request_get_uri (webkit_navigation_action_get_request (action));
    if (uri != nullptr && uri[0] != '\0')
    {
        NavigationFacts facts;
        facts.uri = uri;
        facts.type = webkit_navigation_action_get_navigation_type (action);
        facts.userGesture = webkit_navigation_action_is_user_gesture (action);
        facts.redirect = webkit_navigation_action_is_redirect (action);
        facts.newWindow = true;
        self->sendNavigationRequest (0, facts);
    }
    return nullptr;
}

gboolean HelperView::onPlugDelete (GtkWidget*, GdkEvent*, gpointer)
{
    // The embedding component went away; keep the page for the next one.
    return TRUE;
}

namespace
{
// The plug always fills the window it is embedded in. When an editor closes, the plug goes
// back to the root window and GTK gives it its default size; on a busy machine GTK may apply
// that size only after a new component has embedded the plug and sized it, which left the page
// in the top-left 200 x 200 pixels of a black window. The embedder sizes the plug only when its
// own size changes, so the plug puts itself back to its socket's size.
void fitPlugToSocket (GtkPlug* plug, int width, int height)
{
    auto* socket = gtk_plug_get_socket_window (plug);
    if (socket == nullptr || ! gtk_plug_get_embedded (plug))
        return;
    int socketWidth = 0, socketHeight = 0;
    gdk_window_get_geometry (socket, nullptr, nullptr, &socketWidth, &socketHeight);
    if (socketWidth > 0 && socketHeight > 0 && (socketWidth != width || socketHeight != height))
        gtk_window_resize (GTK_WINDOW (plug), socketWidth, socketHeight);
}
} // namespace

void HelperView::onPlugEmbedded (GtkPlug* plug, gpointer self)
{
    auto* view = static_cast<HelperView*> (self)->view;
    int width = 0, height = 0;
    gtk_window_get_size (GTK_WINDOW (plug), &width, &height);
    fitPlugToSocket (plug, width, height);

    // A page kept across an editor's close is shown again in a new socket: paint it at once
    // rather than waiting for an expose that may not come.
    gtk_widget_queue_draw (GTK_WIDGET (view));
}

gboolean HelperView::onPlugConfigured (GtkWidget* plug, GdkEventConfigure* event, gpointer)
{
    fitPlugToSocket (GTK_PLUG (plug), event->width, event->height);
    return FALSE;
}

namespace
{
// How long a renewal may take from its start (the page's load on a busy machine, a person at work
// meanwhile) before it is given up; how often it looks at the pages; and how long the person must
// have left the page alone before the page shown is asked whether it is still at rest.
constexpr gint64 renewalLimitMicroseconds = 120 * G_USEC_PER_SEC;
constexpr guint renewalTickMilliseconds = 250;
constexpr gint64 quietBeforeSwapMicroseconds = 3 * G_USEC_PER_SEC;
} // namespace

void HelperView::startRenewal (const std::string& readyScript)
{
    const char* uri = webkit_web_view_get_uri (view);
    if (renewal != nullptr || uri == nullptr || ! wire::isUnderResourceRoot (uri) || webkit_web_view_is_loading (view)
        || embeddingWatch == nullptr || ! embeddingWatch->isSeen() || readyScript.empty())
    {
        if (renewal == nullptr) // one under way ends with its own answer
            channel.send (FrameBuilder (MessageType::renewalGivenUp).str ("it is loading, out of sight or not of the resource root").finish());
        else
            diagnostic ("page not renewed again: it is already being renewed");
        return;
    }

    renewal = std::make_unique<Renewal>();
    renewal->id = ++renewals;
    renewal->standIn = true;
    renewal->url = uri;
    renewal->readyScript = readyScript;
    renewal->deadline = g_get_monotonic_time() + renewalLimitMicroseconds;
    renewal->contentManager = makeContentManager();
    renewal->view = makeWebView (renewal->contentManager);
    if (background.has_value())
        renewal->background = std::make_unique<GrownViewBackground> (GTK_WIDGET (renewal->view), *background, askWhenDrawnIn (renewal->view));

    // Under the page shown, at its size: drawn and kept current, never seen or touched until it
    // takes the other's place.
    gtk_overlay_add_overlay (GTK_OVERLAY (views), GTK_WIDGET (renewal->view));
    gtk_overlay_reorder_overlay (GTK_OVERLAY (views), GTK_WIDGET (renewal->view), 0);
    gtk_widget_show (GTK_WIDGET (renewal->view));
    webkit_web_view_load_uri (renewal->view, renewal->url.c_str());
    renewal->timer = g_timeout_add (renewalTickMilliseconds, &HelperView::onRenewalTick, this);
    diagnostic ("renewing the page in a new web process out of sight");
}

void HelperView::abandonRenewal (const std::string& why)
{
    if (renewal == nullptr)
        return;
    auto ended = std::move (renewal);
    if (ended->timer != 0)
        g_source_remove (ended->timer);
    ended->background.reset();
    gtk_widget_destroy (GTK_WIDGET (ended->view));
    g_object_unref (ended->contentManager);
    if (! why.empty())
        channel.send (FrameBuilder (MessageType::renewalGivenUp).str (why).finish());
}

gboolean HelperView::onRenewalTick (gpointer data)
{
    auto& self = *static_cast<HelperView*> (data);
    auto& r = *self.renewal;
    if (g_get_monotonic_time() > r.deadline)
    {
        r.timer = 0;
        self.abandonRenewal (r.ready ? "the page shown was not at rest in time" : "the page loaded out of sight was not ready in time");
        return G_SOURCE_REMOVE;
    }
    if (r.asking || r.generation == 0 || webkit_web_view_is_loading (r.view))
        return G_SOURCE_CONTINUE;

    if (! r.ready)
        self.askIfReady (r.view, false);
    else if (! self.inputWatch.isHeld() && self.inputWatch.quietMicroseconds() >= quietBeforeSwapMicroseconds
             && webkit_web_view_get_is_web_process_responsive (self.view))
        self.askIfReady (self.view, true); // input sent before this reaches the page first
    return G_SOURCE_CONTINUE;
}

void HelperView::askIfReady (WebKitWebView* which, bool ofShownPage)
{
    renewal->asking = true;
    const auto& script = renewal->readyScript;
    webkit_web_view_evaluate_javascript (which, script.data(), static_cast<gssize> (script.size()), nullptr, nullptr, nullptr,
                                         &HelperView::onReadyAnswer,
                                         new RenewalQuestion { this, renewal->id, ofShownPage, inputWatch.count(), shownPageMessages });
}

void HelperView::onReadyAnswer (GObject* object, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<RenewalQuestion> question (static_cast<RenewalQuestion*> (data));
    auto* value = webkit_web_view_evaluate_javascript_finish (WEBKIT_WEB_VIEW (object), result, nullptr);
    const bool yes = value != nullptr && jsc_value_is_boolean (value) && jsc_value_to_boolean (value);
    if (value != nullptr)
        g_object_unref (value);

    auto& self = *question->helper;
    if (self.renewal == nullptr || self.renewal->id != question->renewalId)
        return;
    self.renewal->asking = false;

    if (! question->ofShownPage)
    {
        // Once ready, the new page learns where the pointer is (what it hovers shows as on the
        // page shown) and is asked again once it has drawn that.
        if (yes && ! self.renewal->pointed)
        {
            self.renewal->pointed = true;
            self.pointToRenewal();
            return;
        }
        self.renewal->ready = yes;
        return;
    }
    // Not at rest (a person at work, a pointer that came in), or input came while the question
    // was on its way and may have changed the page since, or the page posted a message since (a
    // native call, whose answer would go to a page no longer shown): the question is asked again
    // once the person leaves the page alone, until the renewal's time is up. A page that moves on
    // to another mix hears of it through an event, which ends the renewal.
    if (yes && question->inputCount == self.inputWatch.count() && ! self.inputWatch.isHeld()
        && question->shownPageMessages == self.shownPageMessages)
        self.showRenewedPage();
}

// A pointer move to where the pointer is, for the view under the page shown: the view on top
// took every real one.
void HelperView::pointToRenewal()
{
    auto* widget = GTK_WIDGET (renewal->view);
    auto* window = gtk_widget_get_window (widget);
    auto* seat = window != nullptr ? gdk_display_get_default_seat (gdk_window_get_display (window)) : nullptr;
    auto* pointer = seat != nullptr ? gdk_seat_get_pointer (seat) : nullptr;
    if (pointer == nullptr)
        return;
    int x = 0, y = 0;
    GdkModifierType state {};
    gdk_window_get_device_position (window, pointer, &x, &y, &state);
    if (x < 0 || y < 0 || x >= gdk_window_get_width (window) || y >= gdk_window_get_height (window))
        return;

    auto* event = gdk_event_new (GDK_MOTION_NOTIFY);
    event->motion.window = GDK_WINDOW (g_object_ref (window));
    event->motion.send_event = TRUE;
    event->motion.time = GDK_CURRENT_TIME;
    event->motion.x = x;
    event->motion.y = y;
    int rootX = 0, rootY = 0;
    gdk_window_get_root_coords (window, x, y, &rootX, &rootY);
    event->motion.x_root = rootX;
    event->motion.y_root = rootY;
    event->motion.state = state;
    gdk_event_set_device (event, pointer);
    gdk_event_set_source_device (event, pointer);
    gtk_widget_event (widget, event);
    gdk_event_free (event);
}

void HelperView::showRenewedPage()
{
    auto ended = std::move (renewal);
    g_source_remove (ended->timer);

    auto* old = view;
    auto* oldContentManager = contentManager;
    const bool hadFocus = plug != nullptr && gtk_window_get_focus (GTK_WINDOW (plug)) == GTK_WIDGET (old);

    // The old page's navigations end with it.
    for (auto& [id, pending] : pendingNavigations)
    {
        webkit_policy_decision_ignore (pending.decision);
        g_object_unref (pending.decision);
    }
    pendingNavigations.clear();
    frameReports.clear();

    responsivenessWatch.reset();
    auto oldBackground = std::move (grownViewBackground);
    view = ended->view;
    contentManager = ended->contentManager;
    generation = ended->generation;
    grownViewBackground = std::move (ended->background);
    watchResponsiveness();
    if (hadFocus)
        gtk_widget_grab_focus (GTK_WIDGET (view));

    if (ended->standIn)
    {
        // The stand-in shows, live; the first view goes under it and loads the page again in a new
        // process of its own, to take its place back in the same way.
        renewal = std::make_unique<Renewal>();
        renewal->id = ++renewals;
        renewal->view = old;
        renewal->contentManager = oldContentManager;
        renewal->background = std::move (oldBackground);
        renewal->url = ended->url;
        renewal->readyScript = ended->readyScript;
        renewal->deadline = g_get_monotonic_time() + renewalLimitMicroseconds;
        renewal->relaunching = true;
        gtk_overlay_reorder_overlay (GTK_OVERLAY (views), GTK_WIDGET (old), 0);
        renewal->timer = g_timeout_add (renewalTickMilliseconds, &HelperView::onRenewalTick, this);
        webkit_web_view_terminate_web_process (old);
        return;
    }

    // One step: the old view goes (its web process with it) and uncovers the new one, already drawn.
    oldBackground.reset();
    gtk_widget_destroy (GTK_WIDGET (old));
    g_object_unref (oldContentManager);

    channel.send (FrameBuilder (MessageType::pageRenewed).u64 (generation).finish());
}
} // namespace quorvane::platform::helper
