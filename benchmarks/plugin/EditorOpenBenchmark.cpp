// What the plug-in's window costs, per instance, as a host uses it:
//
// - at project load the host builds an editor for each instance and destroys it at once: the
//   web view processes and their memory (resident set, all processes below this one) after that;
// - opening the window: cold (the instance's first opening, or the first after its page was
//   ended: starts WebKit) and warm (reopened while its page is kept), from building the editor
//   to the page having finished loading (its scripts have run, its panel is ready), split by the
//   page's own navigation timing, and to the disc's first drawn frame;
// - processes and memory right after the window closed (page kept: the reference) and once no
//   window has shown the page for the processor's idle time (page ended);
// - one window opened 15 times within that time: the proportional memory (PSS, and its
//   anonymous part, what the processes allocated themselves) of the web view's processes while
//   the window is open and after it closed, at the 15th opening against the first (aim: at most
//   1.15).
// - as Ardour does with a VST3 editor, with a report on screen (a saved analysis, without its
//   audio): one editor kept, its window unmapped and mapped again 15 times; the same memory at
//   the first opening, after the 15th and with the window unmapped (the page kept, hidden), and
//   the 15th against the first (aim: at most 1.15).
//
// Goal: warm median under 0.5 s to the loaded page; cold usable (a few seconds at most).
//
//   scripts/with-display build/benchmarks/plugin/editor_open_benchmark [warm openings] [seconds open] [instances]
//
// "seconds open" keeps each window open that long after its page has loaded (default 0: closed
// at once, the hardest case, as the previous page may still be baking its art).
#include "benchmarks/plugin/EditorPage.h"
#include "plugin/AnalysisEditor.h"
#include "plugin/AnalysisProcessor.h"
#include "tests/webview/support/MessageThread.h"
#include "tests/webview/support/ProcessTree.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>
#include <unistd.h>

namespace
{
using quorvane::test::MessageThread;

// Wall-clock milliseconds (the page's performance.timeOrigin is on the same clock).
double wallMs() { return (double) juce::Time::currentTimeMillis(); }

using quorvane::bench::evaluate;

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

Times openOnce (quorvane::QuorvaneAudioProcessor& processor, double secondsOpen, const std::function<void()>& beforeClosing = nullptr)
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
    if (beforeClosing != nullptr)
        beforeClosing();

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

// The web view processes below this one and their resident memory.
struct Cost
{
    std::size_t processes = 0;
    double residentMiB = 0.0;
    std::string names;
    std::map<pid_t, double> residentByPid;
};

Cost costNow()
{
    Cost cost;
    std::map<std::string, int> byName;
    for (const auto& process : quorvane::test::descendantsOf (::getpid()))
    {
        ++cost.processes;
        cost.residentMiB += (double) process.residentKiB / 1024.0;
        cost.residentByPid[process.pid] = (double) process.residentKiB / 1024.0;
        ++byName[process.name];
    }
    for (const auto& [name, n] : byName)
        cost.names += (cost.names.empty() ? "" : ", ") + (n > 1 ? std::to_string (n) + " x " : std::string()) + name;
    return cost;
}

// The processes that were not there before, and their memory: what one step started.
std::pair<int, double> added (const Cost& now, const Cost& before)
{
    std::pair<int, double> sum { 0, 0.0 };
    for (const auto& [pid, mib] : now.residentByPid)
        if (before.residentByPid.count (pid) == 0)
            sum = { sum.first + 1, sum.second + mib };
    return sum;
}

void printCost (const std::string& what, const Cost& cost, const Cost* before = nullptr)
{
    std::printf ("  %-56s all: %2zu processes %7.1f MiB", what.c_str(), cost.processes, cost.residentMiB);
    if (before != nullptr)
    {
        const auto [processes, mib] = added (cost, *before);
        std::printf ("  new: %d processes %7.1f MiB", processes, mib);
    }
    std::printf ("%s%s\n", cost.names.empty() ? "" : "  (", (cost.names + (cost.names.empty() ? "" : ")")).c_str());
}

// As a host does at project load: an editor built, put in a window and destroyed at once.
void buildAndDestroyAtLoad (quorvane::QuorvaneAudioProcessor& processor)
{
    MessageThread::get().call ([&]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        processor.editorBeingDeleted (editor.get());
    });
}

// Proportional memory of the processes below this one.
using Proportional = quorvane::test::ProportionalMemory;

Proportional proportionalNow() { return quorvane::test::proportionalMemoryBelow (::getpid()); }

// Waits (the message loop runs) until a started process would long have shown up.
void settle (double seconds) { std::this_thread::sleep_for (std::chrono::milliseconds ((int) (seconds * 1000.0))); }

// A result as the page saves it (an analysis of a short file), beside this source.
juce::String savedReport() { return juce::File (QUORVANE_SAVED_REPORT).loadFileAsString(); }

// Ardour keeps a closed VST3 editor: its window is unmapped and mapped again, the page stays.
void unmappedAndMapped (int times)
{
    std::unique_ptr<quorvane::QuorvaneAudioProcessor> processor;
    std::unique_ptr<quorvane::QuorvaneAudioProcessorEditor> editor;
    MessageThread::get().call ([&]
    {
        processor = std::make_unique<quorvane::QuorvaneAudioProcessor>();
        processor->analysisState.set (quorvane::AnalysisState::lastResult, savedReport());
        processor->analysisState.set (quorvane::AnalysisState::lastTrackName, "Benchmark mix.wav");
        editor = std::make_unique<quorvane::QuorvaneAudioProcessorEditor> (*processor);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
    });
    const auto shown = [&]
    {
        return evaluate (*editor, "String(document.body.getAttribute('data-step') === 'results'"
                                  " && !document.body.classList.contains('qx-restoring'))") == "true";
    };
    bool report = false;
    for (int i = 0; i < 600 && ! (report = shown()); ++i)
        settle (0.1);
    const auto mapped = [&] (bool visible) { MessageThread::get().call ([&] { editor->setVisible (visible); }); };

    settle (10.0); // the disc's art baked after the first paint
    const auto first = proportionalNow();
    for (int n = 2; n <= times; ++n)
    {
        mapped (false);
        settle (1.0);
        mapped (true);
        settle (3.0);
    }
    const auto last = proportionalNow();
    mapped (false);
    settle (3.0);
    const auto hidden = proportionalNow();
    const auto visibility = evaluate (*editor, "document.visibilityState");

    std::printf ("one editor kept (as Ardour keeps a VST3 editor), its window unmapped and mapped %d times, %s, web view processes' PSS (anonymous part):\n",
                 times, report ? "a report on screen" : "NO REPORT SHOWN (the figures are the start screen's)");
    std::printf ("  first %7.1f MiB (%6.1f)  after %d %7.1f (%6.1f)  hidden %7.1f (%6.1f)  after/first %.2f (%.2f)\n",
                 first.allMiB, first.anonymousMiB, times, last.allMiB, last.anonymousMiB, hidden.allMiB, hidden.anonymousMiB,
                 last.allMiB / first.allMiB, last.anonymousMiB / first.anonymousMiB);
    std::printf ("  the page unmapped says its document is \"%s\"; aim: after/first at most 1.15\n", visibility.toRawUTF8());
    MessageThread::get().call ([&]
    {
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
    });
    for (int i = 0; i < 200 && ! quorvane::test::descendantsOf (::getpid()).empty(); ++i)
        settle (0.1); // its processes end before the next measurements start from none
}
} // namespace


int main (int argc, char** argv)
{
    const int openings = argc > 1 ? std::max (1, std::atoi (argv[1])) : 10;
    const double secondsOpen = argc > 2 ? std::max (0.0, std::atof (argv[2])) : 0.0;
    const int instances = argc > 3 ? std::max (1, std::atoi (argv[3])) : 4;
    ::setenv ("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);
    const auto idle = std::chrono::duration<double> (quorvane::QuorvaneAudioProcessor::pageKeptFor).count();

    std::vector<std::unique_ptr<quorvane::QuorvaneAudioProcessor>> processors;
    MessageThread::get().call ([&]
    {
        for (int i = 0; i < instances; ++i)
            processors.push_back (std::make_unique<quorvane::QuorvaneAudioProcessor>());
    });

    unmappedAndMapped (15);

    {
        // A person opening one instance's window again and again, a few seconds each time.
        std::unique_ptr<quorvane::QuorvaneAudioProcessor> reopened;
        MessageThread::get().call ([&] { reopened = std::make_unique<quorvane::QuorvaneAudioProcessor>(); });
        constexpr int times = 15;
        std::vector<Proportional> open, closed;
        for (int n = 1; n <= times; ++n)
        {
            (void) openOnce (*reopened, 3.0, [&] { open.push_back (proportionalNow()); });
            settle (1.0);
            closed.push_back (proportionalNow());
        }
        std::printf ("one window opened %d times within the keep time (3 s each), web view processes' PSS (anonymous part):\n", times);
        for (const auto& [what, series] : { std::make_pair ("open", &open), std::make_pair ("closed", &closed) })
            std::printf ("  %-7s first %7.1f MiB (%6.1f)  5th %7.1f (%6.1f)  10th %7.1f (%6.1f)  15th %7.1f (%6.1f)  15th/first %.2f (%.2f)\n", what,
                         series->front().allMiB, series->front().anonymousMiB, (*series)[4].allMiB, (*series)[4].anonymousMiB,
                         (*series)[9].allMiB, (*series)[9].anonymousMiB, series->back().allMiB, series->back().anonymousMiB,
                         series->back().allMiB / series->front().allMiB, series->back().anonymousMiB / series->front().anonymousMiB);
        std::printf ("  aim: 15th/first at most 1.15\n");
        MessageThread::get().call ([&] { reopened.reset(); });
        for (int i = 0; i < 200 && ! quorvane::test::descendantsOf (::getpid()).empty(); ++i)
            settle (0.1); // its processes end before the next measurements start from none
    }

    std::printf ("web view processes below the host and their resident memory (RSS):\n");
    const auto empty = costNow();
    printCost ("before loading", empty);
    auto last = empty;
    for (int i = 0; i < instances; ++i)
    {
        buildAndDestroyAtLoad (*processors[(size_t) i]);
        settle (2.0);
        const auto now = costNow();
        printCost ("instance " + std::to_string (i + 1) + ": editor built and destroyed at load", now, &last);
        last = now;
    }
    const auto atLoad = last;

    std::vector<Times> cold, warm;
    std::vector<std::pair<int, double>> keptCosts;
    for (int i = 0; i < instances; ++i)
    {
        auto& processor = *processors[(size_t) i];
        cold.push_back (openOnce (processor, secondsOpen));
        for (int n = 0; n < openings; ++n)
            warm.push_back (openOnce (processor, secondsOpen));
        settle (0.5);
        const auto now = costNow();
        printCost ("instance " + std::to_string (i + 1) + ": opened " + std::to_string (openings + 1) + " times, closed (kept)", now, &last);
        keptCosts.push_back (added (now, last));
        last = now;
    }

    std::printf ("  waiting %.0f s, the idle time after which a closed window's page ends\n", idle);
    settle (idle + 3.0);
    const auto released = costNow();
    printCost ("all instances: closed and idle " + std::to_string ((int) idle) + " s (pages ended)", released, &last);

    // One more cold opening after the page was ended, then its cost while kept.
    cold.push_back (openOnce (*processors[0], secondsOpen));
    settle (0.5);
    printCost ("instance 1: opened again after its page ended, closed", costNow(), &released);

    printAll ("cold: the instance's first opening, or the first after its page ended", cold);
    printAll ("warm: reopened while the instance's page is kept", warm);
    double keptMiB = 0.0, keptProcesses = 0.0;
    for (const auto& [processes, mib] : keptCosts)
    {
        keptProcesses += processes;
        keptMiB += mib;
    }
    std::printf ("per instance (mean; RSS summed, shared pages counted in each process): at load %.2f processes %.1f MiB;"
                 " closed, page kept %.2f processes %.1f MiB; closed and idle %.0f s %.2f processes %.1f MiB\n",
                 (double) (atLoad.processes - empty.processes) / instances, (atLoad.residentMiB - empty.residentMiB) / instances,
                 keptProcesses / instances, keptMiB / instances, idle,
                 (double) released.processes / instances, released.residentMiB / instances);
    std::printf ("goal: warm median under 0.500 s to the loaded page (stage 5); cold usable\n");

    MessageThread::get().call ([&] { processors.clear(); });
    MessageThread::get().stop();
    return 0;
}
