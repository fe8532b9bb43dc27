// The application as separate processes under Xvfb, against the local stand-in: start-up, the
// page's first call, a second launch handing its files over, quitting on SIGTERM, and the
// install tree.
#include "LogCapture.h"
#include "MixFixture.h"
#include "Program.h"

#include "platform/desktop/ChildProcesses.h"
#include "session/AudioImport.h"
#include "shared/FolderUse.h"
#include "shared/Paths.h"
#include "tests/support/Folders.h"
#include "tools/standin/StandinProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvane::master
{
using test::eventually;
using test::Program;
namespace
{
class RunningApplication : public ::testing::Test
{
protected:
    void SetUp() override
    {
        standin = std::make_unique<standin::StandinProcess>();
        ::setenv ("QUORVANE_API_BASE", standin->baseUrl().c_str(), 1);
        ::setenv ("QUORVANE_SITE_BASE", (standin->baseUrl() + "//").c_str(), 1);

        // A runtime folder of this test alone: its single-instance lock is no one else's.
        runtime = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-runtime-" + juce::Uuid().toString());
        ASSERT_TRUE (runtime.createDirectory());
        ::setenv ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        standin.reset();
        test::removeFolder (runtime);
    }

    bool logHas (const juce::String& fragment, int timeoutMs = 60000)
    {
        return eventually ([&] { return log.lines().joinIntoString ("\n").contains (fragment); }, timeoutMs);
    }

    test::LogCapture log;
    std::unique_ptr<standin::StandinProcess> standin;
    juce::File runtime;
};

TEST_F (RunningApplication, StartsAnswersThePageAndQuitsOnSigterm)
{
    // A file named at launch is announced once: through the page's first master_getState when
    // it is ready before the page asks, else as an event.
    // The application checks a handed-over file as its probe would before the page sees it.
    const auto mix = test::writeMix (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Launch Mix.wav"), 0.5);
    ASSERT_TRUE (mix.existsAsFile());
    // The page's own bridge makes the first master_getState call; a page script reports its answer.
    const auto script = runtime.getChildFile ("report-state.js");
    ASSERT_TRUE (script.replaceWithText ("MasterNative.ready.then(function (answer) {\n"
                                         "  MasterNative.log(\"probe: master_getState answered \" + JSON.stringify(answer));\n"
                                         "});\n"
                                         "MasterNative.on(\"masterOpenFile\", function (record) {\n"
                                         "  MasterNative.log(\"probe: masterOpenFile \" + JSON.stringify(record));\n"
                                         "});\n"));
    Program app ({ QUORVANE_MASTER_PROGRAM, "--page-script", script.getFullPathName().toStdString(), mix.getFullPathName().toStdString() });

    const auto started = "---- Quorvane Master 0.1.0 started, api=" + juce::String (standin->baseUrl()) + " site=" + standin->baseUrl();
    ASSERT_TRUE (logHas (started)) << log.lines().joinIntoString ("\n");
    ASSERT_TRUE (logHas ("[js] probe: master_getState answered {\"session\":{")) << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (logHas ("\"state\":\"empty\"", 1000));
    // It is checked first: the answer carries it, or, when the page asked sooner, an event does.
    EXPECT_TRUE (logHas ("\"name\":\"Launch Mix.wav\",\"mime\":\"audio/wav\"}", 30000)) << log.lines().joinIntoString ("\n");

    ASSERT_EQ (::kill (app.pid, SIGTERM), 0);
    EXPECT_EQ (app.waitForExit(), 0);

    const auto lines = log.lines();
    const int startIndex = lines.indexOf (started);
    const int closedIndex = lines.indexOf ("---- Quorvane Master closed");
    EXPECT_GE (startIndex, 0);
    EXPECT_GT (closedIndex, startIndex) << lines.joinIntoString ("\n");
}

TEST_F (RunningApplication, ASecondLaunchHandsItsFilesToTheFirstAndQuits)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Mixes to master");
    ASSERT_TRUE (folder.getChildFile ("stems").createDirectory());
    const juce::StringArray mixes { "Late Night (final).wav", "Say \"Hi\".wav", "two\nlines.wav", "tab\there.wav" };
    for (const auto& name : mixes)
        ASSERT_TRUE (test::writeMix (folder.getChildFile (name), 0.5).existsAsFile());
    const auto huge = folder.getChildFile ("huge.wav");
    ASSERT_TRUE (huge.replaceWithText ("RIFF"));
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), 104857601), 0);

    Program first ({ QUORVANE_MASTER_PROGRAM });
    ASSERT_TRUE (logHas ("---- Quorvane Master 0.1.0 started")) << log.lines().joinIntoString ("\n");

    struct Case
    {
        std::vector<std::string> arguments;
        int exitStatus;
        juce::StringArray opened, refused;
    };
    const auto q = [] (const juce::String& text) { return juce::String::fromUTF8 ("\xe2\x80\x9c") + text + juce::String::fromUTF8 ("\xe2\x80\x9d"); };
    const Case cases[] {
        // From a terminal in that folder, and as a file manager's "Open with" starts it: one
        // argument per file, whatever it holds.
        { { mixes[0].toStdString(), folder.getChildFile (mixes[1]).getFullPathName().toStdString() }, 0, { mixes[0], mixes[1] }, {} },
        { { mixes[2].toStdString(), "./" + mixes[3].toStdString() }, 0, { "two\\nlines.wav", "tab\\there.wav" }, {} },
        { { "stems", "missing.wav", "huge.wav" }, 1, {},
          { q (folder.getChildFile ("stems").getFullPathName()) + " is a folder. Choose an audio file inside it.",
            q (folder.getChildFile ("missing.wav").getFullPathName()) + " was not found.",
            q ("huge.wav") + ": Choose an audio file up to 100 MiB." } },
    };

    for (const auto& c : cases)
    {
        log.fresh();
        std::vector<std::string> argv { "env", "-C", folder.getFullPathName().toStdString(), QUORVANE_MASTER_PROGRAM };
        argv.insert (argv.end(), c.arguments.begin(), c.arguments.end());
        Program second (argv);
        EXPECT_EQ (second.waitForExit(), c.exitStatus);

        juce::StringArray seen;
        ASSERT_TRUE (eventually ([&]
        {
            for (const auto& line : log.fresh())
                if (line.startsWith ("import registerExisting id=") || line.startsWith ("not opened: "))
                    seen.add (line);
            return seen.size() >= c.opened.size() + c.refused.size();
        }, 60000)) << seen.joinIntoString ("\n");
        for (const auto& name : c.opened)
            EXPECT_TRUE (seen.joinIntoString ("\n").contains ("name=" + name + " bytes=")) << name << "\n" << seen.joinIntoString ("\n");
        for (const auto& refusal : c.refused)
            EXPECT_TRUE (seen.contains ("not opened: " + refusal)) << refusal << "\n" << seen.joinIntoString ("\n");
        EXPECT_EQ (seen.size(), c.opened.size() + c.refused.size()) << seen.joinIntoString ("\n");
    }

    int starts = 0;
    for (const auto& line : log.lines())
        starts += line.startsWith ("---- Quorvane Master 0.1.0 started") ? 1 : 0;
    EXPECT_EQ (starts, 1);

    ASSERT_EQ (::kill (first.pid, SIGINT), 0);
    EXPECT_EQ (first.waitForExit(), 0);
    EXPECT_TRUE (log.lines().contains ("---- Quorvane Master closed"));
    test::removeFolder (folder);
}

// --help and --version answer at once on standard output, a wrong option on standard error with
// status 2: with or without a display, and never reaching a running instance. A start without a
// display says why and ends; a mix handed over without one still reaches the running instance.
TEST_F (RunningApplication, TheCommandLineAnswersAtOnceWithoutADisplayAndWithoutTheRunningInstance)
{
    const auto usage = juce::String ("usage: quorvane-master [MIX...]\n");
    const auto version = juce::String ("Quorvane Master ") + QUORVANE_VERSION + "\n";
    const auto unknown = juce::String ("quorvane-master: unknown option --verbose\n") + "usage: quorvane-master [MIX...] (quorvane-master --help)\n";
    const auto noValue = juce::String ("quorvane-master: --page-script needs a file\n") + "usage: quorvane-master [MIX...] (quorvane-master --help)\n";
    const auto noDisplay = juce::String ("quorvane-master: no display to open a window on (DISPLAY is not set)\n");
    const auto mix = test::writeMix (runtime.getChildFile ("Handed Over.wav"), 0.5);

    struct Case
    {
        std::vector<std::string> arguments;
        bool display;
        int exitStatus;
        juce::String out, err; // out: its first line when it is the usage
    };
    const Case eachTime[] {
        { { "--help" }, true, 0, usage, "" },
        { { "/music/mix.wav", "--help" }, true, 0, usage, "" },
        { { "--version" }, true, 0, version, "" },
        { { "--verbose" }, true, 2, "", unknown },
        { { "--page-script" }, true, 2, "", noValue },
        { { "--help" }, false, 0, usage, "" },
        { { "--version" }, false, 0, version, "" },
        { { "--verbose", "/music/mix.wav" }, false, 2, "", unknown },
    };

    const auto launch = [&] (const std::vector<std::string>& arguments, bool display, int exitStatus, const juce::String& out, const juce::String& err)
    {
        const auto outFile = runtime.getChildFile ("out.txt"), errFile = runtime.getChildFile ("err.txt");
        std::vector<std::string> argv { "sh", "-c", "exec \"$0\" \"$@\" >\"$QUORVANE_OUT\" 2>\"$QUORVANE_ERR\"", QUORVANE_MASTER_PROGRAM };
        argv.insert (argv.end(), arguments.begin(), arguments.end());
        if (! display)
            argv.insert (argv.begin(), { "env", "-u", "DISPLAY" });
        ::setenv ("QUORVANE_OUT", outFile.getFullPathName().toRawUTF8(), 1);
        ::setenv ("QUORVANE_ERR", errFile.getFullPathName().toRawUTF8(), 1);
        Program program (argv);
        juce::String shown = display ? "" : "(no display)";
        for (const auto& argument : arguments)
            shown << " " << argument;
        EXPECT_EQ (program.waitForExit (30000), exitStatus) << shown;
        const auto printed = outFile.loadFileAsString();
        EXPECT_EQ (out == usage ? printed.upToFirstOccurrenceOf ("\n", true, false) : printed, out) << shown;
        EXPECT_EQ (errFile.loadFileAsString(), err) << shown;
    };

    // Nothing running: no window opens, and the answer comes all the same.
    for (const auto& c : eachTime)
        launch (c.arguments, c.display, c.exitStatus, c.out, c.err);
    launch ({}, false, 1, "", noDisplay);
    launch ({ mix.getFullPathName().toStdString() }, false, 1, "", noDisplay);
    EXPECT_FALSE (log.lines().joinIntoString ("\n").contains ("started")) << log.lines().joinIntoString ("\n");

    // With an instance running: it hears none of them, and a mix handed over without a display
    // is the next thing it is told.
    Program first ({ QUORVANE_MASTER_PROGRAM });
    ASSERT_TRUE (logHas ("---- Quorvane Master " + juce::String (QUORVANE_VERSION) + " started")) << log.lines().joinIntoString ("\n");
    log.fresh();
    for (const auto& c : eachTime)
        launch (c.arguments, c.display, c.exitStatus, c.out, c.err);
    launch ({ mix.getFullPathName().toStdString() }, false, 0, "", "");
    ASSERT_TRUE (logHas ("name=Handed Over.wav bytes=")) << log.lines().joinIntoString ("\n");
    const auto told = log.fresh().joinIntoString ("\n");
    EXPECT_FALSE (told.contains ("not opened")) << told;
    EXPECT_FALSE (told.contains ("page script")) << told;

    ASSERT_EQ (::kill (first.pid, SIGTERM), 0);
    EXPECT_EQ (first.waitForExit(), 0);
}

TEST_F (RunningApplication, AStartRemovesWhatAKilledDownloadLeftAndNothingElse)
{
    // A run killed while saving leaves the hidden download files it had remembered in the state
    // folder; a look-alike file of the same folder was never ours.
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads");
    ASSERT_TRUE (folder.createDirectory());
    const auto saved = folder.getChildFile ("Song (Quorvane Master).wav");
    const auto temporary = folder.getChildFile (".Song (Quorvane Master).wav.download");
    const auto part = folder.getChildFile (".Song (Quorvane Master).wav.download.part");
    const auto lookAlike = folder.getChildFile (".Take 3.wav.download.part");
    for (const auto& file : { saved, part, lookAlike })
        ASSERT_TRUE (file.replaceWithText ("RIFF"));

    juce::MemoryOutputStream remembered;
    for (const auto& file : { temporary, part })
    {
        remembered << file.getFullPathName();
        remembered.writeByte (0);
    }
    const auto list = paths::masterDownloadsList();
    ASSERT_TRUE (list.getParentDirectory().createDirectory());
    ASSERT_TRUE (list.replaceWithData (remembered.getData(), remembered.getDataSize()));

    {
        // While another instance holds the lock without answering, this one runs beside it and
        // leaves the files alone: that instance could be saving them right now.
        const auto lockPath = runtime.getChildFile ("quorvane/quorvane-master.lock");
        ASSERT_TRUE (lockPath.getParentDirectory().createDirectory());
        ASSERT_EQ (::chmod (lockPath.getParentDirectory().getFullPathName().toRawUTF8(), 0700), 0);
        const int lock = ::open (lockPath.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE (lock, 0);
        ASSERT_EQ (::flock (lock, LOCK_EX | LOCK_NB), 0);
        Program beside ({ QUORVANE_MASTER_PROGRAM });
        ASSERT_TRUE (logHas ("unfinished downloads left alone: another instance may be saving")) << log.lines().joinIntoString ("\n");
        EXPECT_TRUE (part.existsAsFile());
        ASSERT_EQ (::kill (beside.pid, SIGTERM), 0);
        EXPECT_EQ (beside.waitForExit(), 0);
        ::close (lock);
    }

    Program app ({ QUORVANE_MASTER_PROGRAM });
    ASSERT_TRUE (logHas ("removed a leftover of an unfinished download: " + part.getFullPathName())) << log.lines().joinIntoString ("\n");
    EXPECT_FALSE (part.exists());
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_TRUE (lookAlike.existsAsFile());
    EXPECT_FALSE (list.exists());

    ASSERT_EQ (::kill (app.pid, SIGTERM), 0);
    EXPECT_EQ (app.waitForExit(), 0);
    test::removeFolder (folder);
}

TEST_F (RunningApplication, AStartRemovesTheMixCopiesOfARunThatEndedButNotBesideALiveOne)
{
    // A run killed after it was handed a mix leaves its copy in the import folder, and a part
    // file of a copy it was making; nothing of a later run can name either.
    const auto mix = test::writeMix (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Crash Mix.wav"), 0.5);
    const auto folder = paths::masterImportsDir();
    const auto copies = [&folder] { return folder.findChildFiles (juce::File::findFiles, false, "*.wav"); };
    {
        Program killed ({ QUORVANE_MASTER_PROGRAM, mix.getFullPathName().toStdString() });
        ASSERT_TRUE (logHas ("name=Crash Mix.wav")) << log.lines().joinIntoString ("\n");
        ASSERT_EQ (::kill (-killed.pid, SIGKILL), 0);
        killed.waitForExit();
    }
    ASSERT_EQ (copies().size(), 1);
    const auto copy = copies()[0];
    const auto part = folder.getChildFile (juce::Uuid().toString() + ".part");
    ASSERT_TRUE (part.replaceWithText ("RI"));

    {
        // While another live run marks the folder, a start leaves everything there alone.
        const FolderUse other (folder.getFullPathName().toStdString(), {});
        Program beside ({ QUORVANE_MASTER_PROGRAM });
        ASSERT_TRUE (logHas ("import cache: another run uses the folder, so what ended runs left there stays")) << log.lines().joinIntoString ("\n");
        EXPECT_TRUE (copy.existsAsFile());
        EXPECT_TRUE (part.existsAsFile());
        ASSERT_EQ (::kill (beside.pid, SIGTERM), 0);
        EXPECT_EQ (beside.waitForExit(), 0);
    }

    Program app ({ QUORVANE_MASTER_PROGRAM });
    ASSERT_TRUE (logHas ("import cache: deleted=2 files that ended runs left")) << log.lines().joinIntoString ("\n");
    EXPECT_FALSE (copy.exists());
    EXPECT_FALSE (part.exists());
    ASSERT_EQ (::kill (app.pid, SIGTERM), 0);
    EXPECT_EQ (app.waitForExit(), 0);
}

struct Finished
{
    int status = -1;
    juce::String output; // standard output and error together
};

Finished runForOutput (const std::vector<std::string>& argv)
{
    juce::StringArray arguments;
    for (const auto& argument : argv)
        arguments.add (argument);
    juce::ChildProcess child;
    if (! child.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " + arguments[0] };
    auto output = child.readAllProcessOutput();
    return { child.waitForProcessToFinish (120000) ? (int) child.getExitCode() : -1, output };
}

TEST (Install, PutsTheProgramHelperDesktopEntryAndIconUnderThePrefix)
{
    const auto prefix = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-install-" + juce::Uuid().toString());
    Program install ({ QUORVANE_CMAKE, "--install", QUORVANE_BUILD_DIR, "--prefix", prefix.getFullPathName().toStdString() });
    ASSERT_EQ (install.waitForExit (120000), 0);

    const auto program = prefix.getChildFile ("bin/quorvane-master");
    EXPECT_TRUE (program.existsAsFile() && program.hasWriteAccess());
    EXPECT_TRUE (prefix.getChildFile ("bin/quorvane-webview-helper").existsAsFile());
    EXPECT_TRUE (prefix.getChildFile ("share/icons/hicolor/scalable/apps/com.quorvane.Master.svg").existsAsFile());

    const auto entry = prefix.getChildFile ("share/applications/com.quorvane.Master.desktop");
    ASSERT_TRUE (entry.existsAsFile());
    juce::StringArray lines;
    entry.readLines (lines);
    EXPECT_EQ (lines[0], "[Desktop Entry]");
    EXPECT_TRUE (lines.contains ("Exec=\"" + program.getFullPathName() + "\" %F")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("Icon=com.quorvane.Master"));
    // A task bar matches the windows to the entry by their class.
    EXPECT_TRUE (lines.contains ("StartupWMClass=Quorvane Master")) << lines.joinIntoString ("\n");

    // Every extension a mix may have is offered under the type the application gives it.
    juce::StringArray types;
    for (const auto& line : lines)
        if (line.startsWith ("MimeType="))
            types.addTokens (line.fromFirstOccurrenceOf ("=", false, false), ";", {});
    for (const auto& extension : kAccepted)
        EXPECT_TRUE (types.contains (AudioImport::mimeFor (juce::File ("/mix." + extension)))) << extension;
    // And none it refuses: this web view cannot play a CAF.
    EXPECT_FALSE (types.contains (AudioImport::mimeFor (juce::File ("/mix.caf"))));

    // The distribution's own validator accepts the entry as installed, without a word.
    const auto validation = runForOutput ({ "desktop-file-validate", entry.getFullPathName().toStdString() });
    EXPECT_EQ (validation.status, 0) << validation.output;
    EXPECT_EQ (validation.output, "");

    // "Open with" learns the entry from the MIME cache, and forgets it when the uninstall has
    // removed the installed files and updated the cache again.
    const auto applications = prefix.getChildFile ("share/applications");
    const auto cache = applications.getChildFile ("mimeinfo.cache");
    ASSERT_EQ (runForOutput ({ "update-desktop-database", applications.getFullPathName().toStdString() }).status, 0);
    EXPECT_TRUE (cache.loadFileAsString().contains ("audio/x-wav=com.quorvane.Master.desktop"));
    juce::StringArray installed;
    juce::File (QUORVANE_BUILD_DIR).getChildFile ("install_manifest.txt").readLines (installed);
    installed.removeEmptyStrings();
    for (const auto& path : installed)
        EXPECT_TRUE (juce::File (path).deleteFile()) << path;
    ASSERT_EQ (runForOutput ({ "update-desktop-database", applications.getFullPathName().toStdString() }).status, 0);
    EXPECT_FALSE (cache.loadFileAsString().contains ("com.quorvane.Master")) << cache.loadFileAsString();

    prefix.deleteRecursively();
}

// Someone who cannot write the build folder (another user, a read-only tree) installs with the
// install script of the application alone, which writes only under the prefix.
TEST (Install, WorksFromABuildFolderTheInstallerCannotWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const auto prefix = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvane-install-" + juce::Uuid().toString());
    ASSERT_TRUE (prefix.createDirectory());
    ASSERT_EQ (::chown (prefix.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    const auto script = juce::File (QUORVANE_BUILD_DIR).getChildFile ("app/cmake_install.cmake");
    const auto install = runForOutput ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                         QUORVANE_CMAKE, "-DCMAKE_INSTALL_COMPONENT=master",
                                         "-DCMAKE_INSTALL_PREFIX=" + prefix.getFullPathName().toStdString(),
                                         "-P", script.getFullPathName().toStdString() });
    EXPECT_EQ (install.status, 0) << install.output;
    EXPECT_TRUE (prefix.getChildFile ("bin/quorvane-master").existsAsFile());
    EXPECT_TRUE (prefix.getChildFile ("bin/quorvane-webview-helper").existsAsFile());
    const auto entry = prefix.getChildFile ("share/applications/com.quorvane.Master.desktop");
    EXPECT_TRUE (entry.loadFileAsString().contains ("Exec=\"" + prefix.getChildFile ("bin/quorvane-master").getFullPathName() + "\" %F"));
    prefix.deleteRecursively();
}
} // namespace
} // namespace quorvane::master
