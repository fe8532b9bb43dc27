// Visual frame benchmark in our WebKitGTK view: frames of the waveform view and of the scanner's
// 2-D picture next to a plain full-canvas fill of the same canvas in the same run, in a 1440x900
// window. The page side is sonic-frames.js (shared with the Chromium runner sonic-benchmark.js);
// the page's files are served from the source tree.
//
//   scripts/with-display build/benchmarks/page/page_sonic_frames [frames] [warmup]

#include "platform/webview/WebBrowserComponent.h"

#include <X11/Xlib.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <thread>

namespace
{
using quorvane::platform::WebBrowserComponent;
using Clock = std::chrono::steady_clock;

constexpr const char* benchPage = R"html(<!doctype html><html><head><meta charset="utf-8"><title>sonic frames</title>
<style>html,body{margin:0;background:#050508}</style><script>
'use strict';
window.__call = (name, ...params) => window.__JUCE__.backend.emitEvent('__juce__invoke', { name, params, resultId: 1 });
</script></head><body><script src="/quorvane-base.js"></script><script src="/sonic-frames.js"></script></body></html>)html";

template <typename Fn>
auto onMessageThread (Fn&& fn)
{
    std::packaged_task<std::invoke_result_t<Fn>()> task (std::forward<Fn> (fn));
    auto future = task.get_future();
    auto shared = std::make_shared<decltype (task)> (std::move (task));
    juce::MessageManager::callAsync ([shared] { (*shared)(); });
    return future.get();
}

class BenchBrowser : public WebBrowserComponent
{
public:
    using WebBrowserComponent::WebBrowserComponent;
    void pageFinishedLoading (const juce::String&) override { loaded = true; }
    std::atomic<bool> loaded { false };
};

std::optional<WebBrowserComponent::Resource> bytesOf (const juce::File& file, const juce::String& mime)
{
    juce::MemoryBlock block;
    if (! file.existsAsFile() || ! file.loadFileAsData (block))
        return std::nullopt;
    std::vector<std::byte> bytes (block.getSize());
    std::memcpy (bytes.data(), block.getData(), block.getSize());
    return WebBrowserComponent::Resource { std::move (bytes), mime };
}

std::optional<WebBrowserComponent::Resource> provide (const juce::String& request)
{
    const juce::File root (QUORVANE_SOURCE_DIR);
    const auto path = request.upToFirstOccurrenceOf ("?", false, false);
    if (path == "/" || path.isEmpty())
    {
        const std::string page (benchPage);
        std::vector<std::byte> bytes (page.size());
        std::memcpy (bytes.data(), page.data(), page.size());
        return WebBrowserComponent::Resource { std::move (bytes), "text/html" };
    }
    if (path == "/quorvane-base.js")
        return bytesOf (root.getChildFile ("web/site/quorvane-base.js"), "text/javascript");
    if (path == "/sonic-frames.js")
        return bytesOf (root.getChildFile ("benchmarks/page/sonic-frames.js"), "text/javascript");
    const juce::String engine ("/assets/engine/");
    if (path.startsWith (engine) && ! path.contains ("..") && ! path.substring (engine.length()).contains ("/"))
        return bytesOf (root.getChildFile ("web" + path), "text/javascript");
    return std::nullopt;
}

int runBenchmark (int frames, int warmUp)
{
    std::mutex mutex;
    std::condition_variable answered;
    juce::String answer;

    auto options = WebBrowserComponent::Options {}
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([] (const juce::String& path) { return provide (path); })
        .withNativeFunction ("result", [&] (const juce::Array<juce::var>& params, auto completion)
        {
            { std::lock_guard<std::mutex> lock (mutex); answer = params[0].toString(); }
            answered.notify_all();
            completion (juce::var (true));
        });

    auto* window = onMessageThread ([&]
    {
        auto* w = new juce::DocumentWindow ("sonic frames", juce::Colours::black, 0);
        auto* browser = new BenchBrowser (options);
        w->setContentOwned (browser, false);
        w->setBounds (0, 0, 1440, 900);
        w->setVisible (true);
        browser->goToURL (WebBrowserComponent::getResourceProviderRoot());
        return w;
    });
    auto& browser = *dynamic_cast<BenchBrowser*> (window->getContentComponent());

    const auto deadline = Clock::now() + std::chrono::seconds (60);
    while (! browser.loaded && Clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    std::printf ("WebKitGTK view, %d frames after %d warm-up, window 1440x900; ms per frame\n", frames, warmUp);
    std::printf ("%-16s %-10s  median     p95      fill med fill p95   ratio\n", "case", "canvas");
    int failures = 0;
    for (const char* name : { "waveform active", "waveform master", "scanner active" })
    {
        { std::lock_guard<std::mutex> lock (mutex); answer.clear(); }
        const auto script = juce::String ("window.__sonicBench('") + name + "'," + juce::String (frames) + "," + juce::String (warmUp)
                          + ").then(r => __call('result', JSON.stringify(r)), e => __call('result', JSON.stringify({ error: String(e) })))";
        onMessageThread ([&] { browser.evaluateJavascript (script); return 0; });
        std::unique_lock<std::mutex> lock (mutex);
        if (! answered.wait_for (lock, std::chrono::seconds (300), [&] { return answer.isNotEmpty(); }))
        {
            std::printf ("%-16s no answer from the page\n", name);
            ++failures;
            continue;
        }
        const auto r = juce::JSON::parse (answer);
        if (r.hasProperty ("error"))
        {
            std::printf ("%-16s page error: %s\n", name, r["error"].toString().toRawUTF8());
            ++failures;
            continue;
        }
        const auto subject = r["subject"];
        const auto fill = r["fill"];
        const auto canvas = juce::String ((int) r["canvas"][0]) + "x" + juce::String ((int) r["canvas"][1]);
        const double median = subject["median"], p95 = subject["p95"], fillMedian = fill["median"], fillP95 = fill["p95"];
        std::printf ("%-16s %-10s %7.2f %7.2f   %7.2f %7.2f   %6.1fx  (%s)\n", name, canvas.toRawUTF8(), median, p95, fillMedian, fillP95,
                     median / std::max (fillMedian, 1e-3), r["scanner"].toString().toRawUTF8());
    }

    onMessageThread ([window] { delete window; return 0; });
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const int frames = argc > 1 ? std::max (1, std::atoi (argv[1])) : 300;
    const int warmUp = argc > 2 ? std::max (0, std::atoi (argv[2])) : 30;
    juce::ScopedJuceInitialiser_GUI juce;
    // As for a standalone JUCE application: X errors are not fatal (no window manager here).
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

    int result = 1;
    std::thread bench ([&result, frames, warmUp]
    {
        result = runBenchmark (frames, warmUp);
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });
    juce::MessageManager::getInstance()->runDispatchLoop();
    bench.join();
    return result;
}
