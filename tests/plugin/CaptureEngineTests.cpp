#include "CaptureDriver.h"
#include "MessagePump.h"

#include <gtest/gtest.h>

#include <future>

namespace quorvane::testing
{
namespace
{
class CaptureEngineTest : public ::testing::Test
{
protected:
    CaptureEngineTest()
    {
        juce::MessageManager::getInstance(); // the engine's timer needs one; ticks are given by hand
        results = std::make_shared<std::vector<CaptureEngine::Result>>();
    }

    ~CaptureEngineTest() override { (void) cacheDir.deleteRecursively(); }

    void attach()
    {
        engine.onFinished = [r = results] (const CaptureEngine::Result& result) { r->push_back (result); };
        engine.onStatus = [this] (const CaptureEngine::Status& status) { statuses.push_back (status); };
    }

    void prepareAndArm (double rate = 48000.0, int channels = 2)
    {
        engine.prepare (rate, channels);
        juce::String error;
        ASSERT_TRUE (engine.arm (error)) << error;
    }

    int wavFilesInCache() const { return cacheDir.getNumberOfChildFiles (juce::File::findFiles, "*.wav"); }

    const juce::File cacheDir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("capture-" + juce::Uuid().toString());
    ImportStore store { cacheDir };
    CaptureEngine engine { store };
    CaptureDriver driver { engine };
    std::shared_ptr<std::vector<CaptureEngine::Result>> results;
    std::vector<CaptureEngine::Status> statuses;
};

struct Scenario
{
    const char* name;
    std::vector<Step> steps;
    juce::String error;          // "" when the capture is kept
    bool limitReached = false;
    juce::int64 maxBytes = 0;
    double fifoSeconds = 0;
    double minSeconds = -1;
};

const juce::String tooShort = "Too short: play at least 5 seconds.";

std::vector<Scenario> scenarios()
{
    return {
        { "kept", { stopFor(), playFor (5.1), stopFor() }, "" },
        { "too short", { stopFor(), playFor (3), stopFor() }, tooShort },
        { "bypassed while capturing", { stopFor(), playFor (6), { Step::bypass }, stopFor() }, CaptureEngine::abortText (2) },
        { "bounced while capturing", { stopFor(), playFor (6), { Step::bounce }, stopFor() }, CaptureEngine::abortText (3) },
        { "format changed while capturing", { stopFor(), playFor (6), { Step::prepare, 1, 512, 2, 44100.0 }, playFor (1) }, CaptureEngine::abortText (1) },
        { "fewer channels while capturing", { stopFor(), playFor (6), { Step::play, 1, 512, 1 } }, CaptureEngine::abortText (4) },
        { "FIFO overflow", { stopFor(), { Step::play, 3, 8192 }, stopFor() }, "Audio was dropped during capture (3 blocks). Try again.", false, 0, 0.01 },
        { "empty", { stopFor(), { Step::play, 2, 10 }, stopFor() }, "The capture file is empty", false, 0, 0, 0 },
        { "size limit ends it", { stopFor(), playFor (2) }, "", true, 4096 + 6 * 30000, 0, 0 },
        { "play head reporting only changes", { stopFor(), { Step::play, 1 }, { Step::noPosition, 520 }, stopFor() }, "" },
    };
}

TEST_F (CaptureEngineTest, ScenariosEndAsTheUserIsTold)
{
    for (const auto& scenario : scenarios())
    {
        SCOPED_TRACE (scenario.name);
        results->clear();
        attach();
        engine.maxBytes = scenario.maxBytes;
        engine.fifoSeconds = scenario.fifoSeconds;
        engine.minSeconds = scenario.minSeconds;
        engine.prepare (48000.0, 2);

        juce::String error;
        ASSERT_TRUE (engine.arm (error)) << error;
        driver.run (scenario.steps);
        engine.timerCallback();
        engine.timerCallback(); // a re-arm after a format change delivers nothing more

        engine.cancel();
        ASSERT_GE (results->size(), 1u);
        const auto result = results->front();
        EXPECT_EQ (result.error, scenario.error);
        EXPECT_EQ (result.ok, scenario.error.isEmpty());
        EXPECT_EQ (result.limitReached, scenario.limitReached);
        EXPECT_EQ (juce::File (result.path).existsAsFile(), result.ok);

        if (scenario.limitReached)
        {
            EXPECT_EQ (result.samples, (4096 + 6 * 30000 - 4096) / 6);
            EXPECT_LE (juce::File (result.path).getSize(), scenario.maxBytes);
        }
        if (result.ok)
        {
            const auto entry = store.get (result.id);
            ASSERT_TRUE (entry.has_value());
            EXPECT_EQ (entry->path, result.path);
            EXPECT_EQ (result.id + ".wav", juce::File (result.path).getFileName());
            EXPECT_TRUE (result.name.startsWith ("DAW capture ")) << result.name;
        }
        EXPECT_EQ (engine.getState(), CaptureEngine::standby);
    }
}

TEST_F (CaptureEngineTest, AKeptCaptureReadsBackBitForBit)
{
    attach();
    prepareAndArm();
    driver.run (stopFor (3));
    const auto firstFrame = driver.source.frame; // the blocks before the play edge are not captured
    driver.run ({ playFor (5.2, 480), stopFor() });
    engine.timerCallback();

    ASSERT_EQ (results->size(), 1u);
    const auto result = results->front();
    ASSERT_TRUE (result.ok) << result.error;

    const auto back = readCapture (result.path);
    ASSERT_TRUE (back.opened);
    EXPECT_EQ (back.sampleRate, 48000.0);
    EXPECT_EQ (back.channels, 2);
    EXPECT_EQ (back.bitsPerSample, 24);
    EXPECT_FALSE (back.floatingPoint);
    ASSERT_EQ ((juce::int64) back.samples.getNumSamples(), result.samples);

    int mismatches = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < back.samples.getNumSamples(); ++i)
            if (back.samples.getSample (ch, i) != signalAt (firstFrame + i, ch))
                ++mismatches;
    EXPECT_EQ (mismatches, 0);
}

TEST_F (CaptureEngineTest, CancelEndsACaptureOnceAndDeletesItsFile)
{
    for (const bool capturing : { false, true })
    {
        SCOPED_TRACE (capturing ? "while capturing" : "while armed");
        results->clear();
        attach();
        prepareAndArm();
        if (capturing)
            driver.run ({ stopFor(), playFor (1) });

        engine.cancel();
        driver.run ({ stopFor() }); // the audio thread's stop comes too late to end it again
        engine.timerCallback();

        ASSERT_EQ (results->size(), 1u);
        EXPECT_FALSE (results->front().ok);
        EXPECT_EQ (results->front().error, "Capture cancelled");
        EXPECT_EQ (wavFilesInCache(), 0);
    }
}

TEST_F (CaptureEngineTest, AStopThenACancelGiveOneResult)
{
    attach();
    prepareAndArm();
    driver.run ({ stopFor(), playFor (6), stopFor() }); // the audio thread asks to finish
    engine.cancel();                                    // before the timer got to it
    engine.timerCallback();

    ASSERT_EQ (results->size(), 1u);
    EXPECT_EQ (results->front().error, "Capture cancelled");
}

TEST_F (CaptureEngineTest, ArmRefusesWhatCannotWork)
{
    juce::String error;
    EXPECT_FALSE (engine.arm (error));
    EXPECT_EQ (error, "Your DAW has not started the audio engine yet. Press Play once, then try again.");

    prepareAndArm();
    EXPECT_FALSE (engine.arm (error));
    EXPECT_EQ (error, "Capture is already active");
}

TEST_F (CaptureEngineTest, WarningsWhileArmed)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        const char* warning;
        int state;
    };
    const std::vector<Case> cases {
        { "armed while playing", { playFor (1) }, "Stop playback, then press Play to capture from the start.", CaptureEngine::armed },
        { "bouncing", { { Step::bounce, 4 } }, "Capture works during normal playback, not while bouncing.", CaptureEngine::armed },
        { "bypassed", { stopFor(), { Step::bypass } }, "Quorvane is bypassed in your DAW. Turn bypass off.", CaptureEngine::armed },
        { "stopped", { stopFor() }, "", CaptureEngine::armed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        prepareAndArm();
        driver.run (c.steps);
        const auto status = engine.getStatus();
        EXPECT_EQ (status.state, c.state);
        EXPECT_EQ (status.warning, juce::String (c.warning));
        engine.cancel();
    }
}

// Digital zero on every channel for two seconds of recording says so while the capture goes on,
// so the routing can be mended before the song ends; any sound on any channel clears it.
TEST_F (CaptureEngineTest, RecordingSilenceWarnsWithinSecondsAndSoundClearsIt)
{
    const juce::String silent = "Quorvane hears only silence. Is it on the output that plays in your DAW?";
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        juce::String warning;
        bool looping = false;
    };
    const std::vector<Case> cases {
        { "silent from the start", { playSilenceFor (2.1) }, silent },
        { "silent after music", { playFor (3), playSilenceFor (2.1) }, silent },
        { "silent, then music", { playSilenceFor (3), playFor (0.1) }, "" },
        { "a short pause", { playFor (1), playSilenceFor (1.5) }, "" },
        { "silent with the cycle on", { playSilenceFor (2.1) }, silent, true },
        { "music with the cycle on", { playFor (2.1) }, "Cycle is on: the loop is captured as it plays.", true },
    };

    std::vector<juce::String> sent;
    engine.onStatus = [&] (const CaptureEngine::Status& status) { sent.push_back (status.warning); };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        prepareAndArm();
        driver.run ({ stopFor() });
        driver.head.looping = c.looping;
        driver.run (c.steps);
        driver.head.looping = false;
        sent.clear();
        engine.timerCallback();
        const auto status = engine.getStatus();
        EXPECT_EQ (status.state, CaptureEngine::capturing);
        EXPECT_EQ (status.warning, c.warning);
        EXPECT_EQ (sent, std::vector<juce::String> { c.warning }) << "what the page is sent";
        engine.cancel();
    }

    // Sound on the right channel only.
    prepareAndArm();
    driver.run ({ stopFor() });
    driver.head.playing = true;
    for (int i = 0; i < 200; ++i)
    {
        auto& block = driver.source.next (2, 512);
        block.clear (0, 0, 512);
        engine.process (block, driver.follower.next (&driver.head), false);
    }
    EXPECT_EQ (engine.getStatus().state, CaptureEngine::capturing);
    EXPECT_EQ (engine.getStatus().warning, "");
    engine.cancel();
}

TEST_F (CaptureEngineTest, ArmedWhilePlayingStartsAtTheNextPlay)
{
    attach();
    prepareAndArm();
    driver.run ({ playFor (2) });
    EXPECT_EQ (engine.getState(), CaptureEngine::armed);
    driver.run ({ stopFor(), playFor (0.05) });
    EXPECT_EQ (engine.getState(), CaptureEngine::capturing);
    EXPECT_EQ (engine.getStatus().samples, 512 * 5);
    engine.cancel();
}

TEST_F (CaptureEngineTest, CycleOnWarnsAndCaptureGoesOn)
{
    prepareAndArm();
    driver.run ({ stopFor(), playFor (0.1) });
    driver.head.looping = true;
    driver.run ({ Step::play, 2 });
    EXPECT_EQ (engine.getStatus().warning, "Cycle is on: the loop is captured as it plays.");
    EXPECT_EQ (engine.getState(), CaptureEngine::capturing);
    engine.cancel();
}

TEST_F (CaptureEngineTest, AFormatChangeWhileArmedReArmsOnANewFileWithoutAResult)
{
    attach();
    prepareAndArm();
    const auto firstFiles = cacheDir.findChildFiles (juce::File::findFiles, false, "*.wav");
    engine.prepare (44100.0, 2);
    engine.timerCallback();

    EXPECT_TRUE (results->empty());
    EXPECT_EQ (engine.getState(), CaptureEngine::armed);
    const auto files = cacheDir.findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (files.size(), 1);
    EXPECT_NE (files[0], firstFiles[0]);
    EXPECT_EQ (engine.getStatus().sampleRate, 44100.0);
    engine.cancel();
}

TEST_F (CaptureEngineTest, AResultWithoutListenerIsKeptAndReplaced)
{
    prepareAndArm();
    engine.cancel();
    ASSERT_TRUE (engine.pendingResult.has_value());
    EXPECT_EQ (engine.pendingResult->error, "Capture cancelled");

    prepareAndArm();
    driver.run ({ stopFor(), playFor (1), stopFor() });
    engine.timerCallback();
    ASSERT_TRUE (engine.pendingResult.has_value());
    EXPECT_EQ (engine.pendingResult->error, tooShort);
}

TEST_F (CaptureEngineTest, AnotherInstancesCleanupLeavesThisInstancesCapturesAlone)
{
    attach();
    const ImportStore::CleanupPolicy trimEverything { 0, 0, 0 };

    prepareAndArm();
    ImportStore other (cacheDir);
    other.cleanup (trimEverything, juce::Time::currentTimeMillis() + 86400000LL * 30);
    EXPECT_EQ (wavFilesInCache(), 1) << "the capture being armed";

    driver.run ({ stopFor(), playFor (5.5), stopFor() });
    engine.timerCallback();
    ASSERT_EQ (results->size(), 1u);
    ASSERT_TRUE (results->front().ok) << results->front().error;

    ImportStore third (cacheDir);
    third.cleanup (trimEverything, juce::Time::currentTimeMillis() + 86400000LL * 30);
    EXPECT_TRUE (juce::File (results->front().path).existsAsFile()) << "the registered capture";

    const auto stray = cacheDir.getChildFile ("0123456789abcdef0123456789abcdef.wav");
    ASSERT_TRUE (stray.replaceWithText (juce::String::repeatedString ("x", 4096)));
    third.cleanup (trimEverything, juce::Time::currentTimeMillis() + 86400000LL * 30);
    EXPECT_FALSE (stray.existsAsFile()) << "files no instance holds are still cleaned";
}

// A plug-in's own message thread, as the plug-in wrappers run one when the host gives none: it
// delivers the engine's ticks while the host's thread creates, feeds and destroys the engine.
class PluginMessageThread final : public juce::Thread
{
public:
    PluginMessageThread() : juce::Thread ("plug-in message thread")
    {
        startThread();
        running.get_future().wait();
    }

    ~PluginMessageThread() override
    {
        stopThread (-1);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    }

    // Runs `call` on this thread and waits for it.
    void call (const std::function<void()>& call)
    {
        std::promise<void> done;
        juce::MessageManager::callAsync ([&] { call(); done.set_value(); });
        done.get_future().wait();
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        running.set_value();
        while (! threadShouldExit())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    std::promise<void> running;
};

// The host destroys the plug-in on its own thread while the plug-in's message thread is inside
// the engine's tick (here: reporting a capture that has just ended): the destruction waits for
// the tick, which then finishes on a live engine.
TEST (CaptureEngineLifetime, ADestructionOnTheHostsThreadWaitsForATickInProgress)
{
    juce::MessageManager::getInstance();
    const auto cacheDir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("capture-" + juce::Uuid().toString());
    struct Seen
    {
        std::atomic<bool> inTick { false }, destroyed { false }, tickDone { false }, destroyedDuringTick { false };
    };
    auto seen = std::make_shared<Seen>();
    {
        ImportStore store (cacheDir);
        PluginMessageThread messageThread;
        auto engine = std::make_unique<CaptureEngine> (store);
        CaptureDriver driver (*engine);

        // Reporting the capture's end holds the tick until the engine is gone, or for 10 s.
        engine->onStatus = [seen] (const CaptureEngine::Status& status)
        {
            const auto s = seen; // the engine's copy of this function may go while it runs
            if (status.state != CaptureEngine::standby || s->inTick.exchange (true))
                return;
            const auto end = juce::Time::getMillisecondCounter() + 10000;
            while (! s->destroyed && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (5);
            s->destroyedDuringTick = s->destroyed.load();
            s->tickDone = true;
        };
        engine->prepare (48000.0, 2);
        juce::String error;
        messageThread.call ([&] { engine->arm (error); });
        ASSERT_TRUE (error.isEmpty()) << error;
        driver.run ({ stopFor(), playFor (0.1), stopFor() }); // the host's audio: the capture ends

        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (! seen->inTick && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (1);
        ASSERT_TRUE (seen->inTick) << "the engine's tick never reported the end of the capture";

        engine.reset();
        seen->destroyed = true;
        while (! seen->tickDone && juce::Time::getMillisecondCounter() < end + 20000)
            juce::Thread::sleep (1);
        EXPECT_TRUE (seen->tickDone);
        EXPECT_FALSE (seen->destroyedDuringTick) << "the engine was destroyed under its own tick";
    }
    (void) cacheDir.deleteRecursively();
}
} // namespace
} // namespace quorvane::testing
