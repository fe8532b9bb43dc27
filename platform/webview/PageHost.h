#pragma once

#include "HelperLink.h"
#include "WebBrowserComponent.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

namespace quorvane::platform::detail
{
// What a page reports to the component showing it (message thread).
class PageClient
{
public:
    virtual ~PageClient() = default;
    virtual bool pageAboutToLoad (const juce::String& url, const WebBrowserComponent::Navigation& navigation) = 0;
    virtual void newWindowAttemptingToLoad (const juce::String& url, const WebBrowserComponent::Navigation& navigation) = 0;
    virtual void pageFinishedLoading (const juce::String& url) = 0;
    virtual bool pageLoadHadNetworkError (const juce::String& errorInfo) = 0;
    virtual void windowCloseRequest() = 0;
    virtual void viewAvailable (unsigned long plugWindowId) = 0;
    virtual void viewLost() = 0;
    // The helper ended too often; it is started again once the restart window has passed.
    virtual void viewGaveUp() = 0;
    // The page's web process ended (crashed, or ended by the helper after it stopped answering);
    // the helper loads the page again by itself.
    virtual void webProcessEnded (bool stoppedResponding) { (void) stoppedResponding; }
    // The page loaded again out of sight now shows in place of the old one.
    virtual void pageRenewed() {}
    // A renewal ended without showing the page loaded out of sight; the page shown stays.
    virtual void pageRenewalGivenUp (const juce::String& why) { (void) why; }
};

// One page in one helper process: starts (and restarts) the helper, answers its resource,
// navigation and native-call requests, and carries events, completions and scripts to it.
// Lives on the message thread; shared by the component and a RetainedPage.
class PageHost : public std::enable_shared_from_this<PageHost>
{
public:
    using Options = WebBrowserComponent::Options;
    using LinkFactory = std::function<std::unique_ptr<HelperLink> (juce::String& error)>;

    // A helper that ends (or cannot start) is started again after delay, at most maxRestarts
    // times within window; after that the host gives up until the window has passed.
    struct RestartPolicy
    {
        int maxRestarts = 5;
        std::chrono::milliseconds window { 60000 };
        std::chrono::milliseconds delay { 250 };
    };

    static LinkFactory helperProcessFactory();

    PageHost (Options options, LinkFactory linkFactory);
    PageHost (Options options, LinkFactory linkFactory, RestartPolicy restartPolicy);
    ~PageHost();

    // Starts the helper and asks it for the view, then loads the page asked for so far; call
    // once after construction (a page may be asked for before).
    void start();
    bool hasStarted() const noexcept { return started; }
    // True once a page other than about:blank has finished loading in this host.
    bool hasFinishedAPage() const noexcept { return finishedAPage; }

    void attach (PageClient* client);
    void detach (PageClient* client);

    // A component that takes over a live page brings its own callbacks; its start-up values
    // and integration switch reach the page at its next load.
    void replaceOptions (const Options& newOptions);

    // For a component taking over this page: true when it shows (or, restarting, will show
    // again) a loaded page. A page whose helper was given up on starts anew, empty: false.
    bool takeOver();
    bool hasGivenUp() const noexcept { return gaveUp; }
    const Options& getOptions() const noexcept { return options; }

    void goToURL (const juce::String& url, const juce::StringArray& headers);
    void stop();
    void goBack();
    void goForward();
    void reload();
    void unloadPage();  // shows about:blank, remembering the page
    void restorePage(); // loads the remembered page again after unloadPage
    void goToBlankPageInNewProcess(); // about:blank, then a new web process for what loads next
    void reloadInNewProcess();        // the page shown loads again in a new web process
    void renewPageOutOfSight (const juce::String& readyScript); // ... out of sight, then takes the old one's place
    bool hasLoadedPage() const noexcept { return lastUrl.isNotEmpty() && ! unloaded; }
    bool showsAPage() const noexcept { return hasLoadedPage() && lastUrl != "about:blank"; }

    void emitEvent (const juce::Identifier& eventId, const juce::var& payload);
    void evaluateJavascript (const juce::String& script, WebBrowserComponent::EvaluationCallback callback);

    unsigned long getPlugWindowId() const noexcept { return plugWindowId; }
    pid_t getHelperProcessId() const noexcept { return link != nullptr ? link->getProcessId() : -1; }

    // For tests: frames are handled as they would be after the hop to the message thread.
    void handleFrame (wire::Frame&& frame);

private:
    void send (std::string head, std::vector<std::byte> body = {});
    void deliver (std::uint64_t generation, const juce::String& eventId, const std::string& payloadJson);
    void handlePageMessage (std::uint64_t generation, std::string_view text);
    void handleInvoke (std::uint64_t generation, const juce::var& payload);
    void handleResourceRequest (std::uint64_t requestId, const std::string& path);
    void handleNavigationRequest (std::uint64_t requestId, std::uint8_t flags, const juce::String& url);
    void handleScriptResult (std::uint64_t requestId, wire::ScriptOutcome outcome, const std::string& text);
    void helperEnded();
    void scheduleRestart();
    void restart();
    void failPendingScripts (const juce::String& why);
    std::string configurationJson() const;

    Options options;
    LinkFactory linkFactory;
    std::unique_ptr<HelperLink> link;
    std::uint64_t epoch = 0; // which helper incarnation frames and completions belong to
    PageClient* client = nullptr;

    bool started = false;
    bool finishedAPage = false;
    unsigned long plugWindowId = 0;
    std::uint64_t generation = 0; // the page now shown (the helper counts loads)
    juce::String lastUrl;
    bool unloaded = false;

    std::uint64_t nextScriptId = 1;
    std::map<std::uint64_t, WebBrowserComponent::EvaluationCallback> pendingScripts;

    RestartPolicy restartPolicy;
    std::deque<std::chrono::steady_clock::time_point> restarts;
    bool gaveUp = false;
};
} // namespace quorvane::platform::detail
