#pragma once

// What session tests do to the local stand-in besides the client's own requests: its test
// controls (faults, journal) and the buttons of its checkout page, pressed over HTTP.
#include "shared/CurlTransport.h"
#include "tools/standin/StandinProcess.h"

#include <curl/curl.h>

namespace quorvane::master::testing
{
inline juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}

class StandinControls
{
public:
    StandinControls()
    {
        for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            ::unsetenv (name);
    }

    juce::String base() const { return juce::String (standin.baseUrl()); }

    // One fault rule; `times` 1 unless the rule says otherwise.
    bool addFault (const juce::var& rule)
    {
        return transport.postJson (base() + "/__test/fault", rule, {}).status == 200;
    }

    void reset() { (void) transport.postJson (base() + "/__test/reset", jsonObject ({}), {}); }

    // Journal entries of the client's requests, oldest first.
    juce::Array<juce::var> journal()
    {
        const auto parsed = juce::JSON::parse (transport.get (base() + "/__test/journal", {}).body);
        juce::Array<juce::var> entries;
        if (const auto* all = parsed["entries"].getArray())
            for (const auto& entry : *all)
                if (! entry["path"].toString().startsWith ("/__test/"))
                    entries.add (entry);
        return entries;
    }

    // The paths of the journal, "METHOD /path" each.
    juce::StringArray requests()
    {
        juce::StringArray lines;
        for (const auto& entry : journal())
            lines.add (entry["method"].toString() + " " + entry["path"].toString());
        return lines;
    }

    struct ButtonAnswer
    {
        long status = 0;             // 303 when the button was taken
        juce::String returnAddress;  // where the checkout page sends the buyer back
    };

    // Presses "pay" or "cancel" on the checkout page, as the buyer would.
    static ButtonAnswer pressCheckoutButtonFor (const juce::String& checkoutPageUrl, const char* button)
    {
        CURL* curl = curl_easy_init();
        const auto url = checkoutPageUrl + "/" + button;
        curl_easy_setopt (curl, CURLOPT_URL, url.toRawUTF8());
        curl_easy_setopt (curl, CURLOPT_POSTFIELDS, "email=buyer%40example.com");
        curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, +[] (char*, size_t size, size_t count, void*) { return size * count; });

        ButtonAnswer answer;
        if (curl_easy_perform (curl) == CURLE_OK)
        {
            curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &answer.status);
            char* location = nullptr;
            if (curl_easy_getinfo (curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr)
                answer.returnAddress = juce::String::fromUTF8 (location);
        }
        curl_easy_cleanup (curl);
        return answer;
    }

    static long pressCheckoutButton (const juce::String& checkoutPageUrl, const char* button = "pay")
    {
        return pressCheckoutButtonFor (checkoutPageUrl, button).status;
    }

    standin::StandinProcess standin;
    CurlTransport transport;
};
} // namespace quorvane::master::testing
