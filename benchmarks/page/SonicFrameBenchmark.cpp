// Visual frame benchmark in our WebKitGTK view: frames of the waveform view and of the scanner's
// 2-D picture next to a plain full-canvas fill of the same canvas in the same run, in a 1440x900
// window. The page side is sonic-frames.js (shared with the Chromium runner sonic-benchmark.js);
// the page's files are served from the source tree.
//
//   scripts/with-display build/benchmarks/page/page_sonic_frames [frames] [warmup]

#include "benchmarks/support/PageBench.h"

#include <cstdio>
#include <thread>

namespace
{
using quorvane::platform::WebBrowserComponent;
using namespace quorvane::bench;
using Clock = std::chrono::steady_clock;

constexpr const char* benchPage = R"html(<!doctype html><html><head><meta charset="utf-8"><title>sonic frames</title>
<style>html,body{margin:0;background:#050508}</style><script>
'use strict';
window.__call = (name, ...params) => window.__JUCE__.backend.emitEvent('__juce__invoke', { name, params, resultId: 1 });
</script></head><body><script src="/quorvane-base.js"></script><script src="/sonic-frames.js"></script></body></html>)html";

std::optional<WebBrowserComponent::Resource> provide (const juce::String& request)
{
    const juce::File root (QUORVANE_SOURCE_DIR);
    const auto path = request.upToFirstOccurrenceOf ("?", false, false);
    if (path == "/" || path.isEmpty())
        return textResource (benchPage, "text/html");
    if (path == "/quorvane-base.js")
        return fileResource (root.getChildFile ("web/site/quorvane-base.js"), "text/javascript");
    if (path == "/sonic-frames.js")
        return fileResource (root.getChildFile ("benchmarks/page/sonic-frames.js"), "text/javascript");
    const juce::String engine ("/assets/engine/");
    if (path.startsWith (engine) && ! path.contains ("..") && ! path.substring (engine.length()).contains ("/"))
        return fileResource (root.getChildFile ("web" + path), "text/javascript");
    return std::nullopt;
}

int runBenchmark (int frames, int warmUp)
{
    PageAnswer answer;

    auto options = WebBrowserComponent::Options {}
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([] (const juce::String& path) { return provide (path); })
        .withNativeFunction ("result", answer.receiver());

    auto* window = openPageWindow (options, "sonic frames", 1440, 900);
    auto& browser = browserIn (window);

    waitUntilLoaded (browser, std::chrono::seconds (60));

    std::printf ("WebKitGTK view, %d frames after %d warm-up, window 1440x900; ms per frame\n", frames, warmUp);
    std::printf ("%-16s %-10s  median     p95      fill med fill p95   ratio\n", "case", "canvas");
    int failures = 0;
    for (const char* name : { "waveform active", "waveform master", "scanner active" })
    {
        answer.clear();
        const auto script = juce::String ("window.__sonicBench('") + name + "'," + juce::String (frames) + "," + juce::String (warmUp)
                          + ").then(r => __call('result', JSON.stringify(r)), e => __call('result', JSON.stringify({ error: String(e) })))";
        onMessageThread ([&] { browser.evaluateJavascript (script); return 0; });
        const auto text = answer.waitFor (std::chrono::seconds (300));
        if (! text)
        {
            std::printf ("%-16s no answer from the page\n", name);
            ++failures;
            continue;
        }
        const auto r = juce::JSON::parse (*text);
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

    closePageWindow (window);
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const int frames = argc > 1 ? std::max (1, std::atoi (argv[1])) : 300;
    const int warmUp = argc > 2 ? std::max (0, std::atoi (argv[2])) : 30;
    return runWithMessageLoop ([&] { return runBenchmark (frames, warmUp); });
}
