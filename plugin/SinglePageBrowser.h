#pragma once

#include "WebResources.h"

namespace quorvane
{
// The plug-in window's web view: loads only the page under the resource root (and about:blank);
// every other load is refused and logged, and a web link the user follows opens in the default
// browser. While the web view layer has given up on its helper (it ended again and again), the
// view says so in place of an empty window until the plug-in page loads again.
class SinglePageBrowser final : public Browser
{
public:
    using Browser::Browser;
    using Browser::pageAboutToLoad;

    ~SinglePageBrowser() override = default;

    // What the policy does with an address about to load.
    enum class Action { load, openInBrowser, refuse };
    static Action actionFor (const juce::String& url, bool userInitiatedMainFrameLink);

    bool pageAboutToLoad (const juce::String& newURL, const Navigation& navigation) override;
    void pageFinishedLoading (const juce::String& url) override;
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;
    void viewGaveUp() override;
    void paint (juce::Graphics& g) override;

    bool isShowingStoppedNotice() const noexcept { return stopped; }
    // True once the plug-in page (not about:blank) has finished loading in this view.
    bool hasLoadedPluginPage() const noexcept { return loadedPluginPage; }

    static constexpr const char* stoppedNotice =
        "Quorvane Analysis\xe2\x80\x99s window stopped working. It tries again in a minute; your recording and report are kept.";

    // Called with the address of each page that has finished loading (about:blank included);
    // the editor's opening time is measured to the plug-in page's.
    std::function<void (const juce::String& url)> onPageLoaded;

private:
    bool stopped = false;
    bool loadedPluginPage = false;
};
} // namespace quorvane
