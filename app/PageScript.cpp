#include "PageScript.h"

namespace quorvane::master
{
namespace
{
// Answers "waiting" until the page can take the script, then starts it once per page load and
// answers "started".
juce::String starterFor (const juce::String& script)
{
    return "(function () {\n"
           "  if (document.readyState !== \"complete\" || !window.MasterNative || !window.QuorvaneMasterApp) return \"waiting\";\n"
           "  if (window.__quorvanePageScript) return \"started\";\n"
           "  window.__quorvanePageScript = true;\n"
           "  try { (0, eval)(" + juce::JSON::toString (juce::var (script), true) + "); }\n"
           "  catch (error) { window.MasterNative.log(\"page script error: \" + (error && error.message ? error.message : error)); }\n"
           "  return \"started\";\n"
           "})()";
}
} // namespace

PageScript::PageScript (AppBrowser& browserIn, juce::String script)
    : browser (browserIn), starter (starterFor (script))
{
    startTimer (250);
}

PageScript::~PageScript()
{
    *alive = false;
}

void PageScript::timerCallback()
{
    browser.evaluateJavascript (starter, [this, stillHere = alive] (const auto& result)
    {
        if (! *stillHere)
            return;
        // Started: keep looking, more slowly, for a page that loaded again (its web process ended).
        const auto* value = result.getResult();
        const int interval = value != nullptr && value->toString() == "started" ? 1000 : 250;
        if (getTimerInterval() != interval)
            startTimer (interval);
    });
}
} // namespace quorvane::master
