#pragma once

#include "Settings.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace quorvane::master
{
// What the application keeps of a paid master that is not saved yet, so that a master paid for is
// not lost when the program ends without saving it (a crash, a signal, a power cut): the service's
// references to the master and to its order, and what the person knows it by. A checkout whose
// payment was not confirmed yet is kept too: its payment may have gone through.
struct PaidReceipt
{
    juce::String objectKey;
    juce::String checkoutSessionId;  // a checkout on the payment page …
    juce::String freeOrderId;        // … or a redeemed free code
    juce::String checkoutUrl;        // the checkout's page, while it may still be paid there
    juce::String promoCode;          // the code the checkout was made with ("" when none)
    bool paymentConfirmed = false;   // false while the checkout's payment was not confirmed
    juce::String trackName;
    Settings settings;
    juce::String suggestedFileName;
    juce::String expiresAt;
    juce::var analysisBefore; // the service's measurements of the mix and of the master, so the
    juce::var analysisAfter;  // result shows what was made (objects, or void)

    juce::var toVar() const;

    // What to call its master: the track's name, else the name its WAV was to have (the mix
    // file's), else the day the receipt was written.
    juce::String nameOrFallback (juce::Time written) const;

    // Nothing unless the value names a master and one order reference.
    static std::optional<PaidReceipt> fromVar (const juce::var& value);

    bool operator== (const PaidReceipt& other) const noexcept;
    bool operator!= (const PaidReceipt& other) const noexcept { return ! (*this == other); }
};
} // namespace quorvane::master
