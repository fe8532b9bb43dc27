#pragma once

#include "Executor.h"
#include "MasterApi.h"
#include "PaidReceipt.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::master
{
// The checkouts that may still be paid, across masters and runs: each checkout opened here from
// the moment the site made it, and each one found at the start, until the site says it was paid
// or is over. One checkout per master. Each is checked quietly with the site on the host's timer,
// except the one the session is in (the session checks that one itself); an answer that says
// neither paid nor over (a checkout still open, a refusal that may change, the site's failure, a
// page that is not the site's answer, no answer) keeps it, and failures space the checks out.
// Everything here runs on the message thread; the checks run on the executor.
class OpenCheckouts
{
public:
    struct Entry
    {
        PaidReceipt receipt;                   // never confirmed: a paid checkout carries `payment`
        std::optional<PaymentStatus> payment;  // the site's paid answer, until its master is taken
        int dueInTicks = 0;
        int intervalTicks = 0;
        int followedTicks = 0;
        bool checking = false;
        bool toldOpen = false;  // the log said it is still open
    };

    OpenCheckouts (MasterApi& api, Executor& executor);

    // Stops the checks under way; their answers are dropped.
    ~OpenCheckouts();

    // Follows the checkout of a receipt, its first check after `firstCheckInTicks`; it takes the
    // place of any checkout followed for the same master.
    void follow (PaidReceipt receipt, int firstCheckInTicks = checkTicks);

    // Stops following the checkout of that master (paid for, or over); says nothing.
    void forget (const juce::String& objectKey);

    // The checkout followed for that master, or null.
    const Entry* forMaster (const juce::String& objectKey) const;

    // What to keep on disk: every checkout followed, confirmed where the site said paid.
    std::vector<PaidReceipt> receipts() const;

    bool isEmpty() const noexcept { return entries.empty(); }

    // Only the site's own word ends a checkout: its state says over (expired, cancelled on its
    // page), or it does not know the checkout (its JSON 404 or 410). Every other answer leaves
    // its payment possible.
    static bool saysOver (const Outcome<PaymentStatus>& outcome);

    // One tick of the host's 200 ms timer: offers every paid checkout to `takePayment` again,
    // then starts the checks that are due, except that of `checkedBySession`.
    void tick (const juce::String& checkedBySession);

    // A checkout the site says was paid: true once its master was taken (made paid, or handed on);
    // false keeps it for the next tick.
    std::function<bool (const PaidReceipt&, const PaymentStatus&)> takePayment;

    // A checkout was paid and taken, or is over.
    std::function<void()> onChange;

    static constexpr int checkTicks = 15;            // every 3 s
    static constexpr int patientCheckTicks = 150;    // every 30 s once followed for …
    static constexpr int patientAfterTicks = 1500;   // … 5 minutes
    static constexpr int longestWaitTicks = 300;     // while failures last, at most 60 s apart

private:
    Entry* find (const juce::String& objectKey);
    void check (Entry& entry);
    void apply (const juce::String& objectKey, const juce::String& checkoutId, const Outcome<PaymentStatus>& outcome);
    bool offerPayments();

    MasterApi& api;
    Executor& executor;
    std::vector<Entry> entries;
    const CancelFlag stop = std::make_shared<std::atomic<bool>> (false);
    const std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (OpenCheckouts)
};
} // namespace quorvane::master
