#pragma once

#include "AudioImport.h"
#include "Executor.h"
#include "FormatRegistry.h"
#include "MasterApi.h"
#include "OpenCheckouts.h"
#include "PaidReceipt.h"
#include "Settings.h"
#include "Texts.h"
#include "TrackInfo.h"
#include "shared/FolderUse.h"
#include "shared/Transport.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::master
{
// Everything the application knows about the one track it works on, as a state machine from
// probing through mastering and payment to delivery. Members belong to the message thread;
// slow work runs as jobs on the executor and comes back as completions that are applied only
// while they still belong to the current job (same generation, session alive).
class MasterSession
{
public:
    enum class State
    {
        empty,
        reading,
        loaded,
        mastering,
        ready,
        checkout,
        paid,
        delivering,
        delivered
    };

    // "empty", "reading", … ; anything outside reading..delivered is "empty".
    static juce::String stateName (State state);

    // Creates previewDir (with missing parents) when it is missing.
    MasterSession (MasterApi& api, FormatRegistry& formats, Executor& executor, const juce::File& previewDir);

    // Cancels the running job and retires every completion still under way; calls nothing.
    ~MasterSession();

    // The only way the state changes; calls onChange even when the state stays.
    void set (State newState);

    // Records a user-visible failure and moves to the given state.
    void fail (State newState, const juce::String& text);

    // Drops the track, the master, the payment and the delivery; keeps the settings.
    void reset();

    // The user's cancel of the running step; does nothing where nothing runs.
    void cancel();

    // Stores the user's settings; clears a failure text in loaded or ready.
    void setSettings (const Settings& newSettings);

    // The snapshot the page receives after every change.
    juce::var toVar() const;

    // The name the save dialog proposes: "<track> (Quorvane Master).wav".
    juce::String suggestedFileName() const;

    // Drops everything and probes the file (a complete import) as the new track; the display
    // name is the one the user knows the file by (the file's own name when empty).
    void loadFile (const juce::File& file, const juce::String& name);

    // Uploads the track with the chosen settings and fetches the master's preview. Only with a
    // track, in loaded or ready; a master already held stays until the new one replaces it.
    void master();

    // Starts paying for the held master (ready only, settings unchanged since mastering),
    // with an optional discount code: a free code is redeemed at once, otherwise the site
    // creates a checkout session whose page the host shows. While a checkout of this master may
    // still be paid, that checkout opens again instead: one master is never charged twice (a
    // code other than the one it was made with is refused; no code goes back to it).
    void startCheckout (const juce::String& code);

    // The code a price is quoted for: the one typed, or with none typed the code of the checkout
    // still open for the held master, the one "Complete checkout" goes back to.
    juce::String codeToQuote (const juce::String& typed) const;

    // The checkout of the held master that may still be paid opens again (ready only, settings
    // unchanged), in its window or, with `inBrowser`, in the browser the host opens.
    void reopenCheckout (bool inBrowser);

    // Asks the site whether the checkout was paid. A user-initiated check shows its result;
    // a poll shows only a confirmed payment. At most one check is in flight.
    void verifyPayment (bool userInitiated);

    // The checkout window was closed by the user: checks the payment once. Closing is not
    // cancelling: unless the site says paid or over, the session returns to ready and the
    // checkout stays followed (openCheckouts) until the site says either.
    void checkoutClosed();

    enum class PaymentCheck { paid, notPaid, unknown };

    // Asks the site once whether the checkout is paid, before the application quits: only in
    // checkout with a checkout session id (false otherwise). A paid answer makes the session paid
    // while it is still in that checkout. `done` gets the answer on the message thread while the
    // session lives, whatever happened meanwhile.
    bool checkPaymentOnce (std::function<void (PaymentCheck)> done);

    // The checkout page reached the site's return address.
    void checkoutReturned (bool paid, const juce::String& checkoutSessionId);

    // The checkout goes on in the system browser; the window is no longer wanted.
    void markInBrowser();

    // The browser asked to show the checkout at that address did not open (or failed after it
    // seemed to): the notice says so and where the checkout goes on, its window (wanted again) or
    // "Complete checkout" for one left open.
    void browserDidNotOpen (const juce::String& checkoutAddress);

    // The host's 200 ms timer: every 15th tick spent in a checkout with a session id checks the
    // payment; any other tick starts the count again. The host keeps the counter. Every tick
    // also lets the followed checkouts check theirs (openCheckouts).
    void pollPayment (int& paymentPollTicks);

    // Saves the paid master as a WAV file at the destination (paid or delivered only).
    void download (const juce::File& destination);

    // What to keep on disk now, one receipt per master: that of the held master when it is paid
    // and not saved yet, then every checkout that may still be paid (confirmed where the site said
    // paid and its master was not taken yet).
    std::vector<PaidReceipt> receiptsToKeep() const;

    struct Restoration
    {
        enum class Kind
        {
            restored, // paid, held again
            notPaid,  // its checkout was never paid and no longer can be: nothing was lost
            stillOpen, // its checkout is not paid but still open: kept for the next start, said nothing
            gone,     // the service no longer has it (unknown, expired): no later try can change that
            notNow,   // no answer, or one a later try may change: the receipt stays for the next start
            busy      // the session took up other work meanwhile
        };
        Kind kind = Kind::notNow;
        juce::String text; // the service's reason for gone and notNow ("" when it did not answer)
        int status = 0;    // the answer's HTTP status (0: no answer)
    };

    // What a refused download link means for a receipt. Only the service's own answers (its JSON
    // error) about the master or its order that no later try can change settle it: 404 (the
    // master is unknown), 410 (expired), and 402 for a checkout whose payment was never confirmed
    // once the checkout's own state (`checkout`, asked after such a 402) says it is over. A checkout
    // still open is kept quietly. Anything else (no answer, a proxy's page, 5xx, 401, 403, 408,
    // 429, a 402 for a confirmed payment, a reply without a link) may change.
    static Restoration::Kind refusalKind (int status, bool isServiceAnswer, bool paymentConfirmed,
                                          const std::optional<Outcome<PaymentStatus>>& checkout = std::nullopt);

    // Asks the service for the master of a receipt (the question a download asks first) and, in
    // state empty, holds it again as paid: without a track or a preview, with its settings and
    // the track's name. `done` gets the outcome on the message thread while the session lives.
    void restorePaid (const PaidReceipt& receipt, std::function<void (Restoration)> done);

    // The hidden file a download to `destination` is written to before it is checked and moved
    // into place; the transport writes it through a sibling with ".part" appended.
    static juce::File temporaryDownloadFile (const juce::File& destination);

    // Removes the preview files of earlier runs; answers how many went.
    static int deletePreviewFiles (const juce::File& previewFolder);

    // Marks the preview folder as this run's for as long as the mark lives. Only a run that finds
    // no other live run there removes the previews ended runs left: another run's preview may be
    // on its page or on its way down.
    static std::unique_ptr<FolderUse> usePreviewFolder (const juce::File& previewFolder);

    std::function<void()> onChange;
    std::function<void (const juce::String& trackPath, const juce::String& previewPath)> onMasterReady;
    std::function<void()> onMasterCleared;
    // A followed checkout was paid for a master the session no longer holds: the receipt, now
    // confirmed, for the host to keep and to offer.
    std::function<void (const PaidReceipt&)> onPaidElsewhere;
    MasterApi* const api;
    FormatRegistry* const formats;
    Executor* const executor;
    const juce::File previewDir;
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    State state = State::empty;
    juce::String error;
    juce::String notice;
    double progress = 0.0;
    int generation = 0;
    CancelFlag cancelToken;
    bool hasTrack = false;
    TrackInfo track;
    Settings settings;
    Settings masterSettings;
    bool hasMaster = false;
    juce::String masterTrackName; // the display name of the track the held master was made from
    juce::String objectKey;
    juce::String expiresAt;
    double lufsBefore = std::numeric_limits<double>::quiet_NaN();
    double lufsAfter = std::numeric_limits<double>::quiet_NaN();
    juce::String previewPath;
    double previewStart = 0.0;
    double previewDuration = 0.0;
    juce::var analysisBefore;
    juce::var analysisAfter;
    State revertState = State::loaded;
    juce::String code;
    juce::String codeLabel;
    juce::String checkoutUrl;
    juce::String checkoutSessionId;
    juce::String freeOrderId;
    juce::String email;
    bool free = false;
    bool inBrowser = false;
    bool verifying = false;
    // Every checkout that may still be paid, the held master's and others'.
    OpenCheckouts openCheckouts;
    int priceCents = 900;
    juce::String savedPath;
    juce::int64 savedBytes = 0;

private:
    friend struct MasterSessionTestAccess;

    // Stops the current job (its flag goes true), starts a new generation with a fresh flag.
    void renewToken();

    // Forgets the discount code, the price and the checkout of the held master.
    void clearOrder();

    // A checkout is only for the master heard: with settings changed since mastering, the notice
    // says so and true is answered.
    bool refusedForChangedSettings();
    bool dropBrowserNotice();

    // Runs job() on the executor; the completion it returns runs later on the message thread,
    // unless the session is gone or another generation began meanwhile. A job works on copies
    // only and never touches the session.
    template <typename Job>
    void runAsync (Job&& job);

    struct MasteringDone;
    struct CheckoutDone;
    void applyProbe (const Outcome<TrackInfo>& outcome);
    void applyMastering (const MasteringDone& done);
    void applyCheckout (const CheckoutDone& done);
    void applyVerify (const Outcome<PaymentStatus>& outcome, bool userInitiated);
    void applyClosedWindowCheck (const Outcome<PaymentStatus>& outcome);
    void acceptPayment (const PaymentStatus& status);

    // Leaves the checkout and returns to ready. `mayStillBePaid`: the site did not say it is over,
    // so it stays followed and nothing is said; otherwise it is over and the notice says so.
    void endCheckout (bool mayStillBePaid);

    // A followed checkout the site says was paid (openCheckouts.takePayment).
    bool takeFollowedPayment (const PaidReceipt& receipt, const PaymentStatus& status);

    // The receipt of the held master with this checkout.
    PaidReceipt receiptFor (const juce::String& checkoutId, bool paymentConfirmed) const;

    // Where a failed or cancelled delivery returns: delivered while an earlier save is still
    // there, else paid.
    State deliveryFallbackState() const;

    // A progress function for the transfer of a job started in jobState (mastering or
    // delivering): posts each new whole percent, applied while that job is still current.
    TransferProgress progressPoster (State jobState);

    JUCE_DECLARE_NON_COPYABLE (MasterSession)
};

template <typename Job>
void MasterSession::runAsync (Job&& job)
{
    std::weak_ptr<bool> weakAlive = alive;
    const int jobGeneration = generation;
    Executor* const exec = executor;
    MasterSession* const self = this;

    executor->background ([weakAlive, jobGeneration, exec, self, job = std::forward<Job> (job)]() mutable
    {
        std::function<void()> completion = job();

        exec->main ([weakAlive, jobGeneration, self, completion = std::move (completion)]
        {
            const auto isAlive = weakAlive.lock();
            if (isAlive == nullptr || ! *isAlive || self->generation != jobGeneration)
                return;

            if (completion != nullptr)
                completion();
        });
    });
}
} // namespace quorvane::master
