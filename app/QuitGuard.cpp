#include "QuitGuard.h"

#include "NoticeBox.h"

#include "shared/Log.h"

namespace quorvane::master
{
namespace
{
using State = MasterSession::State;

struct Choice
{
    const char* text;
    int result;
    juce::KeyPress key;
    juce::KeyPress otherKey {};
};

struct Wording
{
    const char* reason; // for the log
    const char* title;
    const char* text;
    std::vector<Choice> choices;
    const char* primary;
};

// 1 saves or waits, 2 quits without the master, 0 stays.
Wording wordingOf (QuitGuard::Question question)
{
    const juce::KeyPress returnKey (juce::KeyPress::returnKey);
    const juce::KeyPress escapeKey (juce::KeyPress::escapeKey);
    const juce::KeyPress controlQ ('q', juce::ModifierKeys::ctrlModifier, 0);

    switch (question)
    {
        case QuitGuard::Question::paidNotSaved:
            return { "the paid master is not saved yet", "Save your paid master?",
                     "You paid for this master but haven\u2019t saved the WAV yet. If you quit now, it is gone.",
                     { { "Save master\u2026", 1, returnKey }, { "Quit anyway", 2, controlQ }, { "Cancel", 0, escapeKey } },
                     "Save" };
        case QuitGuard::Question::downloadRunning:
            return { "a download is running", "Your master is still downloading",
                     "The WAV is not saved until its download has finished. Wait for it, and Quorvane Master quits "
                     "once the WAV is saved, or quit now and stop the download: Quorvane Master offers the master "
                     "again at its next start.",
                     { { "Wait for it", 1, returnKey }, { "Quit and stop it", 2, controlQ }, { "Cancel", 0, escapeKey } },
                     "Wait" };
        case QuitGuard::Question::paymentUnknown:
            return { "the payment is not confirmed", "Payment not confirmed",
                     "A payment may be in progress, and it could not be confirmed just now. Keep waiting, and Quorvane "
                     "Master asks you again once the payment is confirmed; or quit, and it checks the payment at its next "
                     "start and offers the master if it was paid.",
                     { { "Keep waiting", 0, returnKey, escapeKey }, { "Quit", 2, controlQ } },
                     "Keep" };
        case QuitGuard::Question::checkoutNotOnRecord:
            return { "a checkout that may still be paid is not on record", "Your open checkout is not on record",
                     "Quorvane Master could not keep a record of your open checkout on disk, so a payment made there "
                     "after you quit would not be picked up at its next start. Stay open until the payment is through, "
                     "or quit anyway.",
                     { { "Stay open", 0, returnKey, escapeKey }, { "Quit anyway", 2, controlQ } },
                     "Stay" };
        case QuitGuard::Question::checkingPayment:
        default:
            return { "checking the payment", "Checking your payment",
                     "Quorvane Master is asking the site whether your payment went through before it quits. "
                     "This takes a few seconds.",
                     { { "Cancel", 0, escapeKey } },
                     "" };
    }
}
} // namespace

QuitGuard::QuitGuard (MasterSession& sessionIn, juce::Component& ownerIn, Host hostIn)
    : session (sessionIn), owner (ownerIn), host (std::move (hostIn))
{
}

QuitGuard::~QuitGuard()
{
    *alive = false;
}

void QuitGuard::dismiss()
{
    *alive = false;
    prompt.reset();
    answeredPrompt.reset();
    pendingQuit = nullptr;
    quitOnceSaved = nullptr;
    waitingForPayment = false;
}

void QuitGuard::requestQuit (std::function<void()> quit)
{
    pendingQuit = std::move (quit);
    waitingForPayment = false;
    if (prompt != nullptr)
    {
        prompt->toFront (true);
        return;
    }
    if (checking)
        return; // the check under way decides

    const int number = ++checkNumber;
    const auto whenCurrent = [this, number, weakAlive = std::weak_ptr<bool> (alive)] (MasterSession::PaymentCheck answer)
    {
        const auto isAlive = weakAlive.lock();
        if (isAlive != nullptr && *isAlive && checking && number == checkNumber)
            decide (answer);
    };

    checking = session.checkPaymentOnce (whenCurrent);
    if (! checking)
        return decide (MasterSession::PaymentCheck::unknown);

    // A site that does not answer must not hold the quit up for the transport's 20 s.
    log::write ("quit asked during checkout: checking the payment");
    ask (Question::checkingPayment);
    juce::Timer::callAfterDelay (paymentCheckMs, [whenCurrent] { whenCurrent (MasterSession::PaymentCheck::unknown); });
}

void QuitGuard::decide (MasterSession::PaymentCheck answer)
{
    checking = false;
    prompt.reset(); // the check's own box
    switch (session.state)
    {
        case State::paid:
            return ask (Question::paidNotSaved);
        case State::delivering:
            return ask (Question::downloadRunning);
        case State::checkout:
            if (session.checkoutSessionId.isEmpty() || answer == MasterSession::PaymentCheck::notPaid)
            {
                log::write (session.checkoutSessionId.isEmpty() ? "quit: the checkout had not started" : "quit: the checkout is not paid");
                return quitUnlessCheckoutUnrecorded();
            }
            return ask (Question::paymentUnknown);
        case State::empty:
        case State::reading:
        case State::loaded:
        case State::mastering:
        case State::ready:
        case State::delivered:
        default:
            return quitUnlessCheckoutUnrecorded();
    }
}

void QuitGuard::quitUnlessCheckoutUnrecorded()
{
    if (host.checkoutNotOnRecord != nullptr && host.checkoutNotOnRecord())
        return ask (Question::checkoutNotOnRecord);
    quitNow();
}

void QuitGuard::ask (Question question)
{
    const auto wording = wordingOf (question);
    if (question != Question::checkingPayment) // the check logs itself; it asks nothing
        log::write (juce::String ("quit asked: ") + wording.reason);

    if (host.beforeAsking != nullptr)
        host.beforeAsking();
    prompt = std::make_unique<OwnedPrompt> (wording.title, juce::CharPointer_UTF8 (wording.text), owner);
    for (const auto& choice : wording.choices)
        prompt->addButton (juce::CharPointer_UTF8 (choice.text), choice.result, choice.key, choice.otherKey);
    prompt->styleLikeThePage (wording.primary);

    // A prompt deleted unanswered (the check's box once the check has answered) reports 0 later:
    // only the prompt shown now is answered.
    const int number = ++promptNumber;
    prompt->show ([this, question, number, weakAlive = std::weak_ptr<bool> (alive)] (int choice)
    {
        if (const auto isAlive = weakAlive.lock(); isAlive != nullptr && *isAlive && number == promptNumber && prompt != nullptr)
            answered (question, choice);
    });
}

void QuitGuard::answered (Question question, int choice)
{
    // The prompt is deleted once its own click has finished; a question asked meanwhile is another.
    answeredPrompt = std::move (prompt);
    juce::MessageManager::callAsync ([this, weakAlive = std::weak_ptr<bool> (alive)]
    {
        if (const auto isAlive = weakAlive.lock(); isAlive != nullptr && *isAlive)
            answeredPrompt.reset();
    });

    const bool unsaved = session.state == State::paid || session.state == State::delivering;
    if (question == Question::checkingPayment)
    {
        // The check goes on for the session's sake; its answer no longer decides a quit.
        ++checkNumber;
        checking = false;
    }
    if (choice == 0 && question == Question::paymentUnknown && pendingQuit != nullptr)
    {
        if (session.state == State::checkout)
        {
            log::write ("quit: waiting for the payment");
            waitingForPayment = true;
            return;
        }
        if (session.state == State::paid)
        {
            log::write ("quit: the payment is confirmed");
            return ask (Question::paidNotSaved); // confirmed while the question was open
        }
    }
    if (choice == 0)
    {
        log::write ("quit cancelled");
        pendingQuit = nullptr;
        return;
    }
    if (choice == 2 || ! unsaved)
    {
        log::write (question == Question::downloadRunning ? "quit: stop the download; the paid master is kept for the next start"
                                                          : "quit: quit anyway");
        // Only giving the master up lets it go: a stopped download leaves it for the next start.
        if (question == Question::paidNotSaved && unsaved && host.discard != nullptr)
            host.discard();
        return quitNow();
    }
    if (session.state == State::delivering)
    {
        log::write ("quit: waiting for the running download");
        quitOnceSaved = std::exchange (pendingQuit, nullptr);
        return;
    }
    saveThenQuit();
}

void QuitGuard::saveThenQuit()
{
    log::write ("quit: save first");
    auto quit = std::exchange (pendingQuit, nullptr);
    host.save ([this, quit, weakAlive = std::weak_ptr<bool> (alive)] (const juce::var& answer)
    {
        const auto isAlive = weakAlive.lock();
        if (isAlive == nullptr || ! *isAlive)
            return;
        if (session.state == State::delivering)
            quitOnceSaved = quit;
        else
            log::write (answer.getProperty ("cancelled", false) ? juce::String ("quit cancelled at the save panel")
                                                                 : juce::String ("quit: the save did not start; staying open"));
    });
}

void QuitGuard::sessionChanged()
{
    if (waitingForPayment && session.state != State::checkout)
    {
        waitingForPayment = false;
        if (session.state == State::paid && pendingQuit != nullptr)
        {
            // The quit the person asked for goes on as for any paid master; never from inside
            // the session's own change.
            log::write ("quit: the payment is confirmed");
            juce::MessageManager::callAsync ([this, weakAlive = std::weak_ptr<bool> (alive)]
            {
                const auto isAlive = weakAlive.lock();
                if (isAlive != nullptr && *isAlive && pendingQuit != nullptr && prompt == nullptr && session.state == State::paid)
                    ask (Question::paidNotSaved);
            });
        }
        else
        {
            log::write ("quit: the checkout ended without a confirmed payment; staying open");
            pendingQuit = nullptr;
        }
    }

    // A save chosen in a prompt: quit once the WAV is on disk; a failed save keeps the
    // application open with the page showing why.
    if (quitOnceSaved == nullptr || session.state == State::delivering)
        return;

    auto quit = std::exchange (quitOnceSaved, nullptr);
    if (session.state != State::delivered)
    {
        log::write ("quit: the save did not finish; staying open");
        return;
    }
    log::write ("quit: the master is saved");
    juce::MessageManager::callAsync ([weakAlive = std::weak_ptr<bool> (alive), quit]
    {
        if (const auto isAlive = weakAlive.lock(); isAlive != nullptr && *isAlive)
            quit();
    });
}

void QuitGuard::quitNow()
{
    if (auto quit = std::exchange (pendingQuit, nullptr))
        quit();
}
} // namespace quorvane::master
