// Opening the plug-in's window: from building the editor to the page having finished loading,
// over 20 openings of one plug-in instance (its page and web view kept between openings and
// loaded afresh each time), next to the reference measured in the same run: openings that start
// a fresh web view (a new plug-in instance each time). Goal: median under 0.5 s.
//
//   scripts/with-display build/benchmarks/plugin/editor_open_benchmark [openings]
#include "plugin/AnalysisEditor.h"
#include "plugin/AnalysisProcessor.h"
#include "tests/webview/support/MessageThread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace
{
using quorvane::test::MessageThread;

// Seconds from building an editor for the processor until its page has finished loading.
double openOnce (quorvane::QuorvaneAudioProcessor& processor)
{
    std::unique_ptr<quorvane::QuorvaneAudioProcessorEditor> editor;
    auto loaded = std::make_shared<std::atomic<double>> (0.0);
    double started = 0.0;

    MessageThread::get().call ([&]
    {
        started = juce::Time::getMillisecondCounterHiRes();
        editor = std::make_unique<quorvane::QuorvaneAudioProcessorEditor> (processor);
        editor->getBrowser().onPageLoaded = [loaded] { loaded->store (juce::Time::getMillisecondCounterHiRes()); };
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
    });

    for (int i = 0; i < 60000 && loaded->load() == 0.0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    MessageThread::get().call ([&]
    {
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    });
    return loaded->load() > 0.0 ? (loaded->load() - started) / 1000.0 : 60.0;
}

void print (const char* what, std::vector<double> seconds)
{
    std::sort (seconds.begin(), seconds.end());
    const auto median = seconds[seconds.size() / 2];
    std::printf ("%-44s n=%2zu  median %.3f s  worst %.3f s  best %.3f s\n", what, seconds.size(), median, seconds.back(), seconds.front());
}
} // namespace

int main (int argc, char** argv)
{
    const int openings = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20;
    ::setenv ("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);

    std::vector<double> fresh;
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<quorvane::QuorvaneAudioProcessor> processor;
        MessageThread::get().call ([&] { processor = std::make_unique<quorvane::QuorvaneAudioProcessor>(); });
        fresh.push_back (openOnce (*processor));
        MessageThread::get().call ([&] { processor.reset(); });
    }

    std::unique_ptr<quorvane::QuorvaneAudioProcessor> processor;
    MessageThread::get().call ([&] { processor = std::make_unique<quorvane::QuorvaneAudioProcessor>(); });
    (void) openOnce (*processor); // the instance's first opening starts its web view
    std::vector<double> kept;
    for (int i = 0; i < openings; ++i)
        kept.push_back (openOnce (*processor));
    MessageThread::get().call ([&] { processor.reset(); });

    print ("reference: opening with a fresh web view", fresh);
    print ("opening with the instance's kept web view", kept);
    std::printf ("goal: median under 0.500 s\n");
    MessageThread::get().stop();
    return 0;
}
