#pragma once

// A JUCE window showing the web view with a small test page served by its resource
// provider, and helpers to drive the page from a test body.

#include "MessageThread.h"
#include "platform/webview/WebBrowserComponent.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::test
{
using platform::WebBrowserComponent;

// Files the provider serves: path without leading "/" or query -> bytes and MIME type.
std::map<std::string, WebBrowserComponent::Resource> testSite();

// A 16-bit mono WAV of a 440 Hz tone.
std::vector<std::byte> toneWav (double seconds);

// Records every hook call; navigation is allowed for the resource root, about:blank and data:.
class RecordingBrowser : public WebBrowserComponent
{
public:
    using WebBrowserComponent::WebBrowserComponent;

    using WebBrowserComponent::newWindowAttemptingToLoad;
    using WebBrowserComponent::pageAboutToLoad;
    bool pageAboutToLoad (const juce::String& url, const Navigation& navigation) override;
    void pageFinishedLoading (const juce::String& url) override;
    bool pageLoadHadNetworkError (const juce::String& info) override;
    void newWindowAttemptingToLoad (const juce::String& url, const Navigation& navigation) override;
    void webProcessEnded (bool stoppedResponding) override;
    void pageRenewed() override;

    // The kind of the last navigation to url the hook saw, e.g. "main user" or "sub":
    // main/sub, then new-window, redirect and user where they apply; "" when none was seen.
    juce::String kindOf (const juce::String& url) const;

    juce::StringArray aboutToLoad, finished, networkErrors, newWindows;
    juce::StringArray processEnds; // "crashed" or "stopped responding", in order
    std::map<juce::String, juce::String> kinds;
    juce::String allowedPrefix; // also allowed, besides the root, about:blank and data:
    int renewals = 0;
};

class TestWindow : public juce::DocumentWindow
{
public:
    explicit TestWindow (std::unique_ptr<RecordingBrowser> browser);
    ~TestWindow() override;
    void closeButtonPressed() override {}

    RecordingBrowser& browser();
};

// Evaluates script in the page; nothing when it failed or timed out.
std::optional<juce::var> evaluate (WebBrowserComponent& browser, const juce::String& script);

// Evaluates script until it gives something other than null/undefined/false (by default for far
// longer than a page takes to load with every core busy).
std::optional<juce::var> waitForValue (WebBrowserComponent& browser, const juce::String& script,
                                       std::chrono::milliseconds timeout = std::chrono::seconds (60));

// A loopback HTTP server: "/redirect" answers 302 to "/master?checkout=success", any other
// path a small page. Records the paths asked for.
class LoopbackHttpServer
{
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    juce::String url (const juce::String& path) const;
    juce::StringArray requestedPaths();

private:
    void serve();

    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::mutex mutex;
    juce::StringArray paths;
    std::thread thread;
};
} // namespace quorvane::test
