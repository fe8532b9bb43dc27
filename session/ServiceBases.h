#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::master
{
// Where the application finds the mastering service (API base) and the web site with its
// payment API (site base). The environment overrides each: QUORVANE_API_BASE, QUORVANE_SITE_BASE.
struct ServiceBases
{
    static constexpr const char* defaultApiBase = "https://api.quorvane.com";
    static constexpr const char* defaultSiteBase = "https://quorvane.com";

    // The variable's value when it is set, else the built-in base; trailing "/" removed.
    static juce::String apiBase();
    static juce::String siteBase();
};
} // namespace quorvane::master
