// A paid master that is not saved yet, in the real Quorvane Master under Xvfb against the local
// stand-in: the program is driven to a paid master by the page script paid-master-drive.js; the
// window's close request then asks before quitting (save, quit anyway, cancel), a signal still
// quits at once, and after WebKit's web process ends the reloaded page shows the master with
// "Download master", whose WAV lands on disk. A table of closes and crashes after payment: no
// paid master is lost, whether the window is closed before the payment was confirmed, while the
// site is silent or while the WAV downloads, or the program is killed (the next start brings the
// master back). Screenshots of the last run are kept in QUORVANE_PAID_DIR.
#include "PaidMasterFixture.h"

#include "app/EarlierPaidMasters.h"

#include "tests/webview/support/ProcessTree.h"
#include "tools/standin/StandinProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace quorvane::master
{
using namespace test;
namespace
{
TEST_F (PaidMaster, TheReloadedPageShowsItAndTheCloseButtonAsksFirst)
{
    reachPaid();

    // The close button asks instead of quitting; Cancel keeps everything.
    ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
    ASSERT_TRUE (logHas ("quit asked: the paid master is not saved yet", 30000)) << logText();
    ASSERT_TRUE (eventually ([this] { return windowShown (promptTitle); }, 30000));
    screenshot ("1-quit-prompt");
    ASSERT_TRUE (answerPrompt ("Escape"));
    ASSERT_TRUE (logHas ("quit cancelled", 30000)) << logText();
    EXPECT_TRUE (eventually ([this] { return ! windowShown (promptTitle); }, 30000));
    EXPECT_TRUE (program->isRunning());

    // WebKit's web process ends: the page loads again and shows the paid master to download.
    const auto helpers = childrenNamed (program->pid, "quorvane-webvie");
    ASSERT_EQ (helpers.size(), 1u);
    const auto webProcesses = childrenNamed (helpers.front(), "WebKitWebProces");
    ASSERT_FALSE (webProcesses.empty());
    ASSERT_EQ (::kill (webProcesses.front(), SIGKILL), 0);
    ASSERT_TRUE (logHas ("[js] paid-drive: page loaded with the session paid")) << logText();
    ASSERT_TRUE (logHas ("[js] paid-drive: download shown")) << logText();
    screenshot ("2-reloaded-paid");
    ASSERT_TRUE (answerSavePanel());
    ASSERT_TRUE (logHas ("[js] paid-drive: saved " + saved.getFullPathName())) << logText();
    EXPECT_TRUE (isWav (saved));
    screenshot ("3-saved");

    // Saved: the close button quits without asking again.
    ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
    EXPECT_EQ (program->waitForExit (30000), 0) << logText();
    EXPECT_EQ (count ("quit asked"), 1);
}

TEST_F (PaidMaster, SavingFromTheQuitPromptQuitsOnceTheWavIsOnDisk)
{
    reachPaid();
    ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
    ASSERT_TRUE (answerPrompt ("Return"));
    ASSERT_TRUE (answerSavePanel());
    EXPECT_EQ (program->waitForExit (120000), 0) << logText();
    EXPECT_TRUE (isWav (saved));
    EXPECT_TRUE (logText().contains ("quit: the master is saved")) << logText();
}

TEST_F (PaidMaster, QuitAnywayAndASignalQuitWithoutSaving)
{
    reachPaid();
    ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
    ASSERT_TRUE (answerPrompt ("ctrl+q"));
    EXPECT_EQ (program->waitForExit (30000), 0) << logText();
    EXPECT_FALSE (saved.exists());

    // A signal (a session ending, `kill`) never waits for an answer, not even with the prompt open.
    start();
    ASSERT_TRUE (eventually ([this] { return count ("[js] paid-drive: paid") == 2; }, 240000)) << logText();
    ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
    ASSERT_TRUE (eventually ([this] { return windowShown (promptTitle); }, 30000));
    ASSERT_EQ (::kill (program->pid, SIGTERM), 0);
    EXPECT_EQ (program->waitForExit (30000), 0) << logText();
    EXPECT_TRUE (log.lines().contains ("---- Quorvane Master closed"));
}

// One close or crash after payment: how the master was paid for, what the site or the download
// does meanwhile, what ends the program, what it asks, and where the WAV comes from in the end.
struct AfterPayment
{
    const char* name;
    const char* drive;                   // window.PAID_DRIVE: {pay: "checkout"} pays on the checkout page
    bool payOnCheckoutPage;              // the buyer presses Pay there (else the checkout stays unpaid)
    std::vector<const char*> faults;     // stand-in fault rules from the start until the next start
    bool kill;                           // SIGKILL; otherwise the window's close button
    const char* question;                // the prompt the close button brings (nullptr: none)
    const char* answer;                  // keys for it
    enum Then { savedBeforeQuitting, restoredAtNextStart, nothingAtNextStart } then;
};

const char* const siteSilent = R"({"path": "/api/checkout/verify", "kind": "error", "status": 500, "times": 0})";
const char* const wavHeld = R"({"path": "/masters/*", "method": "GET", "kind": "hold", "ms": 600000, "times": 0})";

const AfterPayment afterPayment[] {
    { "PaidInTheWindowClosedBeforeThePollConfirmedIt", R"({"pay": "checkout"})", true, {}, false,
      "Save your paid master?", "Return", AfterPayment::savedBeforeQuitting },
    { "PaidInTheWindowClosedWhileTheSiteIsSilent", R"({"pay": "checkout"})", true, { siteSilent }, false,
      "Payment not confirmed", "ctrl+q", AfterPayment::restoredAtNextStart },
    { "PaidWithAFreeCodeKilled", "{}", false, {}, true, nullptr, "", AfterPayment::restoredAtNextStart },
    { "PaidInTheWindowKilledBeforeTheVerify", R"({"pay": "checkout"})", true, { siteSilent }, true,
      nullptr, "", AfterPayment::restoredAtNextStart },
    { "DownloadingClosed", R"({"download": true})", false, { wavHeld }, false,
      "Your master is still downloading", "Return", AfterPayment::savedBeforeQuitting },
    { "DownloadingQuitAndStopped", R"({"download": true})", false, { wavHeld }, false,
      "Your master is still downloading", "ctrl+q", AfterPayment::restoredAtNextStart },
    { "UnpaidCheckoutClosed", R"({"pay": "checkout"})", false, {}, false, nullptr, "", AfterPayment::nothingAtNextStart },
};

void PrintTo (const AfterPayment& c, std::ostream* out) { *out << c.name; }

class ClosedOrKilledAfterPayment : public PaidMaster, public ::testing::WithParamInterface<AfterPayment>
{
protected:
    static unsigned modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned) (info.st_mode & 0777) : 0u;
    }
};

TEST_P (ClosedOrKilledAfterPayment, LosesNoPaidMaster)
{
    const auto& c = GetParam();
    for (const auto* fault : c.faults)
        ASSERT_TRUE (stand.addFault (juce::JSON::parse (fault)));
    start (c.drive);
    if (juce::String (c.drive).contains ("checkout"))
    {
        ASSERT_TRUE (logHas ("[js] paid-drive: checkout ")) << logText();
        const auto line = log.lines().joinIntoString ("\n").fromFirstOccurrenceOf ("[js] paid-drive: checkout ", false, false);
        const auto checkoutPage = line.upToFirstOccurrenceOf ("\n", false, false).trim();
        if (c.payOnCheckoutPage)
        {
            ASSERT_EQ (testing::StandinControls::pressCheckoutButton (checkoutPage, "pay"), 303);
        }
    }
    else
    {
        ASSERT_TRUE (logHas ("[js] paid-drive: paid")) << logText();
    }
    if (juce::String (c.drive).contains ("download"))
    {
        ASSERT_TRUE (answerSavePanel());
        ASSERT_TRUE (logHas ("session paid -> delivering")) << logText();
    }

    if (c.kill)
    {
        // What the killed run leaves: one receipt, the person's alone, with nothing of the buyer.
        ASSERT_TRUE (eventually ([&] { return receiptFiles().size() == 1; }, 30000));
        EXPECT_EQ (modeOf (receipts()), 0700u);
        EXPECT_EQ (modeOf (receiptFiles()[0]), 0600u);
        EXPECT_FALSE (receiptFiles()[0].loadFileAsString().contains ("@")) << receiptFiles()[0].loadFileAsString();
        ASSERT_EQ (::kill (program->pid, SIGKILL), 0);
        program.reset();
    }
    else
    {
        // Pressed once, also while the save panel it just closed is still handing its answer on.
        ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
        if (c.question != nullptr)
        {
            ASSERT_TRUE (eventually ([&] { return windowShown (c.question); }, 30000)) << logText();
            screenshot (juce::String (c.name).toStdString());
            ASSERT_TRUE (answerPrompt (c.answer, c.question)) << logText();
        }
    }

    switch (c.then)
    {
        case AfterPayment::savedBeforeQuitting:
            if (! c.faults.empty())
                (void) stand.transport.postJson (stand.base() + "/__test/release", testing::jsonObject ({}), {});
            else
                ASSERT_TRUE (answerSavePanel());
            EXPECT_EQ (program->waitForExit (120000), 0) << logText();
            EXPECT_TRUE (isWav (saved)) << logText();
            EXPECT_TRUE (receiptFiles().isEmpty());
            return;

        case AfterPayment::restoredAtNextStart:
            if (! c.kill)
            {
                ASSERT_EQ (program->waitForExit (30000), 0) << logText();
            }
            stand.reset();
            start ("{}", false);
            ASSERT_TRUE (logHas ("paid master of an earlier run restored")) << logText();
            ASSERT_TRUE (logHas ("[js] paid-drive: download shown")) << logText();
            screenshot (juce::String (c.name).toStdString() + "-restored");
            ASSERT_TRUE (answerSavePanel());
            ASSERT_TRUE (logHas ("[js] paid-drive: saved " + saved.getFullPathName())) << logText();
            EXPECT_TRUE (isWav (saved));
            EXPECT_TRUE (eventually ([&] { return receiptFiles().isEmpty(); }, 30000));
            return;

        case AfterPayment::nothingAtNextStart:
        default:
            EXPECT_EQ (program->waitForExit (30000), 0) << logText();
            EXPECT_FALSE (log.lines().joinIntoString ("\n").contains ("quit asked:")) << logText();
            start ("{}", false);
            // Its checkout is still open at the site: followed quietly, for it may still be paid.
            ASSERT_TRUE (logHas ("followed checkout still open: its receipt is kept")) << logText();
            EXPECT_EQ (receiptFiles().size(), 1);
            EXPECT_FALSE (windowShown (EarlierPaidMasters::title));
            EXPECT_FALSE (saved.exists());
            return;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, ClosedOrKilledAfterPayment, ::testing::ValuesIn (afterPayment),
                          [] (const ::testing::TestParamInfo<AfterPayment>& row) { return std::string (row.param.name); });

// What the service answers when a later start asks about a kept paid master, and whether its
// receipt stays for the next start. Final for the order, and so removed: the master unknown (404)
// or expired (410), and a checkout that was never paid (402 without a confirmed payment). Every
// other answer may change and keeps it, with a message that says so.
struct AnswerAtNextStart
{
    const char* name;
    const char* fault;     // the stand-in's answer to POST /master/download
    bool paymentConfirmed; // the receipt's payment was confirmed before the run ended
    bool kept;
    bool told;             // a message in front of the window
};

const AnswerAtNextStart answersAtNextStart[] {
    { "NoConnection", R"({"kind": "drop"})", true, true, true },
    { "ServerError", R"({"kind": "error", "status": 500})", true, true, true },
    { "Unavailable", R"({"kind": "error", "status": 503, "error": "The service is down for maintenance."})", true, true, true },
    { "TooManyRequests", R"({"kind": "error", "status": 429, "error": "Too many requests, try again in a minute."})", true, true, true },
    { "Unauthorized", R"({"kind": "error", "status": 401, "error": "Sign in again."})", true, true, true },
    { "Forbidden", R"({"kind": "error", "status": 403, "error": "Forbidden."})", true, true, true },
    { "RequestTimeout", R"({"kind": "error", "status": 408, "error": "Request timeout."})", true, true, true },
    { "BadRequest", R"({"kind": "error", "status": 400, "error": "Bad request."})", true, true, true },
    { "NotPaidForAConfirmedPayment", R"({"kind": "error", "status": 402, "error": "This master has not been paid for."})", true, true, true },
    { "NoLinkInTheReply", R"({"kind": "non-json", "status": 200})", true, true, true },
    { "NotPaidForAnUnconfirmedCheckout", R"({"kind": "error", "status": 402, "error": "This master has not been paid for."})", false, false, false },
    { "UnknownMaster", R"({"kind": "error", "status": 404, "error": "Unknown master."})", true, false, true },
    { "Expired", R"({"kind": "error", "status": 410, "error": "This master has expired."})", true, false, true },
};

void PrintTo (const AnswerAtNextStart& c, std::ostream* out) { *out << c.name; }

class KeptPaidMaster : public PaidMaster, public ::testing::WithParamInterface<AnswerAtNextStart>
{
};

TEST_P (KeptPaidMaster, StaysUnlessTheAnswerIsFinalForItsOrder)
{
    const auto& c = GetParam();
    PaidReceipt receipt;
    receipt.objectKey = "mk_0123456789abcdef0123456789abcdef";
    receipt.checkoutSessionId = "cs_0123456789abcdef0123456789abcdef";
    receipt.paymentConfirmed = c.paymentConfirmed;
    receipt.trackName = "Night Drive.wav";
    receipt.suggestedFileName = "Night Drive (Quorvane Master).wav";
    keepReceipt (receipt, 5);
    auto rule = juce::JSON::parse (c.fault);
    rule.getDynamicObject()->setProperty ("path", "/master/download");
    rule.getDynamicObject()->setProperty ("times", 0);
    ASSERT_TRUE (stand.addFault (rule));

    startProgram ({});
    // A paid master is asked for; a checkout whose payment was not confirmed is followed.
    ASSERT_TRUE (logHas (c.paymentConfirmed ? "paid master of an earlier run: asking the service" : "checkout followed until it is paid or over"))
        << logText();
    ASSERT_TRUE (eventually ([&] { return log.lines().joinIntoString ("\n").contains (c.kept ? "kept for the next start" : "receipt removed"); }, 60000))
        << logText();
    EXPECT_EQ (receiptFiles().size(), c.kept ? 1 : 0) << logText();
    if (c.told)
    {
        EXPECT_TRUE (eventually ([this] { return windowShown (EarlierPaidMasters::title); }, 30000));
        screenshot (std::string ("answer-") + c.name);
    }
    else
    {
        juce::Thread::sleep (2000);
        EXPECT_FALSE (windowShown (EarlierPaidMasters::title));
    }
    EXPECT_FALSE (logText().contains ("paid master of an earlier run restored"));
    ASSERT_EQ (::kill (program->pid, SIGTERM), 0);
    EXPECT_EQ (program->waitForExit (30000), 0) << logText();
    EXPECT_EQ (receiptFiles().size(), c.kept ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (Table, KeptPaidMaster, ::testing::ValuesIn (answersAtNextStart),
                          [] (const ::testing::TestParamInfo<AnswerAtNextStart>& row) { return std::string (row.param.name); });

TEST_F (PaidMaster, EachUnsavedPaidMasterIsOfferedInTurn)
{
    // Two runs ended with a paid master each, unsaved: the newer one comes back first, the older
    // one is offered once the first is saved.
    leftUnsaved ("Older Mix.wav", 30);
    leftUnsaved ("Newer Mix.wav", 5);
    start (R"({"each": true})", false);
    ASSERT_TRUE (logHas ("[js] paid-drive: download shown")) << logText();
    ASSERT_TRUE (answerSavePanel());
    ASSERT_TRUE (logHas ("[js] paid-drive: saved " + home.getChildFile ("Downloads/Newer Mix (Quorvane Master).wav").getFullPathName())) << logText();

    ASSERT_TRUE (eventually ([this] { return windowShown (EarlierPaidMasters::title); }, 30000)) << logText();
    screenshot ("offered-in-turn");
    ASSERT_TRUE (answer (EarlierPaidMasters::title, "Return", 1000));
    ASSERT_TRUE (answerSavePanel());
    ASSERT_TRUE (logHas ("[js] paid-drive: saved " + home.getChildFile ("Downloads/Older Mix (Quorvane Master).wav").getFullPathName())) << logText();
    EXPECT_TRUE (isWav (home.getChildFile ("Downloads/Older Mix (Quorvane Master).wav")));
    EXPECT_TRUE (isWav (home.getChildFile ("Downloads/Newer Mix (Quorvane Master).wav")));
    EXPECT_TRUE (eventually ([this] { return receiptFiles().isEmpty(); }, 30000));
}

TEST_F (PaidMaster, AMixHandedOverWhileAPaidMasterComesBackIsAskedAboutOnceItIsShown)
{
    // The service is slow to answer for the kept master; the mix of the launch waits for it.
    leftUnsaved ("Earlier Mix.wav", 5);
    ASSERT_TRUE (stand.addFault (juce::JSON::parse (R"({"path": "/master/download", "kind": "hold", "ms": 8000})")));
    startProgram ({ mix.getFullPathName().toStdString() });
    ASSERT_TRUE (logHas ("handed-over file waits for the paid master of an earlier run: Night Drive.wav")) << logText();
    ASSERT_TRUE (logHas ("paid master of an earlier run restored")) << logText();
    ASSERT_TRUE (logHas ("[js] asked before discarding the paid master")) << logText();
    screenshot ("handed-over-during-restore");
    EXPECT_TRUE (logHas ("[js] restored the paid master of Earlier Mix.wav", 30000)) << logText();
}

TEST_F (PaidMaster, ClosingDuringCheckoutSaysSoAndAfterKeepWaitingQuitsThroughThePaidMastersQuestion)
{
    // The site holds every payment check: the close waits for it, and says so.
    ASSERT_TRUE (stand.addFault (juce::JSON::parse (R"({"path": "/api/checkout/verify", "kind": "hold", "ms": 600000, "times": 0})")));
    start (R"({"pay": "checkout"})");
    ASSERT_TRUE (logHas ("[js] paid-drive: checkout ")) << logText();
    const auto checkoutPage = logText().fromFirstOccurrenceOf ("[js] paid-drive: checkout ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();

    ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
    ASSERT_TRUE (eventually ([this] { return windowShown ("Checking your payment"); }, 30000)) << logText();
    screenshot ("checking-the-payment");
    ASSERT_TRUE (eventually ([this] { return windowShown ("Payment not confirmed"); }, 30000)) << logText();
    ASSERT_TRUE (answerPrompt ("Return", "Payment not confirmed"));
    ASSERT_TRUE (logHas ("quit: waiting for the payment", 30000)) << logText();
    EXPECT_TRUE (program->isRunning());

    // The buyer pays; the site answers again: the quit goes on through the paid master's question.
    ASSERT_EQ (testing::StandinControls::pressCheckoutButton (checkoutPage, "pay"), 303);
    stand.reset();
    ASSERT_TRUE (eventually ([this] { return windowShown (promptTitle); }, 60000)) << logText();
    screenshot ("paid-after-keep-waiting");
    ASSERT_TRUE (answerPrompt ("Return"));
    ASSERT_TRUE (answerSavePanel());
    EXPECT_EQ (program->waitForExit (120000), 0) << logText();
    EXPECT_TRUE (isWav (saved));
    EXPECT_TRUE (receiptFiles().isEmpty());
}

// The next start's question again, by where the answer comes from and by the state of the
// checkout: a page of a proxy or a portal is no answer of the service, and a checkout not paid
// for is let go only once the site says it is over.
struct AnswerBySource
{
    const char* name;
    const char* fault;      // the answer to POST /master/download (nullptr: the service's own)
    const char* checkout;   // a real checkout for the master: "open", "cancelled" (nullptr: a free order)
    bool kept;
    bool told;
};

const AnswerBySource answersBySource[] {
    { "NotFoundPageOfAProxy", R"({"kind": "non-json", "status": 404, "body": "<html><body><h1>Not Found</h1></body></html>"})", nullptr, true, true },
    { "GoneInPlainText", R"({"kind": "error", "status": 410, "body": "Gone"})", nullptr, true, true },
    { "NotPaidWhileItsCheckoutIsOpen", nullptr, "open", true, false },
    { "NotPaidItsCheckoutCancelled", nullptr, "cancelled", false, false },
};

void PrintTo (const AnswerBySource& c, std::ostream* out) { *out << c.name; }

class KeptReceiptBySource : public PaidMaster, public ::testing::WithParamInterface<AnswerBySource>
{
};

TEST_P (KeptReceiptBySource, GoesOnlyOnTheServicesOwnFinalAnswer)
{
    const auto& c = GetParam();
    auto receipt = leftUnsaved ("Night Drive.wav", 5);
    if (c.checkout != nullptr)
    {
        const auto made = juce::JSON::parse (stand.transport.postJson (stand.base() + "/api/checkout/session",
                                                                      testing::jsonObject ({ { "objectKey", receipt.objectKey }, { "trackTitle", "Night Drive.wav" } }), {}).body);
        if (juce::String (c.checkout) == "cancelled")
        {
            ASSERT_EQ (testing::StandinControls::pressCheckoutButton (made["url"].toString(), "cancel"), 303);
        }
        (void) PaidReceipts (receipts()).fileFor (receipt.objectKey).deleteFile();
        receipt.freeOrderId = {};
        receipt.checkoutSessionId = made["sessionId"].toString();
        receipt.paymentConfirmed = false;
        keepReceipt (receipt, 5);
    }
    if (c.fault != nullptr)
    {
        auto rule = juce::JSON::parse (c.fault);
        rule.getDynamicObject()->setProperty ("path", "/master/download");
        rule.getDynamicObject()->setProperty ("times", 0);
        ASSERT_TRUE (stand.addFault (rule));
    }

    startProgram ({});
    ASSERT_TRUE (eventually ([&] { return log.lines().joinIntoString ("\n").contains (c.kept ? "kept for the next start" : "receipt removed"); }, 60000))
        << logText();
    EXPECT_EQ (receiptFiles().size(), c.kept ? 1 : 0) << logText();
    if (c.told)
    {
        EXPECT_TRUE (eventually ([this] { return windowShown (EarlierPaidMasters::title); }, 30000));
        screenshot (std::string ("source-") + c.name);
        EXPECT_FALSE (logText().contains (text::downloadFailed)) << logText();
    }
    else
    {
        juce::Thread::sleep (2000);
        EXPECT_FALSE (windowShown (EarlierPaidMasters::title));
    }
    ASSERT_EQ (::kill (program->pid, SIGTERM), 0);
    EXPECT_EQ (program->waitForExit (30000), 0) << logText();
    EXPECT_EQ (receiptFiles().size(), c.kept ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (Table, KeptReceiptBySource, ::testing::ValuesIn (answersBySource),
                          [] (const ::testing::TestParamInfo<AnswerBySource>& row) { return std::string (row.param.name); });
} // namespace
} // namespace quorvane::master
