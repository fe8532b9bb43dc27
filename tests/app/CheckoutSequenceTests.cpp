// A checkout that may still be paid, in the real Quorvane Master under Xvfb against the local
// stand-in: the page script checkout-drive.js presses through the real page to the checkout
// window, the test closes that window while the site takes a slow payment or fails its checks, the
// page does what a person would next (checkout again, a new master, new settings), and the program
// is killed or goes on. Whatever comes between, the payment is found, no master gets a second
// checkout, the page never says the checkout was cancelled, and the receipt on disk names the
// checkout that may be paid until its master is the person's. Screenshots of the last run are kept
// in QUORVANE_CHECKOUT_DIR.
#include "PaidMasterFixture.h"

#include "app/CheckoutWindow.h"
#include "app/EarlierPaidMasters.h"
#include "session/Texts.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace quorvane::master
{
using namespace test;
namespace
{
const juce::String leftOpenText ("Your checkout is still open: a payment made there is picked up here automatically. "
                                 "Complete checkout to go back to it.");
const char* const receiptNoticeTitle = "Open checkout not on record";
const char* const receiptQuitTitle = "Your open checkout is not on record";

// The exit status of an xdg-open that fails at its first run (4) and opens the browser after that.
constexpr int failsOnce = 1000;

class CheckoutSequence : public PaidMaster
{
protected:
    CheckoutSequence() : PaidMaster (juce::File (QUORVANE_CHECKOUT_DIR)) {}

    void TearDown() override
    {
        releasePayment();
        PaidMaster::TearDown();
        ::setenv ("PATH", path.toRawUTF8(), 1);
    }

    void startDrive (const juce::String& then, bool withMix = true, const juce::String& code = {})
    {
        startDriving (juce::File (QUORVANE_CHECKOUT_DRIVE), "CHECKOUT_DRIVE",
                      "{\"then\": \"" + then + "\", \"code\": \"" + code + "\"}", withMix);
    }

    // The desktop's xdg-open for the program started next: one that notes its run and ends with
    // this exit status. Written with plain line feeds: a "/bin/sh\r" interpreter cannot be found,
    // and the search for xdg-open would go on to the system's own.
    void browserEndsWith (int exitStatus)
    {
        const auto bin = scratch.getChildFile ("bin");
        ASSERT_TRUE (bin.createDirectory());
        const auto opener = bin.getChildFile ("xdg-open");
        const auto runs = "'" + browserRuns().getFullPathName() + "'";
        const auto exit = exitStatus == failsOnce ? juce::String ("[ \"$(wc -l < " + runs + ")\" -gt 1 ] && exit 0\nexit 4\n")
                                                  : "exit " + juce::String (exitStatus) + "\n";
        ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\necho \"$1\" >> " + runs + "\n" + exit, false, false, "\n"));
        ASSERT_TRUE (opener.setExecutePermission (true));
        ::setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);
    }

    // The addresses the stand-in xdg-open was asked to open.
    juce::File browserRuns() const { return scratch.getChildFile ("xdg-open-runs.txt"); }

    // A second launch with a mix hands it to the running program and ends.
    void handOver (const juce::File& file)
    {
        Program second ({ QUORVANE_MASTER_PROGRAM, file.getFullPathName().toStdString() });
        EXPECT_EQ (second.waitForExit (60000), 0);
    }

    const juce::String path { juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin") };

    // The checkout pages the session opened, in order.
    juce::StringArray checkoutPages() const
    {
        juce::StringArray pages;
        for (const auto& line : log.lines())
            if (line.contains ("[js] checkout-drive: checkout "))
                pages.add (line.fromFirstOccurrenceOf ("[js] checkout-drive: checkout ", false, false).trim());
        return pages;
    }

    // The page said this of the payment (every part of `said`, as the drive's JSON writes it).
    bool pageSays (const juce::StringArray& said, int timeoutMs = 240000) const
    {
        return eventually ([&]
        {
            for (const auto& line : log.lines())
                if (line.contains ("[js] checkout-drive: says ")
                    && std::all_of (said.begin(), said.end(), [&] (const juce::String& part) { return line.contains (part); }))
                    return true;
            return false;
        }, timeoutMs);
    }

    int count (const juce::String& fragment) const
    {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.contains (fragment) ? 1 : 0;
        return n;
    }

    std::vector<PaidReceipt> receiptsOnDisk() const
    {
        std::vector<PaidReceipt> found;
        for (const auto& file : receiptFiles())
            if (const auto receipt = PaidReceipt::fromVar (juce::JSON::parse (file.loadFileAsString())))
                found.push_back (*receipt);
        return found;
    }

    // Pay pressed on the checkout page; the card is slow: the payment is taken once released.
    void payWithASlowCard (const juce::String& checkoutPage)
    {
        ASSERT_TRUE (stand.addFault (juce::JSON::parse (R"({"path": "/checkout/*", "method": "POST", "kind": "hold", "ms": 300000})")));
        slowCard = std::thread ([checkoutPage] { (void) testing::StandinControls::pressCheckoutButton (checkoutPage); });
        const auto id = checkoutPage.fromLastOccurrenceOf ("/", false, false);
        ASSERT_TRUE (eventually ([&] { return stand.requests().contains ("POST /checkout/" + id + "/pay"); }, 30000));
    }

    void releasePayment()
    {
        if (! slowCard.joinable())
            return;
        (void) stand.transport.postJson (stand.base() + "/__test/release", testing::jsonObject ({}), {});
        slowCard.join();
    }

    std::thread slowCard;
};

// What comes between the checkout window's close and the payment.
struct Sequence
{
    const char* name;
    const char* then;        // the page's action once the checkout is left open (checkout-drive.js)
    bool slowCard;           // Pay pressed before the close, its payment taken only after `then`
    const char* siteAnswers; // checks from the close on are answered so (nullptr: by the site itself)
    bool killed;             // the program is killed before the payment is taken, and started again
    enum Then { paidInView, broughtBackInTheRun, toldAtOnceWhileAnotherMasterIsInView } end;
    const char* code = "";   // applied before the first Complete checkout
    int browser = -1;        // the exit status of the desktop's xdg-open (-1: the system's own)
    bool receiptsUnwritable = false; // the receipts' folder cannot be made
    bool mixHandedOver = false;      // once `then` is done, another mix is handed over
    bool quitWhileNoticeShows = false; // the close button pressed while the receipt's notice is shown
};

const Sequence sequences[] {
    { "CompleteCheckoutAgainOpensTheSameCheckout", "again", true, nullptr, false, Sequence::paidInView },
    { "KilledAfterOpeningItAgain", "again", true, nullptr, true, Sequence::broughtBackInTheRun },
    { "TooManyRequestsWhenItsWindowCloses", "", false, R"({"kind": "error", "status": 429, "error": "Too many requests."})", false, Sequence::paidInView },
    { "TheSiteFailsWhenItsWindowCloses", "again", false, R"({"kind": "error", "status": 503, "error": "Try later."})", false, Sequence::paidInView },
    { "NewMasterPressedWhileItIsOpen", "new", true, nullptr, false, Sequence::paidInView },
    { "NewSettingsMasteredWhileItIsOpen", "remaster", true, nullptr, false, Sequence::toldAtOnceWhileAnotherMasterIsInView },
    { "NoCodeGoesBackToTheCheckoutMadeWithACode", "nocode-again", true, nullptr, false, Sequence::paidInView, "SAVE20" },
    { "TheBrowserDoesNotOpen", "browser", true, nullptr, false, Sequence::paidInView, "", 4 },
    { "InTheBrowserThenTheDialogClosedAndNewMaster", "browser-new", false, nullptr, false, Sequence::paidInView,
      "", 0, false, true },
    { "ItsReceiptCannotBeWritten", "", true, nullptr, false, Sequence::paidInView, "", -1, true },
    { "ItsReceiptCannotBeWrittenAndAQuitAsksWhileItsNoticeShows", "", true, nullptr, false, Sequence::paidInView, "", -1, true, false, true },
    { "TheBrowserOpensAtTheSecondTry", "again-browser-twice", true, nullptr, false, Sequence::paidInView, "", failsOnce },
    { "AnEmptiedCodeGoesBackToTheCheckoutLeftOpen", "emptied-again", true, nullptr, false, Sequence::paidInView },
};

void PrintTo (const Sequence& c, std::ostream* out) { *out << c.name; }

class CheckoutLeftOpen : public CheckoutSequence, public ::testing::WithParamInterface<Sequence>
{
};

TEST_P (CheckoutLeftOpen, IsFollowedUntilItsPaymentArrivesAndNeverGetsASecondOne)
{
    const auto& c = GetParam();
    if (c.browser >= 0)
        browserEndsWith (c.browser);
    if (c.receiptsUnwritable)
    {
        ASSERT_TRUE (receipts().getParentDirectory().createDirectory());
        ASSERT_TRUE (receipts().replaceWithText ("a file where the receipts' folder should be"));
    }
    startDrive (c.then, true, c.code);
    ASSERT_TRUE (eventually ([this] { return checkoutPages().size() == 1; }, 300000)) << logText();
    const auto checkoutPage = checkoutPages()[0];
    const auto checkoutId = checkoutPage.fromLastOccurrenceOf ("/", false, false);
    ASSERT_TRUE (eventually ([this] { return windowShown (CheckoutWindow::title); }, 60000)) << logText();
    const auto firstWindow = desktop.windowNamed (CheckoutWindow::title)->id;
    if (c.receiptsUnwritable)
    {
        // Said as soon as the checkout exists: a payment there would be lost after a quit.
        ASSERT_TRUE (eventually ([this] { return windowShown (receiptNoticeTitle); }, 60000)) << logText();
        screenshot (std::string (c.name) + "-0-not-on-record");
        if (c.quitWhileNoticeShows)
        {
            // One message at a time: the quit's question takes the notice's place.
            ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
            ASSERT_TRUE (eventually ([this] { return windowShown (receiptQuitTitle); }, 30000)) << logText();
            screenshot (std::string (c.name) + "-0-quit-asks");
            EXPECT_FALSE (windowShown (receiptNoticeTitle));
            ASSERT_TRUE (answer (receiptQuitTitle, "Return", 30000));
            EXPECT_TRUE (program->isRunning());
        }
        else
        {
            ASSERT_TRUE (answer (receiptNoticeTitle, "Return", 30000));
        }
    }
    const auto firstWindowGone = [&]
    {
        const auto shown = desktop.windowNamed (CheckoutWindow::title);
        return ! shown.has_value() || shown->id != firstWindow;
    };

    if (c.slowCard)
        payWithASlowCard (checkoutPage);
    if (c.siteAnswers != nullptr)
    {
        auto rule = juce::JSON::parse (c.siteAnswers);
        rule.getDynamicObject()->setProperty ("path", "/api/checkout/verify");
        rule.getDynamicObject()->setProperty ("times", 0);
        ASSERT_TRUE (stand.addFault (rule));
    }

    // The window's close button: nothing on the page says the checkout was cancelled, and the way
    // back to it stays offered.
    ASSERT_TRUE (pressCloseButton (CheckoutWindow::title));
    ASSERT_TRUE (logHas ("checkout-drive: left open")) << logText();
    ASSERT_TRUE (pageSays ({ "\"state\":\"ready\"", "\"box\":\"" + leftOpenText + "\"", "\"error\":\"\"", "\"confirm\":true", "\"inBrowser\":true" }))
        << logText();
    ASSERT_TRUE (eventually (firstWindowGone, 30000)) << logText();
    screenshot (std::string (c.name) + "-1-left-open");
    EXPECT_FALSE (logText().contains (text::checkoutCancelled)) << logText();
    // Up to the close: a row that goes on to the browser says so once the driver has moved on.
    EXPECT_FALSE (logText().upToFirstOccurrenceOf ("checkout-drive: left open", false, false).contains ("Finish paying in your browser")) << logText();
    if (c.receiptsUnwritable)
    {
        // A quit asks, and staying keeps the checkout followed.
        ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
        ASSERT_TRUE (eventually ([this] { return windowShown (receiptQuitTitle); }, 30000)) << logText();
        screenshot (std::string (c.name) + "-2-quit-asks");
        EXPECT_FALSE (windowShown (receiptNoticeTitle)); // one message at a time
        ASSERT_TRUE (answer (receiptQuitTitle, "Return", 30000));
        EXPECT_TRUE (program->isRunning());
    }
    else
    {
        const auto onDisk = receiptsOnDisk();
        ASSERT_EQ (onDisk.size(), 1u);
        EXPECT_EQ (onDisk[0].checkoutSessionId, checkoutId);
        EXPECT_FALSE (onDisk[0].paymentConfirmed);
    }

    ASSERT_TRUE (logHas (juce::String ("checkout-drive: did ") + (juce::String (c.then).isEmpty() ? "nothing" : c.then))) << logText();
    if (juce::String (c.then) == "nocode-again")
    {
        // No code goes back to the checkout made with one: its price is the one quoted and shown.
        ASSERT_TRUE (logHas ("checkout-drive: quoted with no code {\"amount\":7.2,")) << logText();
        EXPECT_FALSE (logText().fromFirstOccurrenceOf ("checkout-drive: code \"\" applied", false, false).contains ("$9.00")) << logText();
    }
    if (juce::String (c.then) == "emptied-again")
    {
        // An emptied field is no code: the price is the open checkout's, nothing says a code is
        // applied, also once the dialog opens again, and Complete checkout goes back to it.
        const juce::String untouched ("{\"price\":\"$9.00\",\"status\":\"\"}");
        EXPECT_TRUE (logHas ("checkout-drive: code emptied: " + untouched, 1000)) << logText();
        EXPECT_TRUE (logHas ("checkout-drive: dialog again: " + untouched, 1000)) << logText();
    }
    if (juce::String (c.then) == "again-browser-twice")
    {
        // Opened at the second try: the notice that it did not open goes with the window it pointed to.
        ASSERT_TRUE (logHas ("checkout-drive: browser failed once")) << logText();
        ASSERT_TRUE (pageSays ({ "\"state\":\"checkout\"", "\"box\":\"Finish paying in your browser. " }, 60000)) << logText();
        ASSERT_TRUE (eventually ([this] { return ! windowShown (CheckoutWindow::title); }, 30000)) << logText();
        EXPECT_EQ (checkoutPages().size(), 2);
        EXPECT_EQ (checkoutPages()[1], checkoutPage);
        screenshot (std::string (c.name) + "-2-in-the-browser");
    }
    const bool backInItsWindow = juce::String (c.then) == "again" || juce::String (c.then) == "nocode-again"
                                 || juce::String (c.then) == "emptied-again";
    if (backInItsWindow)
    {
        // The same checkout, in its window again: never a second one for this master.
        // The same checkout, in a window of its own: the closed one has had its outcome.
        ASSERT_TRUE (eventually ([this] { return checkoutPages().size() == 2; }, 60000)) << logText();
        EXPECT_EQ (checkoutPages()[1], checkoutPage);
        ASSERT_TRUE (eventually ([&] { return windowShown (CheckoutWindow::title) && firstWindowGone(); }, 60000)) << logText();
        screenshot (std::string (c.name) + "-2-checkout-again");
    }
    if (juce::String (c.then) == "remaster")
    {
        ASSERT_TRUE (eventually ([this] { return count ("[js] checkout-drive: mastered ") == 2; }, 300000)) << logText();
    }
    if (juce::String (c.then) == "browser")
    {
        // Nothing opened: the page says so, and the way back to the checkout stays: "Complete
        // checkout" (xdg-open failed at once), or its window again (it failed only after it had
        // seemed to open the browser).
        ASSERT_TRUE (pageSays ({ "\"box\":\"Your browser did not open. ", "\"confirm\":true" }, 60000)) << logText();
        EXPECT_TRUE (browserRuns().loadFileAsString().contains (checkoutPage)) << browserRuns().loadFileAsString();
        screenshot (std::string (c.name) + "-2-not-opened");
        EXPECT_TRUE (logHas ("the browser did not open the checkout", 1000)) << logText();
    }
    if (juce::String (c.then) == "browser-new")
        EXPECT_TRUE (browserRuns().loadFileAsString().contains (checkoutPage)) << browserRuns().loadFileAsString();
    if (c.mixHandedOver)
    {
        // The page left the checkout: a mix handed over now opens.
        const auto other = writeMix (home.getChildFile ("Second Mix.wav"), 6.0);
        handOver (other);
        ASSERT_TRUE (pageSays ({ "\"file\":\"Second Mix.wav\"", "\"goOn\":true" }, 120000)) << logText();
        screenshot (std::string (c.name) + "-2-next-mix");
    }

    if (c.killed)
    {
        ASSERT_EQ (::kill (program->pid, SIGKILL), 0);
        (void) program->waitForExit (30000);
        program.reset();
        const auto onDisk = receiptsOnDisk();
        ASSERT_EQ (onDisk.size(), 1u);
        EXPECT_EQ (onDisk[0].checkoutSessionId, checkoutId);
    }

    // The payment goes through: the slow card, or the buyer's Pay once the site answers again.
    releasePayment();
    if (! c.slowCard)
    {
        stand.reset();
        ASSERT_EQ (testing::StandinControls::pressCheckoutButton (checkoutPage, "pay"), 303);
    }
    if (c.killed)
        startDrive ("", false);

    switch (c.end)
    {
        case Sequence::paidInView:
            ASSERT_TRUE (pageSays ({ "\"state\":\"paid\"", "\"download\":true", "\"exportButton\":false" })) << logText();
            screenshot (std::string (c.name) + "-3-paid");
            break;
        case Sequence::broughtBackInTheRun:
            ASSERT_TRUE (logHas ("paid master of an earlier run restored")) << logText();
            ASSERT_TRUE (pageSays ({ "\"state\":\"paid\"", "\"download\":true" })) << logText();
            screenshot (std::string (c.name) + "-3-brought-back");
            break;
        case Sequence::toldAtOnceWhileAnotherMasterIsInView:
        default:
        {
            // The page shows something else, not paid for: the payment is said at once, before
            // anything asks to pay again, and the paid master is offered.
            ASSERT_TRUE (logHas ("checkout paid for a master no longer held")) << logText();
            ASSERT_TRUE (eventually ([this] { return windowShown (EarlierPaidMasters::paidThisRunTitle); }, 60000)) << logText();
            EXPECT_FALSE (logText().contains ("\"state\":\"paid\"")) << logText();
            ASSERT_TRUE (eventually ([this] { return ! receiptsOnDisk().empty() && receiptsOnDisk()[0].paymentConfirmed; }, 30000));
            EXPECT_EQ (receiptsOnDisk()[0].checkoutSessionId, checkoutId);
            screenshot (std::string (c.name) + "-3-told");
            ASSERT_TRUE (answer (EarlierPaidMasters::paidThisRunTitle, "Return", 30000));
            ASSERT_TRUE (pageSays ({ "\"state\":\"paid\"", "\"download\":true" })) << logText();
            screenshot (std::string (c.name) + "-4-shown");
            break;
        }
    }
    if (c.receiptsUnwritable)
    {
        // Paid, and its receipt not on disk either: said, and the close asks about it.
        ASSERT_TRUE (answer ("Paid master not safe yet", "Return", 60000)) << logText();
        ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
        ASSERT_TRUE (answerPrompt ("ctrl+q"));
        EXPECT_EQ (program->waitForExit (30000), 0) << logText();
        return;
    }

    // One checkout was made, one payment taken, and the receipt is the paid master's.
    EXPECT_EQ (count ("checkout session created"), 1) << logText();
    // Back in its window, the checkout was left only when the person closed its first window:
    // nothing on the page took the way back away again.
    if (backInItsWindow)
        EXPECT_EQ (count ("session checkout -> ready"), 1) << logText();
    const auto onDisk = receiptsOnDisk();
    ASSERT_EQ (onDisk.size(), 1u);
    EXPECT_TRUE (onDisk[0].paymentConfirmed);
    EXPECT_EQ (onDisk[0].checkoutSessionId, checkoutId);

    // Paid and not saved: the close button asks first.
    ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
    ASSERT_TRUE (eventually ([this] { return windowShown (promptTitle); }, 30000)) << logText();
    ASSERT_TRUE (answerPrompt ("ctrl+q"));
    EXPECT_EQ (program->waitForExit (30000), 0) << logText();
}

INSTANTIATE_TEST_SUITE_P (Table, CheckoutLeftOpen, ::testing::ValuesIn (sequences),
                          [] (const ::testing::TestParamInfo<Sequence>& row) { return std::string (row.param.name); });

// A checkout an earlier run left open (its page in the browser, then the program quit) is
// followed during this run: paid meanwhile, its master comes back at once. Its receipt may have been
// cut short (the disk filled while it was written): what it holds whole is followed, and the file
// is set aside, not removed.
struct FoundAtStart
{
    const char* name;
    enum Cut { whole, inItsSettings, beforeItsName } cut;
};

const FoundAtStart foundAtStart[] {
    { "WholeReceipt", FoundAtStart::whole },
    { "ReceiptCutShort", FoundAtStart::inItsSettings },
    { "ReceiptCutShortBeforeItsName", FoundAtStart::beforeItsName },
};

void PrintTo (const FoundAtStart& c, std::ostream* out) { *out << c.name; }

class CheckoutFoundOpen : public CheckoutSequence, public ::testing::WithParamInterface<FoundAtStart>
{
};

TEST_P (CheckoutFoundOpen, AtTheStartIsFollowedDuringTheRun)
{
    const auto& c = GetParam();
    auto receipt = leftUnsaved ("Night Drive.wav", 5);
    const auto file = PaidReceipts (receipts()).fileFor (receipt.objectKey);
    (void) file.deleteFile();
    const auto made = juce::JSON::parse (stand.transport.postJson (stand.base() + "/api/checkout/session",
                                                                  testing::jsonObject ({ { "objectKey", receipt.objectKey }, { "trackTitle", "Night Drive.wav" } }), {}).body);
    receipt.freeOrderId = {};
    receipt.paymentConfirmed = false;
    receipt.checkoutSessionId = made["sessionId"].toString();
    receipt.checkoutUrl = made["url"].toString();
    keepReceipt (receipt, 5);
    const auto whole = file.loadFileAsString();
    const auto cut = c.cut == FoundAtStart::beforeItsName ? whole.upToFirstOccurrenceOf (receipt.checkoutSessionId + "\",", true, false)
                                                          : whole.upToFirstOccurrenceOf ("\"settings\"", true, false) + ": {\"sty";
    if (c.cut != FoundAtStart::whole)
    {
        ASSERT_TRUE (file.replaceWithText (cut));
    }

    startDrive ("", false);
    ASSERT_TRUE (logHas ("followed checkout still open")) << logText();
    EXPECT_FALSE (windowShown (EarlierPaidMasters::title));

    ASSERT_EQ (testing::StandinControls::pressCheckoutButton (receipt.checkoutUrl, "pay"), 303);
    ASSERT_TRUE (logHas ("paid master of an earlier run restored")) << logText();
    ASSERT_TRUE (pageSays ({ "\"state\":\"paid\"", "\"download\":true" })) << logText();
    screenshot (std::string ("found-open-at-the-start-paid-") + c.name);
    EXPECT_TRUE (receiptsOnDisk()[0].paymentConfirmed);
    if (c.cut != FoundAtStart::whole)
    {
        EXPECT_EQ (file.getSiblingFile (file.getFileName() + ".unreadable").loadFileAsString(), cut);
    }
    // Named as the person knows it, or by the day its receipt was written: never by nothing.
    const auto named = logText().fromFirstOccurrenceOf ("restored the paid master of ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (named.startsWith (c.cut == FoundAtStart::beforeItsName ? "Mix of " : "Night Drive.wav")) << logText();
    EXPECT_FALSE (receiptsOnDisk()[0].trackName.isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Table, CheckoutFoundOpen, ::testing::ValuesIn (foundAtStart),
                          [] (const ::testing::TestParamInfo<FoundAtStart>& row) { return std::string (row.param.name); });

// A mix handed over during a checkout in its window waits, and that window stays in front of the
// main window (openbox stacks them as a person sees them).
TEST_F (CheckoutSequence, AMixHandedOverDuringACheckoutInItsWindowWaitsBehindThatWindow)
{
    WindowManager windowManager;
    ASSERT_TRUE (windowManager.isManaging());
    startDrive ("");
    ASSERT_TRUE (eventually ([this] { return checkoutPages().size() == 1 && desktop.managedNamed (CheckoutWindow::title) != 0; }, 300000))
        << logText();
    const auto stackedAbove = [this]
    {
        const auto order = desktop.stacking();
        const auto at = [&] (unsigned long window) { return std::find (order.begin(), order.end(), window) - order.begin(); };
        return at (desktop.managedNamed (CheckoutWindow::title)) > at (desktop.managedNamed ("Quorvane Master"));
    };
    ASSERT_TRUE (eventually (stackedAbove, 30000));

    handOver (writeMix (home.getChildFile ("Second Mix.wav"), 3.0));
    ASSERT_TRUE (pageSays ({ "once checkout has ended" }, 60000)) << logText();
    screenshot ("handed-over-during-checkout");
    EXPECT_TRUE (stackedAbove());
    EXPECT_TRUE (windowShown (CheckoutWindow::title));
    EXPECT_TRUE (logHas ("launch while the checkout window is open", 1000)) << logText();
}

// A mix handed over while the start asks the service about a paid master of an earlier run waits
// for the answer, and the page says so.
TEST_F (CheckoutSequence, AMixHandedOverWhileTheStartChecksAPaidMasterSaysItWaits)
{
    leftUnsaved ("Earlier Mix.wav", 5);
    ASSERT_TRUE (stand.addFault (juce::JSON::parse (R"({"path": "/master/download", "kind": "hold", "ms": 300000})")));
    startDrive ("");
    ASSERT_TRUE (pageSays ({ juce::String::fromUTF8 ("\"hint\":\"Checking a paid master from your earlier session\xe2\x80\xa6 "
                                                     "\xe2\x80\x9cNight Drive.wav\xe2\x80\x9d opens next.\"") })) << logText();
    screenshot ("handed-over-mix-waits");
    (void) stand.transport.postJson (stand.base() + "/__test/release", testing::jsonObject ({}), {});
    ASSERT_TRUE (logHas ("paid master of an earlier run restored")) << logText();
}
} // namespace
} // namespace quorvane::master
