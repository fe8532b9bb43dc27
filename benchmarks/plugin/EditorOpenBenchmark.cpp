// Opening the plug-in's window, over 20 openings of one plug-in instance (its page and web view
// kept between openings and loaded afresh each time), next to the reference measured in the same
// run: openings that start a fresh web view (a new plug-in instance each time). Measured from
// building the editor to the page having finished loading (its scripts have run, its panel is
// ready), split by the page's own navigation timing, and to the disc's first drawn frame (its body
// and logo are drawn with the page, the rest of its art is baked after the page has shown).
// Goal: median under 0.5 s to the loaded page.
//
//   scripts/with-display build/benchmarks/plugin/editor_open_benchmark [openings] [seconds open]
//
// "seconds open" keeps each window open that long after its page has loaded (default 0: closed
// at once, the hardest case, as the previous page may still be baking its art).
#include "plugin/AnalysisEditor.h"
#include "plugin/AnalysisProcessor.h"
#include "tests/webview/support/MessageThread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

namespace
{
using quorvane::test::MessageThread;

// Wall-clock milliseconds (the page's performance.timeOrigin is on the same clock).
double wallMs() { return (double) juce::Time::currentTimeMillis(); }

// Evaluates a script in the editor's page and waits for its answer as text ("" on failure).
juce::String evaluate (quorvane::QuorvaneAudioProcessorEditor& editor, const juce::String& script)
{
    auto answer = std::make_shared<std::pair<std::atomic<bool>, juce::String>>();
    MessageThread::get().call ([&]
    {
        editor.getBrowser().evaluateJavascript (script, [answer] (quorvane::Browser::EvaluationResult r)
        {
            answer->second = r.getResult() != nullptr ? r.getResult()->toString() : juce::String();
            answer->first = true;
        });
    });
    for (int i = 0; i < 30000 && ! answer->first; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return answer->first ? answer->second : juce::String();
}

// Navigation start, document received, DOMContentLoaded and load, in wall-clock milliseconds.
constexpr const char* navigationScript = R"((() => {
  const n = performance.getEntriesByType("navigation")[0] || {};
  const at = (v) => Math.round(performance.timeOrigin + (v || 0));
  return [at(0), at(n.responseEnd), at(n.domContentLoadedEventEnd), at(n.loadEventEnd)].join(" ");
})())";

// The disc has drawn once its centre (the logo) is lit.
constexpr const char* discDrawnScript = R"((() => {
  const c = document.getElementById("engine");
  if (!c || c.width < 2 || c.height < 2) return "0";
  return String(c.getContext("2d").getImageData(c.width >> 1, c.height >> 1, 1, 1).data[3]);
})())";

using Times = std::map<std::string, double>; // stage -> seconds from building the editor

Times openOnce (quorvane::QuorvaneAudioProcessor& processor, double secondsOpen)
{
    std::unique_ptr<quorvane::QuorvaneAudioProcessorEditor> editor;
    auto loaded = std::make_shared<std::atomic<double>> (0.0);
    double started = 0.0, built = 0.0;

    MessageThread::get().call ([&]
    {
        started = wallMs();
        editor = std::make_unique<quorvane::QuorvaneAudioProcessorEditor> (processor);
        built = wallMs();
        editor->getBrowser().onPageLoaded = [loaded] (const juce::String& url)
        {
            if (url.endsWith ("/analyze")) // not the blank page the previous window left
                loaded->store (wallMs());
        };
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
    });

    for (int i = 0; i < 60000 && loaded->load() == 0.0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    Times times;
    const auto since = [&] (double ms) { return (ms - started) / 1000.0; };
    times["0 editor built (start-up values read)"] = since (built);
    times["5 native told: page loaded"] = loaded->load() > 0.0 ? since (loaded->load()) : 60.0;
    if (loaded->load() > 0.0)
    {
        const auto stamps = juce::StringArray::fromTokens (evaluate (*editor, navigationScript), " ", "");
        if (stamps.size() == 4)
        {
            times["1 navigation start"] = since (stamps[0].getDoubleValue());
            times["2 document received"] = since (stamps[1].getDoubleValue());
            times["3 DOMContentLoaded (scripts run)"] = since (stamps[2].getDoubleValue());
            times["4 load event"] = since (stamps[3].getDoubleValue());
        }
        times["6 disc drawn"] = 60.0;
        for (int i = 0; i < 3000; ++i)
        {
            const auto alpha = evaluate (*editor, discDrawnScript).getIntValue();
            if (alpha > 0)
            {
                times["6 disc drawn"] = since (wallMs());
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        const auto openUntil = started + 1000.0 * secondsOpen;
        while (wallMs() < openUntil)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    MessageThread::get().call ([&]
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    });
    return times;
}

void print (const std::string& what, std::vector<double> seconds)
{
    std::sort (seconds.begin(), seconds.end());
    const auto median = seconds[seconds.size() / 2];
    std::printf ("  %-40s median %6.3f s  worst %6.3f s  best %6.3f s\n", what.c_str(), median, seconds.back(), seconds.front());
}

void printAll (const char* what, const std::vector<Times>& openings)
{
    std::printf ("%s (n=%zu), seconds from building the editor:\n", what, openings.size());
    std::map<std::string, std::vector<double>> byStage;
    for (const auto& opening : openings)
        for (const auto& [stage, seconds] : opening)
            byStage[stage].push_back (seconds);
    for (const auto& [stage, seconds] : byStage)
        print (stage, seconds);
}
} // namespace

int main (int argc, char** argv)
{
    const int openings = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20;
    const double secondsOpen = argc > 2 ? std::max (0.0, std::atof (argv[2])) : 0.0;
    ::setenv ("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);

    std::vector<Times> fresh;
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<quorvane::QuorvaneAudioProcessor> processor;
        MessageThread::get().call ([&] { processor = std::make_unique<quorvane::QuorvaneAudioProcessor>(); });
        fresh.push_back (openOnce (*processor, 0.0));
        MessageThread::get().call ([&] { processor.reset(); });
    }

    std::unique_ptr<quorvane::QuorvaneAudioProcessor> processor;
    MessageThread::get().call ([&] { processor = std::make_unique<quorvane::QuorvaneAudioProcessor>(); });
    (void) openOnce (*processor, secondsOpen); // the instance's first opening starts its web view
    std::vector<Times> kept;
    for (int i = 0; i < openings; ++i)
        kept.push_back (openOnce (*processor, secondsOpen));
    MessageThread::get().call ([&] { processor.reset(); });

    printAll ("reference: opening with a fresh web view", fresh);
    printAll ("opening with the instance's kept web view", kept);
    std::printf ("goal: median under 0.500 s to the loaded page (stage 5)\n");
    MessageThread::get().stop();
    return 0;
}
