// One master from mix to saved WAV, as the application runs it: the real two-thread executor,
// completions through the message loop on this thread, the local stand-in as the service and
// web site, and a buyer who presses "Pay" on the checkout page over HTTP.
#include "AudioFixtures.h"
#include "StandinControls.h"

#include "session/Executor.h"
#include "session/MasterSession.h"
#include "shared/Paths.h"
#include "platform/audio/MixFormats.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace quorvane::master::testing
{
namespace
{
using State = MasterSession::State;

// Stops the message loop if the journey has not ended in time.
class Watchdog
{
public:
    explicit Watchdog (int timeoutMs)
        : thread ([this, timeoutMs]
          {
              std::unique_lock<std::mutex> lock (mutex);
              if (! ended.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return finished; }))
              {
                  expired = true;
                  juce::MessageManager::getInstance()->stopDispatchLoop();
              }
          })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        ended.notify_all();
        thread.join();
    }

    std::atomic<bool> expired { false };

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::thread thread;
};

TEST (Journey, AMixIsProbedMasteredPaidForAndSavedAsAWav)
{
    StandinControls stand;
    auto* messages = juce::MessageManager::getInstance(); // this thread is the message thread
    MasterSession::deletePreviewFiles (paths::masterPreviewsDir());

    FormatRegistry formats;
    platform::registerMixFormats (formats.manager);
    MasterApi api (stand.transport, stand.base(), stand.base());
    auto executor = std::make_unique<ThreadPoolExecutor>();
    auto session = std::make_unique<MasterSession> (api, formats, *executor, paths::masterPreviewsDir());

    WavShape shape;
    shape.frames = 44100 * 3;
    const auto mix = writeWav (paths::homeDirectory().getChildFile ("journey").getChildFile ("Journey Mix.wav"), shape);
    const auto destination = mix.getSiblingFile ("saved").getChildFile ("Journey Mix (Quorvane Master).wav");

    juce::StringArray states;
    std::vector<double> deliveryProgress;
    bool everyChangeOnTheMessageThread = true;
    bool paying = false;
    std::thread buyer;

    session->onChange = [&]
    {
        auto& s = *session;
        everyChangeOnTheMessageThread = everyChangeOnTheMessageThread && messages->isThisTheMessageThread();
        const bool entered = states.isEmpty() || states[states.size() - 1] != MasterSession::stateName (s.state);
        if (entered)
            states.add (MasterSession::stateName (s.state));

        if (s.error.isNotEmpty())
        {
            messages->stopDispatchLoop();
            return;
        }

        if (! entered && s.state != State::checkout && s.state != State::delivering)
            return; // a progress or settings change within a state

        switch (s.state)
        {
            case State::loaded:
            {
                Settings warm;
                warm.style = "Warm";
                warm.target = -11;
                s.setSettings (warm);
                s.master();
                break;
            }
            case State::ready:
                s.startCheckout ("");
                break;

            case State::checkout:
                if (s.checkoutUrl.isNotEmpty() && ! paying)
                {
                    // The buyer pays in the checkout page; its return address reaches the window.
                    paying = true;
                    buyer = std::thread ([&, url = s.checkoutUrl]
                    {
                        const auto answer = StandinControls::pressCheckoutButtonFor (url, "pay");
                        juce::MessageManager::callAsync ([&, answer]
                        {
                            const juce::URL back (answer.returnAddress);
                            const auto names = back.getParameterNames();
                            const auto values = back.getParameterValues();
                            const bool paid = values[names.indexOf ("checkout")] == "success";
                            session->checkoutReturned (paid, values[names.indexOf ("session_id")]);
                        });
                    });
                }
                break;

            case State::paid:
                s.download (destination);
                break;

            case State::delivering:
                deliveryProgress.push_back (s.progress);
                break;

            case State::delivered:
                messages->stopDispatchLoop();
                break;

            case State::empty:
            case State::reading:
            case State::mastering:
            default:
                break;
        }
    };

    {
        Watchdog watchdog (60000);
        session->loadFile (mix, "Journey Mix.wav");
        messages->runDispatchLoop();
        EXPECT_FALSE (watchdog.expired) << "the journey stalled in " << MasterSession::stateName (session->state);
    }
    if (buyer.joinable())
        buyer.join();

    EXPECT_TRUE (session->error.isEmpty()) << session->error;
    EXPECT_EQ (states, juce::StringArray ({ "empty", "reading", "loaded", "mastering", "ready", "checkout", "paid", "delivering", "delivered" }));
    EXPECT_TRUE (everyChangeOnTheMessageThread);

    // The track as probed, the master as made.
    EXPECT_EQ (session->track.peaks.size(), AudioImport::peakCount);
    EXPECT_EQ (session->masterSettings.style, "Warm");
    EXPECT_EQ (session->email, "buyer@example.com");
    EXPECT_EQ (session->savedPath, destination.getFullPathName());
    EXPECT_EQ (session->savedBytes, destination.getSize());
    EXPECT_FALSE (deliveryProgress.empty());
    EXPECT_EQ (session->progress, 1.0);

    // The preview is an MP3 the probe reads too.
    const auto preview = AudioImport::probe (formats, juce::File (session->previewPath), "preview.mp3", {});
    ASSERT_TRUE (preview.succeeded()) << preview.error;
    EXPECT_EQ (preview.value->format, "MP3");

    EXPECT_NEAR (session->lufsAfter, -11.0, 0.5);

    // The saved file: the whole mix as a 24-bit stereo WAV, neither silent nor clipped.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (destination.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, shape.frames);
    juce::AudioBuffer<float> audio (2, (int) shape.frames);
    ASSERT_TRUE (reader->read (&audio, 0, (int) shape.frames, 0, true, true));
    EXPECT_GT (audio.getRMSLevel (0, 0, (int) shape.frames), 0.1f);
    EXPECT_LE (audio.getMagnitude (0, (int) shape.frames), 1.0f);

    EXPECT_TRUE (destination.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").isEmpty());

    session.reset();
    executor.reset();
    juce::MessageManager::deleteInstance();
}
} // namespace
} // namespace quorvane::master::testing
