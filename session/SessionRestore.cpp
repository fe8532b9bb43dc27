// A paid master outlives the program that held it: the receipt the host keeps of it, and the
// master brought back from a receipt at the next start once the service has confirmed it.
#include "MasterSession.h"

#include "shared/Log.h"

namespace quorvane::master
{
std::vector<PaidReceipt> MasterSession::receiptsToKeep() const
{
    std::vector<PaidReceipt> kept;
    const bool unsaved = state == State::paid || (state == State::delivering && deliveryFallbackState() == State::paid);
    if (hasMaster && unsaved)
        kept.push_back (receiptFor (checkoutSessionId, true));
    for (auto& followed : openCheckouts.receipts())
        if (kept.empty() || followed.objectKey != kept.front().objectKey)
            kept.push_back (std::move (followed));
    return kept;
}

PaidReceipt MasterSession::receiptFor (const juce::String& checkoutId, bool paymentConfirmed) const
{
    PaidReceipt receipt;
    receipt.objectKey = objectKey;
    receipt.checkoutSessionId = freeOrderId.isEmpty() ? checkoutId : juce::String();
    receipt.freeOrderId = freeOrderId;
    receipt.paymentConfirmed = paymentConfirmed;
    receipt.trackName = masterTrackName;
    receipt.settings = masterSettings;
    receipt.suggestedFileName = suggestedFileName();
    receipt.expiresAt = expiresAt;
    receipt.analysisBefore = analysisBefore;
    receipt.analysisAfter = analysisAfter;
    return receipt;
}

MasterSession::Restoration::Kind MasterSession::refusalKind (int status, bool isServiceAnswer, bool paymentConfirmed,
                                                             const std::optional<Outcome<PaymentStatus>>& checkout)
{
    using Kind = Restoration::Kind;
    if ((status == 404 || status == 410) && isServiceAnswer)
        return Kind::gone;
    if (status != 402 || paymentConfirmed || ! isServiceAnswer || ! checkout.has_value())
        return Kind::notNow;

    // Not paid for yet: the checkout's own state says whether it still can be.
    const auto& state = *checkout;
    if (state.succeeded() && state.value->isOver())
        return Kind::notPaid;
    if (! state.succeeded() && state.status == 404 && state.isServiceAnswer)
        return Kind::notPaid; // the site does not know the checkout
    if (state.succeeded() && ! state.value->paid)
        return Kind::stillOpen;
    return Kind::notNow;
}

void MasterSession::restorePaid (const PaidReceipt& receipt, std::function<void (Restoration)> done)
{
    if (cancelToken == nullptr)
        renewToken(); // the session's end then stops the request

    std::weak_ptr<bool> weakAlive = alive;
    Executor* const exec = executor;
    MasterSession* const self = this;
    executor->background ([client = api, receipt, token = cancelToken, weakAlive, exec, self, done = std::move (done)]
    {
        // The question a download asks first: it answers whether the master is paid and still there.
        auto link = client->downloadLink (receipt.objectKey, receipt.trackName, receipt.checkoutSessionId, receipt.freeOrderId, token);
        // A checkout not paid for yet may still be paid: its own state decides.
        std::optional<Outcome<PaymentStatus>> checkout;
        if (! link.cancelled && link.status == 402 && ! receipt.paymentConfirmed && receipt.checkoutSessionId.isNotEmpty())
            checkout = client->verify (receipt.checkoutSessionId, receipt.objectKey, token);
        exec->main ([link = std::move (link), checkout = std::move (checkout), receipt, weakAlive, self, done]
        {
            const auto isAlive = weakAlive.lock();
            if (isAlive == nullptr || ! *isAlive)
                return;

            using Kind = Restoration::Kind;
            if (link.cancelled || self->state != State::empty || self->hasTrack || self->hasMaster)
                return done ({ Kind::busy, {} });
            if (checkout.has_value() && checkout->cancelled)
                return done ({ Kind::busy, {} });
            if (! link.succeeded())
            {
                const auto kind = refusalKind (link.status, link.isServiceAnswer, receipt.paymentConfirmed, checkout);
                // Only the service's own reason is worth repeating; a proxy's page is not.
                return done ({ kind, link.isServiceAnswer ? link.error : juce::String(), link.status });
            }

            self->renewToken();
            self->hasMaster = true;
            self->masterTrackName = receipt.trackName;
            self->objectKey = receipt.objectKey;
            self->masterSettings = receipt.settings;
            self->settings = receipt.settings;
            self->expiresAt = link.value->expiresAt.isNotEmpty() ? link.value->expiresAt : receipt.expiresAt;
            self->analysisBefore = receipt.analysisBefore;
            self->analysisAfter = receipt.analysisAfter;
            self->lufsBefore = lufsOf (receipt.analysisBefore);
            self->lufsAfter = lufsOf (receipt.analysisAfter);
            self->clearOrder();
            self->checkoutSessionId = receipt.checkoutSessionId;
            self->freeOrderId = receipt.freeOrderId;
            self->free = receipt.freeOrderId.isNotEmpty();
            if (self->free)
                self->priceCents = 0;
            self->error = {};
            self->notice = {};
            self->progress = 0.0;
            log::write ("paid master of an earlier run restored");
            self->set (State::paid);
            done ({ Kind::restored, {} });
        });
    });
}
} // namespace quorvane::master
