// The disc frame benchmark in the product's own engine: our WebKitGTK web view under a display,
// a 1440x900 window whose page holds the disc canvas (by default filling the window; --canvas
// gives the size the product's page lays it out at), the site base script and the shared in-page
// measurement (disc-frames.js): the first picture and each piece of the bake after it, per-mode
// frame time (median, p95) with a 1-pixel read per frame next to a reference that costs about a
// frame (the filaments' 88 thin strokes) measured in the same run, and what each layer costs.
//
//   scripts/with-display build/benchmarks/page/disc_webview_benchmark [--frames 120] [--window 1440x900] [--canvas 554x612]
//       [--webgl] [--layers] [--show master --out disc.png] [--watch 300 [--mode original]]
// --layers prints the costliest layers of every mode, not only of those that miss the aim.
// --watch S runs the disc's own frame loop (60 frames a second, as the page runs it) in one mode
// for S seconds instead, and prints the web process's resident memory every 5 s, its mean and its
// highest: what the frames leave for WebKit's collector, under the view's memory limit.
// --webgl lets the page keep WebGL (the scanner's and reveals' GPU paths) instead of the 2-D path.
// GDK_SCALE=2 in the environment gives device scale 2 where the display allows it.
// node benchmarks/page/disc-benchmark.js --webview <this program> runs it at the page's sizes.

#include "benchmarks/support/PageBench.h"
#include "tests/webview/support/ProcessTree.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>
#include <utility>
#include <thread>

namespace
{
using quorvane::platform::WebBrowserComponent;
using namespace quorvane::bench;
using Clock = std::chrono::steady_clock;

juce::String benchPage (const juce::String& canvasWidth, const juce::String& canvasHeight)
{
    return R"html(<!doctype html><html lang="en"><head><meta charset="utf-8"><title>disc</title>
<style>html,body{margin:0;background:#050508;overflow:hidden}canvas{display:block;width:)html" + canvasWidth + ";height:" + canvasHeight + R"html(}</style></head>
<body><canvas id="engine"></canvas><script src="/quorvane-base.js"></script><script src="/webgl-switch.js"></script><script src="/disc-frames.js"></script></body></html>)html";
}

bool keepWebGL = false;
bool allLayers = false;
juce::String canvasWidth = "100vw", canvasHeight = "100vh";
int windowWidth = 1440, windowHeight = 900;

// "554x612" as two positive numbers, or nothing.
std::optional<std::pair<int, int>> sizeArgument (const char* text)
{
    const juce::String size (text);
    const auto w = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
    const auto h = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
    if (w > 0 && h > 0)
        return std::make_pair (w, h);
    return std::nullopt;
}

std::optional<WebBrowserComponent::Resource> serve (const juce::String& path)
{
    const auto file = path.upToFirstOccurrenceOf ("?", false, false);
    const auto fromFile = [] (const juce::File& f) { return fileResource (f, "text/javascript"); };
    const juce::File source (QUORVANE_SOURCE_DIR);
    if (file == "/" || file.isEmpty())
        return textResource (benchPage (canvasWidth, canvasHeight).toStdString(), "text/html");
    if (file == "/quorvane-base.js")
        return fromFile (source.getChildFile ("web/site/quorvane-base.js"));
    if (file == "/webgl-switch.js")
        return textResource (keepWebGL ? "window.discBenchmarkWebGL = true;" : "", "text/javascript");
    if (file == "/disc-frames.js")
        return fromFile (source.getChildFile ("benchmarks/page/disc-frames.js"));
    if (file.startsWith ("/assets/engine/") && ! file.contains (".."))
        return fromFile (source.getChildFile ("web" + file));
    return std::nullopt;
}

// The web view's web process's resident memory, in MiB (0 while it has none).
double webProcessMiB()
{
    double kib = 0.0;
    for (const auto& process : quorvane::test::descendantsNamed (::getpid(), "WebKitWebProces"))
        kib += (double) process.residentKiB;
    return kib / 1024.0;
}

// --watch: the disc's loop in one mode for a while, the web process's memory sampled every 5 s.
int watchMemory (LoadedBrowser& browser, PageAnswer& answer, const juce::String& mode, double seconds)
{
    const auto start = "setTimeout(() => { window.__watched = new QuorvaneEngine(document.getElementById('engine'), { transitionVariant: 'portal', maxFPS: 60 });"
                       "window.__watched.setMode('" + mode.retainCharacters ("abcdefghijklmnopqrstuvwxyz") + "', true);"
                       "window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'discResult', params: ['started'], resultId: 1 }); }, 500);";
    onMessageThread ([&] { browser.evaluateJavascript (start); return 0; });
    if (! answer.waitFor (std::chrono::minutes (2)))
        return std::printf ("the page did not start the disc\n"), 1;
    answer.clear();
    std::printf ("WebKitGTK web view, the disc's loop in mode %s for %.0f s: the web process's resident memory every 5 s (MiB)\n",
                 mode.toRawUTF8(), seconds);
    const auto began = Clock::now();
    double sum = 0.0, highest = 0.0;
    int samples = 0;
    for (double t = 5.0; t <= seconds + 0.01; t += 5.0)
    {
        std::this_thread::sleep_until (began + std::chrono::milliseconds ((int) (t * 1000.0)));
        const auto mib = webProcessMiB();
        std::printf ("  %5.0f s %7.1f\n", t, mib);
        std::fflush (stdout);
        sum += mib;
        highest = std::max (highest, mib);
        ++samples;
    }
    const auto frames = "window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'discResult', params: [String(window.__watched.frameNumber)], resultId: 1 });";
    onMessageThread ([&] { browser.evaluateJavascript (frames); return 0; });
    const auto drawn = answer.waitFor (std::chrono::minutes (2));
    std::printf ("  mean %.1f MiB, highest %.1f MiB; %s frames drawn (%.1f a second)\n", sum / std::max (1, samples), highest,
                 drawn ? drawn->toRawUTF8() : "?", drawn ? drawn->getDoubleValue() / seconds : 0.0);
    return 0;
}

// --show <mode> --out <file.png>: draws one frame of that mode and saves the canvas as the web view
// rendered it (a PNG through the bridge) instead of measuring.
int runBenchmark (int frames, const juce::String& show, const juce::File& out, const juce::String& watchMode, double watchSeconds)
{
    PageAnswer answer;

    auto options = WebBrowserComponent::Options {}
        .withNativeIntegrationEnabled()
        .withKeepPageLoadedWhenBrowserIsHidden()
        .withResourceProvider ([] (const juce::String& path) { return serve (path); })
        .withNativeFunction ("discResult", answer.receiver());

    auto* window = openPageWindow (options, "disc", windowWidth, windowHeight);
    auto& browser = browserIn (window);

    waitUntilLoaded (browser, std::chrono::seconds (60));

    if (watchSeconds > 0.0)
    {
        const auto code = watchMemory (browser, answer, watchMode, watchSeconds);
        closePageWindow (window);
        return code;
    }

    if (show.isNotEmpty())
    {
        const auto drawOne = "setTimeout(() => { const e = new QuorvaneEngine(document.getElementById('engine'), { autoplay: false, transitionVariant: 'portal' });"
                             "e.setMode('" + show.retainCharacters ("abcdefghijklmnopqrstuvwxyz") + "', true); e.renderAt(0, e.energy);"
                             "window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'discResult', params: [document.getElementById('engine').toDataURL('image/png')], resultId: 1 }); }, 500);";
        onMessageThread ([&] { browser.evaluateJavascript (drawOne); return 0; });
        int code = 1;
        if (const auto shown = answer.waitFor (std::chrono::minutes (2)))
        {
            const auto text = shown->fromFirstOccurrenceOf ("base64,", false, false);
            juce::MemoryOutputStream png;
            if (text.isNotEmpty() && juce::Base64::convertFromBase64 (png, text) && out.replaceWithData (png.getData(), png.getDataSize()))
            {
                std::printf ("saved %s\n", out.getFullPathName().toRawUTF8());
                code = 0;
            }
        }
        closePageWindow (window);
        return code;
    }

    const auto script = "setTimeout(() => runDiscBenchmark({ frames: " + juce::String (frames) + ", breakdown: true }).then("
                        "r => window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'discResult', params: [JSON.stringify(r)], resultId: 1 }),"
                        "e => window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'discResult', params: ['error: ' + e], resultId: 1 })), 500);";
    onMessageThread ([&] { browser.evaluateJavascript (script); return 0; });

    int code = 1;
    if (const auto measured = answer.waitFor (std::chrono::minutes (10)))
    {
        const auto text = *measured;
        const auto json = juce::JSON::parse (text);
        if (auto* rows = json["rows"].getArray())
        {
            std::printf ("WebKitGTK web view: canvas %dx%d at drawing ratio %g, scanner path %s\n", (int) json["width"], (int) json["height"],
                         (double) json["ratio"], json["scanner"].toString().toRawUTF8());
            juce::StringArray notMet;
            for (const auto& row : *rows)
            {
                const auto what = row["what"].toString();
                const auto p95 = (double) row["p95"];
                if (what.startsWith ("layer"))
                    continue;
                const auto disc = what.startsWith ("disc ");
                if (auto* fields = row.getDynamicObject(); fields != nullptr && fields->hasProperty ("longest"))
                    std::printf ("  %-36s median %7.2f ms  longest %7.2f ms\n", what.toRawUTF8(), (double) row["median"], (double) row["longest"]);
                else if (disc)
                    std::printf ("  %-36s median %7.2f ms  p95 %7.2f ms  %5.2fx the reference  p95 < 16.7 ms: %s\n", what.toRawUTF8(),
                                 (double) row["median"], p95, (double) row["ratio"], p95 < 16.7 ? "met" : "NOT met");
                else
                    std::printf ("  %-36s median %7.2f ms  p95 %7.2f ms\n", what.toRawUTF8(), (double) row["median"], p95);
                if (disc && (p95 >= 16.7 || allLayers))
                    notMet.add (what.fromFirstOccurrenceOf ("disc ", false, false));
            }
            // What costs most where the aim is not met (--layers: in every mode): the five costliest
            // layers of that mode.
            for (const auto& mode : notMet)
            {
                std::printf ("  costliest layers, %s (mean per frame):", mode.toRawUTF8());
                int shown = 0;
                for (const auto& row : *rows)
                {
                    const auto what = row["what"].toString();
                    if (shown < 5 && what.startsWith ("layer " + mode + ": "))
                    {
                        std::printf ("%s %s %.2f ms", shown == 0 ? "" : ",", what.fromFirstOccurrenceOf (": ", false, false).toRawUTF8(), (double) row["median"]);
                        ++shown;
                    }
                }
                std::printf ("\n");
            }
            if (auto* draws = json["draws"].getArray())
                for (const auto& line : *draws)
                    std::printf ("  %s\n", line.toString().toRawUTF8());
            code = 0;
        }
        else
        {
            std::printf ("the page answered: %s\n", text.toRawUTF8());
        }
    }
    else
    {
        std::printf ("the page did not answer\n");
    }
    closePageWindow (window);
    return code;
}
} // namespace

int main (int argc, char** argv)
{
    int frames = 120;
    juce::String show;
    juce::String mode = "original";
    double watchSeconds = 0.0;
    juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile ("disc.png");
    for (int i = 1; i < argc; ++i)
    {
        if (std::string (argv[i]) == "--webgl")
            keepWebGL = true;
        if (std::string (argv[i]) == "--layers")
            allLayers = true;
    }
    for (int i = 1; i + 1 < argc; ++i)
    {
        if (std::string (argv[i]) == "--frames")
            frames = std::max (10, std::atoi (argv[i + 1]));
        if (std::string (argv[i]) == "--show")
            show = argv[i + 1];
        if (std::string (argv[i]) == "--watch")
            watchSeconds = std::max (5.0, std::atof (argv[i + 1]));
        if (std::string (argv[i]) == "--mode")
            mode = argv[i + 1];
        if (std::string (argv[i]) == "--out")
            out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]);
        if (std::string (argv[i]) == "--canvas")
            if (const auto size = sizeArgument (argv[i + 1]))
            {
                canvasWidth = juce::String (size->first) + "px";
                canvasHeight = juce::String (size->second) + "px";
            }
        if (std::string (argv[i]) == "--window")
            if (const auto size = sizeArgument (argv[i + 1]))
                std::tie (windowWidth, windowHeight) = *size;
    }

    return runWithMessageLoop ([&] { return runBenchmark (frames, show, out, mode, watchSeconds); });
}
