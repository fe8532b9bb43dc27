#pragma once

#include "EmbeddingWatch.h"
#include "GrownViewBackground.h"
#include "HelperChannel.h"
#include "IgnoredXErrors.h"
#include "InputWatch.h"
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
    WebKitUserContentManager* makeContentManager();
    WebKitWebView* makeWebView (WebKitUserContentManager* manager);
    void watchResponsiveness();
    void installPageScripts (WebKitUserContentManager* manager);
    void loadUrl (wire::FieldReader& fields);
    void loadInternally (const std::string& url, const std::string& html);
    void evaluateScript (std::uint64_t requestId, const std::string& script);
    void deliverToPage (std::uint64_t generation, std::string_view eventId, std::string_view payloadJson);
    void answerResource (std::uint64_t requestId, bool found, const std::string& mimeType, wire::Frame&& frame, std::string_view body);
    void answerNavigation (std::uint64_t requestId, bool allow);
    void showPage (bool seen);
    void makePlug();
    void endUnresponsiveProcess();

    // The page shown, loaded again in a web process of its own under the one shown, takes its
    // place in one step once it says it is ready and the one shown says it is still at rest with
    // no input on its way: what the old process held goes with it. It does so twice: a page in a
    // view made later keeps far more memory in its process than the one in the first view (WebKit
    // 2.50), so a second view only stands in, live, while the first view loads the page again in
    // a new process of its own under it; then the first view shows again.
    struct Renewal
    {
        std::uint64_t id = 0;
        WebKitWebView* view = nullptr;
        WebKitUserContentManager* contentManager = nullptr;
        std::unique_ptr<GrownViewBackground> background;
        std::uint64_t generation = 0; // the page shown
    std::uint64_t loads = 0;      // loads committed in any view: each page's generation
        std::string url, readyScript;
        guint timer = 0;
        gint64 deadline = 0;    // monotonic microseconds
        bool standIn = false;    // a second view, standing in while the first loads again
        bool relaunching = false; // the first view's process is being ended to load the page anew
        bool loadAllowed = true; // its one load is still to be asked about
        bool pointed = false;    // it was told where the pointer is
        bool ready = false;      // the page loaded out of sight said it is ready (after being pointed)
        bool asking = false;     // a question is on its way to one of the pages
    };
    struct RenewalQuestion
    {
        HelperView* helper;
        std::uint64_t renewalId;
        bool ofShownPage;
        std::uint64_t inputCount;
        std::uint64_t shownPageMessages;
    };
    void startRenewal (const std::string& readyScript);
    void abandonRenewal (const std::string& why);
    void askIfReady (WebKitWebView* which, bool ofShownPage);
    void showRenewedPage();
    void pointToRenewal();
    bool isRenewal (WebKitWebView* which) const noexcept { return renewal != nullptr && renewal->view == which; }
    static gboolean onRenewalTick (gpointer self);
    static void onReadyAnswer (GObject* view, GAsyncResult* result, gpointer question);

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
    static void onPlugEmbedded (GtkPlug*, gpointer self);
    static gboolean onPlugConfigured (GtkWidget* plug, GdkEventConfigure* event, gpointer);
    static void onScriptEvaluated (GObject* view, GAsyncResult* result, gpointer request);

    HelperChannel channel;
    IgnoredXErrors ignoredXErrors;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* contentManager = nullptr;
    WebKitWebView* view = nullptr;
    GtkWidget* views = nullptr; // a GtkOverlay: the page shown on top, one being renewed under it
    GtkWidget* plug = nullptr;
    guint plugReplacement = 0; // the idle call that puts the page into a new plug
    GtkCssProvider* plugStyle = nullptr;
    std::unique_ptr<EmbeddingWatch> embeddingWatch;
    std::unique_ptr<GrownViewBackground> grownViewBackground;
    std::unique_ptr<ResponsivenessWatch> responsivenessWatch;
    std::unique_ptr<Renewal> renewal;
    std::uint64_t renewals = 0;
    InputWatch inputWatch;
    bool pageNativeIntegration = false;
    std::string pageInitialisationJson;
    std::optional<std::uint32_t> background;
    WebKitSettings* webSettings = nullptr;
    bool endingUnresponsive = false; // the web process is being ended because it stopped answering
    bool pageHadFocus = false;

    std::uint64_t generation = 0; // the page shown
    std::uint64_t loads = 0;      // loads committed in any view: each page's generation
    std::uint64_t shownPageMessages = 0; // messages the page shown posted (a native call among them)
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
