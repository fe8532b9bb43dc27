#pragma once

#include "NoticeBox.h"
#include "PaidReceipts.h"

#include "session/MasterSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace quorvane::master
{
// Masters put off with "Not now": due again once the session has moved on from where it was then
// (another state, or another master held), so that each is offered again after the master in
// view is saved or given up.
class PutOffMasters
{
public:
    void putOff (const PaidReceipt& receipt, MasterSession::State state, const juce::String& heldKey);
    std::vector<PaidReceipt> takeDue (MasterSession::State state, const juce::String& heldKey);

private:
    std::vector<PaidReceipt> receipts;
    MasterSession::State stateThen = MasterSession::State::empty;
    juce::String keyThen;
};

// The paid masters that earlier runs left unsaved, and those whose payment arrived in this run for
// a master the session no longer held, brought back one at a time: each receipt is checked with
// the service in turn until one master is held again; the others wait, and each is offered once
// the session is free (nothing loaded, or the master it holds is saved); one put off with "Not
// now" is offered again once the session has moved on and is free. A payment in this run is said
// at once: offered then when the master in view is not paid for and nothing runs, else said and
// offered once the session allows. Receipts go only when the
// service's answer is final for their order; every other answer keeps them for the next start.
// Problems are said in one box in front of the main window.
class EarlierPaidMasters
{
public:
    // `settled` runs whenever no check is under way any more.
    EarlierPaidMasters (MasterSession& session, PaidReceipts& receipts, juce::Component& owner, std::function<void()> settled);
    ~EarlierPaidMasters();

    // Takes the paid masters earlier runs left (newest first) and starts with the newest; says
    // when some records could not be read.
    void start (std::vector<PaidReceipt> paidMasters, int unreadable);

    // A master paid for in this run that the session no longer holds: brought back at once when
    // the session is empty, else offered once it is free.
    void offerPaidThisRun (const PaidReceipt& receipt);

    // A receipt is being checked with the service (and the session may be about to hold its master).
    bool checking() const noexcept { return inFlight; }

    // After every change of the session: a waiting master is offered once the session is free.
    void sessionChanged();

    // What the person is told about a receipt that was not brought back ("" when nothing).
    static juce::String messageFor (const PaidReceipt& receipt, const MasterSession::Restoration& outcome);

    // The question that offers a waiting master (one of an earlier run, or paid in this one), and its button.
    static juce::String offerText (const PaidReceipt& receipt, bool paidThisRun = false);
    static juce::String offerButton (const PaidReceipt& receipt);

    // What is said at once of a payment in this run for a master no longer held, when it cannot be offered yet.
    static juce::String toldAtOnceText (const PaidReceipt& receipt);

    static constexpr const char* title = "Paid master from an earlier session";
    static constexpr const char* paidThisRunTitle = "Your payment went through";

private:
    void checkNext();
    void finished (const PaidReceipt& receipt, const MasterSession::Restoration& outcome);
    bool sessionFree() const;
    bool offerableNow (const PaidReceipt& receipt) const;
    void offerSoon();
    void offer();

    MasterSession& session;
    PaidReceipts& receipts;
    juce::Component& owner;
    const std::function<void()> settled;
    std::vector<PaidReceipt> waiting; // newest first
    juce::StringArray paidThisRun;    // the masters among them paid for in this run
    PutOffMasters putOff;
    bool inFlight = false;
    NoticeBox notice { title };
    NoticeBox paidNotice { paidThisRunTitle };
    std::unique_ptr<OwnedPrompt> prompt;
    bool offerQueued = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (EarlierPaidMasters)
};
} // namespace quorvane::master
