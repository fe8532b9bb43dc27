// A window's frame timer under a window manager (openbox): the peer's vblank callbacks, which also
// send its deferred repaints to the screen, run while the window can be seen and rest while it is
// hidden, minimised or covered by another window; seen again, they run again and what changed
// meanwhile is drawn.
#include "tests/support/Eventually.h"
#include "tests/webview/support/DesktopWindows.h"
#include "tests/webview/support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace quorvane::test
{
namespace
{
using namespace std::chrono_literals;

const juce::String windowTitle = "Quorvane unseen window test";

// A plain top-level window that counts its peer's vblank callbacks and the close requests it gets,
// and fills itself with one colour.
class CountingWindow : public juce::Component,
                       private juce::ComponentPeer::VBlankListener
{
public:
    CountingWindow()
    {
        setName (windowTitle);
        setOpaque (true);
        setBounds (100, 100, 320, 240);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
        getPeer()->addVBlankListener (this);
    }

    ~CountingWindow() override
    {
        if (auto* peer = getPeer())
            peer->removeVBlankListener (this);
    }

    unsigned long windowId() const { return (unsigned long) (juce::pointer_sized_uint) getPeer()->getNativeHandle(); }

    void setColour (juce::Colour c)
    {
        colour = c;
        repaint();
    }

    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    void userTriedToCloseWindow() override { ++closeRequests; }

    std::atomic<long> vblanks { 0 };
    std::atomic<long> closeRequests { 0 };

private:
    void onVBlank() override { ++vblanks; }

    juce::Colour colour { 0xff204060 };
};

class UnseenWindow;

// What a person does to the window to lose sight of it, and to see it again.
struct Way
{
    const char* name;
    std::function<bool (UnseenWindow&)> hide;
    std::function<bool (UnseenWindow&)> show;
};

void PrintTo (const Way& way, std::ostream* out) { *out << way.name; }

class UnseenWindow : public ::testing::TestWithParam<Way>
{
public:
    static void SetUpTestSuite()
    {
        // Before JUCE's first window: JUCE looks the window manager's atoms up once.
        manager = std::make_unique<WindowManager>();
        MessageThread::get();
    }

    static void TearDownTestSuite() { manager.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE (manager->isManaging()) << "openbox did not start";
        ASSERT_TRUE (desktop.isOpen());
        window = MessageThread::get().call ([] { return std::make_unique<CountingWindow>(); });
        id = MessageThread::get().call ([this] { return window->windowId(); });
        ASSERT_TRUE (isViewable()) << "the window was not shown";
    }

    void TearDown() override
    {
        cover.reset();
        MessageThread::get().call ([this] { window.reset(); });
    }

    bool isViewable() const
    {
        return eventually ([this] { const auto w = desktop.describe (id); return w && w->viewable; }, 30000);
    }

    bool isUnviewable() const
    {
        return eventually ([this] { const auto w = desktop.describe (id); return w && ! w->viewable; }, 30000);
    }

    // The window's owner has handled every event the display sent it so far: a close request
    // sent now reaches it after them, in order.
    bool ownerCaughtUp()
    {
        const auto seen = window->closeRequests.load();
        return desktop.pressCloseButton (id) && eventually ([&] { return window->closeRequests.load() > seen; }, 30000);
    }

    bool vblanksRun()
    {
        const auto from = window->vblanks.load();
        return eventually ([&] { return window->vblanks.load() >= from + 10; }, 30000);
    }

    bool shows (juce::Colour c) const
    {
        return eventually ([&] { return desktop.pixelAt (id, { 160, 120 }) == (c.getARGB() & 0xffffffu); }, 30000);
    }

    static inline std::unique_ptr<WindowManager> manager;
    Desktop desktop;
    std::unique_ptr<CountingWindow> window;
    unsigned long id = 0;
    std::optional<ScreenCover> cover;
};

TEST_P (UnseenWindow, ItsFrameTimerRestsUntilItIsSeenAgainAndThenDrawsWhatChanged)
{
    const auto& way = GetParam();
    ASSERT_TRUE (vblanksRun()) << "no frame callbacks while the window is seen";

    ASSERT_TRUE (way.hide (*this)) << way.name << ": not hidden";
    ASSERT_TRUE (ownerCaughtUp()) << "the window's owner got no close request";
    const auto rested = window->vblanks.load();
    std::this_thread::sleep_for (2s);
    EXPECT_EQ (window->vblanks.load(), rested) << way.name << ": frame callbacks while unseen";

    const auto changed = juce::Colour (0xff40a070);
    MessageThread::get().call ([&] { window->setColour (changed); });
    ASSERT_TRUE (way.show (*this)) << way.name << ": not shown again";
    EXPECT_TRUE (vblanksRun()) << way.name << ": no frame callbacks once seen again";
    EXPECT_TRUE (shows (changed)) << way.name << ": what changed while unseen was not drawn";
}

INSTANTIATE_TEST_SUITE_P (Ways, UnseenWindow, ::testing::Values (
    Way { "hidden",
          [] (UnseenWindow& fixture) { MessageThread::get().call ([&] { fixture.window->setVisible (false); }); return fixture.isUnviewable(); },
          [] (UnseenWindow& fixture) { MessageThread::get().call ([&] { fixture.window->setVisible (true); }); return fixture.isViewable(); } },
    Way { "minimised",
          [] (UnseenWindow& fixture) { return fixture.desktop.minimise (fixture.id) && fixture.isUnviewable(); },
          [] (UnseenWindow& fixture) { return fixture.desktop.activate (fixture.id) && fixture.isViewable(); } },
    Way { "covered",
          [] (UnseenWindow& fixture) { fixture.cover.emplace(); return true; },
          [] (UnseenWindow& fixture) { fixture.cover.reset(); return true; } }),
    [] (const ::testing::TestParamInfo<Way>& way) { return std::string (way.param.name); });
} // namespace
} // namespace quorvane::test
