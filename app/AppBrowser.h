#pragma once

#include "PageResources.h"

namespace quorvane::master
{
// The main window's web view: shows only the page under the resource root; a user's click on a
// web link opens the default browser instead, and every other load is cancelled and logged.
// While the web view layer has given up on its helper (it ended again and again), the view
// says so in place of an empty window until the page loads again.
class AppBrowser final : public Browser
{
public:
    using Browser::Browser;
    using Browser::pageAboutToLoad;
    using Browser::pageFinishedLoading;

    bool pageAboutToLoad (const juce::String& newURL, const Navigation& navigation) override;
    void pageFinishedLoading (const juce::String& url) override;
    void viewGaveUp() override;
    void webProcessEnded (bool stoppedResponding) override;
    void pageRenewed() override;
    void pageRenewalGivenUp (const juce::String& why) override;
    void paint (juce::Graphics& g) override;

    bool isShowingStoppedNotice() const noexcept { return stopped; }

    // Called when the application's own page starts loading (the first load, a reload after
    // WebKit's web process ended, a restarted helper): the page that listened is gone.
    std::function<void()> onPageLoading;

    // Called when WebKit's web process ended under the page (it crashed, or stopped answering and
    // was ended); the page is then loaded again.
    std::function<void (bool stoppedResponding)> onWebProcessEnded;

    // Called when a renewal of the page out of sight ended: shown in its new process, or given up.
    std::function<void (bool renewed)> onRenewalEnded;

    static constexpr const char* stoppedNotice =
        "Quorvane Master\xe2\x80\x99s window stopped working. It tries again in a minute; your mix and master are kept.";

private:
    bool stopped = false;
    juce::String loadingPage; // the address of the page last loaded, without its anchor
};
} // namespace quorvane::master
