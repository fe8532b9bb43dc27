// Quorvane Master as it ships, plus one probe for the process tests: once the page has loaded it
// calls master_getState through the page's native bridge, exactly as the page's bridge script
// does, and writes the answer to the log through master_log. Everything else is the real program.
#include "app/MasterApplication.h"

namespace quorvane::master
{
namespace
{
const char* const probeScript = R"JS(
(function () {
  if (!window.__JUCE__ || document.readyState !== "complete") return "waiting";
  if (window.__quorvaneProbe) return "sent";
  window.__quorvaneProbe = true;
  var backend = window.__JUCE__.backend;
  var stateCall = 900001;
  backend.addEventListener("__juce__complete", function (message) {
    if (!message || message.promiseId !== stateCall) return;
    var text = "probe: master_getState answered " + JSON.stringify(message.result);
    backend.emitEvent("__juce__invoke", { name: "master_log", params: [text], resultId: stateCall + 1 });
  });
  backend.emitEvent("__juce__invoke", { name: "master_getState", params: [], resultId: stateCall });
  return "sent";
})()
)JS";

class PageProbe final : private juce::Timer
{
public:
    explicit PageProbe (Browser& browserIn) : browser (browserIn) { startTimer (250); }
    ~PageProbe() override { *alive = false; }

private:
    void timerCallback() override
    {
        browser.evaluateJavascript (probeScript, [this, stillHere = alive] (Browser::EvaluationResult result)
        {
            if (! *stillHere)
                return;
            if (const auto* value = result.getResult(); value != nullptr && value->toString() == "sent")
                stopTimer();
        });
    }

    Browser& browser;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

class ProbedApplication final : public MasterApplication
{
public:
    void initialise (const juce::String& commandLine) override
    {
        MasterApplication::initialise (commandLine);
        if (auto* window = getMainWindow())
            probe = std::make_unique<PageProbe> (window->getMasterComponent()->getBrowser());
    }

    void shutdown() override
    {
        probe.reset();
        MasterApplication::shutdown();
    }

private:
    std::unique_ptr<PageProbe> probe;
};
} // namespace
} // namespace quorvane::master

START_JUCE_APPLICATION (quorvane::master::ProbedApplication)
