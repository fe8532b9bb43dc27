#pragma once

#include "EmbeddingWatch.h"
#include "GrownViewBackground.h"
#include "HelperChannel.h"
#include "IgnoredXErrors.h"
#include "ResponsivenessWatch.h"

#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace quorvane::platform::helper
{
// One WebKitGTK web view in a GtkPlug, driven by frames from the component.
class HelperView
{
public:
    explicit HelperView (int socketFd);
    ~HelperView();

private:
    struct ViewSettings
    {
        bool nativeIntegration = false;
        std::string userAgent, initialisationJson, dataDirectory, cacheDirectory, allowedOrigin;
        std::optional<std::uint32_t> background; // ARGB
        // WebKit's memory limit for the web processes (fractions and the poll time in thousandths).
        std::uint32_t memoryLimitMegabytes = 0, conservativePerMille = 0, strictPerMille = 0, pollMilliseconds = 0, endAbovePerMille = 0;
    };

    void handleFrame (wire::Frame&& frame);
    void createView (const ViewSettings& settings);
    WebKitWebContext* createContext (const ViewSettings& settings);
    void installPageScripts (bool nativeIntegration, const std::string& initialisationJson);
    void loadUrl (wire::FieldReader& fields);
    void loadInternally (const std::string& url, const std::string& html);
    void evaluateScript (std::uint64_t requestId, const std::string& script);
    void deliverToPage (std::uint64_t generation, std::string_view eventId, std::string_view payloadJson);
    void answerResource (std::uint64_t requestId, bool found, const std::string& mimeType, wire::Frame&& frame, std::string_view body);
    void answerNavigation (std::uint64_t requestId, bool allow);
    void showPage (bool seen);
    void makePlug();
    void endUnresponsiveProcess();

    // What decide-policy (or create) knew about a navigation.
    struct NavigationFacts
    {
        std::string uri;
        WebKitNavigationType type = WEBKIT_NAVIGATION_TYPE_OTHER;
        bool userGesture = false;
        bool redirect = false;
        bool newWindow = false;
    };

    struct PendingNavigation
    {
        WebKitPolicyDecision* decision = nullptr;
        NavigationFacts facts;
    };

    // A report of the frames world: which frame ('t' top, 's' sub) and what ('l' link
    // activated, 'f' form submitted, 'e' frame element source).
    struct FrameReport
    {
        char where = 't';
        char kind = 'l';
        std::string url;
        std::chrono::steady_clock::time_point at;
    };

    void askAboutNavigation (std::uint64_t requestId);
    void sendNavigationRequest (std::uint64_t requestId, const NavigationFacts& facts);
    std::uint8_t navigationFlags (const NavigationFacts& facts);
    std::optional<FrameReport> takeFrameReport (std::string_view kinds, const std::string& uri);
    static void onFramesMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static void onNavigationBarrier (GObject* view, GAsyncResult* result, gpointer request);
    void diagnostic (const std::string& text);

    static void onSchemeRequest (WebKitURISchemeRequest* request, gpointer self);
    static void onDownloadStarted (WebKitWebContext*, WebKitDownload* download, gpointer self);
    static void onScriptMessage (WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
    static gboolean onDecidePolicy (WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);
    static void onLoadChanged (WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean onLoadFailed (WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
    static void onWebProcessTerminated (WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void onCloseRequested (WebKitWebView*, gpointer self);
    static GtkWidget* onCreateWindow (WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static gboolean onPlugDelete (GtkWidget*, GdkEvent*, gpointer);
    static gboolean onPlugDestroyed (GtkWidget*, GdkEvent*, gpointer self);
    static gboolean replaceDestroyedPlug (gpointer self);
    static void onPlugEmbedded (GtkPlug*, gpointer view);
    static gboolean onPlugConfigured (GtkWidget* plug, GdkEventConfigure* event, gpointer);
    static void onScriptEvaluated (GObject* view, GAsyncResult* result, gpointer request);

    HelperChannel channel;
    IgnoredXErrors ignoredXErrors;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* contentManager = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* plug = nullptr;
    guint plugReplacement = 0; // the idle call that puts the page into a new plug
    GtkCssProvider* plugStyle = nullptr;
    std::unique_ptr<EmbeddingWatch> embeddingWatch;
    std::unique_ptr<GrownViewBackground> grownViewBackground;
    std::unique_ptr<ResponsivenessWatch> responsivenessWatch;
    bool endingUnresponsive = false; // the web process is being ended because it stopped answering
    bool pageHadFocus = false;

    std::uint64_t generation = 0;
    std::uint64_t nextRequestId = 1;
    std::map<std::uint64_t, PendingNavigation> pendingNavigations;
    std::deque<FrameReport> frameReports;
    std::map<std::uint64_t, std::pair<WebKitURISchemeRequest*, std::string>> pendingResources;
    std::string allowedOrigin;
    const bool gpuRenderNode; // read once: WebKit's settings and the page's start-up values agree
    std::string internalLoadUrl; // a load started here that skips the navigation hook
    bool renewProcessWhenBlank = false;
    bool reloadWhenEnded = false; // the web process is being ended so that the page loads in a new one
    std::deque<std::chrono::steady_clock::time_point> crashReloads;
};
} // namespace quorvane::platform::helper
