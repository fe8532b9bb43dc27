#pragma once

#include "AppBrowser.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace quorvane::master
{
// Runs one script in the application's page once the page has loaded and its layer is up
// (MasterNative and QuorvaneMasterApp exist): the start-up option "--page-script". The script
// runs once per page load (again after the web process ended and the page reloaded); what it has
// to say goes to the log through MasterNative.log.
class PageScript final : private juce::Timer
{
public:
    PageScript (AppBrowser& browser, juce::String script);
    ~PageScript() override;

private:
    void timerCallback() override;

    AppBrowser& browser;
    juce::String starter;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageScript)
};
} // namespace quorvane::master
