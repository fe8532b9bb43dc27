// A paid master that is not saved yet, in the real Quorvane Master under Xvfb against the local
// stand-in: the program is driven to a paid master by the page script paid-master-drive.js; the
// window's close request then asks before quitting (save, quit anyway, cancel), a signal still
// quits at once, and after WebKit's web process ends the reloaded page shows the master with
// "Download master", whose WAV lands on disk. Screenshots of the last run are kept in
// QUORVANE_PAID_DIR.
#include "LogCapture.h"
#include "MixFixture.h"

#include "platform/desktop/ChildProcesses.h"
#include "tests/webview/support/ProcessTree.h"
#include "tools/standin/StandinProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sys/wait.h>

namespace quorvane::master
{
using test::childrenNamed;
using test::writeMix;
namespace
{
constexpr const char* promptTitle = "Save your paid master?";

bool eventually (const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 100)
    {
        if (condition())
            return true;
        juce::Thread::sleep (100);
    }
    return condition();
}

// The shown window of the display with exactly this name, as xdotool finds it (0 when none).
Window windowNamed (const std::string& name)
{
    juce::ChildProcess search;
    const auto pattern = "^" + juce::String (name).replace ("?", "\\?") + "$";
    if (! search.start (juce::StringArray { "xdotool", "search", "--onlyvisible", "--name", pattern }))
        return 0;
    const auto found = juce::StringArray::fromLines (search.readAllProcessOutput().trim());
    return found.isEmpty() || found[0].isEmpty() ? 0 : (Window) found[found.size() - 1].getLargeIntValue();
}

bool windowShown (const std::string& name)
{
    return windowNamed (name) != 0;
}

// What a window manager sends when the person presses the window's close button.
bool pressCloseButton (const std::string& name)
{
    const Window window = windowNamed (name);
    Display* display = window != 0 ? XOpenDisplay (nullptr) : nullptr;
    if (display == nullptr)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
    XCloseDisplay (display);
    return true;
}

int run (std::vector<std::string> argv)
{
    platform::ChildProcessRequest request;
    request.argv = std::move (argv);
    std::string error;
    const pid_t pid = platform::startChildProcess (request, error);
    if (pid <= 0)
        return -1;
    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// Keys typed into the window of that name, as a person would.
bool typeInto (const std::string& name, const std::string& keys)
{
    const auto window = windowNamed (name);
    return window != 0 && run ({ "xdotool", "windowfocus", "--sync", std::to_string (window), "key", "--clearmodifiers", keys }) == 0;
}

bool isWav (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || bytes.getSize() <= 44)
        return false;
    const auto* data = static_cast<const char*> (bytes.getData());
    return std::memcmp (data, "RIFF", 4) == 0 && std::memcmp (data + 8, "WAVE", 4) == 0;
}

// A window manager creates the ICCCM atoms when it starts; a bare Xvfb has none, and JUCE only
// looks them up: without them its windows would not take part in WM_DELETE_WINDOW at all.
void createDesktopAtoms()
{
    static Display* const display = XOpenDisplay (nullptr); // atoms live as long as the server
    ASSERT_NE (display, nullptr) << "no X display";
    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "_NET_WM_PING",
                              "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL" })
        XInternAtom (display, name, False);
    XSync (display, False);
}

class PaidMaster : public ::testing::Test
{
protected:
    void SetUp() override
    {
        createDesktopAtoms();
        ::setenv ("QUORVANE_API_BASE", standin.baseUrl().c_str(), 1);
        ::setenv ("QUORVANE_SITE_BASE", standin.baseUrl().c_str(), 1);
        // A home and runtime folder of this test alone: its own Downloads, its own single instance.
        scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-paid-" + juce::Uuid().toString());
        home = scratch.getChildFile ("home");
        ASSERT_TRUE (home.getChildFile ("Downloads").createDirectory());
        ASSERT_TRUE (scratch.getChildFile ("runtime").createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_RUNTIME_DIR", scratch.getChildFile ("runtime").getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_STATE_HOME", scratch.getChildFile ("state").getFullPathName().toRawUTF8(), 1);
        ::setenv ("GST_PLUGIN_FEATURE_RANK", "fakeaudiosink:MAX", 1);
        ::setenv ("GST_REGISTRY_1_0", juce::File (QUORVANE_PAID_DIR).getSiblingFile ("paid-gstreamer-registry.bin").getFullPathName().toRawUTF8(), 1);
        mix = writeMix (home.getChildFile ("Night Drive.wav"), 12.0);
        saved = home.getChildFile ("Downloads/Night Drive (Quorvane Master).wav");
        juce::File (QUORVANE_PAID_DIR).createDirectory();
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

    void start()
    {
        platform::ChildProcessRequest request;
        request.argv = { QUORVANE_MASTER_PROGRAM, "--page-script", QUORVANE_PAID_DRIVE, mix.getFullPathName().toStdString() };
        request.ownProcessGroup = true;
        std::string error;
        pid = platform::startChildProcess (request, error);
        ASSERT_GT (pid, 0) << error;
    }

    juce::String logText() const { return log.lines().joinIntoString ("\n"); }

    bool logHas (const juce::String& fragment, int timeoutMs = 240000) const
    {
        return eventually ([&] { return logText().contains (fragment); }, timeoutMs);
    }

    int count (const juce::String& fragment) const
    {
        int n = 0;
        for (const auto& line : log.lines())
            n += line.contains (fragment) ? 1 : 0;
        return n;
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

    void screenshot (const std::string& name)
    {
        run ({ "import", "-window", "root", juce::File (QUORVANE_PAID_DIR).getChildFile (name + ".png").getFullPathName().toStdString() });
    }

    // Keys for the quit prompt once it is shown, typed again should the prompt stay (a key can
    // arrive before the new window takes them).
    static bool answerPrompt (const std::string& keys)
    {
        if (! eventually ([] { return windowShown (promptTitle); }, 30000))
            return false;
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            typeInto (promptTitle, keys);
            if (eventually ([] { return ! windowShown (promptTitle); }, 3000))
                return true;
        }
        return false;
    }

    // The save panel takes its proposal: the home's Downloads and the suggested name.
    bool answerSavePanel()
    {
        return eventually ([] { return typeInto ("Save your master", "Return"); }, 120000);
    }

    void reachPaid()
    {
        start();
        ASSERT_TRUE (logHas ("[js] paid-drive: paid")) << logText();
    }

    test::LogCapture log;
    standin::StandinProcess standin;
    juce::File scratch, home, mix, saved;
    pid_t pid = -1;
};

TEST_F (PaidMaster, TheReloadedPageShowsItAndTheCloseButtonAsksFirst)
{
    reachPaid();

    // The close button asks instead of quitting; Cancel keeps everything.
    ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
    ASSERT_TRUE (logHas ("quit asked: the paid master is not saved yet", 30000)) << logText();
    ASSERT_TRUE (eventually ([] { return windowShown (promptTitle); }, 30000));
    screenshot ("1-quit-prompt");
    ASSERT_TRUE (answerPrompt ("Escape"));
    ASSERT_TRUE (logHas ("quit cancelled", 30000)) << logText();
    EXPECT_TRUE (eventually ([] { return ! windowShown (promptTitle); }, 30000));
    EXPECT_TRUE (running());

    // WebKit's web process ends: the page loads again and shows the paid master to download.
    const auto helpers = childrenNamed (pid, "quorvane-webvie");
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
    EXPECT_EQ (exitWithin (30000), 0) << logText();
    EXPECT_EQ (count ("quit asked"), 1);
}

TEST_F (PaidMaster, SavingFromTheQuitPromptQuitsOnceTheWavIsOnDisk)
{
    reachPaid();
    ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
    ASSERT_TRUE (answerPrompt ("Return"));
    ASSERT_TRUE (answerSavePanel());
    EXPECT_EQ (exitWithin (120000), 0) << logText();
    EXPECT_TRUE (isWav (saved));
    EXPECT_TRUE (logText().contains ("quit: the master is saved")) << logText();
}

TEST_F (PaidMaster, QuitAnywayAndASignalQuitWithoutSaving)
{
    reachPaid();
    ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
    ASSERT_TRUE (answerPrompt ("ctrl+q"));
    EXPECT_EQ (exitWithin (30000), 0) << logText();
    EXPECT_FALSE (saved.exists());

    // A signal (a session ending, `kill`) never waits for an answer, not even with the prompt open.
    start();
    ASSERT_TRUE (eventually ([this] { return count ("[js] paid-drive: paid") == 2; }, 240000)) << logText();
    ASSERT_TRUE (pressCloseButton ("Quorvane Master"));
    ASSERT_TRUE (eventually ([] { return windowShown (promptTitle); }, 30000));
    ASSERT_EQ (::kill (pid, SIGTERM), 0);
    EXPECT_EQ (exitWithin (30000), 0) << logText();
    EXPECT_TRUE (log.lines().contains ("---- Quorvane Master closed"));
}
} // namespace
} // namespace quorvane::master
