// The service client over a fake transport: what each operation sends, and how every kind of
// reply becomes an outcome with the text the user sees.
#include "SessionFakes.h"

#include <gtest/gtest.h>

namespace quorvane::master::testing
{
namespace
{
class MasterApiTest : public ::testing::Test
{
protected:
    void answer (Transport::Response response)
    {
        transport.reply = [response] (const FakeTransport::Request&) { return response; };
    }

    const FakeTransport::Request& onlyRequest() const
    {
        EXPECT_EQ (transport.requests.size(), 1u);
        return transport.requests.back();
    }

    static TrackInfo track()
    {
        TrackInfo info;
        info.path = "/cache/abc.wav";
        info.name = "My \"Mix\".wav";
        info.mime = "audio/wav";
        return info;
    }

    FakeTransport transport;
    MasterApi api { transport, "http://api.test//", "http://site.test/" };
    CancelFlag cancel = std::make_shared<std::atomic<bool>> (false);
};

TEST_F (MasterApiTest, BasesLoseTheirTrailingSlashes)
{
    EXPECT_EQ (api.apiBase, "http://api.test");
    EXPECT_EQ (api.siteBase, "http://site.test");
}

TEST_F (MasterApiTest, RequestsCarryTheirFieldsInOrder)
{
    Settings settings;
    settings.style = "Punchy";
    settings.target = -9;
    settings.width = 10;
    settings.low = 20;
    settings.clarity = 30;

    (void) api.master (settings, track(), [] (juce::int64, juce::int64) {}, cancel);
    (void) api.validateCode ("  save20 ", cancel);
    (void) api.redeem ("FREEMASTER", "mk_1", cancel);
    (void) api.createCheckout ("mk_1", "Song", " SAVE20 ", cancel);
    (void) api.createCheckout ("mk_1", "Song", "   ", cancel);
    (void) api.verify ("cs 1&x=y", "mk/1?", cancel);
    (void) api.downloadLink ("mk_1", "Song", "cs_1", "", cancel);
    (void) api.downloadLink ("mk_1", "Song", "cs_1", "fo_1", cancel);

    const auto& r = transport.requests;
    ASSERT_EQ (r.size(), 8u);

    EXPECT_EQ (r[0].kind, "multipart");
    EXPECT_EQ (r[0].url, "http://api.test/master");
    EXPECT_EQ (r[0].fields.getAllKeys(), juce::StringArray ({ "stylePreset", "targetLufs", "stereoEnhance", "lowEndControl", "clarityPresence", "trackTitle" }));
    EXPECT_EQ (r[0].fields.getAllValues(), juce::StringArray ({ "LOUD", "-9", "10", "20", "30", "My \"Mix\".wav" }));
    EXPECT_EQ (r[0].fileField, "file");
    EXPECT_EQ (r[0].file.getFullPathName(), "/cache/abc.wav");
    EXPECT_EQ (r[0].mimeType, "audio/wav");
    EXPECT_TRUE (r[0].hasProgress);
    EXPECT_EQ (r[0].cancel, cancel);

    const std::vector<std::pair<juce::String, juce::String>> jsonRequests {
        { "http://site.test/api/discount/validate", R"({"code": "save20"})" },
        { "http://site.test/api/discount/redeem", R"({"code": "FREEMASTER", "objectKey": "mk_1"})" },
        { "http://site.test/api/checkout/session", R"({"objectKey": "mk_1", "trackTitle": "Song", "returnPath": "/master", "promoCode": "SAVE20"})" },
        { "http://site.test/api/checkout/session", R"({"objectKey": "mk_1", "trackTitle": "Song", "returnPath": "/master"})" },
    };
    for (size_t i = 0; i < jsonRequests.size(); ++i)
    {
        EXPECT_EQ (r[i + 1].kind, "json");
        EXPECT_EQ (r[i + 1].url, jsonRequests[i].first);
        EXPECT_EQ (juce::JSON::toString (r[i + 1].body, true), jsonRequests[i].second);
    }

    EXPECT_EQ (r[5].kind, "get");
    EXPECT_EQ (r[5].url, "http://site.test/api/checkout/verify?session_id=cs%201%26x%3Dy&object_key=mk%2F1%3F");

    EXPECT_EQ (r[6].url, "http://api.test/master/download");
    EXPECT_EQ (juce::JSON::toString (r[6].body, true), R"({"objectKey": "mk_1", "trackTitle": "Song", "stripeSessionId": "cs_1"})");
    EXPECT_EQ (juce::JSON::toString (r[7].body, true), R"({"objectKey": "mk_1", "trackTitle": "Song", "freeOrderId": "fo_1"})");
}

TEST_F (MasterApiTest, MissingIdentifiersFailWithoutARequest)
{
    const std::vector<std::pair<const char*, std::function<Outcome<bool> (MasterApi&)>>> cases {
        { "verify without session", [] (MasterApi& a) { auto o = a.verify ("", "mk", {}); return Outcome<bool>::failure (o.error, o.status); } },
        { "verify without key", [] (MasterApi& a) { auto o = a.verify ("cs", "", {}); return Outcome<bool>::failure (o.error, o.status); } },
        { "link without key", [] (MasterApi& a) { auto o = a.downloadLink ("", "t", "cs", "fo", {}); return Outcome<bool>::failure (o.error, o.status); } },
        { "link without ids", [] (MasterApi& a) { auto o = a.downloadLink ("mk", "t", "", "", {}); return Outcome<bool>::failure (o.error, o.status); } },
    };

    for (const auto& [name, call] : cases)
    {
        const auto outcome = call (api);
        EXPECT_TRUE (outcome.error == text::verifyFailed || outcome.error == text::downloadFailed) << name;
        EXPECT_EQ (outcome.status, 0) << name;
    }
    EXPECT_TRUE (transport.requests.empty());
}

//==============================================================================
// One reply, one operation, the outcome it must give.
struct Mapped
{
    bool succeeded = false;
    juce::String error;
    int status = 0;
    bool cancelled = false;

    bool operator== (const Mapped& o) const { return succeeded == o.succeeded && error == o.error && status == o.status && cancelled == o.cancelled; }
};

template <typename T>
Mapped mapped (const Outcome<T>& outcome)
{
    return { outcome.succeeded(), outcome.error, outcome.status, outcome.cancelled };
}

std::ostream& operator<< (std::ostream& out, const Mapped& m)
{
    return out << "{ok " << m.succeeded << ", \"" << m.error << "\", " << m.status << (m.cancelled ? ", cancelled" : "") << "}";
}

struct MappingCase
{
    const char* name;
    std::function<Mapped (MasterApi&)> operation;
    Transport::Response response;
    Mapped expected;
};

Mapped ok() { return { true, {}, 0, false }; }
Mapped failed (const juce::String& text, int status) { return { false, text, status, false }; }
Mapped cancelledOutcome() { return { false, {}, 0, true }; }

TEST_F (MasterApiTest, RepliesMapToOutcomesPerEndpoint)
{
    auto master = [] (MasterApi& a) { return mapped (a.master ({}, {}, {}, {})); };
    auto masterOfMix = [] (MasterApi& a) { return mapped (a.master ({}, track(), {}, {})); };
    auto validate = [] (MasterApi& a) { return mapped (a.validateCode ("save20", {})); };
    auto redeem = [] (MasterApi& a) { return mapped (a.redeem ("FREE", "mk", {})); };
    auto checkout = [] (MasterApi& a) { return mapped (a.createCheckout ("mk", "t", "", {})); };
    auto verify = [] (MasterApi& a) { return mapped (a.verify ("cs", "mk", {})); };
    auto link = [] (MasterApi& a) { return mapped (a.downloadLink ("mk", "t", "cs", "", {})); };

    const auto freeAdvice = juce::String ("This code makes your master free. Apply the code, then continue without Stripe checkout.");

    const std::vector<MappingCase> cases {
        { "master ok", master, reply (200, R"({"previewAfterMp3Url": "http://x/p.mp3"})"), ok() },
        { "master ok, second preview key", master, reply (201, R"({"previewAfterMp3": "/p.mp3"})"), ok() },
        { "master cancelled", master, cancelledReply(), cancelledOutcome() },
        { "master no answer", master, reply (0, ""), failed (text::masterFailedNetwork, 0) },
        { "master mix not readable here", masterOfMix, reply (-1, "Could not read /cache/abc.wav"), failed (text::movedOrRemoved (track().name), -1) },
        { "master error text trimmed", master, reply (500, R"({"error": "  Too quiet.  "})"), failed ("Too quiet.", 500) },
        { "master empty error text", master, reply (500, R"({"error": ""})"), failed (text::masterFailed, 500) },
        { "master error page", master, reply (502, "<html>Bad gateway</html>"), failed (text::masterFailed, 502) },
        { "master 2xx not JSON", master, reply (200, "<html>ok</html>"), failed (text::masterFailed, 200) },
        { "master 2xx array", master, reply (200, R"([{"previewAfterMp3Url": "p"}])"), failed (text::masterFailed, 200) },
        { "master no preview", master, reply (200, R"({"objectKey": "mk", "previewAfterMp3Url": 5})"), failed (text::masterFailed, 200) },
        { "master nested too deep", master, reply (200, juce::String::repeatedString ("[", 100000)), failed (text::masterFailed, 200) },

        { "validate ok", validate, reply (200, R"({"valid": true})"), ok() },
        { "validate cancelled", validate, cancelledReply(), cancelledOutcome() },
        { "validate no answer", validate, reply (0, ""), failed (text::invalidCode, 0) },
        { "validate refused", validate, reply (404, R"({"valid": false, "error": "This discount code is not valid."})"), failed ("This discount code is not valid.", 404) },
        { "validate 2xx without valid", validate, reply (200, R"({"code": "SAVE20"})"), failed (text::invalidCode, 200) },
        { "validate 2xx not valid", validate, reply (200, R"({"valid": false, "error": "Expired."})"), failed ("Expired.", 200) },

        { "redeem ok", redeem, reply (200, R"({"ok": true, "freeOrderId": "fo_1"})"), ok() },
        { "redeem cancelled", redeem, cancelledReply(), cancelledOutcome() },
        { "redeem no answer", redeem, reply (0, ""), failed (text::freeCodeFailed, 0) },
        { "redeem refused", redeem, reply (409, R"({"ok": false, "error": "Not free."})"), failed ("Not free.", 409) },
        { "redeem without order id", redeem, reply (200, R"({"ok": true})"), failed (text::freeCodeFailed, 200) },
        { "redeem ok false", redeem, reply (200, R"({"ok": false, "freeOrderId": "fo_1"})"), failed (text::freeCodeFailed, 200) },

        { "checkout ok", checkout, reply (200, R"({"url": "http://pay", "sessionId": "cs"})"), ok() },
        { "checkout cancelled", checkout, cancelledReply(), cancelledOutcome() },
        { "checkout no answer", checkout, reply (0, ""), failed (text::checkoutFailed, 0) },
        { "checkout error text", checkout, reply (404, R"({"error": "Unknown master."})"), failed ("Unknown master.", 404) },
        { "checkout free code", checkout, reply (409, R"({"isFree": true})"), failed (freeAdvice, 409) },
        { "checkout without url", checkout, reply (200, R"({"sessionId": "cs"})"), failed (text::checkoutFailed, 200) },

        { "verify paid", verify, reply (200, R"({"paid": true})"), ok() },
        { "verify unpaid", verify, reply (200, R"({"paid": false})"), ok() },
        { "verify unpaid with error", verify, reply (200, R"({"paid": false, "error": "Card declined."})"), failed ("Card declined.", 200) },
        { "verify cancelled", verify, cancelledReply(), cancelledOutcome() },
        { "verify no answer", verify, reply (0, ""), failed (text::verifyFailed, 0) },
        { "verify error", verify, reply (404, R"({"paid": false, "error": "Unknown checkout session."})"), failed ("Unknown checkout session.", 404) },
        { "verify 2xx not an object", verify, reply (200, "[true]"), failed (text::verifyFailed, 200) },

        { "link ok without success", link, reply (200, R"({"playbackUrl": "/masters/mk"})"), ok() },
        { "link cancelled", link, cancelledReply(), cancelledOutcome() },
        { "link no answer", link, reply (0, ""), failed (text::downloadConnectionFailed, 0) },
        { "link success false", link, reply (200, R"({"success": false, "playbackUrl": "/masters/mk"})"), failed (text::downloadFailed, 200) },
        { "link success false with error", link, reply (200, R"({"success": false, "error": "Nope."})"), failed ("Nope.", 200) },
        { "link unpaid", link, reply (402, R"({"success": false, "error": "This master has not been paid for."})"), failed ("This master has not been paid for.", 402) },
        { "link without address", link, reply (200, R"({"success": true})"), failed (text::downloadFailed, 200) },
    };

    for (const auto& c : cases)
    {
        answer (c.response);
        EXPECT_EQ (c.operation (api), c.expected) << c.name;
    }
}

TEST_F (MasterApiTest, MasterResultReadsBothKeySpellingsAndTheLoudness)
{
    answer (reply (200, R"({"previewAfterMp3": "previews/mk.mp3", "object_key": " mk_1 ", "expires_at": "2026",
                          "analysisBefore": {"lufs": -20, "energy": 0.5}, "analysisAfter": {"lufs": "loud"}})"));
    const auto first = api.master ({}, track(), {}, cancel);
    ASSERT_TRUE (first.succeeded());
    EXPECT_EQ (first.value->previewUrl, "http://api.test/previews/mk.mp3");
    EXPECT_EQ (first.value->objectKey, "mk_1");
    EXPECT_EQ (first.value->expiresAt, "2026");
    EXPECT_EQ (first.value->lufsBefore, -20.0);
    EXPECT_TRUE (std::isnan (first.value->lufsAfter));
    EXPECT_EQ ((double) first.value->analysisBefore["energy"], 0.5);

    answer (reply (200, R"({"previewAfterMp3Url": "https://cdn/p.mp3", "previewAfterMp3": "/other.mp3", "objectKey": "mk_2", "object_key": "mk_x", "expiresAt": 5})"));
    const auto second = api.master ({}, track(), {}, cancel);
    ASSERT_TRUE (second.succeeded());
    EXPECT_EQ (second.value->previewUrl, "https://cdn/p.mp3");
    EXPECT_EQ (second.value->objectKey, "mk_2");
    EXPECT_EQ (second.value->expiresAt, ""); // numbers are not strings
    EXPECT_TRUE (second.value->analysisBefore.isVoid());
    EXPECT_TRUE (std::isnan (second.value->lufsBefore));
}

TEST_F (MasterApiTest, DiscountsAndTheirLabels)
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");

    struct Case
    {
        const char* reply;
        const char* typed;
        juce::String code;
        bool isFree;
        int percentOff;
        int finalCents;
        juce::String label;
    };

    const std::vector<Case> cases {
        { R"({"valid": true, "code": "FREEMASTER", "isFree": true, "percentOff": 100, "finalCents": 0})", "freemaster", "FREEMASTER", true, 100, 0, "Free code applied" + dot + "$0.00" },
        { R"({"valid": true, "code": "SAVE20", "percentOff": 20, "finalCents": 720, "finalLabel": "$7.20"})", "save20", "SAVE20", false, 20, 720, "Code applied" + dot + "20% off" },
        { R"({"valid": true, "code": 42, "percentOff": 0, "finalLabel": " $5.00 "})", "  half ", "HALF", false, 0, 900, "Code applied" + dot + "$5.00" },
        { R"({"valid": true, "percentOff": 12.9, "finalCents": 783.7})", "x", "X", false, 12, 783, "Code applied" + dot + "12% off" },
        { R"({"valid": true, "percentOff": "10", "finalCents": 1e300})", "y", "Y", false, 0, 1000000000, "Code applied" },
        { R"({"valid": true, "isFree": true, "finalCents": 500})", "z", "Z", true, 0, 0, "Free code applied" + dot + "$0.00" },
    };

    for (const auto& c : cases)
    {
        answer (reply (200, c.reply));
        const auto outcome = api.validateCode (c.typed, cancel);
        ASSERT_TRUE (outcome.succeeded()) << c.reply;
        EXPECT_EQ (outcome.value->code, c.code) << c.reply;
        EXPECT_EQ (outcome.value->isFree, c.isFree) << c.reply;
        EXPECT_EQ (outcome.value->percentOff, c.percentOff) << c.reply;
        EXPECT_EQ (outcome.value->finalCents, c.finalCents) << c.reply;
        EXPECT_EQ (outcome.value->label, c.label) << c.reply;
    }
}

TEST_F (MasterApiTest, ValuesOfTheOtherOperations)
{
    answer (reply (200, R"({"ok": true, "freeOrderId": " fo_1 "})"));
    EXPECT_EQ (*api.redeem ("FREE", "mk", cancel).value, "fo_1");

    answer (reply (200, R"({"url": "http://pay/cs_1", "sessionId": "cs_1"})"));
    const auto start = api.createCheckout ("mk", "t", "", cancel);
    EXPECT_EQ (start.value->url, "http://pay/cs_1");
    EXPECT_EQ (start.value->sessionId, "cs_1");

    answer (reply (200, R"({"paid": true, "sessionId": "cs_2", "email": "a@b.c"})"));
    const auto payment = api.verify ("cs_1", "mk", cancel);
    EXPECT_TRUE (payment.value->paid);
    EXPECT_EQ (payment.value->sessionId, "cs_2");
    EXPECT_EQ (payment.value->email, "a@b.c");

    answer (reply (200, R"({"success": true, "playbackUrl": "/masters/mk", "expiresAt": "2027"})"));
    const auto link = api.downloadLink ("mk", "t", "cs", "", cancel);
    EXPECT_EQ (link.value->playbackUrl, "/masters/mk");
    EXPECT_EQ (link.value->expiresAt, "2027");
}

TEST (MasterApi, AbsoluteApiUrl)
{
    const std::vector<std::tuple<juce::String, juce::String, juce::String>> cases {
        { "masters/mk", "http://api.test//", "http://api.test/masters/mk" },
        { "/masters/mk", "http://api.test", "http://api.test/masters/mk" },
        { "/masters/mk", "http://api.test/", "http://api.test/masters/mk" },
        { "HTTPS://cdn.test/a", "http://api.test", "HTTPS://cdn.test/a" },
        { "http://cdn.test/a", "http://api.test", "http://cdn.test/a" },
        { "", "http://api.test", "" },
    };

    for (const auto& [url, base, expected] : cases)
        EXPECT_EQ (MasterApi::absoluteApiUrl (url, base), expected) << url << " against " << base;
}
} // namespace
} // namespace quorvane::master::testing
