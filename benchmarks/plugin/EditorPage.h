#pragma once

// What the plug-in's benchmarks do with an editor's page.
#include "plugin/AnalysisEditor.h"
#include "tests/webview/support/MessageThread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

namespace quorvane::bench
{
// Evaluates a script in the editor's page and waits for its answer as text ("" on failure).
inline juce::String evaluate (quorvane::QuorvaneAudioProcessorEditor& editor, const juce::String& script)
{
    auto answer = std::make_shared<std::pair<std::atomic<bool>, juce::String>>();
    quorvane::test::MessageThread::get().call ([&]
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
} // namespace quorvane::bench
