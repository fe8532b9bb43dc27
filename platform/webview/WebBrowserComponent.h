#pragma once

// A web view component with native integration, for JUCE 7 on Linux.
//
// Same shape as the web browser component of newer JUCE versions (options with native
// functions, event listeners, start-up values and a resource provider; goToURL,
// emitEventIfBrowserIsVisible, evaluateJavascript and the navigation hooks), so code written
// against it moves to that class by changing the namespace. The page runs in WebKitGTK 4.1
// inside a helper process (quorvane-webview-helper) embedded with XEmbed.
//
// Page side: window.__JUCE__ (backend.addEventListener / removeEventListener / emitEvent and
// initialisationData) exists before the page's own scripts, in the top frame of the resource
// root only. A call is the event "__juce__invoke" {name, params, resultId}; its answer is the
// event "__juce__complete" {promiseId, result}.

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::platform
{
namespace detail
{
class PageHost;
class PageClient;
} // namespace detail

class WebBrowserComponent : public juce::Component
{
public:
    // One answer of the resource provider: the whole content and its MIME type.
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    using NativeFunctionCompletion = std::function<void (juce::var)>;
    using NativeFunction = std::function<void (const juce::Array<juce::var>&, NativeFunctionCompletion)>;
    using NativeEventListener = std::function<void (juce::var)>;

    // Called with the request path relative to the resource root, with its leading "/" and
    // any query (for example "/index.html" or "/quorvane.css?v=3"). No answer gives a 404.
    using ResourceProvider = std::function<std::optional<Resource> (const juce::String&)>;

    class EvaluationResult
    {
    public:
        struct Error
        {
            enum class Type
            {
                unknown,
                javascriptException,
                unsupportedReturnType
            };

            Type type = Type::unknown;
            juce::String message;
        };

        explicit EvaluationResult (const juce::var& resultIn) : result (resultIn) {}
        explicit EvaluationResult (const Error& errorIn) : error (errorIn) {}

        // Null when the evaluation failed; then getError() says why.
        const juce::var* getResult() const { return result ? &*result : nullptr; }
        const Error* getError() const { return error ? &*error : nullptr; }

    private:
        std::optional<juce::var> result;
        std::optional<Error> error;
    };

    using EvaluationCallback = std::function<void (EvaluationResult)>;

    // WebKit's memory limit for the page's web processes. Each process measures its memory every
    // pollSeconds; above `conservative` of the limit it gives back what it can spare, above
    // `strict` all it can (caches, decoded images, freed pages), and asks its script collector to
    // run soon. With endAbove set (a fraction above `strict`), a process that cannot get below it
    // is ended and its page loaded again. WebKit's own default is the machine's memory capped at
    // 3 GB, which lets a page drawing all the time climb past 1 GB before anything is given back.
    struct MemoryLimit
    {
        unsigned megabytes = 500;
        double conservative = 0.8;
        double strict = 0.9;
        double pollSeconds = 5.0;
        double endAbove = 0.0; // 0: never ended
    };

    class Options
    {
    public:
        // Page-to-native calls, events and start-up values; off by default.
        Options withNativeIntegrationEnabled (bool enabled = true) const;
        Options withNativeFunction (const juce::Identifier& name, NativeFunction function) const;
        Options withEventListener (const juce::Identifier& eventId, NativeEventListener listener) const;

        // The page reads window.__JUCE__.initialisationData[name], an array holding each
        // value given under that name (normally one).
        Options withInitialisationData (juce::StringRef name, const juce::var& value) const;

        // Serves every request under getResourceProviderRoot(). allowedOrigin, when given, is
        // sent as Access-Control-Allow-Origin.
        Options withResourceProvider (ResourceProvider provider, std::optional<juce::String> allowedOrigin = std::nullopt) const;

        // Without this the page is unloaded while the component is hidden and loaded again
        // when it is shown.
        Options withKeepPageLoadedWhenBrowserIsHidden() const;
        Options withUserAgent (juce::String userAgent) const;

        // The colour the view shows where its page draws nothing: before the page's first
        // paint, and on about:blank. WebKit's default is white.
        Options withBackgroundColour (juce::Colour colour) const;

        // Linux: where the page's storage (local storage, IndexedDB, cookies) and cache live.
        // Defaults: $XDG_DATA_HOME/Quorvane/webview/default and $XDG_CACHE_HOME/Quorvane/webview/default.
        Options withUserDataFolder (const juce::File& dataFolder, const juce::File& cacheFolder) const;

        // Every view has a memory limit; this replaces the default one (MemoryLimit {}).
        Options withWebProcessMemoryLimit (MemoryLimit limit) const;

        bool getNativeIntegrationsEnabled() const noexcept { return nativeIntegration; }
        const std::map<juce::Identifier, NativeFunction>& getNativeFunctions() const noexcept { return nativeFunctions; }
        const std::vector<std::pair<juce::Identifier, NativeEventListener>>& getEventListeners() const noexcept { return eventListeners; }
        const juce::var& getInitialisationData() const noexcept { return initialisationData; }
        const ResourceProvider& getResourceProvider() const noexcept { return resourceProvider; }
        const std::optional<juce::String>& getAllowedOrigin() const noexcept { return allowedOrigin; }
        bool keepsPageLoadedWhenBrowserIsHidden() const noexcept { return keepPageLoaded; }
        const juce::String& getUserAgent() const noexcept { return userAgent; }
        const std::optional<juce::Colour>& getBackgroundColour() const noexcept { return backgroundColour; }
        const MemoryLimit& getWebProcessMemoryLimit() const noexcept { return memoryLimit; }
        juce::File getDataFolder() const;
        juce::File getCacheFolder() const;

    private:
        bool nativeIntegration = false;
        bool keepPageLoaded = false;
        std::map<juce::Identifier, NativeFunction> nativeFunctions;
        std::vector<std::pair<juce::Identifier, NativeEventListener>> eventListeners;
        juce::var initialisationData;
        ResourceProvider resourceProvider;
        std::optional<juce::String> allowedOrigin;
        juce::String userAgent;
        std::optional<juce::Colour> backgroundColour;
        juce::File dataFolder, cacheFolder;
        MemoryLimit memoryLimit;
    };

    // Holds a page that outlives the components showing it (for example one page per plug-in
    // processor while its editor opens and closes). Owned by the longer-lived object (on the
    // message thread); empty until the first component built with it is shown.
    //
    // A page whose component closes before the page has ever finished loading (a host that
    // builds an editor and destroys it at once) is ended then. Built with an idle time, a page
    // that no component has shown for that long is ended too (a later component starts it
    // anew); without one it is kept until reset or destruction.
    class RetainedPage : private juce::Timer
    {
    public:
        RetainedPage();
        explicit RetainedPage (std::chrono::milliseconds endWhenUnseenFor);
        ~RetainedPage() override;

        bool hasPage() const noexcept;

        // Ends the page and its helper process.
        void reset();

    private:
        friend class WebBrowserComponent;
        void componentClosed (bool pageEverLoaded);
        void componentOpened();
        void timerCallback() override;

        std::shared_ptr<detail::PageHost> host;
        std::optional<std::chrono::milliseconds> idleLimit;
        JUCE_DECLARE_NON_COPYABLE (RetainedPage)
    };

    WebBrowserComponent();
    explicit WebBrowserComponent (const Options& options);

    // Shows the page kept in retainedPage, creating it with these options the first time; a
    // page created so starts its helper once the component has been painted on screen (a
    // component destroyed before it was ever shown starts no process). A later component takes
    // the page over as it is (not reloaded) and installs its own native functions, event
    // listeners, resource provider and hooks; its start-up values apply from the page's next
    // load. retainedPage must outlive the component.
    WebBrowserComponent (const Options& options, RetainedPage& retainedPage);

    ~WebBrowserComponent() override;

    // The address under which the resource provider answers: "juce://juce.backend/".
    static juce::String getResourceProviderRoot();

    // Loads an address. Extra request headers ("Name: value") apply to http and https only;
    // post data is not supported by this implementation and ignored.
    void goToURL (const juce::String& url, const juce::StringArray* headers = nullptr, const juce::MemoryBlock* postData = nullptr);
    // Shows about:blank (without asking pageAboutToLoad), then ends the web process that showed
    // the page and starts a new one for whatever loads next: all the page held (documents and
    // their canvases and GL contexts that WebKit frees only once its collector runs, its
    // back/forward cache) is freed at once. For a retained page left blank between components
    // that load it afresh.
    void goToBlankPageInNewProcess();
    // Ends the web process showing the page and loads the page again in a new one: what WebKit
    // keeps of the page's past in that process (media pipelines, heaps it never gives back) goes
    // with it. The page's own state is lost; the page keeps what it needs where it can find it.
    void reloadInNewProcess();
    // Loads the page shown again in a new web process out of sight, under the one shown, and
    // shows it in that one's place in a single step (focus kept), when readyScript (a script
    // evaluating to true or false) is true of the new page and then of the shown one with no
    // input on its way to it; the old web process ends with its page. Nothing changes for the
    // person if either is never true within two minutes, if an event is sent to the page
    // meanwhile, or if the page is navigated, hidden or reloaded: the renewal is then given up.
    // The new page calls native functions (answered to it) and receives no events until it shows.
    void renewPageOutOfSight (const juce::String& readyScript);
    void stop();
    void goBack();
    void goForward();
    void refresh();

    // Sends an event to the page's listeners while this component is visible (it and its
    // parents visible, inside a window); at any other moment the event is dropped. True when it
    // was sent.
    bool emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object);

    // Runs a script in the page; the callback (optional) gets its result on the message thread.
    void evaluateJavascript (const juce::String& script, EvaluationCallback callback = nullptr);

    // True when this component took over a page that was already loaded (RetainedPage). A
    // retained page whose helper had been given up on starts anew: false, navigate again.
    bool isShowingRetainedPage() const noexcept { return tookOverLivePage; }

    // What kind of navigation a hook is asked about.
    struct Navigation
    {
        bool mainFrame = true;           // false for a sub-frame
        bool newWindow = false;          // a request for a new window (window.open, target=_blank)
        bool redirect = false;           // a server or client redirect of a load already under way
        bool userLinkActivation = false; // a link or form the user activated (click, key) — not script, not a redirect

        // The only kind an application may send to the default browser.
        bool isUserInitiatedMainFrameLink() const noexcept { return userLinkActivation && ! redirect && (mainFrame || newWindow); }
    };

    // Hooks, called on the message thread.
    // Every navigation (main frame, sub-frames, redirects, pop-ups the pop-up blocker let
    // through, the first load): return false to cancel it. Paths under "import/" of the
    // resource root are refused before this. The two-argument form says what kind of
    // navigation it is; by default it calls the one-argument form.
    virtual bool pageAboutToLoad (const juce::String& newURL);
    virtual bool pageAboutToLoad (const juce::String& newURL, const Navigation& navigation);
    virtual void pageFinishedLoading (const juce::String& url);
    // Return true to show an error page in the view, false to keep what is shown.
    virtual bool pageLoadHadNetworkError (const juce::String& errorInfo);
    virtual void windowCloseRequest();
    // The page asked for a new window (and pageAboutToLoad allowed the address); no window
    // is ever opened by the view itself. Scripts cannot open windows without a user gesture.
    // The two-argument form calls the one-argument form by default.
    virtual void newWindowAttemptingToLoad (const juce::String& newURL);
    virtual void newWindowAttemptingToLoad (const juce::String& newURL, const Navigation& navigation);
    // The helper process showing the page ended 5 times within a minute: the view stays empty
    // until the minute has passed, when the layer starts it again and reloads the page by
    // itself. Meanwhile evaluateJavascript answers with an error at once and events are dropped.
    virtual void viewGaveUp();
    // The page's web process ended and the page is being loaded again: it crashed, or it had
    // stopped answering (a blocked main thread) for longer than any of the page's own limits and
    // was ended (stoppedResponding). Called on the message thread.
    virtual void webProcessEnded (bool stoppedResponding);
    // The page loaded out of sight (renewPageOutOfSight) now shows, in its new web process.
    virtual void pageRenewed();
    // A renewal ended without it (why: for the log); the page shown stays as it is.
    virtual void pageRenewalGivenUp (const juce::String& why);

    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;

private:
    friend class ComponentPageClient;
    class ShownProbe;

    void attachToHost();
    void embed (unsigned long plugWindowId);
    void removeEmbedding();
    void updatePageForVisibility();
    void startPageWhenShown();
    bool isVisibleInWindow() const;

    std::shared_ptr<detail::PageHost> host;
    RetainedPage* retained = nullptr;
    bool startPending = false; // the helper starts once the component has been shown
    std::unique_ptr<ShownProbe> shownProbe;
    std::unique_ptr<detail::PageClient> pageClient;
    std::unique_ptr<juce::XEmbedComponent> embedding;
    std::optional<juce::Colour> backgroundColour; // where the view has nothing to show yet
    unsigned long embeddedWindowId = 0;
    bool tookOverLivePage = false;
    bool keepPageLoaded = false;
    bool pageUnloadedWhileHidden = false;
    bool wasShownOnce = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};
} // namespace quorvane::platform
