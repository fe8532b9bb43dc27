#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace quorvane::master
{
// The host of the public web site; its return page may also come from "www." + this host.
inline constexpr const char* kWebSiteHost = "quorvane.com";

// The checkout provider sending the user back to the site's master page.
struct CheckoutReturn
{
    bool paid = false;
    juce::String sessionId; // "" when cancelled
};

// Whether url is the site's return page after a checkout: host the web site's, its www form or
// the site base's; path "master" (trailing "/" allowed); checkout "success" (or only a
// session_id) for paid, "canceled"/"cancelled" for cancelled. Any other address is not a return.
std::optional<CheckoutReturn> checkoutReturnFor (const juce::String& url, const juce::String& siteBase);

// The host of an absolute address, lower case, without user name and port; "" when none.
juce::String hostOf (const juce::String& url);
} // namespace quorvane::master
