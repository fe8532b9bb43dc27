#pragma once

// What every web-view benchmark needs: a page window driven from a benchmark thread while the
// message loop runs on the main thread, and resources served from files or text.

#include "platform/webview/WebBrowserComponent.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace quorvane::bench
{
using platform::WebBrowserComponent;

// Runs fn on the message thread and waits for its result.
template <typename Fn>
auto onMessageThread (Fn&& fn)
{
    std::packaged_task<std::invoke_result_t<Fn>()> task (std::forward<Fn> (fn));
    auto future = task.get_future();
    auto shared = std::make_shared<decltype (task)> (std::move (task));
    juce::MessageManager::callAsync ([shared] { (*shared)(); });
    return future.get();
}

// The answers a page hands to a native function, taken one at a time by the benchmark thread.
class PageAnswer
{
public:
    // The native function: keeps the page's first argument as text and wakes the waiter.
    auto receiver()
    {
        return [this] (const juce::Array<juce::var>& params, auto completion)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                answer = params.isEmpty() ? juce::String() : params[0].toString();
            }
            answered.notify_all();
            completion (juce::var (true));
        };
    }

    // Forgets the last answer, before asking the page again.
    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        answer.clear();
    }

    // The next non-empty answer, or nothing after limit.
    template <typename Rep, typename Period>
    std::optional<juce::String> waitFor (std::chrono::duration<Rep, Period> limit)
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (! answered.wait_for (lock, limit, [this] { return answer.isNotEmpty(); }))
            return std::nullopt;
        return answer;
    }

private:
    std::mutex mutex;
    std::condition_variable answered;
    juce::String answer;
};

class LoadedBrowser : public WebBrowserComponent
{
public:
    using WebBrowserComponent::WebBrowserComponent;
    using WebBrowserComponent::pageFinishedLoading;
    void pageFinishedLoading (const juce::String&) override { loaded = true; }
    std::atomic<bool> loaded { false };
};

inline WebBrowserComponent::Resource textResource (std::string_view text, const juce::String& mime)
{
    std::vector<std::byte> bytes (text.size());
    std::memcpy (bytes.data(), text.data(), text.size());
    return { std::move (bytes), mime };
}

inline std::optional<WebBrowserComponent::Resource> fileResource (const juce::File& file, const juce::String& mime)
{
    juce::MemoryBlock block;
    if (! file.existsAsFile() || ! file.loadFileAsData (block))
        return std::nullopt;
    return textResource ({ static_cast<const char*> (block.getData()), block.getSize() }, mime);
}

// A window showing a LoadedBrowser at the provider's root; made and later deleted on the message thread.
inline juce::DocumentWindow* openPageWindow (const WebBrowserComponent::Options& options, const juce::String& title, int width, int height)
{
    return onMessageThread ([&]
    {
        auto* window = new juce::DocumentWindow (title, juce::Colours::black, 0);
        auto* browser = new LoadedBrowser (options);
        window->setContentOwned (browser, false);
        window->setBounds (0, 0, width, height);
        window->setVisible (true);
        browser->goToURL (WebBrowserComponent::getResourceProviderRoot());
        return window;
    });
}

inline LoadedBrowser& browserIn (juce::DocumentWindow* window)
{
    return *dynamic_cast<LoadedBrowser*> (window->getContentComponent());
}

inline void closePageWindow (juce::DocumentWindow* window)
{
    onMessageThread ([window] { delete window; return 0; });
}

inline bool waitUntilLoaded (const LoadedBrowser& browser, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (! browser.loaded && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    return browser.loaded;
}

// Runs bench on its own thread while the main thread dispatches messages; returns bench's result.
inline int runWithMessageLoop (std::function<int()> bench)
{
    juce::ScopedJuceInitialiser_GUI juce;
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    int result = 1;
    std::thread worker ([&result, &bench]
    {
        result = bench();
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    worker.join();
    return result;
}
} // namespace quorvane::bench
