#pragma once

// The shipped Quorvane Master started by a test on its display, against the local stand-in: a
// home, runtime and state folder of the test alone (its own Downloads, its own single instance,
// its own receipts), the program's log, its exit, and screenshots of the screen.
#include "LogCapture.h"
#include "Program.h"
#include "../session/StandinControls.h"

#include "tests/support/Eventually.h"
#include "tests/support/Folders.h"
#include "tests/webview/support/DesktopWindows.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::test
{
class RunningProgram : public ::testing::Test
{
protected:
    // Screenshots go to `shots` (a folder of the build tree), kept after the run.
    explicit RunningProgram (juce::File shotsFolder) : shots (std::move (shotsFolder)) {}

    void SetUp() override
    {
        ::setenv ("QUORVANE_API_BASE", stand.base().toRawUTF8(), 1);
        ::setenv ("QUORVANE_SITE_BASE", stand.base().toRawUTF8(), 1);
        scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-program-" + juce::Uuid().toString());
        home = scratch.getChildFile ("home");
        ASSERT_TRUE (home.getChildFile ("Downloads").createDirectory());
        ASSERT_TRUE (scratch.getChildFile ("runtime").createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_RUNTIME_DIR", scratch.getChildFile ("runtime").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_STATE_HOME", scratch.getChildFile ("state").getFullPathName().toRawUTF8(), 1);
        ::setenv ("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);
        ::setenv ("GST_REGISTRY_1_0", shots.getSiblingFile (shots.getFileName() + "-gstreamer-registry.bin").getFullPathName().toRawUTF8(), 1);
        shots.createDirectory();
    }

    void TearDown() override
    {
        program.reset();
        if (HasFailure())
            keepLogOfFailure();
        removeFolder (scratch);
    }

    // A failed test's whole log (the program's, with its page script's lines): printed, and kept
    // beside the screenshots.
    void keepLogOfFailure() const
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto kept = shots.getChildFile (juce::File::createLegalFileName (juce::String (test->test_suite_name()) + "." + test->name()) + ".log");
        (void) log.file.copyFileTo (kept);
        std::cout << "The program's log (kept in " << kept.getFullPathName() << "):\n" << logText() << std::endl;
    }

    void startProgram (const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv { QUORVANE_MASTER_PROGRAM };
        argv.insert (argv.end(), arguments.begin(), arguments.end());
        program.emplace (argv);
        ASSERT_GT (program->pid, 0);
    }

    // The page script `script` with window.<name> = `options` in front of it, as a file.
    juce::String pageScript (const juce::File& script, const juce::String& name, const juce::String& options) const
    {
        const auto file = scratch.getChildFile (script.getFileName());
        EXPECT_TRUE (file.replaceWithText ("window." + name + " = " + options + ";\n" + script.loadFileAsString()));
        return file.getFullPathName();
    }

    juce::String logText() const { return log.lines().joinIntoString ("\n"); }

    bool logHas (const juce::String& fragment, int timeoutMs = 240000) const
    {
        return eventually ([&] { return logText().contains (fragment); }, timeoutMs);
    }

    void screenshot (const std::string& name) const { test::screenshot (shots.getChildFile (name + ".png")); }

    const juce::File shots;
    LogCapture log;
    master::testing::StandinControls stand;
    juce::File scratch, home;
    std::optional<Program> program; // the one started last
};
} // namespace quorvane::test
