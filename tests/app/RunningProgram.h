#pragma once

// The shipped Quorvane Master started by a test on its display, against the local stand-in: a
// home, runtime and state folder of the test alone (its own Downloads, its own single instance,
// its own receipts), the program's log, its exit, and screenshots of the screen.
#include "LogCapture.h"
#include "../session/StandinControls.h"

#include "platform/desktop/ChildProcesses.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace quorvane::test
{
inline bool eventually (const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 100)
    {
        if (condition())
            return true;
        juce::Thread::sleep (100);
    }
    return condition();
}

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
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        scratch.deleteRecursively();
    }

    void startProgram (const std::vector<std::string>& arguments)
    {
        platform::ChildProcessRequest request;
        request.argv = { QUORVANE_MASTER_PROGRAM };
        request.argv.insert (request.argv.end(), arguments.begin(), arguments.end());
        request.ownProcessGroup = true;
        std::string error;
        pid = platform::startChildProcess (request, error);
        ASSERT_GT (pid, 0) << error;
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

    // The exit status once the program ended by itself within the time, else -1.
    int exitWithin (int timeoutMs)
    {
        int status = 0;
        const bool ended = eventually ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }, timeoutMs);
        if (! ended)
            return -1;
        pid = -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    bool running() const { return pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == 0; }

    void screenshot (const std::string& name) const
    {
        platform::ChildProcessRequest request;
        request.argv = { "import", "-window", "root", shots.getChildFile (name + ".png").getFullPathName().toStdString() };
        std::string error;
        if (const pid_t shooter = platform::startChildProcess (request, error); shooter > 0)
            ::waitpid (shooter, nullptr, 0);
    }

    const juce::File shots;
    LogCapture log;
    master::testing::StandinControls stand;
    juce::File scratch, home;
    pid_t pid = -1;
};
} // namespace quorvane::test
