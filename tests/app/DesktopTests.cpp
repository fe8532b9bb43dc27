// Quorvane Master on a desktop as a person has it: the real program on a private 1280x768 screen
// with a window manager (openbox). What it cannot open is said in one dialog of the main window,
// in front of it; the checkout window fits the screen; the window is the page's dark colour from
// its first frame. Screenshots of the last run are kept in QUORVANE_DESKTOP_DIR.
#include "MixFixture.h"

#include "app/CheckoutWindow.h"

#include "DesktopWindows.h" // last: Xlib's macros would rename what follows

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
        ASSERT_TRUE (windowManager.isRunning()) << "openbox did not start";
        RunningProgram::SetUp();
    }

    // Where the window is in the window manager's stacking, bottom 0 (-1 when not managed).
    int stackingIndexOf (Window window) const
    {
        const auto order = reader.stacking();
        const auto found = std::find (order.begin(), order.end(), (long) window);
        return found == order.end() ? -1 : (int) (found - order.begin());
    }

    WindowManager windowManager;
    DisplayReader reader;
};

TEST_F (OnADesktop, WhatCannotBeOpenedIsOneDialogInFrontOfTheMainWindow)
{
    // A first launch: the message comes as the main window first appears.
    startProgram ({ "/nowhere/missing.wav", "--bogus" });
    Window main = 0, box = 0;
    const auto boxInFrontOfMain = [&]
    {
        main = reader.managedNamed (mainTitle);
        box = reader.managedNamed (refusalTitle);
        return main != 0 && box != 0 && reader.transientFor (box) == main && stackingIndexOf (box) > stackingIndexOf (main);
    };
    ASSERT_TRUE (eventually (boxInFrontOfMain, 60000)) << main << " " << box << " " << reader.transientFor (box) << "\n" << logText();
    EXPECT_TRUE (reader.windowTypes (box).contains ("_NET_WM_WINDOW_TYPE_DIALOG")) << reader.windowTypes (box).joinIntoString (" ");

    // The person brings the main window forward: its dialog stays in front of it all along.
    ASSERT_EQ (run ({ "xdotool", "windowactivate", std::to_string (main) }), 0);
    for (int checked = 0; checked < 20; ++checked, juce::Thread::sleep (100))
        ASSERT_TRUE (boxInFrontOfMain()) << stackingIndexOf (box) << " " << stackingIndexOf (main);

    // Two more launches hand their refusals over while the message is open: still one message,
    // now longer by their lines.
    const int heightBefore = reader.frameBounds (box).getHeight();
    EXPECT_EQ (run ({ QUORVANE_MASTER_PROGRAM, "--unknown" }), 1);
    EXPECT_EQ (run ({ QUORVANE_MASTER_PROGRAM, "/nowhere/either.wav" }), 1);
    ASSERT_TRUE (logHas ("not opened: " + juce::String::fromUTF8 ("\xe2\x80\x9c") + "/nowhere/either.wav")) << logText();
    EXPECT_TRUE (eventually ([&] { return boxInFrontOfMain() && reader.frameBounds (box).getHeight() > heightBefore; }, 10000))
        << reader.frameBounds (box).toString() << " was " << heightBefore << " high";
    EXPECT_EQ (reader.countManaged (refusalTitle), 1);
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
    Window checkout = 0;
    ASSERT_TRUE (eventually ([&]
    {
        checkout = reader.managedNamed (title);
        return checkout != 0 && reader.frameBounds (checkout).getHeight() > CheckoutWindow::minimumHeight;
    }, 60000)) << checkout << " " << reader.frameBounds (checkout).toString() << "\n" << logText();
    const auto area = reader.workArea();
    EXPECT_TRUE (eventually ([&] { return area.contains (reader.frameBounds (checkout)); }, 10000))
        << reader.frameBounds (checkout).toString() << " outside " << area.toString();
    screenshot ("checkout");
}

// The client window with this name (WM_NAME), searched below the root without another program:
// the first frames must be seen as soon as the window exists.
Window clientNamed (Display* display, Window parent, const char* name)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, parent, &root, &up, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XTextProperty windowName {};
        if (XGetWMName (display, children[i], &windowName) != 0 && windowName.value != nullptr)
        {
            if (std::string (reinterpret_cast<const char*> (windowName.value), windowName.nitems) == name)
                found = children[i];
            XFree (windowName.value);
        }
        XWindowAttributes attributes {};
        if (found != 0 && (XGetWindowAttributes (display, found, &attributes) == 0 || attributes.map_state != IsViewable))
            found = 0; // JUCE's hidden windows carry the name too
        if (found == 0)
            found = clientNamed (display, children[i], name);
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

TEST_F (OnADesktop, TheWindowIsThePagesDarkFromItsFirstFrame)
{
    Display* display = reader.get();
    startProgram ({});

    // Two places of the page that show its background whatever the page draws: near the left
    // edge below the top bar, and the bottom right corner.
    struct Sample { double ms; unsigned long colour; };
    std::vector<Sample> samples;
    Window window = 0;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    double loadedAt = -1;
    for (double now = 0; now < 120000; now = juce::Time::getMillisecondCounterHiRes() - started)
    {
        XWindowAttributes attributes {};
        if (window == 0 || XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            window = clientNamed (display, DefaultRootWindow (display), mainTitle);
        else
        {
            for (const auto& [x, y] : { std::pair { 8, 200 }, std::pair { attributes.width - 8, attributes.height - 8 } })
                if (XImage* image = XGetImage (display, window, x, y, 1, 1, AllPlanes, ZPixmap))
                {
                    samples.push_back ({ now, XGetPixel (image, 0, 0) });
                    XDestroyImage (image);
                }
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
