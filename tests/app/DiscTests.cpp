// The disc in the real Quorvane Master under Xvfb, watched by the page script disc-probe.js: with
// the desktop's animations off before the start (GTK's gtk-enable-animations=0, which WebKit
// reports as reduced motion) the disc draws no frames and nothing animates; minimised under a
// window manager (openbox) the disc draws no frames and the process tree is far from busy, and
// restored the disc's frames run again; on a machine without a GPU render node every WebGL user of
// the disc draws in 2-D.
#include "LogCapture.h"
#include "Program.h"

#include "tests/support/Eventually.h"
#include "tests/support/Folders.h"
#include "tests/webview/support/DesktopWindows.h"
#include "tests/webview/support/ProcessTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace quorvane::master
{
using test::eventually;
namespace
{
// One line of the probe: "<frames> <visibility> <reduced motion> <running animations> <baked|baking>".
struct ProbeLine
{
    long frames = 0;
    juce::String visibility;
    bool reduced = false;
    int running = 0;
    bool baked = false;
};

class DiscInTheApplication : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A home, configuration and runtime folder of this test alone.
        scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-disc-" + juce::Uuid().toString());
        for (const auto& [variable, folder] : { std::pair { "HOME", "home" }, { "XDG_CONFIG_HOME", "config" }, { "XDG_CACHE_HOME", "cache" },
                                                { "XDG_STATE_HOME", "state" }, { "XDG_DATA_HOME", "data" }, { "XDG_RUNTIME_DIR", "runtime" } })
        {
            ASSERT_TRUE (scratch.getChildFile (folder).createDirectory());
            ::setenv (variable, scratch.getChildFile (folder).getFullPathName().toRawUTF8(), 1);
        }
        // Nothing here talks to the service.
        ::setenv ("QUORVANE_API_BASE", "http://127.0.0.1:9", 1);
        ::setenv ("QUORVANE_SITE_BASE", "http://127.0.0.1:9", 1);
    }

    void TearDown() override
    {
        app.reset();
        test::removeFolder (scratch);
    }

    void start()
    {
        app.emplace (std::vector<std::string> { QUORVANE_MASTER_PROGRAM, "--page-script", QUORVANE_DISC_PROBE });
        ASSERT_GT (app->pid, 0);
    }

    std::vector<ProbeLine> probeLines() const
    {
        std::vector<ProbeLine> found;
        for (const auto& line : log.lines())
        {
            if (! line.startsWith ("[js] disc-probe: "))
                continue;
            const auto fields = juce::StringArray::fromTokens (line.fromFirstOccurrenceOf ("disc-probe: ", false, false), " ", "");
            if (fields.size() == 5)
                found.push_back ({ fields[0].getLargeIntValue(), fields[1], fields[2] == "true", fields[3].getIntValue(), fields[4] == "baked" });
        }
        return found;
    }

    // Waits for a probe line after the first `after` lines that satisfies the condition.
    std::optional<ProbeLine> probeLine (size_t after, const std::function<bool (const ProbeLine&)>& condition, int timeoutMs = 120000) const
    {
        std::optional<ProbeLine> match;
        eventually ([&]
        {
            const auto lines = probeLines();
            for (size_t i = after; i < lines.size() && ! match; ++i)
                if (condition (lines[i]))
                    match = lines[i];
            return match.has_value();
        }, timeoutMs);
        return match;
    }

    juce::String logText() const { return log.lines().joinIntoString ("\n"); }

    // The probe's "disc-gl: " line, without its prefix, once it is logged.
    std::optional<juce::String> glLine() const
    {
        std::optional<juce::String> found;
        eventually ([&]
        {
            for (const auto& line : log.lines())
                if (line.startsWith ("[js] disc-gl: "))
                    found = line.fromFirstOccurrenceOf ("disc-gl: ", false, false);
            return found.has_value();
        }, 180000);
        return found;
    }

    test::LogCapture log;
    juce::File scratch;
    std::optional<test::Program> app;
};

TEST_F (DiscInTheApplication, WithoutAGpuEveryWebGlUserDrawsIn2D)
{
    start();
    const auto line = glLine();
    ASSERT_TRUE (line.has_value()) << "the disc's art was never baked\n" << logText();
    // WebKitGTK offers WebGL on the processor there, under a renderer name that does not say so:
    // the web view tells the page, and the toolkit makes no context for any of the disc's users.
    // What the page is told follows what the web view found, which it logs once at its start.
    if (! logText().contains ("webview: no GPU render node"))
        EXPECT_TRUE (line->startsWith ("[true] ")) << *line;
    else
        EXPECT_EQ (*line, "[false] none fallback 2d 2d");
}

TEST_F (DiscInTheApplication, WithTheDesktopsAnimationsOffItDrawsNoFramesAndNothingAnimates)
{
    ASSERT_TRUE (scratch.getChildFile ("config/gtk-3.0/settings.ini").create().wasOk());
    ASSERT_TRUE (scratch.getChildFile ("config/gtk-3.0/settings.ini").replaceWithText ("[Settings]\ngtk-enable-animations=0\n"));
    start();

    // Six reports: five seconds of a page that has loaded and baked its disc.
    ASSERT_TRUE (eventually ([this] { return probeLines().size() >= 6; }, 180000)) << logText();
    for (const auto& line : probeLines())
    {
        EXPECT_TRUE (line.reduced) << "WebKit reports reduced motion";
        EXPECT_EQ (line.visibility, "visible");
        EXPECT_EQ (line.frames, 0) << "disc frames with reduced motion";
        EXPECT_EQ (line.running, 0) << "running animations with reduced motion";
    }
}

TEST_F (DiscInTheApplication, MinimisedItIsAllButIdleAndRestoredItsFramesRunAgain)
{
    test::WindowManager manager;
    ASSERT_TRUE (manager.isManaging()) << "openbox did not start";
    const test::Desktop desktop;
    start();

    // Minimised once the page is idle: the disc runs and its art is all baked.
    const auto shown = probeLine (0, [] (const ProbeLine& l) { return l.visibility == "visible" && l.frames > 0 && l.baked; });
    ASSERT_TRUE (shown.has_value()) << "the disc never ran with its art baked\n" << logText();
    // Asked for now: JUCE may replace the window it shows first while it starts.
    const auto windows = desktop.windowsOf (app->pid, "Quorvane Master");
    ASSERT_EQ (windows.size(), 1u);
    const auto window = windows.front();

    ASSERT_TRUE (desktop.minimise (window));
    ASSERT_TRUE (eventually ([&desktop, window] { return desktop.isMinimised (window); }, 30000)) << "openbox did not minimise the window";
    const auto seen = probeLines().size();
    const auto hidden = probeLine (seen, [] (const ProbeLine& l) { return l.visibility == "hidden"; }, 30000);
    EXPECT_TRUE (hidden.has_value()) << "the page was not hidden\n" << logText();

    // The CPU of the application, the web view's helper and WebKit's processes over five seconds.
    // Minimised it is a few hundredths of a core (the disc benchmark prints the figure); a page
    // still drawn in the minimised window keeps more than a core busy. The bound lies far from
    // both, so it holds on a machine whose every core is busy.
    const auto from = std::chrono::steady_clock::now();
    const auto cpuBefore = test::cpuSecondsOfTree (app->pid);
    std::this_thread::sleep_for (std::chrono::seconds (5));
    const auto cpuAfter = test::cpuSecondsOfTree (app->pid);
    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - from).count();
    const auto cores = (cpuAfter - cpuBefore) / elapsed;
    EXPECT_LE (cores, 0.4) << "minimised, the process tree used " << cores << " of a core";
    ASSERT_TRUE (hidden.has_value());
    const auto lines = probeLines();
    for (size_t i = seen; i < lines.size(); ++i)
        if (lines[i].visibility == "hidden")
        {
            EXPECT_EQ (lines[i].frames, hidden->frames) << "disc frames while minimised";
        }

    ASSERT_TRUE (desktop.activate (window));
    const auto frames = hidden->frames;
    EXPECT_TRUE (probeLine (lines.size(), [frames] (const ProbeLine& l) { return l.visibility == "visible" && l.frames > frames; }).has_value())
        << "the disc did not run again\n" << logText();
}
} // namespace
} // namespace quorvane::master
