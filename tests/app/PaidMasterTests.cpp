// A paid master that is not saved yet, in the real Quorvane Master under Xvfb against the local
// stand-in: the program is driven to a paid master by the page script paid-master-drive.js; the
// window's close request then asks before quitting (save, quit anyway, cancel), a signal still
// quits at once, and after WebKit's web process ends the reloaded page shows the master with
// "Download master", whose WAV lands on disk. A table of closes and crashes after payment: no
// paid master is lost, whether the window is closed before the payment was confirmed, while the
// site is silent or while the WAV downloads, or the program is killed (the next start brings the
// master back). Screenshots of the last run are kept in QUORVANE_PAID_DIR.
#include "MixFixture.h"
#include "RunningProgram.h"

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
constexpr const char* promptTitle = "Save your paid master?";

bool isWav (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() <= 44)
        return false;
    const auto* data = static_cast<const char*> (bytes.getData());
    return std::memcmp (data, "RIFF", 4) == 0 && std::memcmp (data + 8, "WAVE", 4) == 0;
}

class PaidMaster : public RunningProgram
{
protected:
    PaidMaster() : RunningProgram (juce::File (QUORVANE_PAID_DIR)) {}

    void SetUp() override
    {
        createDesktopAtoms();
        RunningProgram::SetUp();
        mix = writeMix (home.getChildFile ("Night Drive.wav"), 12.0);
        saved = home.getChildFile ("Downloads/Night Drive (Quorvane Master).wav");
    }

    // With the mix handed over, or without (a later start); `drive` is put in front of the page
    // script as window.PAID_DRIVE.
    void start (const juce::String& drive = "{}", bool withMix = true)
    {
        std::vector<std::string> arguments { "--page-script", pageScript (juce::File (QUORVANE_PAID_DRIVE), "PAID_DRIVE", drive).toStdString() };
        if (withMix)
            arguments.push_back (mix.getFullPathName().toStdString());
        startProgram (arguments);
    }

    int count (const juce::String& fragment) const
    {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.contains (fragment) ? 1 : 0;
        return n;
    }

    bool windowShown (const std::string& title) const { return desktop.windowNamed (title).has_value(); }

    // Keys pressed in the shown window with this title.
    bool typeInto (const std::string& title, const std::string& keys) const
    {
        const auto window = desktop.windowNamed (title);
        return window && pressKeysIn (window->id, keys);
    }

    bool pressCloseButton (const std::string& title) const
    {
        const auto window = desktop.windowNamed (title);
        return window && desktop.pressCloseButton (window->id);
    }

    // Keys for the window with this title once it is shown, typed again should it stay (a key can
    // arrive before the new window takes them).
    bool answer (const std::string& title, const std::string& keys, int shownWithinMs) const
    {
        if (! eventually ([&] { return windowShown (title); }, shownWithinMs))
            return false;
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            typeInto (title, keys);
            if (eventually ([&] { return ! windowShown (title); }, 3000))
                return true;
        }
        return false;
    }

    bool answerPrompt (const std::string& keys, const std::string& title = promptTitle) const { return answer (title, keys, 30000); }

    // The save panel takes its proposal: the home's Downloads and the suggested name.
    bool answerSavePanel() const { return answer ("Save your master", "Return", 120000); }

    void reachPaid()
    {
        start();
        ASSERT_TRUE (logHas ("[js] paid-drive: paid")) << logText();
    }

    Desktop desktop;
    juce::File mix, saved;
};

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
    { "UnpaidCheckoutClosed", R"({"pay": "checkout"})", false, {}, false, nullptr, "", AfterPayment::nothingAtNextStart },
};

void PrintTo (const AfterPayment& c, std::ostream* out) { *out << c.name; }

class ClosedOrKilledAfterPayment : public PaidMaster, public ::testing::WithParamInterface<AfterPayment>
{
protected:
    juce::File receipts() const { return scratch.getChildFile ("state/Quorvane/paid-masters"); }

    juce::Array<juce::File> receiptFiles() const { return receipts().findChildFiles (juce::File::findFiles, false, "*.json"); }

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
            ASSERT_TRUE (logHas ("paid master of an earlier run: its checkout was not paid; receipt removed")) << logText();
            EXPECT_TRUE (receiptFiles().isEmpty());
            EXPECT_FALSE (saved.exists());
            return;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, ClosedOrKilledAfterPayment, ::testing::ValuesIn (afterPayment),
                          [] (const ::testing::TestParamInfo<AfterPayment>& row) { return std::string (row.param.name); });
} // namespace
} // namespace quorvane::master
