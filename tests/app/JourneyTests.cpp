// The whole journey in the real Quorvane Master under Xvfb, against the local stand-in: the shipped
// program started with its --page-script start-up option (tools/master-app/walk.js drives it:
// the mix handed over at launch, settings, master, checkout paid on the stand-in's checkout page,
// verify, download through the save panel). The saved WAV is measured here with libebur128, apart
// from the stand-in's own meter, and the application's log must show the road.
#include "MixFixture.h"

#include "platform/desktop/ChildProcesses.h"
#include "tools/standin/StandinProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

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

int runToEnd (std::vector<std::string> argv, int timeoutMs)
{
    platform::ChildProcessRequest request;
    request.argv = std::move (argv);
    request.ownProcessGroup = true;
    std::string error;
    const pid_t pid = platform::startChildProcess (request, error);
    if (pid <= 0)
        return -1;
    for (int waited = 0; waited < timeoutMs; waited += 100)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        juce::Thread::sleep (100);
    }
    ::kill (-pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    return -1;
}

TEST (Journey, AMixIsMasteredPaidAndSavedThroughTheRealPage)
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

    const auto mix = test::writeMix (scratch.getChildFile ("Night Drive.wav"), 40.0);
    const auto shots = scratch.getChildFile ("screens");
    const auto result = scratch.getChildFile ("saved.txt");
    const int exit = runToEnd ({ QUORVANE_NODE, QUORVANE_WALK, "--program", QUORVANE_MASTER_PROGRAM, "--mix", mix.getFullPathName().toStdString(),
                                 "--style", "Warm", "--target", "-13", "--work", shots.getFullPathName().toStdString(),
                                 "--result", result.getFullPathName().toStdString() },
                               12 * 60 * 1000);

    const auto log = scratch.getChildFile ("state/Quorvane/master.log");
    juce::StringArray lines;
    log.readLines (lines);
    kept.deleteRecursively();
    shots.copyDirectoryTo (kept.getChildFile ("screens"));
    log.copyFileTo (kept.getChildFile ("master.log"));
    ASSERT_EQ (exit, 0) << lines.joinIntoString ("\n");

    // The WAV is where the save panel proposed it, is a WAV, and is as loud as asked.
    const auto saved = juce::File (result.loadFileAsString().trim());
    EXPECT_EQ (saved, home.getChildFile ("Downloads/Night Drive (Quorvane Master).wav"));
    ASSERT_TRUE (saved.existsAsFile());
    juce::MemoryBlock head;
    saved.loadFileAsData (head);
    ASSERT_GT (head.getSize(), 44u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) head.getData(), 4), "RIFF");
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) head.getData() + 8, 4), "WAVE");
    const double lufs = integratedLoudness (saved);
    EXPECT_NEAR (lufs, -13.0, 1.0);

    // The road, in order.
    const char* const road[] {
        "page script: ",
        "[js] drive: stage loaded Night Drive.wav",
        "[js] drive: stage settings Warm -13",
        "[js] master ready: ",
        "[js] drive: stage checkout",
        "[js] drive: checkout http://127.0.0.1:",
        "[js] drive: stage paid",
        "[js] drive: save panel",
        "[js] drive: stage saved",
        "[js] drive: saved " };
    int at = 0;
    for (const auto* step : road)
    {
        while (at < lines.size() && ! lines[at].contains (step))
            ++at;
        EXPECT_LT (at, lines.size()) << "missing in order: " << step << "\n" << lines.joinIntoString ("\n");
    }

    for (const auto* stage : { "start", "loaded", "settings", "master", "checkout", "paid", "saved" })
        EXPECT_EQ (shots.findChildFiles (juce::File::findFiles, false, juce::String ("*-") + stage + ".png").size(), 1) << stage;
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
    platform::ChildProcessRequest request;
    request.argv = { QUORVANE_MASTER_PROGRAM };
    request.ownProcessGroup = true;
    std::string error;
    const pid_t person = platform::startChildProcess (request, error);
    ASSERT_GT (person, 0) << error;
    ::unsetenv ("QUORVANE_MASTER_LOG");
    const auto personsLines = [&]
    {
        juce::StringArray lines;
        personsLog.readLines (lines);
        return lines.joinIntoString ("\n");
    };
    for (int waited = 0; waited < 60000 && ! personsLines().contains ("---- Quorvane Master 0.1.0 started"); waited += 100)
        juce::Thread::sleep (100);
    ASSERT_TRUE (personsLines().contains ("---- Quorvane Master 0.1.0 started"));

    const auto mixes = scratch.getChildFile ("mixes");
    ASSERT_TRUE (mixes.getChildFile ("stems").createDirectory());
    ASSERT_TRUE (mixes.getChildFile ("empty.wav").create().wasOk());
    ASSERT_TRUE (mixes.getChildFile ("noise.wav").replaceWithText ("this is not audio at all"));
    ASSERT_TRUE (mixes.getChildFile ("notes.txt").replaceWithText ("notes"));
    // Mixes the service would refuse: the page refuses them as they come in.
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
        { "empty.wav", "This file is empty. Choose another file." },
        { "noise.wav", "Could not read this audio file. Try a WAV or MP3 file." },
        { "notes.txt", juce::String::fromUTF8 ("\xe2\x80\x9cnotes.txt\xe2\x80\x9d: ") + typeText },
        { "bounce.caf", juce::String::fromUTF8 ("\xe2\x80\x9c" "bounce.caf\xe2\x80\x9d: ") + typeText },
        { "Hi Rate.wav", "Choose a file with a sample rate from 8 kHz to 192 kHz." },
        { "Wide.wav", "Choose a file with at most 32 channels." },
        { "huge.wav", juce::String::fromUTF8 ("\xe2\x80\x9chuge.wav\xe2\x80\x9d: Choose an audio file smaller than 100 MiB.") },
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
    ::kill (person, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < 30000 && ::waitpid (person, &status, WNOHANG) != person; waited += 100)
        juce::Thread::sleep (100);
    ::kill (-person, SIGKILL);
    ::waitpid (person, nullptr, WNOHANG);
}
} // namespace
} // namespace quorvane::master
