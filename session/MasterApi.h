#pragma once

#include "Outcome.h"
#include "Settings.h"
#include "TrackInfo.h"
#include "shared/Transport.h"

namespace quorvane::master
{
// What the mastering service answered for one master.
struct MasterResult
{
    juce::String previewUrl;  // absolute
    juce::String objectKey;
    juce::String expiresAt;
    double lufsBefore = std::numeric_limits<double>::quiet_NaN();
    double lufsAfter = std::numeric_limits<double>::quiet_NaN();
    juce::var analysisBefore;
    juce::var analysisAfter;
};

// The loudness (LUFS) an analysis of the service names; NaN where it names none.
double lufsOf (const juce::var& analysis);

// A discount code as the site validated it.
struct Discount
{
    juce::String code;
    bool isFree = false;
    int percentOff = 0;
    int finalCents = 900;
    juce::String label;
};

struct CheckoutStart
{
    juce::String url;        // the hosted checkout page
    juce::String sessionId;  // the checkout session id
};

struct PaymentStatus
{
    bool paid = false;
    juce::String sessionId;
    juce::String email;
    juce::String status; // the checkout's own state as the site names it ("open", "expired", …; "" when not said)

    // The site says the checkout can no longer be paid: it expired or was cancelled on its page.
    bool isOver() const { return ! paid && (status == "expired" || status == "canceled" || status == "cancelled"); }
};

struct DownloadLink
{
    juce::String playbackUrl;  // where the mastered WAV can be fetched
    juce::String expiresAt;
};

// The client of the mastering service (API base) and of the web site's payment API (site base).
// Builds each request, turns each reply into an Outcome and maps every failure to the text the
// user sees. Stateless after construction: any thread may call it. Every operation takes the
// caller's cancel flag last.
class MasterApi
{
public:
    MasterApi (Transport& transport, const juce::String& apiBase, const juce::String& siteBase);

    Outcome<MasterResult> master (const Settings& settings, const TrackInfo& track,
                                  TransferProgress progress, CancelFlag cancel) const;
    Outcome<Discount> validateCode (const juce::String& code, CancelFlag cancel) const;
    Outcome<juce::String> redeem (const juce::String& code, const juce::String& objectKey, CancelFlag cancel) const;
    Outcome<CheckoutStart> createCheckout (const juce::String& objectKey, const juce::String& trackTitle,
                                           const juce::String& code, CancelFlag cancel) const;
    Outcome<PaymentStatus> verify (const juce::String& checkoutSessionId, const juce::String& objectKey,
                                   CancelFlag cancel) const;
    Outcome<DownloadLink> downloadLink (const juce::String& objectKey, const juce::String& trackTitle,
                                        const juce::String& checkoutSessionId, const juce::String& freeOrderId,
                                        CancelFlag cancel) const;

    // An address from a reply made absolute against a base; absolute addresses stay as they are.
    static juce::String absoluteApiUrl (const juce::String& url, const juce::String& base);

    Transport* const transport;
    const juce::String apiBase;   // without trailing "/"
    const juce::String siteBase;  // without trailing "/"
};
} // namespace quorvane::master
