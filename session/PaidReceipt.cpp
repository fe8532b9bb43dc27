#include "PaidReceipt.h"

namespace quorvane::master
{
namespace
{
constexpr int receiptVersion = 1;

juce::String textOf (const juce::var& object, const char* name)
{
    const auto& value = object[name];
    return value.isString() ? value.toString() : juce::String();
}
// Named numbers (and flags or notes) only: what the service measured, nothing else.
juce::var measurementsOf (const juce::var& object, const char* name)
{
    auto* source = object[name].getDynamicObject();
    if (source == nullptr)
        return {};
    auto* kept = new juce::DynamicObject();
    for (const auto& property : source->getProperties())
        if (property.value.isDouble() || property.value.isInt() || property.value.isInt64() || property.value.isBool() || property.value.isString())
            kept->setProperty (property.name, property.value);
    return juce::var (kept);
}
} // namespace

juce::var PaidReceipt::toVar() const
{
    auto* object = new juce::DynamicObject();
    // What names the payment comes first, then the name the person knows it by: a receipt cut
    // short still says which master it was as far as it can.
    object->setProperty ("version", receiptVersion);
    object->setProperty ("objectKey", objectKey);
    object->setProperty ("checkoutSessionId", checkoutSessionId);
    object->setProperty ("freeOrderId", freeOrderId);
    object->setProperty ("trackName", trackName);
    object->setProperty ("checkoutUrl", checkoutUrl);
    object->setProperty ("promoCode", promoCode);
    object->setProperty ("paymentConfirmed", paymentConfirmed);
    object->setProperty ("settings", settings.toVar());
    object->setProperty ("suggestedFileName", suggestedFileName);
    object->setProperty ("expiresAt", expiresAt);
    object->setProperty ("analysisBefore", analysisBefore);
    object->setProperty ("analysisAfter", analysisAfter);
    return juce::var (object);
}

std::optional<PaidReceipt> PaidReceipt::fromVar (const juce::var& value)
{
    if (! value.isObject() || (int) value["version"] != receiptVersion)
        return std::nullopt;

    PaidReceipt receipt;
    receipt.objectKey = textOf (value, "objectKey");
    receipt.checkoutSessionId = textOf (value, "checkoutSessionId");
    receipt.freeOrderId = textOf (value, "freeOrderId");
    receipt.checkoutUrl = textOf (value, "checkoutUrl");
    receipt.promoCode = textOf (value, "promoCode");
    receipt.paymentConfirmed = value["paymentConfirmed"].isBool() && (bool) value["paymentConfirmed"];
    receipt.trackName = textOf (value, "trackName");
    receipt.settings = Settings::fromVar (value["settings"]);
    receipt.suggestedFileName = textOf (value, "suggestedFileName");
    receipt.expiresAt = textOf (value, "expiresAt");
    receipt.analysisBefore = measurementsOf (value, "analysisBefore");
    receipt.analysisAfter = measurementsOf (value, "analysisAfter");

    if (receipt.objectKey.isEmpty() || (receipt.checkoutSessionId.isEmpty() && receipt.freeOrderId.isEmpty()))
        return std::nullopt;
    return receipt;
}

juce::String PaidReceipt::nameOrFallback (juce::Time written) const
{
    if (trackName.isNotEmpty())
        return trackName;
    static const juce::String productSuffix (" (Quorvane Master).wav");
    const auto mix = suggestedFileName.endsWith (productSuffix) ? suggestedFileName.dropLastCharacters (productSuffix.length())
                                                                : suggestedFileName.upToLastOccurrenceOf (".", false, false);
    if (mix.trim().isNotEmpty())
        return mix;
    const auto when = written.toMilliseconds() > 0 ? written : juce::Time::getCurrentTime();
    return "Mix of " + juce::String (when.getDayOfMonth()) + " " + when.getMonthName (false) + " " + juce::String (when.getYear());
}

bool PaidReceipt::operator== (const PaidReceipt& other) const noexcept
{
    return objectKey == other.objectKey && checkoutSessionId == other.checkoutSessionId && freeOrderId == other.freeOrderId
        && checkoutUrl == other.checkoutUrl && promoCode == other.promoCode
        && paymentConfirmed == other.paymentConfirmed && trackName == other.trackName && settings == other.settings
        && suggestedFileName == other.suggestedFileName && expiresAt == other.expiresAt
        && juce::JSON::toString (analysisBefore, true) == juce::JSON::toString (other.analysisBefore, true)
        && juce::JSON::toString (analysisAfter, true) == juce::JSON::toString (other.analysisAfter, true);
}
} // namespace quorvane::master
