#include "AppBrowser.h"

#include "LogText.h"
#include "platform/desktop/ExternalLinks.h"
#include "shared/Log.h"

namespace quorvane::master
{
bool AppBrowser::pageAboutToLoad (const juce::String& newURL)
{
    // Without the kind of navigation, no load counts as the user's own click.
    const auto action = navigationActionFor (newURL, false);
    if (action == NavigationAction::load)
        return true;

    if (action == NavigationAction::openInBrowser)
        platform::openInDefaultBrowser (newURL, { "https", "http" });

    log::write ("navigation blocked: " + logSafe (newURL));
    return false;
}
} // namespace quorvane::master
