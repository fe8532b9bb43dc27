// What a freshly analysed report holds in the web view's processes, against the same report
// restored at an opening: a capture played through the processor (the page's own button arms it),
// analysed by the page against the local stand-in and saved; then the proportional memory (PSS
// from /proc/<pid>/smaps_rollup, and its anonymous part) of the helper and WebKit's processes:
//
// - fresh report on screen (what the page held before it learnt to load again);
// - the window hidden (as a host keeps a closed window): just after hiding, and once the page has
//   loaded again in a new web process and put the saved report back;
// - shown again after that, watched over a while (a shown page draws all the time: what it builds
//   up shows only after tens of seconds);
// - the window closed and opened again: the report restored from the saved state, shown (watched
//   likewise) and hidden.
//
// Aim: the fresh report, once loaded again, within 15 % of the restored one in the same state.
//
//   scripts/with-display build/benchmarks/plugin/fresh_report_benchmark [capture s] [settle s] [watch s]
#include "plugin/AnalysisEditor.h"
#include "plugin/AnalysisProcessor.h"
#include "shared/Paths.h"
#include "tests/plugin/CaptureDriver.h"
#include "tests/webview/support/MessageThread.h"
#include "tests/webview/support/ProcessTree.h"
#include "tools/standin/StandinProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace
{
using quorvane::test::MessageThread;
using quorvane::testing::Transport;

using Proportional = quorvane::test::ProportionalMemory;

Proportional proportionalNow() { return quorvane::test::proportionalMemoryBelow (::getpid()); }

void settle (double seconds) { std::this_thread::sleep_for (std::chrono::milliseconds ((int) (seconds * 1000.0))); }

juce::String logText() { return quorvane::paths::pluginLogFile().loadFileAsString(); }

int count (const juce::String& text, const juce::String& what)
{
    int n = 0;
    for (int at = text.indexOf (what); at >= 0; at = text.indexOf (at + 1, what))
        ++n;
    return n;
}

template <typename Test>
bool waitFor (Test test, double seconds)
{
    for (int i = 0; i < (int) (seconds * 10.0); ++i)
    {
        if (test())
            return true;
        settle (0.1);
    }
    return test();
}

class Bench
{
public:
    Bench()
    {
        MessageThread::get().call ([this]
        {
            processor = std::make_unique<quorvane::QuorvaneAudioProcessor>();
            processor->setPlayHead (&transport);
            processor->prepareToPlay (48000.0, 512);
        });
    }

    ~Bench()
    {
        MessageThread::get().call ([this]
        {
            close();
            processor.reset();
        });
    }

    void open()
    {
        MessageThread::get().call ([this]
        {
            editor.reset (dynamic_cast<quorvane::QuorvaneAudioProcessorEditor*> (processor->createEditorIfNeeded()));
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
        });
    }

    void close()
    {
        if (editor != nullptr)
            processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    void closeNow() { MessageThread::get().call ([this] { close(); }); }
    void setVisible (bool visible) { MessageThread::get().call ([&] { editor->setVisible (visible); }); }

    juce::String evaluate (const juce::String& script)
    {
        auto answer = std::make_shared<std::pair<std::atomic<bool>, juce::String>>();
        MessageThread::get().call ([&]
        {
            editor->getBrowser().evaluateJavascript (script, [answer] (quorvane::Browser::EvaluationResult r)
            {
                answer->second = r.getResult() != nullptr ? r.getResult()->toString() : juce::String();
                answer->first = true;
            });
        });
        for (int i = 0; i < 30000 && ! answer->first; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return answer->first ? answer->second : juce::String();
    }

    void play (double seconds)
    {
        juce::MidiBuffer midi;
        const auto blocks = (int) std::ceil (seconds * 48000.0 / 512);
        for (int b = 0; b < blocks + 4; ++b)
        {
            transport.playing = b >= 2 && b < blocks + 2;
            processor->processBlock (source.next (2, 512), midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    bool reportShown()
    {
        return evaluate ("String(document.body.getAttribute('data-step') === 'results'"
                         " && !document.body.classList.contains('qx-restoring'))") == "true";
    }

    Transport transport;
    quorvane::testing::BlockSource source;
    std::unique_ptr<quorvane::QuorvaneAudioProcessor> processor;
    std::unique_ptr<quorvane::QuorvaneAudioProcessorEditor> editor;
};

// The CPU time the web view's processes (its helpers and WebKit's processes under them) have used so far.
double webViewCpuSeconds()
{
    double seconds = 0.0;
    for (const auto child : quorvane::test::childrenNamed (::getpid(), "quorvane-webvie"))
        seconds += quorvane::test::cpuSecondsOfTree (child);
    return seconds;
}

double loadNow()
{
    double load[1] {};
    return ::getloadavg (load, 1) == 1 ? load[0] : -1.0;
}

// A report on screen draws all the time and WebKit collects what its frames leave in waves: the
// processes' memory rises and falls by a few hundred MiB over minutes. A shown report is watched
// for a while, a sample every 5 s, and compared by its mean and its highest sample; beside it the
// CPU the web view's processes use (cores: CPU seconds a second, over each 5 s and the whole watch)
// and the machine's load at the watch's start and end.
struct Watch
{
    double lowest = 0.0, mean = 0.0, highest = 0.0;
    double cores = 0.0, lowestCores = 0.0, highestCores = 0.0;
    double loadAtStart = 0.0, loadAtEnd = 0.0;
    int samples = 0;
};

Watch watch (double seconds)
{
    Watch w;
    w.loadAtStart = loadNow();
    const auto start = std::chrono::steady_clock::now();
    const auto cpuAtStart = webViewCpuSeconds();
    auto cpuBefore = cpuAtStart;
    double sum = 0.0;
    for (double t = 5.0; t <= seconds + 0.01; t += 5.0)
    {
        std::this_thread::sleep_until (start + std::chrono::milliseconds ((int) (t * 1000.0)));
        const auto cpu = webViewCpuSeconds();
        const auto cores = (cpu - cpuBefore) / 5.0;
        cpuBefore = cpu;
        const auto mib = proportionalNow().allMiB;
        w.lowest = w.samples == 0 ? mib : std::min (w.lowest, mib);
        w.highest = std::max (w.highest, mib);
        w.lowestCores = w.samples == 0 ? cores : std::min (w.lowestCores, cores);
        w.highestCores = std::max (w.highestCores, cores);
        sum += mib;
        ++w.samples;
    }
    w.mean = sum / std::max (1, w.samples);
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    w.cores = (webViewCpuSeconds() - cpuAtStart) / std::max (1.0, elapsed);
    w.loadAtEnd = loadNow();
    return w;
}

void printWatch (const char* what, const Watch& w, const Watch& reference)
{
    std::printf ("  %-52s %7.1f MiB mean, %7.1f–%7.1f  %.2f (highest %.2f)\n", what, w.mean, w.lowest, w.highest,
                 w.mean / reference.mean, w.highest / reference.highest);
    std::printf ("  %-52s %7.2f cores mean, %5.2f–%5.2f over 5 s  %.2f; load %.1f at the start, %.1f at the end\n", "",
                 w.cores, w.lowestCores, w.highestCores, w.cores / std::max (0.01, reference.cores), w.loadAtStart, w.loadAtEnd);
}

void print (const char* what, const Proportional& p, const Proportional& reference)
{
    std::printf ("  %-52s %7.1f MiB (%6.1f)  %.2f (%.2f)\n", what, p.allMiB, p.anonymousMiB,
                 p.allMiB / reference.allMiB, p.anonymousMiB / reference.anonymousMiB);
}
} // namespace

int main (int argc, char** argv)
{
    const double captureSeconds = argc > 1 ? std::max (2.0, std::atof (argv[1])) : 30.0;
    const double settleSeconds = argc > 2 ? std::max (1.0, std::atof (argv[2])) : 10.0;
    const double watchSeconds = argc > 3 ? std::max (5.0, std::atof (argv[3])) : 300.0;
    ::setenv ("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);
    quorvane::standin::StandinProcess standin;
    ::setenv ("QUORVANE_API_BASE", standin.baseUrl().c_str(), 1);

    Bench bench;
    bench.open();
    if (! waitFor ([&] { return bench.evaluate ("document.body.getAttribute('data-qx')") == "ready"; }, 120))
        return std::fprintf (stderr, "the page did not load\n"), 1;

    bench.evaluate ("document.getElementById('qx-analyze').click(), 'ok'");
    if (! waitFor ([&] { return bench.processor->captureEngine.getState() == quorvane::CaptureEngine::armed; }, 60))
        return std::fprintf (stderr, "the capture was not armed\n"), 1;
    bench.play (captureSeconds);
    if (! waitFor ([&] { return bench.evaluate ("String(document.body.getAttribute('data-qx') === 'captured'"
                                                " && !document.getElementById('qx-analyze2').disabled)") == "true"; }, 180))
        return std::fprintf (stderr, "the capture was not read\n%s", logText().toRawUTF8()), 1;
    const auto renewedBefore = count (logText(), "page loads again in a new web process");
    bench.evaluate ("document.getElementById('qx-analyze2').click(), 'ok'");
    if (! waitFor ([&] { return bench.processor->analysisState.getLastResultJson().isNotEmpty() && bench.reportShown(); }, 180))
        return std::fprintf (stderr, "no report\n"), 1;

    settle (settleSeconds);
    const auto freshShown = proportionalNow();
    bench.setVisible (false);
    settle (1.0);
    const auto freshHidden = proportionalNow();
    const auto restoredBefore = count (logText(), "saved result restored (attempt");
    const bool renewed = waitFor ([&] { return count (logText(), "page loads again in a new web process") > renewedBefore
                                               && count (logText(), "saved result restored (attempt") > restoredBefore; }, 180);
    settle (settleSeconds);
    const auto renewedHidden = proportionalNow();
    bench.setVisible (true);
    const auto renewedWatch = watch (watchSeconds);

    bench.closeNow();
    settle (3.0);
    const auto restoredAgain = count (logText(), "saved result restored (attempt");
    bench.open();
    waitFor ([&] { return count (logText(), "saved result restored (attempt") > restoredAgain; }, 180);
    const auto restoredWatch = watch (watchSeconds);
    const auto restoredShown = proportionalNow();
    bench.setVisible (false);
    settle (settleSeconds);
    const auto restoredHidden = proportionalNow();

    std::printf ("a %.0f-s capture analysed in the plug-in's window, web view processes' PSS (anonymous part) %.0f s after each step\n"
                 "(shown reports watched for %.0f s), and against the restored report in the same state (on screen or hidden):\n",
                 captureSeconds, settleSeconds, watchSeconds);
    print ("fresh report on screen (one sample)", freshShown, restoredShown);
    print ("fresh report, window hidden 1 s", freshHidden, restoredHidden);
    print (renewed ? "hidden, loaded again in a new web process" : "hidden, NOT LOADED AGAIN", renewedHidden, restoredHidden);
    printWatch ("shown again, watched", renewedWatch, restoredWatch);
    printWatch ("restored, on screen, watched (reference)", restoredWatch, restoredWatch);
    print ("restored, on screen at the watch's end (reference)", restoredShown, restoredShown);
    print ("restored, window hidden (reference)", restoredHidden, restoredHidden);
    std::printf ("  aim: loaded again, hidden or shown, at most 1.15 of the restored report\n");
    return 0;
}
