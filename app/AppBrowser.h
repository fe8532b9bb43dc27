#pragma once

#include "PageResources.h"

namespace quorvane::master
{
// The main window's web view: shows only the page under the resource root; a user's click on a
// web link opens the default browser instead, and every other load is cancelled and logged.
class AppBrowser final : public Browser
{
public:
    using Browser::Browser;
    using Browser::pageAboutToLoad;

    bool pageAboutToLoad (const juce::String& newURL, const Navigation& navigation) override;
};
} // namespace quorvane::master
