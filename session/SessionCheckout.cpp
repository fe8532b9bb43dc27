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
} // namespace

struct MasterSession::CheckoutDone
{
    enum class Kind { none, failed, redeemed, started };

    static CheckoutDone failed (const juce::String& text) { CheckoutDone d; d.kind = Kind::failed; d.text = text; return d; }
    static CheckoutDone started (const CheckoutStart& checkout, const juce::String& promoCode)
    {
        CheckoutDone d;
        d.kind = Kind::started;
        d.checkout = checkout;
        d.code = promoCode;
        return d;
    }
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
    juce::String code;         // redeemed, or the promo code a checkout was started with
    juce::String freeOrderId;  // redeemed
    CheckoutStart checkout;    // started
};

bool MasterSession::refusedForChangedSettings()
{
    if (settings == masterSettings)
        return false;
    notice = settingsChangedNotice;
    if (onChange != nullptr)
        onChange();
    return true;
}

juce::String MasterSession::codeToQuote (const juce::String& typed) const
{
    const auto code = typed.trim();
    if (code.isNotEmpty() || ! hasMaster)
        return code;
    const auto* open = openCheckouts.forMaster (objectKey);
    return open != nullptr && ! open->payment.has_value() ? open->receipt.promoCode.trim() : juce::String();
}

void MasterSession::startCheckout (const juce::String& codeText)
{
    if (state != State::ready || ! hasMaster)
        return;

    if (refusedForChangedSettings())
        return;

    const auto typed = codeText.trim();

    // One checkout per master while it may still be paid: that one opens again. No code at all is
    // not another code: it goes back to that checkout, with the code it was made with.
    if (const auto* open = openCheckouts.forMaster (objectKey))
    {
        if (! open->payment.has_value() && typed.isNotEmpty() && ! typed.equalsIgnoreCase (open->receipt.promoCode))
        {
            notice = text::checkoutStillOpenOtherCode;
            if (onChange != nullptr)
                onChange();
            return;
        }
        reopenCheckout (false);
        return;
    }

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
                done = CheckoutDone::started (*session.value, typed);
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
            {
                // Followed from now on, whatever becomes of this window, session or run.
                auto receipt = receiptFor (checkoutSessionId, false);
                receipt.checkoutUrl = checkoutUrl;
                receipt.promoCode = done.code;
                openCheckouts.follow (receipt);
            }
            if (onChange != nullptr)
                onChange();
            break;

        case Kind::none:
        default:
            break;
    }
}

void MasterSession::reopenCheckout (bool inBrowserNow)
{
    const auto* open = openCheckouts.forMaster (objectKey);
    if (state != State::ready || ! hasMaster || open == nullptr)
        return;

    if (refusedForChangedSettings())
        return;

    // Paid meanwhile: the master is the person's now, nothing to open.
    if (open->payment.has_value())
    {
        const auto receipt = open->receipt;
        const auto payment = *open->payment;
        if (takeFollowedPayment (receipt, payment))
            openCheckouts.forget (receipt.objectKey);
        return;
    }

    // Checkouts made here always know their page; only this master's can be held.
    jassert (open->receipt.checkoutUrl.isNotEmpty());
    if (open->receipt.checkoutUrl.isEmpty())
        return;

    renewToken();
    error = {};
    notice = {};
    checkoutUrl = open->receipt.checkoutUrl;
    checkoutSessionId = open->receipt.checkoutSessionId;
    freeOrderId = {};
    inBrowser = inBrowserNow;
    verifying = false;
    log::write (inBrowserNow ? "checkout opened again, in the browser" : "checkout opened again");
    set (State::checkout);
}

void MasterSession::markInBrowser()
{
    if (state != State::checkout || checkoutUrl.isEmpty())
        return;

    inBrowser = true;
    dropBrowserNotice(); // it opened after all
    if (onChange != nullptr)
        onChange();
}

bool MasterSession::dropBrowserNotice()
{
    // Said only while true: the browser did not open, and the window it points to is there.
    if (notice != text::browserDidNotOpenInWindow && notice != text::browserDidNotOpenLeftOpen)
        return false;
    notice = {};
    return true;
}

void MasterSession::browserDidNotOpen (const juce::String& checkoutAddress)
{
    const auto* open = hasMaster ? openCheckouts.forMaster (objectKey) : nullptr;
    if (state == State::checkout && checkoutUrl.isNotEmpty() && checkoutUrl == checkoutAddress)
    {
        inBrowser = false; // its window is the way to pay again
        notice = text::browserDidNotOpenInWindow;
    }
    else if (state == State::ready && open != nullptr && ! open->payment.has_value() && open->receipt.checkoutUrl == checkoutAddress)
    {
        notice = text::browserDidNotOpenLeftOpen;
    }
    else
    {
        return;
    }

    log::write ("the browser did not open the checkout");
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

    // Expired or cancelled on its page (also in the browser, where no return is seen).
    if (OpenCheckouts::saysOver (outcome))
    {
        log::write ("checkout over: " + (outcome.succeeded() ? outcome.value->status : juce::String (outcome.status)));
        endCheckout (false);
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
    if (! inCheckout)
        paymentPollTicks = 0;
    else if (paymentPollTicks++ > 13)
    {
        paymentPollTicks = 0;
        verifyPayment (false);
    }

    openCheckouts.tick (inCheckout ? checkoutSessionId : juce::String());
}

bool MasterSession::takeFollowedPayment (const PaidReceipt& receipt, const PaymentStatus& status)
{
    if (hasMaster && receipt.objectKey == objectKey)
    {
        if (state == State::paid || state == State::delivering || state == State::delivered)
            return true;
        // Taken where the held master can become paid at once; a mastering under way finishes first.
        if (state != State::ready && state != State::checkout)
            return false;
        log::write ("checkout of the held master paid");
        if (state == State::checkout)
        {
            renewToken();
            inBrowser = false;
            verifying = false;
        }
        checkoutUrl = {};
        checkoutSessionId = receipt.checkoutSessionId;
        freeOrderId = {};
        error = {};
        notice = {};
        acceptPayment (status);
        return true;
    }

    if (onPaidElsewhere == nullptr)
        return false;
    log::write ("checkout paid for a master no longer held: said at once, and offered");
    auto confirmed = receipt;
    confirmed.paymentConfirmed = true;
    confirmed.checkoutUrl = {};
    onPaidElsewhere (confirmed);
    return true;
}

void MasterSession::endCheckout (bool mayStillBePaid)
{
    const bool leftOpen = mayStillBePaid && checkoutSessionId.isNotEmpty();
    if (leftOpen)
        log::write ("checkout left open: followed until the site says paid or over");
    else if (checkoutSessionId.isNotEmpty())
        openCheckouts.forget (objectKey);
    renewToken();
    checkoutUrl = {};
    inBrowser = false;
    verifying = false;
    // While its payment may still come, nothing here says it was cancelled.
    notice = leftOpen ? juce::String() : text::checkoutCancelled;
    set (State::ready);
}

void MasterSession::checkoutClosed()
{
    if (state != State::checkout || inBrowser)
        return;

    if (dropBrowserNotice() && onChange != nullptr)
        onChange(); // its window is gone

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
        set (State::paid);
        return;
    }

    if (OpenCheckouts::saysOver (outcome))
    {
        endCheckout (false);
        return;
    }

    // Closing the window is not cancelling: a payment may still be under way (a slow card), or
    // have gone through unseen (the check was not answered). The person is back where they
    // were; the checkout is followed until the site says paid or over.
    log::write ("checkout window closed: "
                + (outcome.succeeded() ? juce::String ("the checkout is still open")
                                       : "the payment is unknown (" + (outcome.status == 0 ? juce::String ("no answer") : juce::String (outcome.status)) + ")"));
    endCheckout (true);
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
