#include "MasterApi.h"

#include "Texts.h"

#include <cmath>

namespace quorvane::master
{
namespace
{
constexpr int maxJsonNesting = 512;

bool isSuccessStatus (int status) { return status >= 200 && status <= 299; }

// Deeper nesting than any reply of ours would exhaust the parser's stack; such text is no JSON.
bool nestingWithinLimit (const juce::String& text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if ((c == '{' || c == '[') && ++depth > maxJsonNesting)
            return false;
        else if (c == '}' || c == ']')
            --depth;
    }
    return true;
}

// A reply's JSON: an object or array, else void.
juce::var parseJson (const juce::String& text)
{
    if (text.isEmpty() || ! nestingWithinLimit (text))
        return {};

    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed())
        return {};

    return parsed.isObject() || parsed.isArray() ? parsed : juce::var();
}

// Arrays count as objects to juce::var; replies must be real objects.
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

// The service's own error reply: a JSON object with an "error" text (a proxy, a captive portal or
// a wrong address answers with a page of its own).
bool isServiceError (const juce::var& reply)
{
    return isJsonObject (reply) && reply["error"].isString() && reply["error"].toString().trim().isNotEmpty();
}

// A string property, trimmed; "" for anything else.
juce::String str (const juce::var& object, const char* key)
{
    const auto& value = object[key];
    return value.isString() ? value.toString().trim() : juce::String();
}

// A numeric property; NaN for anything else.
double num (const juce::var& object, const char* key)
{
    const auto& value = object[key];
    if (value.isInt() || value.isInt64() || value.isDouble())
        return static_cast<double> (value);
    return std::numeric_limits<double>::quiet_NaN();
}

bool flag (const juce::var& object, const char* key)
{
    return static_cast<bool> (object[key]);
}

// Truncated toward zero, held within int range before the conversion.
int truncatedInt (double value)
{
    return static_cast<int> (juce::jlimit (-1.0e9, 1.0e9, std::trunc (value)));
}

juce::String firstNonEmpty (const juce::String& a, const juce::String& b)
{
    return a.isNotEmpty() ? a : b;
}

juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        object->setProperty (name, value);
    return juce::var (object);
}

juce::String discountLabel (const Discount& discount, const juce::String& finalLabel)
{
    const auto separator = juce::String::fromUTF8 (" \xc2\xb7 ");

    if (discount.isFree)
        return "Free code applied" + separator + "$0.00";
    if (discount.percentOff >= 1)
        return "Code applied" + separator + juce::String (discount.percentOff) + "% off";
    if (finalLabel.isNotEmpty())
        return "Code applied" + separator + finalLabel;
    return "Code applied";
}

juce::String withoutTrailingSlashes (juce::String text)
{
    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    return text;
}
} // namespace

double lufsOf (const juce::var& analysis)
{
    return num (analysis, "lufs");
}

MasterApi::MasterApi (Transport& transportToUse, const juce::String& api, const juce::String& site)
    : transport (&transportToUse),
      apiBase (withoutTrailingSlashes (api)),
      siteBase (withoutTrailingSlashes (site))
{
}

Outcome<MasterResult> MasterApi::master (const Settings& settings, const TrackInfo& track,
                                         TransferProgress progress, CancelFlag cancel) const
{
    using Result = Outcome<MasterResult>;

    juce::StringPairArray fields;
    fields.set ("stylePreset", presetForStyle (settings.style));
    fields.set ("targetLufs", juce::String (settings.target));
    fields.set ("stereoEnhance", juce::String (settings.width));
    fields.set ("lowEndControl", juce::String (settings.low));
    fields.set ("clarityPresence", juce::String (settings.clarity));
    fields.set ("trackTitle", track.name);

    const auto response = transport->postMultipart (apiBase + "/master", fields, "file", juce::File (track.path),
                                                    track.mime, std::move (progress), std::move (cancel));
    if (response.cancelled)
        return Result::cancellation();
    // The mix could not be read here: nothing the connection did.
    if (response.status < 0)
        return Result::failure (text::movedOrRemoved (track.name), response.status);
    if (response.status == 0)
        return Result::failure (text::masterFailedNetwork, 0);

    const auto reply = parseJson (response.body);
    if (! isSuccessStatus (response.status))
        return Result::failure (firstNonEmpty (str (reply, "error"), text::masterFailed), response.status);

    const auto preview = firstNonEmpty (str (reply, "previewAfterMp3Url"), str (reply, "previewAfterMp3"));
    if (! isJsonObject (reply) || preview.isEmpty())
        return Result::failure (text::masterFailed, response.status);

    MasterResult result;
    result.previewUrl = absoluteApiUrl (preview, apiBase);
    result.objectKey = firstNonEmpty (str (reply, "objectKey"), str (reply, "object_key"));
    result.expiresAt = firstNonEmpty (str (reply, "expiresAt"), str (reply, "expires_at"));
    result.analysisBefore = reply["analysisBefore"];
    result.analysisAfter = reply["analysisAfter"];
    result.lufsBefore = lufsOf (result.analysisBefore);
    result.lufsAfter = lufsOf (result.analysisAfter);
    return Result::success (std::move (result));
}

Outcome<Discount> MasterApi::validateCode (const juce::String& code, CancelFlag cancel) const
{
    using Result = Outcome<Discount>;

    const auto sent = code.trim();
    const auto response = transport->postJson (siteBase + "/api/discount/validate",
                                               jsonObject ({ { "code", sent } }), std::move (cancel));
    if (response.cancelled)
        return Result::cancellation();
    if (response.status == 0)
        return Result::failure (text::invalidCode, 0);

    const auto reply = parseJson (response.body);
    if (! isSuccessStatus (response.status) || ! flag (reply, "valid"))
        return Result::failure (firstNonEmpty (str (reply, "error"), text::invalidCode), response.status);

    Discount discount;
    discount.code = firstNonEmpty (str (reply, "code"), sent.toUpperCase());
    discount.isFree = flag (reply, "isFree");

    const auto percentOff = num (reply, "percentOff");
    discount.percentOff = std::isfinite (percentOff) ? truncatedInt (percentOff) : 0;

    const auto finalCents = num (reply, "finalCents");
    discount.finalCents = discount.isFree ? 0 : (std::isfinite (finalCents) ? truncatedInt (finalCents) : 900);

    discount.label = discountLabel (discount, str (reply, "finalLabel"));
    return Result::success (std::move (discount));
}

Outcome<juce::String> MasterApi::redeem (const juce::String& code, const juce::String& objectKey, CancelFlag cancel) const
{
    using Result = Outcome<juce::String>;

    const auto response = transport->postJson (siteBase + "/api/discount/redeem",
                                               jsonObject ({ { "code", code }, { "objectKey", objectKey } }),
                                               std::move (cancel));
    if (response.cancelled)
        return Result::cancellation();

    const auto reply = parseJson (response.body);
    const auto freeOrderId = str (reply, "freeOrderId");
    if (! isSuccessStatus (response.status) || ! flag (reply, "ok") || freeOrderId.isEmpty())
        return Result::failure (firstNonEmpty (str (reply, "error"), text::freeCodeFailed), response.status);

    return Result::success (freeOrderId);
}

Outcome<CheckoutStart> MasterApi::createCheckout (const juce::String& objectKey, const juce::String& trackTitle,
                                                  const juce::String& code, CancelFlag cancel) const
{
    using Result = Outcome<CheckoutStart>;

    auto body = jsonObject ({ { "objectKey", objectKey }, { "trackTitle", trackTitle }, { "returnPath", "/master" } });
    if (const auto promoCode = code.trim(); promoCode.isNotEmpty())
        body.getDynamicObject()->setProperty ("promoCode", promoCode);

    const auto response = transport->postJson (siteBase + "/api/checkout/session", body, std::move (cancel));
    if (response.cancelled)
        return Result::cancellation();

    const auto reply = parseJson (response.body);
    const auto url = str (reply, "url");
    if (! isSuccessStatus (response.status) || url.isEmpty())
    {
        const auto fallback = flag (reply, "isFree")
                                  ? juce::String ("This code makes your master free. Apply the code, then continue without Stripe checkout.")
                                  : text::checkoutFailed;
        return Result::failure (firstNonEmpty (str (reply, "error"), fallback), response.status);
    }

    return Result::success ({ url, str (reply, "sessionId") });
}

Outcome<PaymentStatus> MasterApi::verify (const juce::String& checkoutSessionId, const juce::String& objectKey,
                                          CancelFlag cancel) const
{
    using Result = Outcome<PaymentStatus>;

    if (checkoutSessionId.isEmpty() || objectKey.isEmpty())
        return Result::failure (text::verifyFailed, 0);

    const auto url = siteBase + "/api/checkout/verify?session_id=" + juce::URL::addEscapeChars (checkoutSessionId, true)
                   + "&object_key=" + juce::URL::addEscapeChars (objectKey, true);
    const auto response = transport->get (url, std::move (cancel));
    if (response.cancelled)
        return Result::cancellation();

    const auto reply = parseJson (response.body);
    if (! isSuccessStatus (response.status) || ! isJsonObject (reply))
        return Result::failure (firstNonEmpty (str (reply, "error"), text::verifyFailed), response.status).fromService (isServiceError (reply));

    PaymentStatus payment { flag (reply, "paid"), str (reply, "sessionId"), str (reply, "email"), str (reply, "status").toLowerCase() };
    if (const auto error = str (reply, "error"); ! payment.paid && error.isNotEmpty())
        return Result::failure (error, response.status);

    return Result::success (std::move (payment));
}

Outcome<DownloadLink> MasterApi::downloadLink (const juce::String& objectKey, const juce::String& trackTitle,
                                               const juce::String& checkoutSessionId, const juce::String& freeOrderId,
                                               CancelFlag cancel) const
{
    using Result = Outcome<DownloadLink>;

    if (objectKey.isEmpty() || (checkoutSessionId.isEmpty() && freeOrderId.isEmpty()))
        return Result::failure (text::downloadFailed, 0);

    auto body = jsonObject ({ { "objectKey", objectKey }, { "trackTitle", trackTitle } });
    if (freeOrderId.isNotEmpty())
        body.getDynamicObject()->setProperty ("freeOrderId", freeOrderId);
    else
        body.getDynamicObject()->setProperty ("stripeSessionId", checkoutSessionId);

    const auto response = transport->postJson (apiBase + "/master/download", body, std::move (cancel));
    if (response.cancelled)
        return Result::cancellation();
    if (response.status == 0)
        return Result::failure (text::downloadConnectionFailed, 0);

    const auto reply = parseJson (response.body);
    const auto& success = reply["success"];
    if (! isSuccessStatus (response.status) || (! success.isVoid() && ! static_cast<bool> (success)))
        return Result::failure (firstNonEmpty (str (reply, "error"), text::downloadFailed), response.status).fromService (isServiceError (reply));

    const auto playbackUrl = str (reply, "playbackUrl");
    if (playbackUrl.isEmpty())
        return Result::failure (text::downloadFailed, response.status);

    return Result::success ({ playbackUrl, str (reply, "expiresAt") });
}

juce::String MasterApi::absoluteApiUrl (const juce::String& url, const juce::String& base)
{
    if (url.isEmpty())
        return {};

    if (url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://"))
        return url;

    const auto root = withoutTrailingSlashes (base);
    return url.startsWithChar ('/') ? root + url : root + "/" + url;
}
} // namespace quorvane::master
