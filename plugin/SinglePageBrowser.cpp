#include "SinglePageBrowser.h"

#include "platform/webview/StoppedNotice.h"
#include "shared/LogText.h"
#include "platform/desktop/ExternalLinks.h"
#include "shared/Log.h"

namespace quorvane
{
using master::logSafe;

SinglePageBrowser::Action SinglePageBrowser::actionFor (const juce::String& url, bool userInitiatedMainFrameLink)
{
    if (url.startsWith (getResourceProviderRoot()) || url == "about:blank")
        return Action::load;

    // Only the user's own click hands an address to the browser: never a script, a redirect,
    // a sub-frame or a pop-up the page opened by itself.
    const auto scheme = url.upToFirstOccurrenceOf (":", false, false);
    if (userInitiatedMainFrameLink && url.containsChar (':') && (scheme == "https" || scheme == "http"))
        return Action::openInBrowser;

    return Action::refuse;
}

bool SinglePageBrowser::pageAboutToLoad (const juce::String& newURL, const Navigation& navigation)
{
    const auto action = actionFor (newURL, navigation.isUserInitiatedMainFrameLink());
    if (action == Action::load)
        return true;

    log::write ("navigation blocked: " + logSafe (newURL));
    if (action == Action::openInBrowser)
        platform::openInDefaultBrowser (newURL, { "https", "http" }); // argv only, strict address check
    return false;
}

void SinglePageBrowser::pageFinishedLoading (const juce::String& url)
{
    log::write ("page finished loading: " + logSafe (url));
    if (url.startsWith (getResourceProviderRoot()))
        loadedPluginPage = true;
    // about:blank (the closed window's page) is no sign the view works again.
    if (stopped && url.startsWith (getResourceProviderRoot()))
    {
        stopped = false;
        repaint();
    }
    if (onPageLoaded != nullptr)
        onPageLoaded (url);
}

bool SinglePageBrowser::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    log::write ("page load network error: " + logSafe (errorInfo));
    return false;
}

void SinglePageBrowser::viewGaveUp()
{
    // The layer starts the helper again by itself once its minute has passed; the page then
    // reloads and reads the recording and report back from the processor.
    log::write ("page stopped working; notice shown until it loads again");
    stopped = true;
    repaint();
}

void SinglePageBrowser::paint (juce::Graphics& g)
{
    if (stopped)
        platform::paintStoppedNotice (g, getLocalBounds(), stoppedNotice);
}
} // namespace quorvane
