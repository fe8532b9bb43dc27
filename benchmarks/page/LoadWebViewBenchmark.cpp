// The page's audio loading in our WebKitGTK view: the whole QuorvaneAudio.load of each file given
// (best of --runs), when its player element can start, the longest main-thread stalls and the best
// run's steps, measured by the page side that the Chromium runner shares (load-measure.js). The files are served through the resource provider.
// analysis-benchmark.js --webview runs this under a display next to its reference; alone:
//
//   scripts/with-display build/benchmarks/page/page_load_webview [--runs 3] track.wav mix.mp3 ...
//
// Prints one line per file and, for the runner, "result <json>" with the page's answer.

#include "benchmarks/support/PageBench.h"

#include <cstdio>
#include <thread>

namespace
{
using quorvane::platform::WebBrowserComponent;
using namespace quorvane::bench;
using Clock = std::chrono::steady_clock;

constexpr const char* benchPage = R"html(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>load</title><script>
'use strict';
window.__call = (name, ...params) => window.__JUCE__.backend.emitEvent('__juce__invoke', { name, params, resultId: 1 });
</script></head><body>
<script src="/assets/engine/audio-reactivity.js"></script>
<script src="/assets/engine/playback-bands.js"></script>
<script src="/load-measure.js"></script>
</body></html>)html";

// "/" is the bench page; "/file/<n>" the n-th file given on the command line.
std::optional<WebBrowserComponent::Resource> provide (const juce::String& request, const juce::Array<juce::File>& files)
{
    const juce::File root (QUORVANE_SOURCE_DIR);
    const auto path = request.upToFirstOccurrenceOf ("?", false, false);
    if (path == "/" || path.isEmpty())
        return textResource (benchPage, "text/html");
    if (path == "/load-measure.js")
        return fileResource (root.getChildFile ("benchmarks/page/load-measure.js"), "text/javascript");
    const juce::String engine ("/assets/engine/");
    if (path.startsWith (engine) && ! path.contains ("..") && ! path.substring (engine.length()).contains ("/"))
        return fileResource (root.getChildFile ("web" + path), "text/javascript");
    if (path.startsWith ("/file/"))
    {
        const auto index = path.substring (6).getIntValue();
        if (index >= 0 && index < files.size() && path.substring (6) == juce::String (index))
            return fileResource (files[index], files[index].hasFileExtension ("mp3") ? "audio/mpeg" : "audio/wav");
    }
    return std::nullopt;
}

int runBenchmark (const juce::Array<juce::File>& files, int runs)
{
    PageAnswer answer;

    auto options = WebBrowserComponent::Options {}
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([files] (const juce::String& path) { return provide (path, files); })
        .withNativeFunction ("result", answer.receiver());

    auto* window = openPageWindow (options, "load", 800, 600);
    auto& browser = browserIn (window);

    waitUntilLoaded (browser, std::chrono::seconds (60));

    int failures = 0;
    for (int i = 0; i < files.size(); ++i)
    {
        const auto name = files[i].getFileName();
        answer.clear();
        auto* settings = new juce::DynamicObject();
        settings->setProperty ("url", "/file/" + juce::String (i));
        settings->setProperty ("name", name);
        settings->setProperty ("runs", runs);
        const auto script = "window.runLoadBenchmark(" + juce::JSON::toString (juce::var (settings), true)
                          + ").then(r => __call('result', JSON.stringify(r)), e => __call('result', JSON.stringify({ error: String(e) })))";
        onMessageThread ([&] { browser.evaluateJavascript (script); return 0; });
        const auto text = answer.waitFor (std::chrono::minutes (10));
        if (! text)
        {
            std::printf ("%s: no answer from the page\n", name.toRawUTF8());
            ++failures;
            continue;
        }
        const auto r = juce::JSON::parse (*text);
        if (r.hasProperty ("error"))
        {
            std::printf ("%s: page error: %s\n", name.toRawUTF8(), r["error"].toString().toRawUTF8());
            ++failures;
            continue;
        }
        double longest = 0;
        if (auto* tasks = r["tasks"].getArray())
            for (const auto& task : *tasks)
                longest = std::max (longest, (double) task["ms"]);
        const auto playable = r["playableMs"].isVoid() || r["playableMs"].isUndefined() ? juce::String ("never")
                                                                                        : juce::String ((double) r["playableMs"] / 1000.0, 3) + " s";
        std::printf ("%s: QuorvaneAudio.load %.3f s (best of %d) via %s; its element can play after %s; longest main-thread stall %.0f ms (%s)\n",
                     name.toRawUTF8(), (double) r["ms"] / 1000.0, runs, r["decoder"].toString().toRawUTF8(), playable.toRawUTF8(), longest,
                     r["tasksBy"].toString().toRawUTF8());
        if (auto* elementFailures = r["elementFailures"].getArray())
            for (const auto& failure : *elementFailures)
                std::printf ("%s: the player element could not play: %s\n", name.toRawUTF8(), failure.toString().toRawUTF8());
        if (auto* steps = r["steps"].getArray())
            for (const auto& step : *steps)
                std::printf ("  %7.0f ms  %s\n", (double) step["at"], step["what"].toString().toRawUTF8());
        std::printf ("result %s\n", text->toRawUTF8());
        std::fflush (stdout);
    }

    closePageWindow (window);
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    int runs = 3;
    juce::Array<juce::File> files;
    for (int i = 1; i < argc; ++i)
    {
        if (std::string (argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else
            files.add (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
    }
    if (files.isEmpty())
    {
        std::fprintf (stderr, "usage: page_load_webview [--runs N] FILE...\n");
        return 2;
    }
    // No sound card here: GStreamer's fake sink plays the player elements.
    ::setenv ("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 0);
    return runWithMessageLoop ([&] { return runBenchmark (files, runs); });
}
