#include "AppBrowser.h"

#include "platform/webview/StoppedNotice.h"
#include "shared/LogText.h"
#include "platform/desktop/ExternalLinks.h"
#include "shared/Log.h"

namespace quorvane::master
{
bool AppBrowser::pageAboutToLoad (const juce::String& newURL, const Navigation& navigation)
{
    // Only the user's own click on a link may open the browser: never a script, a redirect, a
    // sub-frame or a pop-up the page opened by itself.
    const auto action = navigationActionFor (newURL, navigation.isUserInitiatedMainFrameLink());
    if (action == NavigationAction::load)
    {
        // A jump to an anchor of the page stays in the same document.
        const auto page = newURL.upToFirstOccurrenceOf ("#", false, false);
        const bool sameDocument = newURL.containsChar ('#') && page == loadingPage;
        if (navigation.mainFrame && ! navigation.newWindow && ! sameDocument)
        {
            loadingPage = page;
            if (onPageLoading != nullptr)
                onPageLoading();
        }
        return true;
    }

    if (action == NavigationAction::openInBrowser)
        platform::openInDefaultBrowser (newURL, { "https", "http" });

    log::write ("navigation blocked: " + logSafe (newURL));
    return false;
}

void AppBrowser::pageFinishedLoading (const juce::String&)
{
    if (! stopped)
        return;
    stopped = false;
    repaint();
}

void AppBrowser::viewGaveUp()
{
    // The layer starts the helper again by itself once its minute has passed; the page then
    // reloads and reads the session back from native code.
    log::write ("page stopped working; notice shown until it loads again");
    stopped = true;
    repaint();
}

void AppBrowser::webProcessEnded (bool stoppedResponding)
{
    if (onWebProcessEnded != nullptr)
        onWebProcessEnded (stoppedResponding);
}

void AppBrowser::pageRenewed()
{
    if (onRenewalEnded != nullptr)
        onRenewalEnded (true);
}

void AppBrowser::pageRenewalGivenUp (const juce::String&)
{
    if (onRenewalEnded != nullptr)
        onRenewalEnded (false);
}

void AppBrowser::paint (juce::Graphics& g)
{
    if (! stopped)
        return;
    platform::paintStoppedNotice (g, getLocalBounds(), stoppedNotice);
}
} // namespace quorvane::master
