// Paying for the held master: discount codes, the checkout session, and the payment checks
// (on request, on the checkout page's return, when the window closes, and by the host's poll).
#include "MasterSession.h"

#include "shared/Log.h"

namespace quorvane::master
{
namespace
{
const juce::String settingsChangedNotice ("Re-master or revert your settings first, so you pay for the master you hear.");
const juce::String paymentIncompleteNotice ("Payment is not complete yet.");

// A check that got no answer, the site's own failure, or a page that is not the site's answer
// (a proxy's, a portal's) says nothing about the payment.
bool leavesPaymentUnknown (const Outcome<PaymentStatus>& outcome)
{
    return ! outcome.succeeded() && (outcome.status == 0 || outcome.status >= 500 || ! outcome.isServiceAnswer);
}
} // namespace

struct MasterSession::CheckoutDone
{
    enum class Kind { none, failed, redeemed, started };

    static CheckoutDone failed (const juce::String& text) { CheckoutDone d; d.kind = Kind::failed; d.text = text; return d; }
    static CheckoutDone started (const CheckoutStart& checkout) { CheckoutDone d; d.kind = Kind::started; d.checkout = checkout; return d; }
    static CheckoutDone redeemed (const juce::String& code, const juce::String& freeOrderId)
    {
        CheckoutDone d;
        d.kind = Kind::redeemed;
        d.code = code;
        d.freeOrderId = freeOrderId;
        return d;
    }

    Kind kind = Kind::none;    // none: cancelled, nothing to apply
    juce::String text;         // failed
    juce::String code;         // redeemed
    juce::String freeOrderId;  // redeemed
    CheckoutStart checkout;    // started
};

void MasterSession::startCheckout (const juce::String& codeText)
{
    if (state != State::ready || ! hasMaster)
        return;

    if (settings != masterSettings)
    {
        notice = settingsChangedNotice;
        if (onChange != nullptr)
            onChange();
        return;
    }

    const auto typed = codeText.trim();

    renewToken();
    error = {};
    notice = {};
    checkoutUrl = {};
    checkoutSessionId = {};
    freeOrderId = {};
    inBrowser = false;
    set (State::checkout);
    log::write (typed.isNotEmpty() ? "checkout start with code" : "checkout start");

    MasterSession* const self = this;
    runAsync ([client = api, typed, key = objectKey, title = track.name, token = cancelToken, self]
    {
        CheckoutDone done;

        [&]
        {
            if (typed.isNotEmpty())
            {
                const auto discount = client->validateCode (typed, token);
                if (discount.cancelled)
                    return;
                if (! discount.succeeded())
                {
                    done = CheckoutDone::failed (discount.error);
                    return;
                }

                if (discount.value->isFree)
                {
                    const auto order = client->redeem (discount.value->code, key, token);
                    if (order.cancelled)
                        return;
                    if (! order.succeeded())
                        done = CheckoutDone::failed (order.error);
                    else
                        done = CheckoutDone::redeemed (discount.value->code, *order.value);
                    return;
                }
            }

            const auto session = client->createCheckout (key, title, typed, token);
            if (session.cancelled)
                return;
            if (! session.succeeded())
                done = CheckoutDone::failed (session.error);
            else
                done = CheckoutDone::started (*session.value);
        }();

        return std::function<void()> ([self, done = std::move (done)] { self->applyCheckout (done); });
    });
}

void MasterSession::applyCheckout (const CheckoutDone& done)
{
    using Kind = CheckoutDone::Kind;

    switch (done.kind)
    {
        case Kind::failed:
            fail (State::ready, done.text);
            break;

        case Kind::redeemed:
            freeOrderId = done.freeOrderId;
            leftCheckoutId = {};
            code = done.code;
            free = true;
            priceCents = 0;
            log::write ("checkout: free code redeemed");
            set (State::paid);
            break;

        case Kind::started:
            checkoutUrl = done.checkout.url;
            checkoutSessionId = done.checkout.sessionId;
            log::write ("checkout session created " + log::redact (checkoutSessionId));
            if (onChange != nullptr)
                onChange();
            break;

        case Kind::none:
        default:
            break;
    }
}

void MasterSession::markInBrowser()
{
    if (state != State::checkout || checkoutUrl.isEmpty())
        return;

    inBrowser = true;
    if (onChange != nullptr)
        onChange();
}

void MasterSession::verifyPayment (bool userInitiated)
{
    if (state != State::checkout || verifying || checkoutSessionId.isEmpty())
        return;

    verifying = true;

    if (userInitiated)
    {
        error = {};
        notice = {};
        if (onChange != nullptr)
            onChange();
    }

    MasterSession* const self = this;
    runAsync ([client = api, id = checkoutSessionId, key = objectKey, token = cancelToken, userInitiated, self]
    {
        auto outcome = client->verify (id, key, token);
        return std::function<void()> ([self, outcome = std::move (outcome), userInitiated] { self->applyVerify (outcome, userInitiated); });
    });
}

void MasterSession::applyVerify (const Outcome<PaymentStatus>& outcome, bool userInitiated)
{
    verifying = false;

    if (outcome.cancelled || state != State::checkout)
        return;

    if (outcome.succeeded() && outcome.value->paid)
    {
        acceptPayment (*outcome.value);
        return;
    }

    if (! userInitiated)
        return;

    if (outcome.succeeded())
        notice = paymentIncompleteNotice;
    else
        error = outcome.error;

    if (onChange != nullptr)
        onChange();
}

void MasterSession::acceptPayment (const PaymentStatus& status)
{
    if (status.sessionId.isNotEmpty())
        checkoutSessionId = status.sessionId;
    email = status.email;
    leftCheckoutId = {};
    log::write ("payment verified");
    set (State::paid);
}

bool MasterSession::checkPaymentOnce (std::function<void (PaymentCheck)> done)
{
    if (state != State::checkout || checkoutSessionId.isEmpty())
        return false;

    // Neither renews the token nor touches `verifying`: a poll may run beside it, and whichever
    // finds the payment first makes the session paid.
    std::weak_ptr<bool> weakAlive = alive;
    const int checkGeneration = generation;
    Executor* const exec = executor;
    MasterSession* const self = this;
    executor->background ([client = api, id = checkoutSessionId, key = objectKey, token = cancelToken, weakAlive, checkGeneration,
                           exec, self, done = std::move (done)]
    {
        auto outcome = client->verify (id, key, token);
        exec->main ([outcome = std::move (outcome), weakAlive, checkGeneration, self, done]
        {
            const auto isAlive = weakAlive.lock();
            if (isAlive == nullptr || ! *isAlive)
                return;

            auto answer = PaymentCheck::unknown;
            if (outcome.succeeded())
                answer = outcome.value->paid ? PaymentCheck::paid : PaymentCheck::notPaid;

            if (answer == PaymentCheck::paid && self->generation == checkGeneration && self->state == State::checkout)
                self->acceptPayment (*outcome.value);
            done (answer);
        });
    });
    return true;
}

void MasterSession::pollPayment (int& paymentPollTicks)
{
    const bool inCheckout = state == State::checkout && checkoutSessionId.isNotEmpty();
    const bool leftOpen = hasMaster && leftCheckoutId.isNotEmpty() && ! (inCheckout && leftCheckoutId == checkoutSessionId);
    if (! inCheckout && ! leftOpen)
    {
        paymentPollTicks = 0;
        return;
    }

    if (paymentPollTicks++ > 13)
    {
        paymentPollTicks = 0;
        if (inCheckout)
            verifyPayment (false);
        if (leftOpen)
            checkLeftCheckout();
    }
}

void MasterSession::checkLeftCheckout()
{
    if (checkingLeftCheckout || leftCheckoutId.isEmpty() || ! hasMaster)
        return;

    checkingLeftCheckout = true;

    // Outside the generations: whatever the session does meanwhile, the answer is looked at (and
    // the in-flight mark cleared) once it comes back.
    std::weak_ptr<bool> weakAlive = alive;
    Executor* const exec = executor;
    MasterSession* const self = this;
    executor->background ([client = api, id = leftCheckoutId, key = objectKey, token = cancelToken, weakAlive, exec, self]
    {
        auto outcome = client->verify (id, key, token);
        exec->main ([outcome = std::move (outcome), id, key, weakAlive, self]
        {
            const auto isAlive = weakAlive.lock();
            if (isAlive != nullptr && *isAlive)
                self->applyLeftCheckoutCheck (id, key, outcome);
        });
    });
}

void MasterSession::applyLeftCheckoutCheck (const juce::String& id, const juce::String& key, const Outcome<PaymentStatus>& outcome)
{
    checkingLeftCheckout = false;
    if (outcome.cancelled || id != leftCheckoutId || ! hasMaster || key != objectKey)
        return;

    if (outcome.succeeded() && outcome.value->paid)
    {
        // Taken where the held master can become paid at once; elsewhere the next check tries again.
        if (state != State::ready && state != State::checkout)
            return;
        log::write ("checkout left open was paid");
        if (state == State::checkout)
        {
            renewToken(); // the newer checkout is no longer wanted
            inBrowser = false;
            verifying = false;
        }
        checkoutUrl = {};
        checkoutSessionId = id;
        error = {};
        notice = {};
        acceptPayment (*outcome.value);
        return;
    }

    const bool unknownToTheSite = outcome.status == 404 && outcome.isServiceAnswer;
    if ((outcome.succeeded() && outcome.value->isOver()) || unknownToTheSite)
    {
        log::write ("checkout left open is over: no longer checked");
        leftCheckoutId = {};
        if (onChange != nullptr)
            onChange();
    }
}

std::vector<PaidReceipt> MasterSession::takeCheckoutsLeftBehind()
{
    return std::exchange (checkoutsLeftBehind, {});
}

void MasterSession::setAsideLeftCheckout()
{
    if (leftCheckoutId.isEmpty())
        return;
    if (hasMaster && state != State::paid && state != State::delivering && state != State::delivered)
    {
        log::write ("checkout left open kept for the next start: its master is no longer held");
        checkoutsLeftBehind.push_back (receiptFor (leftCheckoutId, false));
    }
    leftCheckoutId = {};
}

void MasterSession::endCheckout (bool keepChecking)
{
    // A checkout left earlier stays the one checked: its payment may be the one under way.
    if (keepChecking && checkoutSessionId.isNotEmpty() && leftCheckoutId.isEmpty())
    {
        log::write ("checkout left open: its payment is checked quietly");
        leftCheckoutId = checkoutSessionId;
    }
    renewToken();
    checkoutUrl = {};
    inBrowser = false;
    verifying = false;
    notice = text::checkoutCancelled;
    set (State::ready);
}

void MasterSession::checkoutClosed()
{
    if (state != State::checkout || inBrowser)
        return;

    if (checkoutSessionId.isEmpty())
    {
        endCheckout (false);
        return;
    }

    MasterSession* const self = this;
    runAsync ([client = api, id = checkoutSessionId, key = objectKey, token = cancelToken, self]
    {
        auto outcome = client->verify (id, key, token);
        return std::function<void()> ([self, outcome = std::move (outcome)] { self->applyClosedWindowCheck (outcome); });
    });
}

void MasterSession::applyClosedWindowCheck (const Outcome<PaymentStatus>& outcome)
{
    if (outcome.cancelled || state != State::checkout)
        return;

    if (outcome.succeeded() && outcome.value->paid)
    {
        email = outcome.value->email;
        leftCheckoutId = {};
        set (State::paid);
        return;
    }

    // Closing the window is not cancelling: a payment may still be under way (a slow card).
    // The person is back where they were; only a payment that arrives is shown.
    if (outcome.succeeded() && ! outcome.value->isOver())
    {
        endCheckout (true);
        return;
    }

    // The buyer may have paid just before closing: a checkout whose payment could not be
    // checked stays open outside the window, where polling and the user's own check go on.
    if (leavesPaymentUnknown (outcome))
    {
        log::write ("checkout kept: payment unknown after the window closed");
        inBrowser = true;
        error = outcome.error;
        if (onChange != nullptr)
            onChange();
        return;
    }

    endCheckout (false);
}

void MasterSession::checkoutReturned (bool paid, const juce::String& returnedSessionId)
{
    if (state != State::checkout)
        return;

    if (paid)
    {
        if (returnedSessionId.isNotEmpty())
            checkoutSessionId = returnedSessionId;
        verifyPayment (true);
        return;
    }

    // Still in checkout here, so this is the user's cancel of the checkout.
    log::write ("checkout cancelled on Stripe page");
    endCheckout (false);
}
} // namespace quorvane::master
