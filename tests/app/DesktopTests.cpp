// Quorvane Master on a desktop as a person has it: the real program on a private 1280x768 screen
// with a window manager (openbox). What it cannot open is said in one dialog of the main window,
// in front of it; the checkout window fits the screen; the window is the page's dark colour from
// its first frame. Screenshots of the last run are kept in QUORVANE_DESKTOP_DIR.
#include "MixFixture.h"
#include "RunningProgram.h"

#include "app/CheckoutWindow.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvane::master
{
using namespace test;
namespace
{
constexpr const char* mainTitle = "Quorvane Master";
constexpr const char* refusalTitle = "Could not open";

class OnADesktop : public RunningProgram
{
protected:
    OnADesktop() : RunningProgram (juce::File (QUORVANE_DESKTOP_DIR)) {}

    void SetUp() override
    {
        ASSERT_TRUE (windowManager.isManaging()) << "openbox did not start";
        RunningProgram::SetUp();
    }

    // Where the window is in the window manager's stacking, bottom 0 (-1 when not managed).
    int stackingIndexOf (unsigned long window) const
    {
        const auto order = desktop.stacking();
        const auto found = std::find (order.begin(), order.end(), window);
        return found == order.end() ? -1 : (int) (found - order.begin());
    }

    WindowManager windowManager;
    Desktop desktop;
};

TEST_F (OnADesktop, WhatCannotBeOpenedIsOneDialogInFrontOfTheMainWindow)
{
    // A first launch: the message comes as the main window first appears.
    startProgram ({ "/nowhere/missing.wav", "--bogus" });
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
    EXPECT_EQ (Program ({ QUORVANE_MASTER_PROGRAM, "--unknown" }).waitForExit(), 1);
    EXPECT_EQ (Program ({ QUORVANE_MASTER_PROGRAM, "/nowhere/either.wav" }).waitForExit(), 1);
    ASSERT_TRUE (logHas ("not opened: " + juce::String::fromUTF8 ("\xe2\x80\x9c") + "/nowhere/either.wav")) << logText();
    EXPECT_TRUE (eventually ([&] { return boxInFrontOfMain() && desktop.frameBounds (box).getHeight() > heightBefore; }, 10000))
        << desktop.frameBounds (box).toString() << " was " << heightBefore << " high";
    EXPECT_EQ (desktop.countManaged (refusalTitle), 1);
    screenshot ("refusals");
}

TEST_F (OnADesktop, TheCheckoutWindowFitsTheScreen)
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
    EXPECT_TRUE (eventually ([&] { return area.contains (desktop.frameBounds (checkout)); }, 10000))
        << desktop.frameBounds (checkout).toString() << " outside " << area.toString();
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
    ASSERT_GT (samples.size(), 20u);
    for (const auto& sample : samples)
    {
        const auto channel = [&sample] (int shift) { return (int) ((sample.colour >> shift) & 0xff); };
        ASSERT_LE (std::max ({ channel (16), channel (8), channel (0) }), 0x30)
            << "at " << sample.ms << " ms the window showed #" << juce::String::toHexString ((int) sample.colour).paddedLeft ('0', 6)
            << " (the page loaded at " << loadedAt << " ms)";
    }
}
} // namespace
} // namespace quorvane::master
