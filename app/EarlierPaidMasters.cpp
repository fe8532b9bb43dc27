#include "EarlierPaidMasters.h"

#include "session/Texts.h"
#include "shared/Log.h"
#include "shared/LogText.h"

namespace quorvane::master
{
namespace
{
using Kind = MasterSession::Restoration::Kind;
using State = MasterSession::State;

const juce::String checkedAgain = " It is kept, and Quorvane Master checks it again at its next start.";

juce::String quoted (const PaidReceipt& receipt)
{
    return text::quoted (receipt.trackName.isNotEmpty() ? receipt.trackName : receipt.suggestedFileName);
}

// The subject of a sentence about the receipt's master: paid for, or a checkout that may have been.
juce::String masterOf (const PaidReceipt& receipt)
{
    return receipt.paymentConfirmed ? "The master of " + quoted (receipt) + " that you paid for"
                                    : "If you paid for the master of " + quoted (receipt) + ", it";
}

juce::String sentence (juce::String text)
{
    text = text.trim();
    return text.endsWithChar ('.') || text.endsWithChar ('!') || text.endsWithChar ('?') ? text : text + ".";
}
} // namespace

void PutOffMasters::putOff (const PaidReceipt& receipt, MasterSession::State state, const juce::String& heldKey)
{
    receipts.push_back (receipt);
    stateThen = state;
    keyThen = heldKey;
}

std::vector<PaidReceipt> PutOffMasters::takeDue (MasterSession::State state, const juce::String& heldKey)
{
    if (receipts.empty() || (state == stateThen && heldKey == keyThen))
        return {};
    return std::exchange (receipts, {});
}

EarlierPaidMasters::EarlierPaidMasters (MasterSession& sessionIn, PaidReceipts& receiptsIn, juce::Component& ownerIn,
                                        std::function<void()> settledIn)
    : session (sessionIn), receipts (receiptsIn), owner (ownerIn), settled (std::move (settledIn))
{
}

EarlierPaidMasters::~EarlierPaidMasters()
{
    *alive = false;
}

juce::String EarlierPaidMasters::messageFor (const PaidReceipt& receipt, const MasterSession::Restoration& outcome)
{
    switch (outcome.kind)
    {
        case Kind::gone:
            return masterOf (receipt) + " could not be restored: " + sentence (outcome.text);
        case Kind::notNow:
            if (outcome.status == 0 || outcome.text.isEmpty())
                return masterOf (receipt) + " could not be checked with the service just now." + checkedAgain;
            if (outcome.status == 402)
                return masterOf (receipt) + " could not be restored just now: the service does not confirm its payment yet." + checkedAgain;
            return masterOf (receipt) + " could not be restored just now: " + sentence (outcome.text) + checkedAgain;
        case Kind::restored:
        case Kind::notPaid:
        case Kind::stillOpen:
        case Kind::busy:
        default:
            return {};
    }
}

juce::String EarlierPaidMasters::offerText (const PaidReceipt& receipt, bool paidThisRunToo)
{
    if (paidThisRunToo)
        return "Your payment for the master of " + quoted (receipt) + " went through, and you haven\u2019t saved it yet. "
               "Show it now to download it? If not, Quorvane Master offers it again at its next start.";
    if (receipt.paymentConfirmed)
        return "You paid for the master of " + quoted (receipt) + " in an earlier session and haven\u2019t saved it yet. "
               "Show it now to download it? If not, Quorvane Master offers it again at its next start.";
    return "A checkout for the master of " + quoted (receipt) + " in an earlier session may have been paid. "
           "Check it now? If not, Quorvane Master checks it again at its next start.";
}

juce::String EarlierPaidMasters::offerButton (const PaidReceipt& receipt)
{
    return receipt.paymentConfirmed ? "Show it" : "Check it";
}

void EarlierPaidMasters::start (std::vector<PaidReceipt> paidMasters, int unreadable)
{
    if (unreadable > 0)
        notice.add ({ "A paid master from an earlier session could not be restored: its record could not be read." }, owner);
    waiting = std::move (paidMasters);
    if (! waiting.empty())
        checkNext();
}

juce::String EarlierPaidMasters::toldAtOnceText (const PaidReceipt& receipt)
{
    return "Your payment for the master of " + quoted (receipt) + " went through, and you haven\u2019t saved it yet. "
           "Quorvane Master offers it here once you are done with the master in view, and again at its next start.";
}

void EarlierPaidMasters::offerPaidThisRun (const PaidReceipt& receipt)
{
    paidThisRun.addIfNotAlreadyThere (receipt.objectKey);
    waiting.insert (waiting.begin(), receipt);
    const bool sessionEmpty = session.state == State::empty && ! session.hasTrack && ! session.hasMaster;
    if (! inFlight && prompt == nullptr && sessionEmpty)
        return checkNext();

    // Said at once, before anything asks to pay again: offered now where the master in view is
    // not paid for and nothing runs, else said now and offered once the session allows.
    if (! inFlight && prompt == nullptr && offerableNow (receipt))
        return offerSoon();
    log::write ("checkout paid for a master no longer held: said now, offered once the session allows");
    paidNotice.add ({ toldAtOnceText (receipt) }, owner);
    sessionChanged();
}

bool EarlierPaidMasters::offerableNow (const PaidReceipt& receipt) const
{
    if (sessionFree())
        return true;
    // A master paid for in this run takes the place of one that is not paid for, once asked.
    return paidThisRun.contains (receipt.objectKey) && (session.state == State::loaded || session.state == State::ready);
}

void EarlierPaidMasters::checkNext()
{
    const auto receipt = waiting.front();
    waiting.erase (waiting.begin());
    inFlight = true;
    log::write ("paid master of an earlier run: asking the service");

    session.restorePaid (receipt, [this, receipt, weakAlive = std::weak_ptr<bool> (alive)] (MasterSession::Restoration outcome)
    {
        if (const auto isAlive = weakAlive.lock(); isAlive != nullptr && *isAlive)
            finished (receipt, outcome);
    });
}

void EarlierPaidMasters::finished (const PaidReceipt& receipt, const MasterSession::Restoration& outcome)
{
    switch (outcome.kind)
    {
        case Kind::restored:
            break;
        case Kind::busy:
            // Offered again once the session is free.
            log::write ("paid master of an earlier run waits: the session is in use");
            waiting.insert (waiting.begin(), receipt);
            break;
        case Kind::notPaid:
            log::write ("paid master of an earlier run: its checkout was not paid; receipt removed");
            receipts.remove (receipt);
            break;
        case Kind::stillOpen:
            log::write ("paid master of an earlier run: its checkout is still open; kept for the next start");
            break;
        case Kind::gone:
            log::write ("paid master of an earlier run not restored, receipt removed: " + logSafe (outcome.text));
            receipts.remove (receipt);
            break;
        case Kind::notNow:
        default:
            log::write ("paid master of an earlier run kept for the next start: "
                        + (outcome.status == 0 ? juce::String ("no answer") : juce::String (outcome.status) + " " + logSafe (outcome.text)));
            break;
    }
    if (const auto text = messageFor (receipt, outcome); text.isNotEmpty())
        notice.add ({ text }, owner);

    // One master at a time: after one is held (or the session is in use) the rest wait.
    if (outcome.kind != Kind::restored && outcome.kind != Kind::busy && ! waiting.empty())
        return checkNext();

    inFlight = false;
    if (! waiting.empty())
        log::write ("paid masters of earlier runs waiting: " + juce::String ((int) waiting.size()));
    if (settled != nullptr)
        settled();
    sessionChanged();
}

bool EarlierPaidMasters::sessionFree() const
{
    return (session.state == State::empty && ! session.hasTrack && ! session.hasMaster) || session.state == State::delivered;
}

void EarlierPaidMasters::sessionChanged()
{
    for (auto& due : putOff.takeDue (session.state, session.hasMaster ? session.objectKey : juce::String()))
        waiting.push_back (std::move (due));
    if (! inFlight && prompt == nullptr && ! waiting.empty() && offerableNow (waiting.front()))
        offerSoon();
}

void EarlierPaidMasters::offerSoon()
{
    // Never from inside the session's own change.
    if (offerQueued)
        return;
    offerQueued = true;
    juce::MessageManager::callAsync ([this, weakAlive = std::weak_ptr<bool> (alive)]
    {
        if (const auto isAlive = weakAlive.lock(); isAlive == nullptr || ! *isAlive)
            return;
        offerQueued = false;
        if (! inFlight && prompt == nullptr && ! waiting.empty() && offerableNow (waiting.front()))
            offer();
    });
}

void EarlierPaidMasters::offer()
{
    const auto receipt = waiting.front();
    const bool thisRun = paidThisRun.contains (receipt.objectKey);
    log::write (thisRun ? "paid master of this run offered" : "paid master of an earlier run offered");
    prompt = std::make_unique<OwnedPrompt> (thisRun ? paidThisRunTitle : title, offerText (receipt, thisRun), owner);
    prompt->addButton (offerButton (receipt), 1, juce::KeyPress (juce::KeyPress::returnKey));
    prompt->addButton ("Not now", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    prompt->styleLikeThePage (offerButton (receipt));
    prompt->show ([this, key = receipt.objectKey, weakAlive = std::weak_ptr<bool> (alive)] (int choice)
    {
        if (const auto isAlive = weakAlive.lock(); isAlive == nullptr || ! *isAlive)
            return;
        // The prompt is deleted once its own click has finished.
        juce::MessageManager::callAsync ([this, weakAlive]
        {
            if (const auto stillAlive = weakAlive.lock(); stillAlive != nullptr && *stillAlive)
            {
                prompt.reset();
                sessionChanged();
            }
        });

        if (waiting.empty() || waiting.front().objectKey != key)
            return;
        if (choice != 1)
        {
            log::write ("paid master of an earlier run put off: offered again once the session has moved on");
            putOff.putOff (waiting.front(), session.state, session.hasMaster ? session.objectKey : juce::String());
            waiting.erase (waiting.begin());
            return;
        }
        if (! offerableNow (waiting.front()))
        {
            log::write ("paid master of an earlier run waits: the session is in use");
            return;
        }
        if (session.state != State::empty)
            session.reset(); // the master it held is saved, or was not paid for
        checkNext();
    });
}
} // namespace quorvane::master
