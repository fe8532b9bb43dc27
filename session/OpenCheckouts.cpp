#include "OpenCheckouts.h"

#include "shared/Log.h"

#include <algorithm>

namespace quorvane::master
{
namespace
{
juce::String answerForLog (const Outcome<PaymentStatus>& outcome)
{
    if (outcome.succeeded())
        return "still " + (outcome.value->status.isNotEmpty() ? outcome.value->status : juce::String ("unpaid"));
    return outcome.status == 0 ? juce::String ("no answer") : "status " + juce::String (outcome.status);
}
} // namespace

bool OpenCheckouts::saysOver (const Outcome<PaymentStatus>& outcome)
{
    if (outcome.succeeded())
        return outcome.value->isOver();
    return outcome.isServiceAnswer && (outcome.status == 404 || outcome.status == 410);
}

OpenCheckouts::OpenCheckouts (MasterApi& apiToUse, Executor& executorToUse) : api (apiToUse), executor (executorToUse) {}

OpenCheckouts::~OpenCheckouts()
{
    stop->store (true);
    *alive = false;
}

OpenCheckouts::Entry* OpenCheckouts::find (const juce::String& objectKey)
{
    const auto found = std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.receipt.objectKey == objectKey; });
    return found == entries.end() ? nullptr : &*found;
}

const OpenCheckouts::Entry* OpenCheckouts::forMaster (const juce::String& objectKey) const
{
    return const_cast<OpenCheckouts*> (this)->find (objectKey);
}

void OpenCheckouts::follow (PaidReceipt receipt, int firstCheckInTicks)
{
    if (receipt.objectKey.isEmpty() || receipt.checkoutSessionId.isEmpty())
        return;

    receipt.paymentConfirmed = false;
    receipt.freeOrderId = {};
    const auto checkoutId = receipt.checkoutSessionId;
    Entry entry;
    entry.receipt = std::move (receipt);
    entry.dueInTicks = juce::jmax (0, firstCheckInTicks);
    entry.intervalTicks = checkTicks;

    if (auto* same = find (entry.receipt.objectKey))
    {
        if (same->receipt.checkoutSessionId == entry.receipt.checkoutSessionId)
        {
            // The same checkout: what it is known by may be newer, how it is followed stays.
            same->receipt = entry.receipt;
            return;
        }
        *same = std::move (entry);
    }
    else
    {
        entries.push_back (std::move (entry));
    }
    log::write ("checkout followed until it is paid or over: " + log::redact (checkoutId));
}

void OpenCheckouts::forget (const juce::String& objectKey)
{
    entries.erase (std::remove_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.receipt.objectKey == objectKey; }),
                   entries.end());
}

std::vector<PaidReceipt> OpenCheckouts::receipts() const
{
    std::vector<PaidReceipt> kept;
    for (const auto& entry : entries)
    {
        auto receipt = entry.receipt;
        receipt.paymentConfirmed = entry.payment.has_value();
        kept.push_back (std::move (receipt));
    }
    return kept;
}

void OpenCheckouts::tick (const juce::String& checkedBySession)
{
    if (offerPayments() && onChange != nullptr)
        onChange();

    for (auto& entry : entries)
    {
        ++entry.followedTicks;
        if (entry.checking || entry.payment.has_value() || entry.receipt.checkoutSessionId == checkedBySession)
            continue;
        if (--entry.dueInTicks <= 0)
            check (entry);
    }
}

bool OpenCheckouts::offerPayments()
{
    // The taker may change the list (a master made paid is forgotten): one paid checkout at a time.
    bool taken = false;
    for (bool again = true; again;)
    {
        again = false;
        for (const auto& entry : entries)
        {
            if (! entry.payment.has_value() || takePayment == nullptr)
                continue;
            const auto receipt = entry.receipt;
            const auto payment = *entry.payment;
            if (takePayment (receipt, payment))
            {
                forget (receipt.objectKey);
                taken = again = true;
            }
            break;
        }
    }
    return taken;
}

void OpenCheckouts::check (Entry& entry)
{
    entry.checking = true;

    std::weak_ptr<bool> weakAlive = alive;
    OpenCheckouts* const self = this;
    Executor* const exec = &executor;
    executor.background ([client = &api, id = entry.receipt.checkoutSessionId, key = entry.receipt.objectKey, token = stop, weakAlive, exec, self]
    {
        auto outcome = client->verify (id, key, token);
        exec->main ([outcome = std::move (outcome), id, key, weakAlive, self]
        {
            const auto isAlive = weakAlive.lock();
            if (isAlive != nullptr && *isAlive)
                self->apply (key, id, outcome);
        });
    });
}

void OpenCheckouts::apply (const juce::String& objectKey, const juce::String& checkoutId, const Outcome<PaymentStatus>& outcome)
{
    auto* entry = find (objectKey);
    if (entry == nullptr || entry->receipt.checkoutSessionId != checkoutId || outcome.cancelled)
        return;
    entry->checking = false;

    if (outcome.succeeded() && outcome.value->paid)
    {
        log::write ("followed checkout paid: " + log::redact (checkoutId));
        entry->payment = *outcome.value;
        offerPayments();
        if (onChange != nullptr)
            onChange();
        return;
    }

    if (saysOver (outcome))
    {
        log::write ("followed checkout over (" + answerForLog (outcome) + "): no longer followed, receipt removed");
        forget (objectKey);
        if (onChange != nullptr)
            onChange();
        return;
    }

    if (outcome.succeeded() && ! entry->toldOpen)
    {
        entry->toldOpen = true;
        log::write ("followed checkout still open: its receipt is kept for the next start until it is paid or over");
    }

    // Still open: checked again soon, less often once it has stayed open for a while. Anything
    // else may change: tried again, later each time while it lasts.
    if (outcome.succeeded())
        entry->intervalTicks = entry->followedTicks >= patientAfterTicks ? patientCheckTicks : checkTicks;
    else
        entry->intervalTicks = juce::jmin (longestWaitTicks, entry->intervalTicks * 2);
    entry->dueInTicks = entry->intervalTicks;
    if (! outcome.succeeded())
        log::write ("followed checkout not answered (" + answerForLog (outcome) + "): tried again in "
                    + juce::String (entry->intervalTicks / 5) + " s");
}
} // namespace quorvane::master
