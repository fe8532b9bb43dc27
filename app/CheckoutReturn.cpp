#include "CheckoutReturn.h"

namespace quorvane::master
{
namespace
{
// The text after "scheme://" up to the path, query or fragment; "" without "://".
juce::String authorityOf (const juce::String& url)
{
    const int schemeEnd = url.indexOf ("://");
    if (schemeEnd <= 0)
        return {};

    const auto rest = url.substring (schemeEnd + 3);
    const int end = rest.indexOfAnyOf ("/?#");
    return end < 0 ? rest : rest.substring (0, end);
}

// Path and query after the authority (the fragment removed).
juce::String afterAuthority (const juce::String& url)
{
    const int schemeEnd = url.indexOf ("://");
    const auto rest = url.substring (schemeEnd + 3);
    const int end = rest.indexOfAnyOf ("/?#");
    return end < 0 ? juce::String() : rest.substring (end).upToFirstOccurrenceOf ("#", false, false);
}

// The value of the last query parameter of that name, decoded; "" when absent.
juce::String lastParameter (const juce::String& query, const juce::String& name)
{
    juce::String value;
    for (const auto& pair : juce::StringArray::fromTokens (query, "&", {}))
    {
        const auto key = juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false));
        if (key == name)
            value = juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false));
    }
    return value;
}
} // namespace

juce::String hostOf (const juce::String& url)
{
    auto authority = authorityOf (url);
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    if (authority.startsWithChar ('['))
        return authority.upToFirstOccurrenceOf ("]", true, false).toLowerCase();

    return authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
}

std::optional<CheckoutReturn> checkoutReturnFor (const juce::String& url, const juce::String& siteBase)
{
    const auto host = hostOf (url);
    const auto siteBaseHost = hostOf (siteBase);
    const bool siteHost = host.isNotEmpty()
                          && (host == kWebSiteHost || host == juce::String ("www.") + kWebSiteHost
                              || (siteBaseHost.isNotEmpty() && host == siteBaseHost));
    if (! siteHost)
        return std::nullopt;

    const auto rest = afterAuthority (url);
    auto path = rest.upToFirstOccurrenceOf ("?", false, false);
    while (path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);
    if (path != "master" && path != "/master")
        return std::nullopt;

    const auto query = rest.fromFirstOccurrenceOf ("?", false, false);
    const auto checkout = lastParameter (query, "checkout");
    const auto sessionId = lastParameter (query, "session_id");

    if (checkout == "success" || (checkout.isEmpty() && sessionId.isNotEmpty()))
        return CheckoutReturn { true, sessionId };

    if (checkout == "canceled" || checkout == "cancelled")
        return CheckoutReturn { false, {} };

    return std::nullopt;
}
} // namespace quorvane::master
