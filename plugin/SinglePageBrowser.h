#pragma once

#include "WebResources.h"

namespace quorvane
{
// The plug-in window's web view: loads only the page under the resource root (and about:blank);
// every other load is refused and logged, and a web link the user follows opens in the default
// browser.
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

    // Called with the address of each page that has finished loading (about:blank included);
    // the editor's opening time is measured to the plug-in page's.
    std::function<void (const juce::String& url)> onPageLoaded;
};
} // namespace quorvane
