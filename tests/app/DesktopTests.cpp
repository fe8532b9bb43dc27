// Quorvane Master on a desktop as a person has it: the real program on a private 1280x768 screen
// with a window manager (openbox) that keeps a 30-pixel top panel's place free. What it cannot open
// is said in one dialog of the main window, in front of it; the main and checkout windows fit the
// work area beside the panel; the main window appears once, in its place, in the page's dark
// colour from its first frame, and the checkout window is dark while its page loads; the save
// panel and its question stay in front of the main window, also when its close button is pressed.
// A window manager that starts after the program (a session that starts both at once, a busy
// machine) still asks its windows to close. Screenshots of the last run are kept in
// QUORVANE_DESKTOP_DIR.
#include "MixFixture.h"
#include "RunningProgram.h"

#include "app/CheckoutWindow.h"
#include "tests/webview/support/ProcessTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>

namespace quorvane::master
{
using namespace test;
namespace
{
constexpr const char* mainTitle = "Quorvane Master";
constexpr const char* refusalTitle = "Could not open";
constexpr int topPanel = 30;

bool isDark (juce::uint32 colour)
{
    return std::max ({ (colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff }) <= 0x30;
}

juce::String hex (juce::uint32 colour)
{
    return "#" + juce::String::toHexString ((int) colour).paddedLeft ('0', 6);
}

class OnADesktop : public RunningProgram
{
protected:
    OnADesktop() : RunningProgram (juce::File (QUORVANE_DESKTOP_DIR)) {}

    void SetUp() override
    {
        ASSERT_TRUE (windowManager.isManaging()) << "openbox did not start";
        ASSERT_TRUE (recorder.isRecording());
        ASSERT_TRUE (eventually ([this] { return desktop.workArea().getY() == topPanel; }, 60000)) << desktop.workArea().toString();
        RunningProgram::SetUp();
    }

    // Keys pressed once in the window with this title, then `done` holds.
    bool press (const std::string& title, const std::string& keys, const std::function<bool()>& done) const
    {
        return pressKeysIn (desktop.managedNamed (title), keys) && eventually (done, 30000);
    }

    // Where a window first showed lies over the main window as it is now.
    void expectShownOverTheMainWindow (const std::string& title) const
    {
        // The recorder hears of it on a connection of its own, perhaps a moment after the test saw it.
        std::vector<MappedWindow> shown;
        ASSERT_TRUE (eventually ([&] { return ! (shown = recorder.mapped (title)).empty(); }, 60000)) << title;
        const auto main = desktop.frameBounds (desktop.managedNamed (mainTitle));
        EXPECT_TRUE (main.contains (shown.front().bounds.getCentre()))
            << title << " first shown at " << shown.front().bounds.toString() << ", the main window at " << main.toString();
    }

    // Where the window is in the window manager's stacking, bottom 0 (-1 when not managed).
    int stackingIndexOf (unsigned long window) const
    {
        const auto order = desktop.stacking();
        const auto found = std::find (order.begin(), order.end(), window);
        return found == order.end() ? -1 : (int) (found - order.begin());
    }

    WindowManager windowManager { topPanel };
    Desktop desktop;
    MapRecorder recorder;
};

// A bare display: nothing has made the window manager's atoms yet when the program starts; the
// window manager starts once the program shows its windows.
class WindowManagerStartedLater : public RunningProgram
{
protected:
    WindowManagerStartedLater() : RunningProgram (juce::File (QUORVANE_DESKTOP_DIR)) {}

    std::optional<WindowManager> windowManager;
    Desktop desktop;
};

TEST_F (OnADesktop, WhatCannotBeOpenedIsOneDialogInFrontOfTheMainWindow)
{
    // A first launch: the message comes as the main window first appears.
    startProgram ({ "/nowhere/missing.wav", home.getFullPathName().toStdString() });
    unsigned long main = 0, box = 0;
    const auto boxInFrontOfMain = [&]
    {
        main = desktop.managedNamed (mainTitle);
        box = desktop.managedNamed (refusalTitle);
        return main != 0 && box != 0 && desktop.transientFor (box) == main && stackingIndexOf (box) > stackingIndexOf (main);
    };
    ASSERT_TRUE (eventually (boxInFrontOfMain, 60000)) << main << " " << box << " " << desktop.transientFor (box) << "\n" << logText();
    EXPECT_TRUE (desktop.windowTypes (box).contains ("_NET_WM_WINDOW_TYPE_DIALOG")) << desktop.windowTypes (box).joinIntoString (" ");

    // The person brings the main window forward: its dialog stays in front of it all along.
    ASSERT_TRUE (desktop.activate (main));
    for (int checked = 0; checked < 20; ++checked, juce::Thread::sleep (100))
        ASSERT_TRUE (boxInFrontOfMain()) << stackingIndexOf (box) << " " << stackingIndexOf (main);

    // Two more launches hand their refusals over while the message is open: still one message,
    // now longer by their lines.
    const int heightBefore = desktop.frameBounds (box).getHeight();
    EXPECT_EQ (Program ({ QUORVANE_MASTER_PROGRAM, "/nowhere/other.wav" }).waitForExit(), 1);
    EXPECT_EQ (Program ({ QUORVANE_MASTER_PROGRAM, "/nowhere/either.wav" }).waitForExit(), 1);
    ASSERT_TRUE (logHas ("not opened: " + juce::String::fromUTF8 ("\xe2\x80\x9c") + "/nowhere/either.wav")) << logText();
    EXPECT_TRUE (eventually ([&] { return boxInFrontOfMain() && desktop.frameBounds (box).getHeight() > heightBefore; }, 60000))
        << desktop.frameBounds (box).toString() << " was " << heightBefore << " high";
    EXPECT_EQ (desktop.countManaged (refusalTitle), 1);
    expectShownOverTheMainWindow (refusalTitle);
    screenshot ("refusals");
}

// A task bar finds the desktop entry by the window's class (the entry's StartupWMClass, checked
// where the install is) and shows the product's icon, in every size it may pick.
TEST_F (OnADesktop, TheMainWindowCarriesTheEntrysClassAndTheProductsIcon)
{
    startProgram ({});
    unsigned long main = 0;
    ASSERT_TRUE (eventually ([&] { return (main = desktop.managedNamed (mainTitle)) != 0; }, 60000)) << logText();

    EXPECT_EQ (desktop.windowClass (main), std::make_pair (std::string ("Quorvane Master"), std::string ("Quorvane Master")));

    std::vector<int> sizes;
    for (const auto& icon : desktop.icons (main))
    {
        EXPECT_EQ (icon.getWidth(), icon.getHeight());
        sizes.push_back (icon.getWidth());
        // The logo, not an empty square: some of it is opaque.
        juce::uint8 mostOpaque = 0;
        for (int y = 0; y < icon.getHeight(); ++y)
            for (int x = 0; x < icon.getWidth(); ++x)
                mostOpaque = std::max (mostOpaque, icon.getPixelAt (x, y).getAlpha());
        EXPECT_GT (mostOpaque, 0xc0) << icon.getWidth();
    }
    EXPECT_EQ (sizes, (std::vector<int> { 16, 24, 32, 48, 64, 128, 256 }));
}

TEST_F (OnADesktop, TheMainAndCheckoutWindowsFitTheWorkAreaBesideThePanel)
{
    const auto mix = writeMix (home.getChildFile ("Night Drive.wav"), 12.0);
    startProgram ({ "--page-script", pageScript (juce::File (QUORVANE_PAID_DRIVE), "PAID_DRIVE", R"({ pay: "checkout" })").toStdString(),
                    mix.getFullPathName().toStdString() });
    ASSERT_TRUE (logHas ("[js] paid-drive: checkout ")) << logText();

    const std::string title = CheckoutWindow::title;
    // Framed by the window manager: the frame is part of what must fit.
    unsigned long checkout = 0;
    ASSERT_TRUE (eventually ([&]
    {
        checkout = desktop.managedNamed (title);
        return checkout != 0 && desktop.frameBounds (checkout).getHeight() > CheckoutWindow::minimumHeight;
    }, 60000)) << checkout << " " << desktop.frameBounds (checkout).toString() << "\n" << logText();
    const auto area = desktop.workArea();
    for (const auto window : { desktop.managedNamed (mainTitle), checkout })
        EXPECT_TRUE (eventually ([&] { return area.contains (desktop.frameBounds (window)); }, 60000))
            << desktop.frameBounds (window).toString() << " outside " << area.toString();
    screenshot ("checkout");
}

TEST_F (OnADesktop, TheWindowIsThePagesDarkFromItsFirstFrame)
{
    startProgram ({});

    // Two places of the page that show its background whatever the page draws: near the left
    // edge below the top bar, and the bottom right corner.
    struct Sample { double ms; unsigned long colour; };
    std::vector<Sample> samples;
    // The window is looked for without another program: the first frames must be seen as soon
    // as it exists.
    std::optional<DesktopWindow> window;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    double loadedAt = -1;
    for (double now = 0; now < 120000; now = juce::Time::getMillisecondCounterHiRes() - started)
    {
        if (window)
            window = desktop.describe (window->id);
        if (! window || ! window->viewable)
            window = desktop.windowNamed (mainTitle);
        else
        {
            const auto size = window->screenBounds;
            for (const auto& at : { juce::Point<int> { 8, 200 }, juce::Point<int> { size.getWidth() - 8, size.getHeight() - 8 } })
                if (const auto colour = desktop.pixelAt (window->id, at))
                    samples.push_back ({ now, *colour });
        }
        if (loadedAt < 0 && logText().contains ("[js] fit: upload"))
            loadedAt = now;
        if (loadedAt >= 0 && now > loadedAt + 1500)
            break;
        juce::Thread::sleep (4);
    }
    screenshot ("first-frames");

    ASSERT_GE (loadedAt, 0.0) << logText();

    // The window manager showed the main window once, where it stays, dark at once.
    const auto shown = recorder.mapped (mainTitle);
    ASSERT_EQ (shown.size(), 1u) << shown.size() << " showings, the first at " << (shown.empty() ? juce::String() : shown.front().bounds.toString());
    const auto stays = desktop.frameBounds (desktop.managedNamed (mainTitle));
    EXPECT_EQ (shown.front().bounds, stays) << "first shown at " << shown.front().bounds.toString() << ", then at " << stays.toString();
    EXPECT_TRUE (desktop.workArea().contains (stays)) << stays.toString() << " outside " << desktop.workArea().toString();
    ASSERT_EQ (shown.front().colours.size(), 3u);
    for (const auto colour : shown.front().colours)
        EXPECT_TRUE (isDark (colour)) << "its first frame showed " << hex (colour);

    ASSERT_GT (samples.size(), 20u);
    for (const auto& sample : samples)
    {
        ASSERT_TRUE (isDark ((juce::uint32) sample.colour))
            << "at " << sample.ms << " ms the window showed " << hex ((juce::uint32) sample.colour) << " (the page loaded at " << loadedAt << " ms)";
    }
}

// The checkout page is slow to come (held at the site): its window shows the page's dark colour
// where the page will be from its first frame, says it is loading until the page has loaded, and
// then shows the page.
TEST_F (OnADesktop, TheCheckoutWindowIsDarkAndSaysItIsLoadingUntilItsPageHasLoaded)
{
    ASSERT_TRUE (stand.addFault (juce::JSON::parse (R"({"path": "/checkout/*", "method": "GET", "kind": "hold", "ms": 600000, "times": 0})")));
    const auto mix = writeMix (home.getChildFile ("Night Drive.wav"), 12.0);
    startProgram ({ "--page-script", pageScript (juce::File (QUORVANE_PAID_DRIVE), "PAID_DRIVE", R"({ pay: "checkout" })").toStdString(),
                    mix.getFullPathName().toStdString() });

    // Near the left edge below the top bar, and the bottom right corner, from the window's first
    // frame until the held page has been asked for and many frames more.
    const std::string title = CheckoutWindow::title;
    std::vector<juce::uint32> samples;
    std::optional<DesktopWindow> window;
    const auto pageAsked = [this]
    {
        const auto entries = stand.journal();
        return std::any_of (entries.begin(), entries.end(), [] (const juce::var& entry)
                            { return entry["path"].toString().startsWith ("/checkout/") && entry["method"].toString() == "GET"; });
    };
    const auto started = juce::Time::getMillisecondCounterHiRes();
    while (samples.size() < 200 && juce::Time::getMillisecondCounterHiRes() - started < 240000)
    {
        if (window)
            window = desktop.describe (window->id);
        if (! window || ! window->viewable)
            window = desktop.windowNamed (title);
        else if (samples.size() < 100 || pageAsked())
        {
            const auto size = window->screenBounds;
            for (const auto& at : { juce::Point<int> { 8, 120 }, juce::Point<int> { size.getWidth() - 8, size.getHeight() - 8 } })
                if (const auto colour = desktop.pixelAt (window->id, at))
                    samples.push_back (*colour);
        }
        juce::Thread::sleep (4);
    }
    screenshot ("checkout-loading");
    ASSERT_EQ (samples.size(), 200u) << logText();
    for (const auto colour : samples)
        ASSERT_TRUE (isDark (colour)) << "the checkout window showed " << hex (colour);
    EXPECT_FALSE (logText().contains ("checkout window: page loaded"));

    stand.reset();
    ASSERT_TRUE (logHas ("checkout window: page loaded", 60000)) << logText();
    screenshot ("checkout-loaded");
}

TEST_F (OnADesktop, TheSavePanelAndItsQuestionStayInFrontOfTheMainWindowAlsoWhenItIsClosed)
{
    // A master paid with a free code; the save panel proposes a name that is taken.
    const auto mix = writeMix (home.getChildFile ("Night Drive.wav"), 12.0);
    const auto taken = home.getChildFile ("Downloads/Night Drive (Quorvane Master).wav");
    ASSERT_TRUE (taken.replaceWithText ("an older file"));
    startProgram ({ "--page-script", pageScript (juce::File (QUORVANE_PAID_DRIVE), "PAID_DRIVE", "{ download: true }").toStdString(),
                    mix.getFullPathName().toStdString() });
    ASSERT_TRUE (logHas ("[js] paid-drive: save panel")) << logText();

    const std::string panelTitle = "Save your master", questionTitle = "File already exists";
    unsigned long main = 0, panel = 0, question = 0;
    ASSERT_TRUE (eventually ([&] { main = desktop.managedNamed (mainTitle); panel = desktop.managedNamed (panelTitle); return main != 0 && panel != 0; }, 60000))
        << logText();
    EXPECT_EQ (desktop.transientFor (panel), main);

    // Saving there asks whether to replace the file: a dialog of the panel, in front of it.
    const auto inFront = [&]
    {
        main = desktop.managedNamed (mainTitle);
        panel = desktop.managedNamed (panelTitle);
        question = desktop.managedNamed (questionTitle);
        return main != 0 && panel != 0 && question != 0 && desktop.transientFor (panel) == main && desktop.transientFor (question) == panel
               && stackingIndexOf (question) > stackingIndexOf (panel) && stackingIndexOf (panel) > stackingIndexOf (main);
    };
    ASSERT_TRUE (press (panelTitle, "Return", inFront)) << main << " " << panel << " " << question << " owned by " << desktop.transientFor (question)
                                              << ", stacked " << stackingIndexOf (main) << " " << stackingIndexOf (panel) << " "
                                              << stackingIndexOf (question);
    expectShownOverTheMainWindow (panelTitle);

    // The person clicks the main window's close button (the window manager raises the window,
    // then asks it to close): the panel comes forward with its question, nothing else opens.
    ASSERT_TRUE (desktop.activate (main));
    ASSERT_TRUE (desktop.pressCloseButton (main));
    ASSERT_TRUE (logHas ("quit asked while a file panel is open", 30000)) << logText();
    for (int checked = 0; checked < 10; ++checked, juce::Thread::sleep (100))
        ASSERT_TRUE (inFront()) << stackingIndexOf (main) << " " << stackingIndexOf (panel) << " " << stackingIndexOf (question);
    EXPECT_EQ (desktop.countManaged ("Save your paid master?"), 0);
    screenshot ("save-panel-question");

    // Its buttons answer: Cancel, then the panel is cancelled too.
    ASSERT_TRUE (press (questionTitle, "Escape", [&] { return desktop.managedNamed (questionTitle) == 0 && desktop.managedNamed (panelTitle) != 0; }));
    ASSERT_TRUE (press (panelTitle, "Escape", [&] { return desktop.managedNamed (panelTitle) == 0; }));

    // Now the close button asks, over the main window; "Save master…" opens the panel again, its
    // question replaces the older file, and the program quits once the WAV is on disk.
    const std::string promptTitle = "Save your paid master?";
    ASSERT_TRUE (desktop.pressCloseButton (desktop.managedNamed (mainTitle)));
    ASSERT_TRUE (eventually ([&] { return desktop.managedNamed (promptTitle) != 0; }, 30000)) << logText();
    expectShownOverTheMainWindow (promptTitle);
    ASSERT_TRUE (press (promptTitle, "Return", [&] { return desktop.managedNamed (promptTitle) == 0 && desktop.managedNamed (panelTitle) != 0; }));
    ASSERT_TRUE (press (panelTitle, "Return", inFront));
    ASSERT_TRUE (press (questionTitle, "Return", [&] { return desktop.managedNamed (questionTitle) == 0; }));
    ASSERT_TRUE (logHas ("downloaded: saved")) << logText();
    juce::FileInputStream saved (taken);
    char mark[4] {};
    EXPECT_TRUE (saved.openedOk() && saved.read (mark, 4) == 4 && std::string (mark, 4) == "RIFF") << taken.getSize();
    EXPECT_EQ (program->waitForExit (60000), 0) << logText();
}

// The program reaches the display before its window manager has started, as in a session that
// starts both at once or on a busy machine where the window manager is slow to come up. Closing
// the checkout window through the window manager, while the page and a payment check are under
// way, is then what it is with the window manager first: the window is asked to close, the
// application stays with its page, and the payment is followed.
TEST_F (WindowManagerStartedLater, ClosingTheCheckoutWindowAsksItAndTheApplicationFollowsThePayment)
{
    // Every payment check waits at the site until the test lets it go.
    ASSERT_TRUE (stand.addFault (juce::JSON::parse (R"({"path": "/api/checkout/verify", "kind": "hold", "ms": 600000, "times": 0})")));
    const auto mix = writeMix (home.getChildFile ("Night Drive.wav"), 12.0);
    startProgram ({ "--page-script", pageScript (juce::File (QUORVANE_PAID_DRIVE), "PAID_DRIVE", R"({ pay: "checkout" })").toStdString(),
                    mix.getFullPathName().toStdString() });
    ASSERT_TRUE (logHas ("[js] paid-drive: checkout ")) << logText();
    const auto checkoutPage = logText().fromFirstOccurrenceOf ("[js] paid-drive: checkout ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();

    windowManager.emplace();
    ASSERT_TRUE (windowManager->isManaging()) << "openbox did not start";
    const std::string title = CheckoutWindow::title;
    unsigned long checkout = 0;
    ASSERT_TRUE (eventually ([&] { return (checkout = desktop.managedNamed (title)) != 0; }, 60000)) << logText();
    const auto checkAsked = [this]
    {
        const auto entries = stand.journal();
        return std::any_of (entries.begin(), entries.end(), [] (const juce::var& entry) { return entry["path"].toString() == "/api/checkout/verify"; });
    };
    ASSERT_TRUE (eventually (checkAsked, 60000)) << "no payment check under way";
    const auto helpersBefore = childrenNamed (program->pid, "quorvane-webvie");
    ASSERT_EQ (helpersBefore.size(), 2u);

    ASSERT_TRUE (desktop.closeThroughWindowManager (checkout));
    ASSERT_TRUE (logHas ("checkout window closed by user", 60000)) << logText();
    EXPECT_TRUE (eventually ([&] { return desktop.managedNamed (title) == 0; }, 60000));
    ASSERT_TRUE (program->isRunning()) << logText();
    screenshot ("checkout-closed-by-the-window-manager");

    // The buyer had paid on the checkout page: once the site answers again, the payment arrives.
    ASSERT_EQ (testing::StandinControls::pressCheckoutButton (checkoutPage, "pay"), 303);
    stand.reset();
    // Paid either by the check made at the close or, when that check ran out of time, by
    // following the checkout left open.
    ASSERT_TRUE (logHas ("payment verified", 60000)) << logText();
    ASSERT_TRUE (logHas (" -> paid", 60000)) << logText();

    // The main page's helper went on as it was; only the checkout window's ended with it.
    std::vector<pid_t> helpersAfter;
    EXPECT_TRUE (eventually ([&] { return (helpersAfter = childrenNamed (program->pid, "quorvane-webvie")).size() == 1; }, 30000));
    EXPECT_TRUE (helpersAfter.size() == 1 && std::find (helpersBefore.begin(), helpersBefore.end(), helpersAfter.front()) != helpersBefore.end());
    EXPECT_FALSE (logText().contains ("restarting the web view helper")) << logText();
    screenshot ("paid-after-the-close");

    ASSERT_EQ (::kill (program->pid, SIGTERM), 0);
    EXPECT_EQ (program->waitForExit (60000), 0) << logText();
    EXPECT_TRUE (log.lines().contains ("---- Quorvane Master closed"));
}
} // namespace
} // namespace quorvane::master
