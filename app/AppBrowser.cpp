#include "AppBrowser.h"

#include "LogText.h"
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
        return true;

    if (action == NavigationAction::openInBrowser)
        platform::openInDefaultBrowser (newURL, { "https", "http" });

    log::write ("navigation blocked: " + logSafe (newURL));
    return false;
}
} // namespace quorvane::master
