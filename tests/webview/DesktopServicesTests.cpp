// Desktop services: opening addresses, revealing files, single instance, file panels and the
// work area.
// xdg-open is replaced by a recorder on PATH; the file manager by a fake D-Bus service on a
// private bus.

#include "support/MessageThread.h"

#include "platform/desktop/ChildProcesses.h"
#include "tests/support/Eventually.h"
#include "tests/support/Folders.h"
#include "platform/desktop/ExternalLinks.h"
#include "platform/desktop/FilePanels.h"
#include "platform/desktop/FileReveal.h"
#include "platform/desktop/PanelFolders.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/WorkArea.h"
#include "support/DesktopWindows.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

namespace quorvane::platform
{
namespace
{
using test::eventually;
using test::MessageThread;

juce::File freshFolder (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + "-" + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}

// A stand-in xdg-open that writes its arguments, NUL-separated, to a file.
class RecordingOpener
{
public:
    RecordingOpener() : folder (freshFolder ("quorvane-opener"))
    {
        auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" + record.getFullPathName() + ".tmp\"\nmv \""
                                + record.getFullPathName() + ".tmp\" \"" + record.getFullPathName() + "\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        ::setenv ("PATH", (folder.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin")).toRawUTF8(), 1);
    }

    ~RecordingOpener() { folder.deleteRecursively(); }

    // The arguments of the last run, once it has run.
    std::optional<juce::StringArray> arguments (int timeoutMs = 5000) const
    {
        if (! eventually ([this] { return record.existsAsFile(); }, timeoutMs))
            return std::nullopt;
        juce::MemoryBlock bytes;
        record.loadFileAsData (bytes);
        juce::StringArray args;
        args.addTokens (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (bytes.getSize())), juce::String::charToString (0), {});
        args.removeEmptyStrings (false);
        record.deleteFile();
        return args;
    }

private:
    juce::File folder;
    juce::File record { folder.getChildFile ("arguments") };
};

TEST (ExternalLinks, OnlyStrictAddressesWithAnAllowedSchemePass)
{
    const juce::StringArray web { "https", "http" };
    const std::tuple<const char*, juce::StringArray, bool> cases[] = {
        { "https://checkout.stripe.com/c/pay/cs_test_a1#fidkdWxOYHwnPyd1blpxYHZxWjA0", web, true },
        { "http://127.0.0.1:8080/master?checkout=success&session_id=cs_1", web, true },
        { "HTTPS://Example.com/", web, true },
        { "https://[::1]:443/x", web, true },
        { "https://example.com/a%20b", web, true },
        { "mailto:help@quorvane.example?subject=Hi", { "https", "mailto" }, true },
        { "mailto:help@quorvane.example", web, false },
        { "https://example.com/a b", web, false },
        { "https://example.com/\"quoted\"", web, false },
        { "https://example.com/<tag>", web, false },
        { "https://example.com/a\\b", web, false },
        { "https://example.com/%zz", web, false },
        { "https://example.com/\xc3\xa9", web, false },
        { "https://user@evil.example/", web, false },
        { "https:evil.example", web, false },
        { "https://", web, false },
        { "https://-x.example/", web, false },
        { "https://example.com:99999/", web, false },
        { "https://example.com:0/", web, false },
        { "https://example.com:00/", web, false },
        { "https://example..com/", web, false },
        { "https://example.com./", web, false },
        { "https://.example.com/", web, false },
        { "mailto:a@example.com?attach=/etc/passwd", { "mailto" }, false },
        { "mailto:a@example.com?subject=x&ATTACHMENT=file:///etc/passwd", { "mailto" }, false },
        { "mailto:a@example.com?subject=x&att%61ch=%2Fetc%2Fpasswd", { "mailto" }, false },
        { "mailto:a@example.com?body=attach%3D/etc/passwd", { "mailto" }, true },
        { "javascript:alert(1)", web, false },
        { "file:///etc/passwd", web, false },
        { "-https://example.com", web, false },
        { "", web, false },
    };
    for (const auto& [url, schemes, expected] : cases)
        EXPECT_EQ (isOpenableAddress (juce::String::fromUTF8 (url), schemes), expected) << url;
}

TEST (ExternalLinks, OpensWithXdgOpenTakingTheAddressAsOneArgument)
{
    RecordingOpener opener;

    const juce::String tricky = "https://example.com/pay?a=1&b=$(id)&c='x';ls";
    ASSERT_TRUE (openInDefaultBrowser (tricky));
    const auto args = opener.arguments();
    ASSERT_TRUE (args.has_value());
    EXPECT_EQ (args->joinIntoString ("|"), tricky);
    EXPECT_FALSE (juce::File ("/tmp/quorvane-pwned").exists());

    EXPECT_FALSE (openInDefaultBrowser ("file:///etc/passwd"));
    EXPECT_FALSE (openInDefaultBrowser ("https://example.com/a b"));
    EXPECT_FALSE (opener.arguments (300).has_value());
}

// org.freedesktop.FileManager1 on a private session bus, recording ShowItems calls.
class FakeFileManager
{
public:
    FakeFileManager() : folder (freshFolder ("quorvane-bus"))
    {
        const auto socket = folder.getChildFile ("bus").getFullPathName();
        address = "unix:path=" + socket;
        ChildProcessRequest request;
        request.argv = { "dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork",
                         "--address=" + address.toStdString() };
        std::string error;
        daemon = startChildProcess (request, error);
        if (daemon < 0 || ! eventually ([socket] { return juce::File (socket).exists(); }, 5000))
            return;

        context = g_main_context_new();
        loop = g_main_loop_new (context, FALSE);
        serving = std::thread ([this] { serve(); });
        eventually ([this] { return ready.load(); }, 5000);
    }

    ~FakeFileManager()
    {
        if (loop != nullptr)
        {
            g_main_loop_quit (loop);
            serving.join();
            g_main_loop_unref (loop);
            g_main_context_unref (context);
        }
        if (daemon > 0)
        {
            ::kill (daemon, SIGTERM);
            reapChildProcess (daemon, std::chrono::milliseconds (1000));
        }
        test::removeFolder (folder);
    }

    juce::String address;
    std::atomic<bool> ready { false };
    std::mutex mutex;
    juce::StringArray shown;

private:
    void serve()
    {
        g_main_context_push_thread_default (context);
        auto* connection = g_dbus_connection_new_for_address_sync (
            address.toRawUTF8(),
            static_cast<GDBusConnectionFlags> (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        auto* info = g_dbus_node_info_new_for_xml (
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startupId' direction='in'/>"
            "</method></interface></node>", nullptr);
        static const GDBusInterfaceVTable vtable {
            [] (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                GDBusMethodInvocation* invocation, gpointer self)
            {
                auto* manager = static_cast<FakeFileManager*> (self);
                GVariantIter* uris = nullptr;
                const gchar* startup = nullptr;
                g_variant_get (parameters, "(as&s)", &uris, &startup);
                const gchar* uri = nullptr;
                std::lock_guard<std::mutex> lock (manager->mutex);
                while (g_variant_iter_next (uris, "&s", &uri))
                    manager->shown.add (juce::String::fromUTF8 (uri));
                g_variant_iter_free (uris);
                g_dbus_method_invocation_return_value (invocation, nullptr);
            },
            nullptr, nullptr, {}
        };
        g_dbus_connection_register_object (connection, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, this, nullptr, nullptr);
        auto* reply = g_dbus_connection_call_sync (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                   "RequestName", g_variant_new ("(su)", "org.freedesktop.FileManager1", 4u),
                                                   nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
        if (reply != nullptr)
            g_variant_unref (reply);
        ready = true;
        g_main_loop_run (loop);
        g_dbus_connection_close_sync (connection, nullptr, nullptr);
        g_object_unref (connection);
        g_dbus_node_info_unref (info);
        g_main_context_pop_thread_default (context);
    }

    juce::File folder;
    pid_t daemon = -1;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread serving;
};

TEST (FileReveal, ShowsTheFileInTheFileManagerElseOpensItsFolder)
{
    const auto folder = freshFolder ("quorvane reveal");
    const auto file = folder.getChildFile ("my mix #1.wav");
    file.replaceWithText ("x");
    RecordingOpener opener;

    // No session bus at all: the folder opens (and no bus is started for us).
    ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    ::setenv ("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (revealInFileManagerNow (file), RevealOutcome::folderOpened);
    const auto args = opener.arguments();
    ASSERT_TRUE (args.has_value());
    EXPECT_EQ (args->joinIntoString ("|"), "file://" + folder.getFullPathName().replace (" ", "%20"));

    // A file manager on the bus gets the file itself.
    FakeFileManager manager;
    ASSERT_TRUE (manager.ready.load());
    ::setenv ("DBUS_SESSION_BUS_ADDRESS", manager.address.toRawUTF8(), 1);
    EXPECT_EQ (revealInFileManagerNow (file), RevealOutcome::shownInFileManager);
    {
        std::lock_guard<std::mutex> lock (manager.mutex);
        ASSERT_EQ (manager.shown.size(), 1);
        EXPECT_TRUE (manager.shown[0].startsWith ("file:///"));
        EXPECT_TRUE (manager.shown[0].endsWith ("/my%20mix%20%231.wav"));
    }

    EXPECT_EQ (revealInFileManagerNow (folder.getChildFile ("missing.wav")), RevealOutcome::failed);
    EXPECT_FALSE (revealInFileManager (folder));
    folder.deleteRecursively();
}

// Without a file manager service, xdg-open's answer decides: one that fails (no program takes
// folders, or the one that does will not start) is a reveal that was not done, and says so.
TEST (FileReveal, AFolderXdgOpenCouldNotOpenIsAFailure)
{
    const auto folder = freshFolder ("quorvane reveal");
    const auto file = folder.getChildFile ("master.wav");
    file.replaceWithText ("x");
    const auto bin = folder.getChildFile ("bin");
    bin.createDirectory();
    const auto opener = bin.getChildFile ("xdg-open");
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin");
    ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    ::unsetenv ("DBUS_SESSION_BUS_ADDRESS");
    ::setenv ("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
    MessageThread::get();

    const std::pair<const char*, RevealOutcome> cases[] {
        { "exit 0", RevealOutcome::folderOpened },
        { "exit 3", RevealOutcome::failed },          // no program for inode/directory
        { "exit 4", RevealOutcome::failed },          // the program it chose did not start
        { "kill -9 $$", RevealOutcome::failed },
    };
    for (const auto& [body, expected] : cases)
    {
        ASSERT_TRUE (opener.replaceWithText (juce::String ("#!/bin/sh\n") + body + "\n", false, false, "\n"));
        ASSERT_TRUE (opener.setExecutePermission (true));
        EXPECT_EQ (revealInFileManagerNow (file), expected) << body;

        // The same off the message thread, heard back on it.
        std::promise<RevealOutcome> heard;
        auto outcome = heard.get_future();
        bool started = false;
        MessageThread::get().call ([&] { started = revealInFileManager (file, [&heard] (RevealOutcome o) { heard.set_value (o); }); });
        ASSERT_TRUE (started) << body;
        ASSERT_EQ (outcome.wait_for (std::chrono::seconds (30)), std::future_status::ready) << body;
        EXPECT_EQ (outcome.get(), expected) << body;
    }

    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    folder.deleteRecursively();
}

// The panels start where the last one was used, else in the music folder that user-dirs.dirs
// names (as xdg-user-dir MUSIC reads it), else in the home folder.
TEST (PanelFolders, StartWhereTheLastWasUsedElseTheMusicFolderElseHome)
{
    const auto home = freshFolder ("quorvane-home");
    const auto config = home.getChildFile ("config");
    const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    const auto oldConfig = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
    for (const auto* name : { "Musik", "Last", "Elsewhere/Music Here" })
        ASSERT_TRUE (home.getChildFile (name).createDirectory());

    struct Case
    {
        const char* userDirs; // nullptr: no such file
        juce::Array<juce::File> preferred;
        juce::File expected;
    };
    const auto at = [&home] (const char* path) { return home.getChildFile (path); };
    const auto absolute = "XDG_MUSIC_DIR=\"" + at ("Elsewhere/Music Here").getFullPathName() + "\"\n";
    const Case cases[] {
        { "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", { at ("Last") }, at ("Last") },
        { "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", { at ("Gone"), juce::File(), at ("Last") }, at ("Last") },
        { "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", { at ("Gone") }, at ("Musik") },
        { "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_MUSIC_DIR=\"$HOME/Musik\"\n", {}, at ("Musik") },
        { absolute.toRawUTF8(), {}, at ("Elsewhere/Music Here") },
        { "XDG_MUSIC_DIR=\"$HOME/Missing\"\n", {}, home },
        { "XDG_MUSIC_DIR=\"$HOME/\"\n", {}, home },       // turned off
        { "XDG_MUSIC_DIR=\"Musik\"\n", {}, home },        // neither $HOME/ nor absolute
        { "XDG_MUSIC_DIR=$HOME/Musik\n", {}, home },        // not quoted
        { nullptr, {}, home },
    };
    for (const auto& c : cases)
    {
        config.deleteRecursively();
        if (c.userDirs != nullptr)
        {
            ASSERT_TRUE (config.createDirectory());
            ASSERT_TRUE (config.getChildFile ("user-dirs.dirs").replaceWithText (c.userDirs));
        }
        EXPECT_EQ (panelStartFolder (c.preferred).getFullPathName(), c.expected.getFullPathName()) << (c.userDirs != nullptr ? c.userDirs : "(none)");
    }

    // Remembered across runs in a file of their own; one that cannot be read remembers nothing.
    const auto settings = config.getChildFile ("Quorvane/master-folders.xml");
    RememberedFolders (settings).remember ("mix", at ("Last"));
    RememberedFolders (settings).remember ("master", at ("Elsewhere/Music Here"));
    EXPECT_EQ (RememberedFolders (settings).get ("mix"), at ("Last"));
    EXPECT_EQ (RememberedFolders (settings).get ("master"), at ("Elsewhere/Music Here"));
    EXPECT_EQ (RememberedFolders (settings).get ("other"), juce::File());
    ASSERT_TRUE (settings.replaceWithText ("<folders mix=\"relative/path\" master="));
    EXPECT_EQ (RememberedFolders (settings).get ("mix"), juce::File());
    RememberedFolders (settings).remember ("mix", at ("Musik"));
    EXPECT_EQ (RememberedFolders (settings).get ("mix"), at ("Musik"));

    ::setenv ("HOME", oldHome.toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", oldConfig.toRawUTF8(), 1);
    home.deleteRecursively();
}

TEST (SingleInstance, ASecondLaunchHandsItsArgumentsAndFolderToTheFirst)
{
    const auto runtime = freshFolder ("quorvane-runtime");
    ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    MessageThread::get();

    auto first = std::make_unique<SingleInstance> ("quorvane-test");
    ASSERT_EQ (first->claim ({ { "first" }, "/" }), SingleInstance::Role::primary) << first->getError();

    const auto folder = SingleInstance::runtimeFolder();
    struct stat info {};
    ASSERT_EQ (::stat (folder.getChildFile ("quorvane-test.socket").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    // Every argument arrives as it was given, whatever it holds, with the launch's folder.
    const std::vector<Launch> launches {
        { { "/home/me/My Mix.wav", "other.flac" }, "/home/me/Music Mixes" },
        { { "Say \"Hi\".wav", "two\nlines.wav", "a\tb.wav", "back\\slash 'single'.wav", "bell\a.wav" }, "/tmp" },
        { { juce::String::fromUTF8 ("Sj\xc3\xb6 \xe2\x80\x94 \xf0\x9f\x8e\xb8.wav"), "" }, juce::String::fromUTF8 ("/home/\xc3\xa5") },
        { {}, "/" },
    };
    // Handed over before the handler exists: kept, then delivered in order.
    for (const auto& launch : launches)
        EXPECT_EQ (SingleInstance ("quorvane-test").claim (launch), SingleInstance::Role::handedOver);

    // Too much to hand over in one piece: refused as a whole, never cut short.
    juce::String huge;
    huge.preallocateBytes (1100000);
    for (int i = 0; i < 1100000 / 64; ++i)
        huge << "/a/very/long/path/to/a/mix/that/goes/on/and/on/and/on/mix.wav ";
    SingleInstance tooLong ("quorvane-test");
    EXPECT_EQ (tooLong.claim ({ { huge }, "/" }), SingleInstance::Role::failed);
    EXPECT_EQ (tooLong.getError(), "the arguments are too long to hand over");

    std::mutex mutex;
    std::vector<Launch> received;
    first->setLaunchHandler ([&] (const Launch& launch)
    {
        std::lock_guard<std::mutex> lock (mutex);
        received.push_back (launch);
    });
    EXPECT_TRUE (eventually ([&] { std::lock_guard<std::mutex> lock (mutex); return received.size() == launches.size(); }, 5000));
    {
        std::lock_guard<std::mutex> lock (mutex);
        ASSERT_EQ (received.size(), launches.size());
        for (size_t i = 0; i < launches.size(); ++i)
        {
            EXPECT_EQ (received[i].arguments, launches[i].arguments) << i << ": " << received[i].arguments.joinIntoString ("|");
            EXPECT_EQ (received[i].workingFolder, launches[i].workingFolder) << i;
        }
    }

    // Once the first is gone, the next launch is the instance (the stale socket is replaced).
    MessageThread::get().call ([&] { first.reset(); });
    SingleInstance next ("quorvane-test");
    EXPECT_EQ (next.claim ({ { "third" }, "/" }), SingleInstance::Role::primary);
    EXPECT_EQ (SingleInstance ("bad/name").claim ({ { "x" }, "/" }), SingleInstance::Role::failed);
    test::removeFolder (runtime);
}

TEST (FilePanels, OpenAndSavePanelsWorkOnAPlainX11Display)
{
    const auto folder = freshFolder ("quorvane-panels");
    folder.getChildFile ("mix.wav").replaceWithText ("RIFF");

    struct Case
    {
        int flags;
        const char* name;
        const char* button;
    };
    for (const auto& c : { Case { juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, "mix.wav", "Open" },
                           Case { juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting, "master.wav", "Save" } })
    {
        std::unique_ptr<juce::FileChooser> panel;
        auto chosen = std::make_shared<std::promise<juce::File>>();
        auto result = chosen->get_future();
        MessageThread::get().call ([&]
        {
            panel = createFilePanel ("Choose your mix", folder, "*.wav");
            panel->launchAsync (c.flags, [chosen] (const juce::FileChooser& fc) { chosen->set_value (fc.getResult()); });
        });

        // Find the dialog, type the name and press its button, as a user would.
        ASSERT_TRUE (MessageThread::get().waitUntil ([&]
        {
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                {
                    juce::FileBrowserComponent* browser = nullptr;
                    juce::TextButton* button = nullptr;
                    std::function<void (juce::Component&)> find = [&] (juce::Component& parent)
                    {
                        for (auto* child : parent.getChildren())
                        {
                            if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (child)) browser = b;
                            if (auto* t = dynamic_cast<juce::TextButton*> (child); t != nullptr && t->getButtonText() == c.button) button = t;
                            find (*child);
                        }
                    };
                    find (*dialog);
                    if (browser == nullptr || button == nullptr)
                        return false;
                    browser->setFileName (c.name);
                    button->triggerClick();
                    return true;
                }
            return false;
        })) << c.button;

        ASSERT_EQ (result.wait_for (std::chrono::seconds (10)), std::future_status::ready) << c.button;
        EXPECT_EQ (result.get(), folder.getChildFile (c.name)) << c.button;
        MessageThread::get().call ([&] { panel.reset(); });
    }
    folder.deleteRecursively();
}

TEST (WorkArea, IsTheCurrentDesktopsAreaWithinTheDisplay)
{
    const juce::Rectangle<int> display (0, 0, 1280, 768);
    struct Case
    {
        const char* what;
        std::vector<long> netWorkArea;
        long currentDesktop;
        juce::Rectangle<int> expected;
    };
    const Case cases[] {
        { "a top panel", { 0, 30, 1280, 738 }, 0, { 0, 30, 1280, 738 } },
        { "the second of two desktops", { 0, 0, 1280, 768, 40, 0, 1240, 768 }, 1, { 40, 0, 1240, 768 } },
        { "a work area over two screens", { 0, 24, 2560, 744 }, 0, { 0, 24, 1280, 744 } },
        { "none published", {}, 0, display },
        { "a desktop it does not describe", { 0, 30, 1280, 738 }, 2, display },
        { "a work area beside the display", { 1280, 0, 1024, 768 }, 0, display },
    };
    for (const auto& c : cases)
        EXPECT_EQ (workAreaWithin (c.netWorkArea, c.currentDesktop, display), c.expected) << c.what;
}

juce::Button* buttonIn (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = buttonIn (*child, text))
            return found;
    }
    return nullptr;
}

juce::AlertWindow* shownQuestion (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* question = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (question->getName() == title && question->isShowing())
                return question;
    return nullptr;
}

// The pixels of a question's icon (a warning's red over the box's own colours): all of them, and
// those on the box's edge, where the window cuts off whatever lies beyond it.
struct IconPixels
{
    int all = 0;
    int onEdge = 0;
};

IconPixels iconPixelsOf (juce::Component& question)
{
    const auto image = question.createComponentSnapshot (question.getLocalBounds(), false, 1.0f);
    constexpr int edge = 4;
    IconPixels pixels;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto colour = image.getPixelAt (x, y);
            if (colour.getRed() < colour.getGreen() + 40 || colour.getRed() < colour.getBlue() + 40)
                continue;
            ++pixels.all;
            if (x < edge || y < edge || x >= image.getWidth() - edge || y >= image.getHeight() - edge)
                ++pixels.onEdge;
        }
    return pixels;
}

TEST (FilePanels, TheirQuestionsAreTheirDialogsAndGoWithThem)
{
    const auto folder = freshFolder ("quorvane-panels");
    ASSERT_TRUE (folder.getChildFile ("master.wav").replaceWithText ("RIFF"));
    test::Desktop desktop;

    std::unique_ptr<juce::FileChooser> panel, notLaunched;
    juce::Component::SafePointer<juce::Component> dialog;
    MessageThread::get().call ([&]
    {
        panel = createFilePanel ("Save your master", folder.getChildFile ("master.wav"), "*.wav");
        notLaunched = createFilePanel ("Save your master", folder, "*.wav");
        launchFilePanel (*panel, juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                     | juce::FileBrowserComponent::warnAboutOverwriting,
                         [] (const juce::FileChooser&) {});
    });

    // Saving over a file asks first: a dialog of the panel.
    ASSERT_TRUE (MessageThread::get().waitUntil ([&]
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (auto* save = buttonIn (*box, "Save"))
                {
                    dialog = box;
                    save->triggerClick();
                    return true;
                }
        return false;
    }));
    unsigned long questionWindow = 0, dialogWindow = 0;
    ASSERT_TRUE (MessageThread::get().waitUntil ([&]
    {
        auto* question = shownQuestion ("File already exists");
        if (question == nullptr || question->getPeer() == nullptr || dialog == nullptr || dialog->getPeer() == nullptr)
            return false;
        questionWindow = (unsigned long) reinterpret_cast<juce::pointer_sized_uint> (question->getPeer()->getNativeHandle());
        dialogWindow = (unsigned long) reinterpret_cast<juce::pointer_sized_uint> (dialog->getPeer()->getNativeHandle());
        return true;
    }));
    EXPECT_EQ (desktop.transientFor (questionWindow), dialogWindow);
    // Its warning sign is drawn whole inside the box.
    const auto icon = MessageThread::get().call ([]
    {
        auto* question = shownQuestion ("File already exists");
        return question != nullptr ? iconPixelsOf (*question) : IconPixels {};
    });
    EXPECT_GT (icon.all, 200);
    EXPECT_EQ (icon.onEdge, 0);
    EXPECT_TRUE (MessageThread::get().call ([&] { return bringFilePanelForward (*panel); }));
    EXPECT_FALSE (MessageThread::get().call ([&] { return bringFilePanelForward (*notLaunched); }));

    // The panel goes (another replaces it): its question goes too, leaving nothing to answer.
    MessageThread::get().call ([&] { panel.reset(); });
    EXPECT_TRUE (MessageThread::get().waitUntil ([] { return shownQuestion ("File already exists") == nullptr; }));
    MessageThread::get().call ([&] { notLaunched.reset(); });
    folder.deleteRecursively();
}
} // namespace
} // namespace quorvane::platform
