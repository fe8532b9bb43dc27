// The whole journey in the real Quorvane Master under Xvfb, against the local stand-in: the shipped
// program started with its --page-script start-up option (tools/master-app/walk.js drives it:
// the mix handed over at launch, settings, master, checkout paid on the stand-in's checkout page,
// verify, download through the save panel under a free name). The saved WAV is measured here with
// libebur128, apart from the stand-in's own meter, and the application's log must show the road.
#include "MixFixture.h"
#include "Program.h"

#include "tools/standin/StandinProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <csignal>

namespace quorvane::master
{
namespace
{
double integratedLoudness (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return NAN;
    const int channels = (int) reader->numChannels;
    const int frames = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (channels, frames);
    reader->read (&audio, 0, frames, 0, true, true);
    std::vector<float> interleaved ((size_t) frames * (size_t) channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) i * (size_t) channels + (size_t) c] = audio.getSample (c, i);

    ebur128_state* state = ebur128_init ((unsigned) channels, (unsigned long) reader->sampleRate, EBUR128_MODE_I);
    ebur128_add_frames_float (state, interleaved.data(), (size_t) frames);
    double lufs = NAN;
    ebur128_loudness_global (state, &lufs);
    ebur128_destroy (&state);
    return lufs;
}

// Runs the walk to its end (at most timeoutMs, then its process group is killed) with its
// output going to a file, and answers its exit status (-1: killed, or ended by a signal) and
// everything it printed.
struct WalkRun
{
    int exit = -1;
    juce::String output;
};

WalkRun walkToEnd (const juce::StringArray& argv, const juce::File& outputFile, int timeoutMs)
{
    // A shell puts both outputs into the file; the file and the walk's arguments reach it as
    // arguments, never as part of its command.
    std::vector<std::string> command { "/bin/sh", "-c", "out=\"$1\"; shift; exec \"$@\" >\"$out\" 2>&1", "walk",
                                       outputFile.getFullPathName().toStdString() };
    for (const auto& arg : argv)
        command.push_back (arg.toStdString());

    WalkRun run;
    {
        test::Program walk (command); // its process group is killed if it is still running
        run.exit = walk.waitForExit (timeoutMs);
    }
    run.output = outputFile.loadFileAsString();
    return run;
}

// The path in the walk's last line, "saved <path>": everything after it but the final newline
// (a path may hold newlines of its own).
juce::String printedPath (const juce::String& output)
{
    const int at = output.lastIndexOf ("\nsaved ");
    if (at < 0 || ! output.endsWith ("\n"))
        return {};
    return output.substring (at + 7, output.length() - 1);
}

// The same mix walked twice into the same Downloads folder, its name holding a newline: the
// second master is saved beside the first under the next free name, never over it, and each
// walk prints the saved file's real path. The second walk gives the style in lower case and
// pays nothing (a free code).
TEST (Journey, AMixIsMasteredPaidAndSavedThroughTheRealPageTwiceUnderFreeNames)
{
    standin::StandinProcess standin;
    ::setenv ("QUORVANE_API_BASE", standin.baseUrl().c_str(), 1);
    ::setenv ("QUORVANE_SITE_BASE", standin.baseUrl().c_str(), 1);

    // A home, state and runtime folder of this run alone (inside the test program's own
    // temporary home, so parallel runs never meet): the walk's instance logs to the file named
    // here, the save panel proposes the home's Downloads folder. The screenshots and the log of
    // the last run are kept in QUORVANE_JOURNEY_DIR.
    const auto scratch = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("journey");
    const auto kept = juce::File (QUORVANE_JOURNEY_DIR);
    const auto home = scratch.getChildFile ("home");
    ASSERT_TRUE (home.getChildFile ("Downloads").createDirectory());
    ASSERT_TRUE (scratch.getChildFile ("runtime").createDirectory());
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_STATE_HOME", scratch.getChildFile ("state").getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_RUNTIME_DIR", scratch.getChildFile ("runtime").getFullPathName().toRawUTF8(), 1);
    ::setenv ("QUORVANE_MASTER_LOG", scratch.getChildFile ("state/Quorvane/master.log").getFullPathName().toRawUTF8(), 1);
    // GStreamer's plug-in registry outlives the run: a fresh one means scanning every plug-in
    // inside the web process at the first media element, which a person's desktop did long ago.
    ::setenv ("GST_REGISTRY_1_0", kept.getSiblingFile ("journey-gstreamer-registry.bin").getFullPathName().toRawUTF8(), 1);
    kept.deleteRecursively();

    const auto mix = test::writeMix (scratch.getChildFile ("Night\nDrive.wav"), 40.0);
    const auto log = scratch.getChildFile ("state/Quorvane/master.log");
    const auto logText = [&]
    {
        juce::StringArray lines;
        log.readLines (lines);
        return lines;
    };

    struct Walk
    {
        const char* style;
        const char* target;
        const char* code;
        const char* savedName;
        double lufs;
    };
    const Walk walks[] {
        { "Warm", "-13", "", "Night\nDrive (Quorvane Master).wav", -13.0 },
        { "punchy", "-11", "FREEMASTER", "Night\nDrive (Quorvane Master) 2.wav", -11.0 },
    };
    int number = 0;
    for (const auto& w : walks)
    {
        SCOPED_TRACE (w.savedName);
        const auto shots = scratch.getChildFile ("walk-" + juce::String (++number));
        const auto result = scratch.getChildFile ("saved-" + juce::String (number) + ".txt");
        juce::StringArray argv { QUORVANE_NODE, QUORVANE_WALK, "--program", QUORVANE_MASTER_PROGRAM, "--mix", mix.getFullPathName(),
                                 "--style", w.style, "--target", w.target, "--work", shots.getFullPathName(),
                                 "--result", result.getFullPathName() };
        if (*w.code != 0)
            argv.addArray ({ "--code", w.code });
        const auto walked = walkToEnd (argv, scratch.getChildFile ("walk-" + juce::String (number) + ".out"), 12 * 60 * 1000);

        shots.copyDirectoryTo (kept.getChildFile (shots.getFileName()));
        log.copyFileTo (kept.getChildFile ("master.log"));
        ASSERT_EQ (walked.exit, 0) << walked.output << "\n" << logText().joinIntoString ("\n");

        // The WAV is where the walk says, under the free name, is a WAV, and is as loud as asked.
        const auto expected = home.getChildFile ("Downloads").getChildFile (w.savedName);
        EXPECT_EQ (printedPath (walked.output), expected.getFullPathName()) << walked.output;
        EXPECT_EQ (result.loadFileAsString(), expected.getFullPathName() + "\n");
        ASSERT_TRUE (expected.existsAsFile()) << walked.output;
        juce::MemoryBlock head;
        expected.loadFileAsData (head);
        ASSERT_GT (head.getSize(), 44u);
        EXPECT_EQ (juce::String::fromUTF8 ((const char*) head.getData(), 4), "RIFF");
        EXPECT_EQ (juce::String::fromUTF8 ((const char*) head.getData() + 8, 4), "WAVE");
        EXPECT_NEAR (integratedLoudness (expected), w.lufs, 1.0);

        for (const auto* stage : { "start", "loaded", "settings", "master", "checkout", "paid", "save-panel", "saved" })
            EXPECT_EQ (shots.findChildFiles (juce::File::findFiles, false, juce::String ("*-") + stage + ".png").size(), 1) << stage;
    }

    // The first master is still the first: nothing was saved over it.
    EXPECT_NEAR (integratedLoudness (home.getChildFile ("Downloads").getChildFile (walks[0].savedName)), walks[0].lufs, 1.0);
    EXPECT_EQ (home.getChildFile ("Downloads").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 2);

    // The road of the first walk, in order, and the second one's settings as the page knows them.
    const auto lines = logText();
    const char* const road[] {
        "page script: ",
        "[js] drive: stage loaded Night\\x0aDrive.wav",
        "[js] drive: stage settings Warm -13",
        "[js] master ready: ",
        "[js] drive: stage checkout",
        "[js] drive: checkout http://127.0.0.1:",
        "[js] drive: stage paid",
        "[js] drive: save panel ",
        "[js] drive: stage saved",
        "[js] drive: saved ",
        "[js] drive: stage settings Punchy -11" };
    int at = 0;
    for (const auto* step : road)
    {
        while (at < lines.size() && ! lines[at].contains (step))
            ++at;
        EXPECT_LT (at, lines.size()) << "missing in order: " << step << "\n" << lines.joinIntoString ("\n");
    }
}

// The walk of scripts/run with a mix that the application or its page refuses ends at once with
// their message and exit status 1, and it runs an instance of its own while the person has
// Quorvane Master open: nothing reaches the open window.
TEST (Journey, ARefusedMixEndsTheWalkWithItsMessageBesideAnOpenApplication)
{
    standin::StandinProcess standin;
    ::setenv ("QUORVANE_API_BASE", standin.baseUrl().c_str(), 1);
    ::setenv ("QUORVANE_SITE_BASE", standin.baseUrl().c_str(), 1);
    const auto scratch = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("refusals");
    ASSERT_TRUE (scratch.getChildFile ("runtime").createDirectory());
    ::setenv ("XDG_RUNTIME_DIR", scratch.getChildFile ("runtime").getFullPathName().toRawUTF8(), 1);
    ::setenv ("GST_REGISTRY_1_0", juce::File (QUORVANE_JOURNEY_DIR).getSiblingFile ("journey-gstreamer-registry.bin").getFullPathName().toRawUTF8(), 1);

    // The person's own window, with its own log.
    const auto personsLog = scratch.getChildFile ("person.log");
    ::setenv ("QUORVANE_MASTER_LOG", personsLog.getFullPathName().toRawUTF8(), 1);
    test::Program person ({ QUORVANE_MASTER_PROGRAM });
    ASSERT_GT (person.pid, 0);
    ::unsetenv ("QUORVANE_MASTER_LOG");
    const auto personsLines = [&]
    {
        juce::StringArray lines;
        personsLog.readLines (lines);
        return lines.joinIntoString ("\n");
    };
    ASSERT_TRUE (test::eventually ([&] { return personsLines().contains ("---- Quorvane Master 0.1.0 started"); }, 60000));

    const auto mixes = scratch.getChildFile ("mixes");
    ASSERT_TRUE (mixes.getChildFile ("stems").createDirectory());
    ASSERT_TRUE (mixes.getChildFile ("empty.wav").create().wasOk());
    ASSERT_TRUE (mixes.getChildFile ("noise.wav").replaceWithText ("this is not audio at all"));
    ASSERT_TRUE (mixes.getChildFile ("notes.txt").replaceWithText ("notes"));
    // Mixes the service would refuse: the application refuses them before its page reads them.
    const auto sox = [&] (const char* name, const char* rate, const char* channels)
    {
        juce::ChildProcess process;
        const auto file = mixes.getChildFile (name);
        return process.start (juce::StringArray { "sox", "-n", "-r", rate, "-c", channels, "-b", "16", file.getFullPathName(), "synth", "1", "sine", "220" })
               && process.waitForProcessToFinish (60000) && process.getExitCode() == 0 && file.existsAsFile();
    };
    ASSERT_TRUE (sox ("Hi Rate.wav", "768000", "2"));
    ASSERT_TRUE (sox ("Wide.wav", "44100", "40"));
    ASSERT_TRUE (test::writeMix (mixes.getChildFile ("bounce.caf"), 2.0).existsAsFile());
    const auto huge = mixes.getChildFile ("huge.wav");
    ASSERT_TRUE (huge.replaceWithText ("RIFF"));
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), 104857601), 0);

    struct Case
    {
        const char* mix;
        juce::String message;
    };
    const juce::String typeText ("Please choose an audio file (WAV, MP3, FLAC, AIFF, M4A, or similar) from Files or your export folder.");
    const Case cases[] {
        { "empty.wav", juce::String::fromUTF8 ("\xe2\x80\x9c" "empty.wav\xe2\x80\x9d: This file is empty. Choose another file.") },
        // Content the probe cannot read never reaches the page's player.
        { "noise.wav", juce::String::fromUTF8 ("\xe2\x80\x9cnoise.wav\xe2\x80\x9d: ") + typeText },
        { "notes.txt", juce::String::fromUTF8 ("\xe2\x80\x9cnotes.txt\xe2\x80\x9d: ") + typeText },
        { "bounce.caf", juce::String::fromUTF8 ("\xe2\x80\x9c" "bounce.caf\xe2\x80\x9d: This build cannot play CAF files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file.") },
        { "Hi Rate.wav", juce::String::fromUTF8 ("\xe2\x80\x9cHi Rate.wav\xe2\x80\x9d: Choose a file with a sample rate from 8 kHz to 192 kHz.") },
        { "Wide.wav", juce::String::fromUTF8 ("\xe2\x80\x9cWide.wav\xe2\x80\x9d: Choose a file with at most 32 channels.") },
        { "huge.wav", juce::String::fromUTF8 ("\xe2\x80\x9chuge.wav\xe2\x80\x9d: Choose an audio file up to 100 MiB.") },
        { "stems", juce::String::fromUTF8 ("\xe2\x80\x9c") + mixes.getChildFile ("stems").getFullPathName()
                       + juce::String::fromUTF8 ("\xe2\x80\x9d is a folder. Choose an audio file inside it.") },
    };
    for (const auto& c : cases)
    {
        juce::ChildProcess walk;
        ASSERT_TRUE (walk.start (juce::StringArray { QUORVANE_NODE, QUORVANE_WALK, "--program", QUORVANE_MASTER_PROGRAM,
                                                     "--mix", mixes.getChildFile (c.mix).getFullPathName(),
                                                     "--work", scratch.getChildFile ("walk").getFullPathName() },
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = walk.readAllProcessOutput();
        ASSERT_TRUE (walk.waitForProcessToFinish (60000));
        EXPECT_EQ (walk.getExitCode(), 1u) << c.mix << "\n" << output;
        EXPECT_TRUE (output.contains ("walk: " + c.message + "\n")) << c.mix << "\n" << output;
    }

    // The open window was never handed anything.
    EXPECT_FALSE (personsLines().contains ("import registerExisting")) << personsLines();
    EXPECT_FALSE (personsLines().contains ("not opened")) << personsLines();
    ::kill (person.pid, SIGTERM);
    person.waitForExit (30000);
}
} // namespace
} // namespace quorvane::master
