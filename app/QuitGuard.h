#pragma once

#include "NoticeBox.h"

#include "session/MasterSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quorvane::master
{
// Stands between the close button (or the system's quit) and a paid master that would be lost:
// - paid and not saved: asks to save it first (the save panel, then quits once the WAV is on
//   disk), to quit anyway, or to stay;
// - downloading: says so, and offers to wait for the WAV, to quit and stop it (the master stays
//   for the next start), or to stay;
// - in a checkout with a payment page: first asks the site once whether it is paid (for at most
//   paymentCheckMs, saying so meanwhile); paid counts as paid, not paid quits, and no answer asks
//   whether to quit while a payment may be in progress or to keep waiting: once the payment is
//   confirmed, the quit goes on through the paid master's question.
// - a checkout that may still be paid has no receipt on disk (it could not be written): asks
//   whether to stay open until the payment is through or to quit anyway.
// Anything else quits at once.
class QuitGuard
{
public:
    struct Host
    {
        // The save panel of the paid master (master_download): answers {ok}, {cancelled} or {ok: false}.
        std::function<void (std::function<void (const juce::var&)>)> save;
        // The person chose to quit without the paid master: its receipt goes.
        std::function<void()> discard;
        // Tries once more to keep the receipts on disk; true while a checkout that may still be
        // paid has none there.
        std::function<bool()> checkoutNotOnRecord;
        // Just before a question shows: the notices it takes the place of go.
        std::function<void()> beforeAsking;
    };

    QuitGuard (MasterSession& session, juce::Component& owner, Host host);
    ~QuitGuard();

    void requestQuit (std::function<void()> quit);

    // After every change of the session: a quit that waits for a save goes once the WAV is on disk.
    void sessionChanged();

    // Closes any prompt and forgets the quit it held (the application is going anyway).
    void dismiss();

    static constexpr int paymentCheckMs = 4000;

    enum class Question { paidNotSaved, downloadRunning, paymentUnknown, checkingPayment, checkoutNotOnRecord };

private:

    void decide (MasterSession::PaymentCheck answer);
    void ask (Question question);
    void answered (Question question, int choice);
    void saveThenQuit();
    void quitNow();
    // Quits unless a checkout that may still be paid would be forgotten: then asks first.
    void quitUnlessCheckoutUnrecorded();

    MasterSession& session;
    juce::Component& owner;
    const Host host;
    std::unique_ptr<OwnedPrompt> prompt;
    std::unique_ptr<OwnedPrompt> answeredPrompt; // deleted once its own click has finished
    std::function<void()> pendingQuit;   // the quit held back while checking or asking
    std::function<void()> quitOnceSaved; // set while a save chosen in a prompt runs
    bool checking = false;
    bool waitingForPayment = false;      // "Keep waiting": the quit goes on once the payment is confirmed
    int checkNumber = 0;
    int promptNumber = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (QuitGuard)
};
} // namespace quorvane::master
