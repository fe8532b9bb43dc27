// The session's flows against the local stand-in service: mastering with its preview, checkout
// with codes, payment checks and the closed window, and delivery of the paid WAV, each with the
// failures the stand-in injects. Jobs run on the fake executor, drained by the test; a job that
// must be interrupted runs on a thread of its own while the test acts as the message thread.
#include "AudioFixtures.h"
#include "SessionFakes.h"
#include "StandinControls.h"

#include "shared/Paths.h"
#include "platform/audio/MixFormats.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

namespace quorvane::master::testing
{
namespace
{
using State = MasterSession::State;
using test::eventually;

class FlowTest : public ::testing::Test
{
protected:
    FlowTest()
    {
        platform::registerMixFormats (formats.manager);
        MasterSession::deletePreviewFiles (paths::masterPreviewsDir()); // the previous test's, in this process
        session.onChange = [this]
        {
            if (session.state == State::mastering || session.state == State::delivering)
                progressSeen.push_back (session.progress);
        };
        session.onMasterReady = [this] (const juce::String& trackPath, const juce::String& previewPath)
        {
            readyCalls.add (trackPath + " | " + previewPath);
        };
    }

    ~FlowTest() override { stand.reset(); } // lets held requests go before the stand-in stops

    void loadMix()
    {
        WavShape shape;
        shape.frames = 88200; // two seconds: the service wants at least one
        session.loadFile (writeWav (folder().getChildFile ("Tone.wav"), shape), "Tone.wav");
        executor.drain();
        ASSERT_EQ (session.state, State::loaded) << session.error;
    }

    void makeMaster()
    {
        if (! session.hasTrack)
            loadMix();
        session.master();
        executor.drain();
        ASSERT_EQ (session.state, State::ready) << session.error;
    }

    // A master in checkout with its checkout page open.
    void openCheckout (const juce::String& code = {})
    {
        if (session.state != State::ready)
        {
            session.reset();
            makeMaster();
        }
        session.startCheckout (code);
        executor.drain();
        ASSERT_EQ (session.state, State::checkout) << session.error;
        ASSERT_TRUE (session.checkoutUrl.isNotEmpty());
    }

    void payWithFreeCode()
    {
        makeMaster();
        session.startCheckout ("FREEMASTER");
        executor.drain();
        ASSERT_EQ (session.state, State::paid) << session.error;
    }

    int verifyRequests()
    {
        int count = 0;
        for (const auto& line : stand.requests())
            count += line == "GET /api/checkout/verify" ? 1 : 0;
        return count;
    }

    static juce::File folder() { return paths::homeDirectory().getChildFile ("flows"); }

    // Hidden files left beside a destination.
    static juce::StringArray hiddenFilesIn (const juce::File& dir)
    {
        juce::StringArray names;
        for (const auto& file : dir.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
            names.add (file.getFileName());
        return names;
    }

    StandinControls stand;
    MasterApi api { stand.transport, stand.base(), stand.base() };
    FormatRegistry formats;
    FakeExecutor executor;
    MasterSession session { api, formats, executor, paths::masterPreviewsDir() };
    std::vector<double> progressSeen;
    juce::StringArray readyCalls;
};

//==============================================================================
TEST_F (FlowTest, MasteringStoresTheMasterItsPreviewAndTheSettingsItWasMadeWith)
{
    loadMix();
    Settings chosen;
    chosen.style = "Club";
    chosen.width = 70;
    session.setSettings (chosen);
    LogCapture log;

    session.master();
    const int generation = session.generation;
    EXPECT_EQ (session.state, State::mastering);
    EXPECT_EQ (session.revertState, State::loaded);
    EXPECT_TRUE (log.lines().contains ("master start style=Club (CLUB) target=-14 width=70 low=50 clarity=50"));

    executor.drain();

    ASSERT_EQ (session.state, State::ready) << session.error;
    EXPECT_TRUE (session.hasMaster);
    EXPECT_TRUE (session.objectKey.startsWith ("mk_"));
    EXPECT_TRUE (session.expiresAt.isNotEmpty());
    EXPECT_TRUE (std::isfinite (session.lufsBefore) && std::isfinite (session.lufsAfter));
    EXPECT_TRUE (session.analysisAfter.isObject());
    EXPECT_TRUE (session.masterSettings == chosen);
    EXPECT_FALSE ((bool) session.toVar()["dirty"]);
    EXPECT_EQ (session.progress, 1.0);
    EXPECT_EQ (session.previewStart, 1.0); // a 2-s track: start at d - 1, one second long
    EXPECT_EQ (session.previewDuration, 1.0);

    const auto preview = paths::masterPreviewsDir().getChildFile ("preview-" + juce::String (generation) + ".mp3");
    EXPECT_EQ (session.previewPath, preview.getFullPathName());
    EXPECT_GT (preview.getSize(), 0);
    EXPECT_EQ (readyCalls, juce::StringArray (session.track.path + " | " + preview.getFullPathName()));

    // The upload's progress fills at most 0.15; 1 comes only with ready.
    ASSERT_FALSE (progressSeen.empty());
    for (const double p : progressSeen)
        EXPECT_LE (p, 0.15);
    EXPECT_EQ (progressSeen.back(), 0.15);

    const auto upload = stand.journal()[0];
    EXPECT_EQ (upload["path"].toString(), "/master");
    juce::StringArray fields;
    for (const auto& field : *upload["fields"].getArray())
        fields.add (field["name"].toString() + "=" + field["value"].toString());
    EXPECT_EQ (fields.joinIntoString (" "), "stylePreset=CLUB targetLufs=-14 stereoEnhance=70 lowEndControl=50 clarityPresence=50 trackTitle=Tone.wav");
    EXPECT_EQ (upload["files"][0]["contentType"].toString(), "audio/wav");

    const auto logText = log.lines().joinIntoString ("\n");
    EXPECT_TRUE (logText.contains ("master ready objectKey=" + log::redact (session.objectKey) + " lufs "));
    EXPECT_FALSE (logText.contains (session.objectKey));
}

TEST_F (FlowTest, RemasteringKeepsTheOldMasterUntilTheNewOneReplacesIt)
{
    makeMaster();
    const auto oldKey = session.objectKey;
    session.code = "SAVE20"; // left from an earlier checkout attempt
    session.priceCents = 720;
    session.checkoutSessionId = "cs_old";

    Settings wider;
    wider.width = 60;
    session.setSettings (wider);
    EXPECT_TRUE ((bool) session.toVar()["dirty"]);

    session.master();
    EXPECT_EQ (session.state, State::mastering);
    EXPECT_EQ (session.toVar()["master"]["objectKey"].toString(), oldKey);

    executor.drain();
    ASSERT_EQ (session.state, State::ready);
    EXPECT_NE (session.objectKey, oldKey);
    EXPECT_FALSE ((bool) session.toVar()["dirty"]);
    EXPECT_TRUE (session.code.isEmpty() && session.checkoutSessionId.isEmpty());
    EXPECT_EQ (session.priceCents, 900);
}

TEST_F (FlowTest, MasteringFailuresReturnWhereTheyCameFrom)
{
    struct Case
    {
        const char* name;
        juce::var fault;
        juce::String error;
    };

    const std::vector<Case> cases {
        { "service error text", jsonObject ({ { "path", "/master" }, { "kind", "error" }, { "status", 503 }, { "error", " Busy. " } }), "Busy." },
        { "answer is not JSON", jsonObject ({ { "path", "/master" }, { "kind", "non-json" } }), text::masterFailed },
        { "answer without preview", jsonObject ({ { "path", "/master" }, { "kind", "missing-fields" }, { "fields", juce::Array<juce::var> { "previewAfterMp3Url" } } }), text::masterFailed },
        { "no answer", jsonObject ({ { "path", "/master" }, { "kind", "drop" } }), text::masterFailedNetwork },
        { "preview missing", jsonObject ({ { "path", "/previews/*" }, { "kind", "error" }, { "status", 404 } }), text::masterFailed },
        { "preview dropped", jsonObject ({ { "path", "/previews/*" }, { "kind", "drop" } }), text::masterFailedNetwork },
        { "preview cut short", jsonObject ({ { "path", "/previews/*" }, { "kind", "truncate-length" } }), text::masterFailedNetwork },
        { "preview answered empty", jsonObject ({ { "path", "/previews/*" }, { "kind", "non-json" }, { "status", 200 }, { "body", "" } }), text::masterFailed },
    };

    for (const bool remaster : { false, true })
    {
        session.reset();
        if (remaster)
            makeMaster();
        else
            loadMix();
        const auto heldKey = session.objectKey;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (remaster ? ", re-master" : ", first master"));
            stand.reset();
            ASSERT_TRUE (stand.addFault (c.fault));

            session.master();
            const auto preview = paths::masterPreviewsDir().getChildFile ("preview-" + juce::String (session.generation) + ".mp3");
            executor.drain();

            EXPECT_EQ (session.state, remaster ? State::ready : State::loaded);
            EXPECT_EQ (session.error, c.error);
            EXPECT_EQ (session.progress, 0.0);
            EXPECT_EQ (session.hasMaster, remaster);
            EXPECT_EQ (session.objectKey, heldKey);
            EXPECT_FALSE (preview.exists());
            EXPECT_FALSE (preview.getSiblingFile (preview.getFileName() + ".part").exists());
        }
    }
    EXPECT_TRUE (readyCalls.size() == 1); // only the one master made on purpose
}

TEST_F (FlowTest, CancellingTheUploadReturnsAtOnceAndItsLateCompletionChangesNothing)
{
    loadMix();
    ASSERT_TRUE (stand.addFault (jsonObject ({ { "path", "/master" }, { "kind", "hold" }, { "ms", 30000 } })));
    LogCapture log;

    session.master();
    std::thread job ([this] { executor.runBackground(); });
    ASSERT_TRUE (eventually ([this] { return stand.requests().contains ("POST /master"); }, 10000));

    session.cancel();
    EXPECT_EQ (session.state, State::loaded);
    EXPECT_EQ (session.progress, 0.0);
    EXPECT_TRUE (log.lines().contains ("master cancelled"));

    // The job ends at the transport's next look at the flag, far before the 30-s hold would let
    // the reply through, even with every core of the machine busy.
    const auto cancelledAt = juce::Time::getMillisecondCounter();
    job.join();
    EXPECT_LT (juce::Time::getMillisecondCounter() - cancelledAt, 10000u);

    executor.drain();
    EXPECT_EQ (session.state, State::loaded);
    EXPECT_FALSE (session.hasMaster);
    EXPECT_TRUE (session.error.isEmpty());
}

//==============================================================================
TEST_F (FlowTest, AFreeCodeIsRedeemedWithoutACheckoutPage)
{
    makeMaster();
    stand.reset();
    LogCapture log;

    session.startCheckout ("  freemaster ");
    EXPECT_EQ (session.state, State::checkout);
    executor.drain();

    ASSERT_EQ (session.state, State::paid) << session.error;
    EXPECT_TRUE (session.free);
    EXPECT_EQ (session.priceCents, 0);
    EXPECT_EQ (session.code, "FREEMASTER");
    EXPECT_TRUE (session.freeOrderId.startsWith ("fo_"));
    EXPECT_TRUE (session.checkoutUrl.isEmpty());
    EXPECT_EQ (stand.requests(), juce::StringArray ({ "POST /api/discount/validate", "POST /api/discount/redeem" }));
    EXPECT_TRUE (log.lines().contains ("checkout start with code"));
    EXPECT_TRUE (log.lines().contains ("checkout: free code redeemed"));
}

TEST_F (FlowTest, ACheckoutPaidInTheBrowserIsFoundByTheThreeSecondPoll)
{
    makeMaster();
    stand.reset();
    LogCapture log;

    openCheckout (" save20 ");
    EXPECT_TRUE (session.checkoutSessionId.startsWith ("cs_"));
    EXPECT_EQ (session.priceCents, 900);
    EXPECT_EQ (stand.journal()[1]["json"]["promoCode"].toString(), "save20");
    EXPECT_TRUE (log.lines().contains ("checkout session created " + log::redact (session.checkoutSessionId)));
    EXPECT_FALSE (log.lines().joinIntoString ("\n").contains (session.checkoutSessionId));

    session.verifyPayment (true); // "I've paid" before paying
    EXPECT_TRUE (session.verifying);
    int inFlightTicks = 14;
    session.pollPayment (inFlightTicks); // a poll while a check is in flight adds none
    EXPECT_EQ (executor.backgroundQueue.size(), 1u);
    executor.drain();
    EXPECT_EQ (session.state, State::checkout);
    EXPECT_EQ (session.notice, "Payment is not complete yet.");
    EXPECT_FALSE (session.verifying);

    // "Open in browser instead": the window goes, the checkout and its polling stay.
    session.markInBrowser();
    EXPECT_TRUE (session.inBrowser);
    session.checkoutClosed();
    EXPECT_TRUE (executor.backgroundQueue.empty());
    EXPECT_EQ (session.state, State::checkout);

    ASSERT_EQ (StandinControls::pressCheckoutButton (session.checkoutUrl), 303);

    int ticks = 0;
    for (int tick = 1; tick <= 14; ++tick)
        session.pollPayment (ticks);
    EXPECT_FALSE (session.verifying);
    EXPECT_EQ (verifyRequests(), 1);

    session.pollPayment (ticks); // the 15th: three seconds of 200-ms ticks
    EXPECT_TRUE (session.verifying);
    EXPECT_EQ (ticks, 0);
    executor.drain();

    EXPECT_EQ (session.state, State::paid);
    EXPECT_EQ (session.email, "buyer@example.com");
    EXPECT_TRUE (log.lines().contains ("payment verified"));

    ticks = 7;
    session.pollPayment (ticks);
    EXPECT_EQ (ticks, 0);
    EXPECT_EQ (verifyRequests(), 2);
}

TEST_F (FlowTest, CheckoutFailuresReturnToReadyWithTheirText)
{
    struct Case
    {
        const char* name;
        juce::String code;
        juce::var fault;
        juce::String error;
        juce::StringArray requests;
    };

    const std::vector<Case> cases {
        { "unknown code", "NOPE", {}, "This discount code is not valid.", { "POST /api/discount/validate" } },
        { "validation gets no answer", "SAVE20", jsonObject ({ { "path", "/api/discount/validate" }, { "kind", "drop" } }), text::invalidCode, { "POST /api/discount/validate" } },
        { "free code not redeemed", "FREEMASTER", jsonObject ({ { "path", "/api/discount/redeem" }, { "kind", "error" }, { "body", "oops" } }), text::freeCodeFailed,
          { "POST /api/discount/validate", "POST /api/discount/redeem" } },
        { "checkout session refused", "", jsonObject ({ { "path", "/api/checkout/session" }, { "kind", "error" }, { "status", 502 }, { "body", "bad gateway" } }), text::checkoutFailed,
          { "POST /api/checkout/session" } },
    };

    makeMaster();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        stand.reset();
        if (c.fault.isObject())
        {
            ASSERT_TRUE (stand.addFault (c.fault));
        }

        session.startCheckout (c.code);
        executor.drain();

        EXPECT_EQ (session.state, State::ready);
        EXPECT_EQ (session.error, c.error);
        EXPECT_EQ (stand.requests(), c.requests);
    }

    // Settings changed since mastering: refused before any request.
    stand.reset();
    Settings warmer;
    warmer.style = "Warm";
    session.setSettings (warmer);
    session.startCheckout ("");
    EXPECT_EQ (session.state, State::ready);
    EXPECT_EQ (session.notice, "Re-master or revert your settings first, so you pay for the master you hear.");
    EXPECT_TRUE (executor.backgroundQueue.empty());

    session.setSettings (session.masterSettings);
    session.startCheckout ("");
    executor.drain();
    EXPECT_EQ (session.state, State::checkout);
}

// Closing the window is not cancelling: only the site's own word (paid; expired or cancelled; a
// checkout it does not know) decides at once. Any other answer leaves the person at the master,
// told nothing false, with the checkout followed until its payment arrives.
// "Your browser did not open" points to the checkout window: it goes once the browser opens after
// all, and once that window is gone.
TEST_F (FlowTest, ABrowserThatDidNotOpenIsSaidOnlyWhileItsWindowIsTheWay)
{
    struct Case
    {
        const char* name;
        std::function<void (MasterSession&)> then;
        State state;
    };
    const Case cases[] {
        { "the browser opened at a second try", [] (MasterSession& s) { s.markInBrowser(); }, State::checkout },
        { "the window closed", [] (MasterSession& s) { s.checkoutClosed(); }, State::ready },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openCheckout();
        session.browserDidNotOpen (session.checkoutUrl);
        ASSERT_EQ (session.notice, text::browserDidNotOpenInWindow);
        EXPECT_FALSE (session.inBrowser);
        int changes = 0;
        const auto kept = std::exchange (session.onChange, [&] { ++changes; });
        c.then (session);
        EXPECT_TRUE (session.notice.isEmpty()) << session.notice;
        EXPECT_GT (changes, 0);
        executor.drain();
        EXPECT_EQ (session.state, c.state);
        EXPECT_TRUE (session.notice.isEmpty()) << session.notice;
        session.onChange = kept;
        session.cancel();
    }
}

TEST_F (FlowTest, ClosingTheWindowChecksOnceAndOnlyTheSitesOwnWordEndsTheCheckout)
{
    enum class Then { paid, over, followed };
    struct Case
    {
        const char* name;
        const char* button;  // pressed on the checkout page before the close ("" none)
        juce::var fault;     // the answer to the check made at the close
        Then then;
    };
    const auto verifyAnswers = [] (std::initializer_list<std::pair<const char*, juce::var>> rest)
    {
        auto rule = jsonObject (rest);
        rule.getDynamicObject()->setProperty ("path", "/api/checkout/verify");
        return rule;
    };
    const auto error = [&] (int status, const char* text)
    {
        return verifyAnswers ({ { "kind", "error" }, { "status", status }, { "error", text } });
    };

    const std::vector<Case> cases {
        { "paid before closing", "pay", {}, Then::paid },
        { "cancelled on its page", "cancel", {}, Then::over },
        { "unknown to the site", "", error (404, "Unknown checkout session."), Then::over },
        { "still open", "", {}, Then::followed },
        { "too many requests", "", error (429, "Too many requests."), Then::followed },
        { "unauthorised", "", error (401, "Sign in again."), Then::followed },
        { "forbidden", "", error (403, "Forbidden."), Then::followed },
        { "request timeout", "", error (408, "Request timeout."), Then::followed },
        { "site fails", "", error (503, "Try later."), Then::followed },
        { "a proxy's 404 page", "", verifyAnswers ({ { "kind", "non-json" }, { "status", 404 } }), Then::followed },
        { "no answer", "", verifyAnswers ({ { "kind", "drop" } }), Then::followed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        session.reset();
        openCheckout();
        stand.reset();
        const auto checkoutId = session.checkoutSessionId;
        const auto checkoutPage = session.checkoutUrl;
        if (juce::String (c.button).isNotEmpty())
        {
            ASSERT_EQ (StandinControls::pressCheckoutButton (checkoutPage, c.button), 303);
        }
        if (c.fault.isObject())
        {
            ASSERT_TRUE (stand.addFault (c.fault));
        }
        LogCapture log;

        session.checkoutClosed();
        EXPECT_FALSE (session.verifying);
        executor.drain();
        EXPECT_FALSE (log.lines().contains ("payment verified"));
        EXPECT_TRUE (session.error.isEmpty());
        EXPECT_FALSE (session.inBrowser);

        if (c.then == Then::paid)
        {
            EXPECT_EQ (session.state, State::paid);
            EXPECT_TRUE (session.receiptsToKeep().front().paymentConfirmed);
            continue;
        }

        EXPECT_EQ (session.state, State::ready);
        EXPECT_TRUE (session.checkoutUrl.isEmpty()); // no window is wanted
        const auto receipts = session.receiptsToKeep();
        if (c.then == Then::over)
        {
            EXPECT_EQ (session.notice, text::checkoutCancelled);
            EXPECT_TRUE (receipts.empty());
            EXPECT_FALSE ((bool) session.toVar()["payment"]["openCheckout"]);
            continue;
        }

        // Nothing says it was cancelled; "Complete checkout" leads back to it; its receipt stays.
        EXPECT_TRUE (session.notice.isEmpty()) << session.notice;
        EXPECT_TRUE ((bool) session.toVar()["payment"]["openCheckout"]);
        ASSERT_EQ (receipts.size(), 1u);
        EXPECT_EQ (receipts[0].checkoutSessionId, checkoutId);
        EXPECT_EQ (receipts[0].checkoutUrl, checkoutPage);
        EXPECT_FALSE (receipts[0].paymentConfirmed);
        session.checkoutClosed(); // a second close changes nothing
        EXPECT_TRUE (executor.backgroundQueue.empty());

        // The site answers again and the buyer has paid: the next quiet check makes it paid.
        stand.reset();
        ASSERT_EQ (StandinControls::pressCheckoutButton (checkoutPage), 303);
        int ticks = 0;
        for (int tick = 0; tick < OpenCheckouts::longestWaitTicks && session.state != State::paid; ++tick)
        {
            session.pollPayment (ticks);
            executor.drain();
        }
        EXPECT_EQ (session.state, State::paid);
        EXPECT_EQ (session.checkoutSessionId, checkoutId);
        EXPECT_EQ (verifyRequests(), 1);
    }

    // Closed before the checkout session exists: cancelled at once; the job's answer is dropped.
    session.reset();
    makeMaster();
    session.startCheckout ("");
    session.checkoutClosed();
    EXPECT_EQ (session.state, State::ready);
    EXPECT_EQ (session.notice, text::checkoutCancelled);
    executor.drain();
    EXPECT_EQ (session.state, State::ready);
    EXPECT_TRUE (session.checkoutUrl.isEmpty());
}

TEST_F (FlowTest, ACancelledReturnWhileAPollIsInFlightEndsTheCheckout)
{
    openCheckout();
    ASSERT_TRUE (stand.addFault (jsonObject ({ { "path", "/api/checkout/verify" }, { "kind", "hold" }, { "ms", 30000 } })));

    int ticks = 14;
    session.pollPayment (ticks);
    ASSERT_TRUE (session.verifying);
    std::thread poll ([this] { executor.runBackground(); });
    ASSERT_TRUE (eventually ([this] { return stand.requests().contains ("GET /api/checkout/verify"); }, 10000));

    session.checkoutReturned (false, {});
    EXPECT_EQ (session.state, State::ready);
    EXPECT_EQ (session.notice, text::checkoutCancelled);
    EXPECT_FALSE (session.verifying);
    EXPECT_TRUE (session.checkoutUrl.isEmpty());
    poll.join(); // its token was set: it gives up at once
    executor.drain();
    EXPECT_EQ (session.state, State::ready);

    // A new checkout, paid and returned without an id: the known id is verified.
    stand.reset();
    openCheckout();
    ASSERT_EQ (StandinControls::pressCheckoutButton (session.checkoutUrl), 303);
    session.checkoutReturned (true, {});
    executor.drain();
    EXPECT_EQ (session.state, State::paid);
}

//==============================================================================
TEST_F (FlowTest, APaidMasterIsSavedAsAWavAndNothingElseStaysBehind)
{
    payWithFreeCode();
    stand.reset();
    progressSeen.clear();
    const auto destination = folder().getChildFile ("out").getChildFile (session.suggestedFileName());
    LogCapture log;

    session.download (destination);
    EXPECT_EQ (session.state, State::delivering);
    executor.drain();

    ASSERT_EQ (session.state, State::delivered) << session.error;
    EXPECT_EQ (session.savedPath, destination.getFullPathName());
    EXPECT_EQ (session.savedBytes, destination.getSize());
    EXPECT_EQ (session.progress, 1.0);
    EXPECT_TRUE (hiddenFilesIn (destination.getParentDirectory()).isEmpty());
    EXPECT_TRUE (log.lines().contains ("downloaded: saved " + juce::String (destination.getSize()) + " bytes"));

    ASSERT_FALSE (progressSeen.empty());
    EXPECT_TRUE (std::is_sorted (progressSeen.begin(), progressSeen.end()));
    EXPECT_EQ (progressSeen.back(), 1.0);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (destination.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 88200);

    const auto entries = stand.journal();
    ASSERT_EQ (entries.size(), 2);
    EXPECT_EQ (entries[0]["json"]["freeOrderId"].toString(), session.freeOrderId);
    EXPECT_FALSE (entries[0]["json"].hasProperty ("stripeSessionId"));
    EXPECT_EQ (entries[1]["path"].toString(), "/masters/" + session.objectKey);
    EXPECT_EQ (entries[1]["query"].toString(), "download=1");
}

TEST_F (FlowTest, DeliveryFailuresLeaveTheEarlierFileAsItWas)
{
    struct Case
    {
        const char* name;
        juce::var fault;
        juce::String error;
    };

    const juce::String notWav ("<html><body>Service temporarily unavailable, please come back</body></html>");
    const std::vector<Case> cases {
        { "link refused", jsonObject ({ { "path", "/master/download" }, { "kind", "error" }, { "status", 500 }, { "error", "Storage is down." } }), "Storage is down." },
        { "link dropped", jsonObject ({ { "path", "/master/download" }, { "kind", "drop" } }), text::downloadConnectionFailed },
        { "file cut short", jsonObject ({ { "path", "/masters/*" }, { "kind", "truncate-length" } }), text::downloadConnectionFailed },
        { "file cut in its chunks", jsonObject ({ { "path", "/masters/*" }, { "kind", "truncate-chunked" } }), text::downloadConnectionFailed },
        { "connection dropped", jsonObject ({ { "path", "/masters/*" }, { "kind", "drop" } }), text::downloadConnectionFailed },
        { "file missing", jsonObject ({ { "path", "/masters/*" }, { "kind", "error" }, { "status", 404 } }), text::downloadFailed },
        { "not a WAV", jsonObject ({ { "path", "/masters/*" }, { "kind", "error" }, { "status", 200 }, { "body", notWav } }), text::notAWav },
        { "43 bytes", jsonObject ({ { "path", "/masters/*" }, { "kind", "error" }, { "status", 200 }, { "body", "RIFF\x01\x02\x03\x04WAVE" + juce::String::repeatedString ("x", 31) } }), text::notAWav },
        // Only the marks of a WAV: no format the reader accepts, no audio.
        { "62 bytes that start like a WAV", jsonObject ({ { "path", "/masters/*" }, { "kind", "error" }, { "status", 200 }, { "body", "RIFF\x36\x01\x01\x01WAVEfmt " + juce::String::repeatedString ("x", 46) } }), text::notAWav },
        { "a WAV head over text", jsonObject ({ { "path", "/masters/*" }, { "kind", "error" }, { "status", 200 }, { "body", "RIFF\x7f\x7f\x7f\x7fWAVEdata\x7f\x7f\x7f\x7f" + juce::String::repeatedString ("a", 400) } }), text::notAWav },
    };

    payWithFreeCode();
    const auto destination = folder().getChildFile ("again").getChildFile ("Tone (Quorvane Master).wav");
    const auto earlier = destination.getSiblingFile ("earlier.wav");
    ASSERT_TRUE (destination.getParentDirectory().createDirectory());

    // From paid with nothing saved, then from delivered with the earlier save still there.
    for (const bool delivered : { false, true })
    {
        if (delivered)
        {
            stand.reset();
            session.download (earlier);
            executor.drain();
            ASSERT_EQ (session.state, State::delivered);
        }

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (delivered ? ", from delivered" : ", from paid"));
            ASSERT_TRUE (destination.replaceWithText ("earlier save"));
            stand.reset();
            ASSERT_TRUE (stand.addFault (c.fault));

            session.download (destination);
            executor.drain();

            EXPECT_EQ (session.state, delivered ? State::delivered : State::paid);
            EXPECT_EQ (session.error, c.error);
            EXPECT_EQ (session.progress, 0.0);
            EXPECT_EQ (destination.loadFileAsString(), "earlier save");
            EXPECT_TRUE (hiddenFilesIn (destination.getParentDirectory()).isEmpty());
        }
    }

    // The earlier save deleted meanwhile: a failure falls back to paid.
    ASSERT_TRUE (earlier.deleteFile());
    stand.reset();
    ASSERT_TRUE (stand.addFault (cases[1].fault));
    session.download (destination);
    executor.drain();
    EXPECT_EQ (session.state, State::paid);
}

TEST_F (FlowTest, DestinationNamesUpToTheLongestFileNameAreSaved)
{
    payWithFreeCode();
    const auto place = folder().getChildFile ("long");
    ASSERT_TRUE (place.createDirectory());

    // Whole names of 230 to 255 bytes, some made of two-byte characters.
    const juce::String e = juce::String::fromUTF8 ("\xc3\xa9");
    const juce::String names[] = {
        juce::String::repeatedString ("a", 226) + ".wav",
        juce::String::repeatedString ("b", 238) + ".wav",
        juce::String::repeatedString ("c", 251) + ".wav",
        juce::String::repeatedString (e, 125) + "d.wav",
        juce::String::repeatedString ("f", 200) + juce::String::repeatedString (e, 25) + ".wav",
    };

    for (const auto& name : names)
    {
        SCOPED_TRACE ((int) name.getNumBytesAsUTF8());
        ASSERT_LE ((int) name.getNumBytesAsUTF8(), 255);
        const auto destination = place.getChildFile (name);
        stand.reset();
        session.download (destination);
        executor.drain();

        EXPECT_EQ (session.state, State::delivered) << session.error;
        EXPECT_EQ (session.savedPath, destination.getFullPathName());
        EXPECT_GT (destination.getSize(), 44);
        EXPECT_TRUE (hiddenFilesIn (place).isEmpty());
    }
}

TEST_F (FlowTest, AFolderInThePlaceOfTheDestinationIsNotReplaced)
{
    payWithFreeCode();
    const auto destination = folder().getChildFile ("taken.wav");
    ASSERT_TRUE (destination.getChildFile ("inside.txt").create());

    session.download (destination);
    executor.drain();

    EXPECT_EQ (session.state, State::paid);
    EXPECT_EQ (session.error, "Could not write " + destination.getFullPathName());
    EXPECT_TRUE (destination.getChildFile ("inside.txt").existsAsFile());
    EXPECT_TRUE (hiddenFilesIn (folder()).isEmpty());
}

// A place that cannot be written is named as the person chose it, never by the hidden file
// the download goes through.
TEST_F (FlowTest, AnUnwritablePlaceIsNamedByTheChosenFile)
{
    payWithFreeCode();
    const auto notAFolder = folder().getChildFile ("not a folder.txt");
    ASSERT_TRUE (notAFolder.replaceWithText ("text"));
    for (const auto& destination : { notAFolder.getChildFile ("Tone (Quorvane Master).wav"),
                                     juce::File ("/proc/Tone (Quorvane Master).wav") })
    {
        SCOPED_TRACE (destination.getFullPathName());
        session.download (destination);
        executor.drain();
        EXPECT_EQ (session.state, State::paid);
        EXPECT_EQ (session.error, "Could not write " + destination.getFullPathName());
    }
}

TEST_F (FlowTest, CancellingADeliveryLeavesTheDestinationAndNoTemporaryFiles)
{
    payWithFreeCode();
    const auto destination = folder().getChildFile ("slow").getChildFile ("Mine.wav");
    ASSERT_TRUE (destination.getParentDirectory().createDirectory());
    ASSERT_TRUE (destination.replaceWithText ("earlier save"));
    ASSERT_TRUE (stand.addFault (jsonObject ({ { "path", "/masters/*" }, { "kind", "slow" }, { "chunkBytes", 4096 }, { "intervalMs", 20 } })));

    session.download (destination);
    std::thread job ([this] { executor.runBackground(); });
    const auto part = destination.getSiblingFile (".Mine.wav.download.part");
    ASSERT_TRUE (eventually ([&] { return part.getSize() > 0; }, 10000));

    session.cancel();
    EXPECT_EQ (session.state, State::paid);
    job.join();
    executor.drain();

    EXPECT_EQ (session.state, State::paid);
    EXPECT_TRUE (session.error.isEmpty());
    EXPECT_EQ (destination.loadFileAsString(), "earlier save");
    EXPECT_TRUE (hiddenFilesIn (destination.getParentDirectory()).isEmpty());
}

//==============================================================================
// A checkout that may still be paid is followed until the site says paid or over, whatever the
// session does meanwhile: the payment of a slow card that lands later makes its master paid, held
// or not, and the master's checkout opens again instead of a second one.
TEST_F (FlowTest, ACheckoutLeftOpenIsFollowedUntilItsPaymentArrivesWhateverTheSessionDoes)
{
    enum class Meanwhile { nothing, checkoutAgain, checkoutAgainInTheBrowser, newSettingsMastered, masterLetGo, cancelledOnItsPage };
    struct Case
    {
        const char* name;
        Meanwhile meanwhile;
        State expected;      // once the card has gone through
        bool paidElsewhere;  // the paid master is handed on: the session holds another, or none
    };
    const std::vector<Case> cases {
        { "nothing", Meanwhile::nothing, State::paid, false },
        { "complete checkout again", Meanwhile::checkoutAgain, State::paid, false },
        { "open in browser instead", Meanwhile::checkoutAgainInTheBrowser, State::paid, false },
        { "new settings mastered", Meanwhile::newSettingsMastered, State::ready, true },
        { "new master pressed", Meanwhile::masterLetGo, State::empty, true },
        { "cancelled on its page", Meanwhile::cancelledOnItsPage, State::ready, false },
    };

    std::vector<PaidReceipt> handedOn;
    session.onPaidElsewhere = [&handedOn] (const PaidReceipt& receipt) { handedOn.push_back (receipt); };
    int ticks = 0;
    const auto tickFor = [&] (int count)
    {
        for (int tick = 0; tick < count; ++tick)
        {
            session.pollPayment (ticks);
            executor.drain();
        }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        handedOn.clear();
        session.reset();
        openCheckout();
        stand.reset();
        const auto paidKey = session.objectKey;
        const auto checkoutId = session.checkoutSessionId;
        const auto checkoutPage = session.checkoutUrl;

        // Pay pressed, and the card is slow: the site calls the checkout open until it answers.
        std::thread pay;
        if (c.meanwhile != Meanwhile::cancelledOnItsPage)
        {
            ASSERT_TRUE (stand.addFault (jsonObject ({ { "path", "/checkout/*" }, { "method", "POST" }, { "kind", "hold" }, { "ms", 120000 } })));
            pay = std::thread ([checkoutPage] { (void) StandinControls::pressCheckoutButton (checkoutPage); });
            ASSERT_TRUE (eventually ([this, checkoutId] { return stand.requests().contains ("POST /checkout/" + checkoutId + "/pay"); }, 20000));
        }
        session.checkoutClosed();
        executor.drain();
        ASSERT_EQ (session.state, State::ready);
        tickFor (OpenCheckouts::checkTicks); // still open: checked, and nothing is said
        EXPECT_EQ (session.state, State::ready);
        EXPECT_TRUE (session.notice.isEmpty());

        switch (c.meanwhile)
        {
            case Meanwhile::checkoutAgain:
            case Meanwhile::checkoutAgainInTheBrowser:
                if (c.meanwhile == Meanwhile::checkoutAgain)
                    session.startCheckout ({});
                else
                    session.reopenCheckout (true);
                executor.drain();
                ASSERT_EQ (session.state, State::checkout);
                EXPECT_EQ (session.checkoutSessionId, checkoutId);
                EXPECT_EQ (session.checkoutUrl, checkoutPage);
                EXPECT_EQ (session.inBrowser, c.meanwhile == Meanwhile::checkoutAgainInTheBrowser);
                break;
            case Meanwhile::newSettingsMastered:
            {
                auto warmer = session.settings;
                warmer.style = "Warm";
                session.setSettings (warmer);
                session.master();
                executor.drain();
                ASSERT_EQ (session.state, State::ready);
                ASSERT_NE (session.objectKey, paidKey);
                EXPECT_FALSE ((bool) session.toVar()["payment"]["openCheckout"]); // the new master has none
                break;
            }
            case Meanwhile::masterLetGo:
                session.reset();
                break;
            case Meanwhile::cancelledOnItsPage:
                ASSERT_EQ (StandinControls::pressCheckoutButton (checkoutPage, "cancel"), 303);
                break;
            case Meanwhile::nothing:
            default:
                break;
        }
        // Whatever happened, its receipt is still kept.
        const auto kept = session.receiptsToKeep();
        EXPECT_TRUE (std::any_of (kept.begin(), kept.end(), [&] (const PaidReceipt& r) { return r.checkoutSessionId == checkoutId; }));

        if (pay.joinable())
        {
            (void) stand.transport.postJson (stand.base() + "/__test/release", jsonObject ({}), {});
            pay.join();
        }
        tickFor (OpenCheckouts::checkTicks);

        EXPECT_EQ (session.state, c.expected);
        EXPECT_EQ (handedOn.size(), c.paidElsewhere ? 1u : 0u);
        if (c.expected == State::paid)
        {
            EXPECT_EQ (session.objectKey, paidKey);
            EXPECT_EQ (session.checkoutSessionId, checkoutId);
            EXPECT_EQ (session.receiptsToKeep().size(), 1u);
            EXPECT_TRUE (session.receiptsToKeep().front().paymentConfirmed);
        }
        if (c.paidElsewhere && ! handedOn.empty())
        {
            EXPECT_EQ (handedOn[0].objectKey, paidKey);
            EXPECT_EQ (handedOn[0].checkoutSessionId, checkoutId);
            EXPECT_TRUE (handedOn[0].paymentConfirmed);
        }
        if (c.expected != State::paid)
        {
            EXPECT_TRUE (session.receiptsToKeep().empty()); // paid and handed on, or over
        }

        // One checkout was ever made for the master.
        EXPECT_EQ (stand.requests().indexOf ("POST /api/checkout/session"), -1);
    }
}

// While its checkout may still be paid, a master is never charged twice: "Complete checkout"
// opens that checkout again, and a code other than the one it was made with is refused.
TEST_F (FlowTest, OneMasterHasOneCheckoutWhileItMayStillBePaid)
{
    openCheckout (" save20 ");
    const auto checkoutId = session.checkoutSessionId;
    session.cancel(); // the page's own cancel: the checkout page may still take a payment
    ASSERT_EQ (session.state, State::ready);
    EXPECT_TRUE (session.notice.isEmpty());
    stand.reset();

    for (const juce::String other : { "FREEMASTER", "HALF" })
    {
        SCOPED_TRACE (other);
        session.startCheckout (other);
        executor.drain();
        EXPECT_EQ (session.state, State::ready);
        EXPECT_EQ (session.notice, text::checkoutStillOpenOtherCode);
        EXPECT_TRUE (stand.requests().isEmpty()) << stand.requests().joinIntoString (", ");
    }

    // Its price is the one quoted with no code typed: that is where "Complete checkout" goes.
    EXPECT_EQ (session.codeToQuote (""), "save20");
    EXPECT_EQ (session.codeToQuote (" HALF "), "HALF");

    // Its own code, or no code at all (not another code), goes back to it.
    for (const juce::String same : { "", "SAVE20" })
    {
        SCOPED_TRACE (same);
        session.startCheckout (same);
        ASSERT_EQ (session.state, State::checkout);
        EXPECT_EQ (session.checkoutSessionId, checkoutId);
        EXPECT_TRUE (session.notice.isEmpty());
        executor.drain();
        EXPECT_TRUE (stand.requests().isEmpty()) << stand.requests().joinIntoString (", ");
        if (same.isEmpty())
        {
            session.cancel();
            ASSERT_EQ (session.state, State::ready);
        }
    }

    // Over on its page: a new checkout can be made.
    ASSERT_EQ (StandinControls::pressCheckoutButton (session.checkoutUrl, "cancel"), 303);
    session.checkoutReturned (false, {});
    EXPECT_EQ (session.codeToQuote (""), "");
    session.startCheckout ("FREEMASTER");
    executor.drain();
    EXPECT_EQ (session.state, State::paid);
}

// Checks that are not answered are spaced out, up to a minute apart; an answer brings them back.
TEST_F (FlowTest, AFollowedCheckoutWhoseChecksFailIsCheckedLessOften)
{
    openCheckout();
    session.checkoutClosed();
    executor.drain();
    ASSERT_EQ (session.state, State::ready);
    stand.reset();
    // The site fails six checks in a row, then answers again.
    ASSERT_TRUE (stand.addFault (jsonObject ({ { "path", "/api/checkout/verify" }, { "kind", "error" }, { "status", 503 }, { "times", 6 } })));

    // Ticks after the step before, and the checks made by then.
    struct Step
    {
        int ticks;
        int requests;
    };
    const Step steps[] {
        { OpenCheckouts::checkTicks, 1 },
        { OpenCheckouts::checkTicks * 2 - 1, 1 },
        { 1, 2 },
        { OpenCheckouts::checkTicks * 4, 3 },
        { OpenCheckouts::checkTicks * 8, 4 },
        { OpenCheckouts::checkTicks * 16, 5 },
        { OpenCheckouts::longestWaitTicks, 6 },   // never more than a minute apart
        { OpenCheckouts::longestWaitTicks, 7 },   // answered: still open
        { OpenCheckouts::checkTicks, 8 },         // every 3 s again
    };
    int ticks = 0;
    for (const auto& step : steps)
    {
        for (int tick = 0; tick < step.ticks; ++tick)
        {
            session.pollPayment (ticks);
            executor.drain();
        }
        EXPECT_EQ (verifyRequests(), step.requests) << "after " << step.ticks << " more ticks";
    }
    EXPECT_EQ (session.state, State::ready);
    EXPECT_TRUE ((bool) session.toVar()["payment"]["openCheckout"]);
}

// A checkout an earlier run left open is followed in this run too: its payment arrives as a paid
// master for the host to offer, its end lets it go.
TEST_F (FlowTest, ACheckoutFoundAtTheStartIsFollowedDuringTheRun)
{
    std::vector<PaidReceipt> left;
    for (int i = 0; i < 2; ++i)
    {
        openCheckout();
        left.push_back (session.openCheckouts.forMaster (session.objectKey)->receipt);
        session.reset();
    }
    stand.reset();

    MasterSession later { api, formats, executor, paths::masterPreviewsDir() };
    std::vector<PaidReceipt> handedOn;
    later.onPaidElsewhere = [&handedOn] (const PaidReceipt& receipt) { handedOn.push_back (receipt); };
    for (const auto& receipt : left)
        later.openCheckouts.follow (receipt, 0);

    int ticks = 0;
    later.pollPayment (ticks); // checked at once
    executor.drain();
    EXPECT_EQ (verifyRequests(), 2);
    EXPECT_EQ (later.receiptsToKeep().size(), 2u);

    ASSERT_EQ (StandinControls::pressCheckoutButton (left[0].checkoutUrl), 303);
    ASSERT_EQ (StandinControls::pressCheckoutButton (left[1].checkoutUrl, "cancel"), 303);
    for (int tick = 0; tick < OpenCheckouts::checkTicks; ++tick)
    {
        later.pollPayment (ticks);
        executor.drain();
    }
    ASSERT_EQ (handedOn.size(), 1u);
    EXPECT_EQ (handedOn[0].objectKey, left[0].objectKey);
    EXPECT_TRUE (handedOn[0].paymentConfirmed);
    EXPECT_TRUE (later.receiptsToKeep().empty());
    EXPECT_EQ (later.state, State::empty);
}

// A payment that lands while the same master is being mastered again waits for the mastering:
// kept as paid meanwhile, it is the person's whether the new master replaces it or not.
TEST_F (FlowTest, APaymentForAMasterBeingMasteredAgainWaitsForTheMastering)
{
    std::vector<PaidReceipt> handedOn;
    session.onPaidElsewhere = [&handedOn] (const PaidReceipt& receipt) { handedOn.push_back (receipt); };
    openCheckout();
    const auto paidKey = session.objectKey;
    session.checkoutClosed();
    executor.drain();
    ASSERT_EQ (session.state, State::ready);
    stand.reset();

    auto warmer = session.settings;
    warmer.style = "Warm";
    session.setSettings (warmer);
    ASSERT_TRUE (stand.addFault (jsonObject ({ { "path", "/master" }, { "kind", "hold" }, { "ms", 120000 } })));
    session.master();
    std::thread mastering ([this] { executor.runBackground(); });
    ASSERT_TRUE (eventually ([this] { return stand.requests().contains ("POST /master"); }, 20000));

    ASSERT_EQ (StandinControls::pressCheckoutButton (session.openCheckouts.forMaster (paidKey)->receipt.checkoutUrl), 303);
    int ticks = 0;
    for (int tick = 0; tick < OpenCheckouts::checkTicks * 2; ++tick)
    {
        session.pollPayment (ticks);
        executor.drain(); // the followed checks; the mastering job runs on its own thread
    }
    EXPECT_EQ (session.state, State::mastering);
    EXPECT_TRUE (handedOn.empty());
    const auto kept = session.receiptsToKeep();
    ASSERT_EQ (kept.size(), 1u);
    EXPECT_EQ (kept[0].objectKey, paidKey);
    EXPECT_TRUE (kept[0].paymentConfirmed);

    (void) stand.transport.postJson (stand.base() + "/__test/release", jsonObject ({}), {});
    mastering.join();
    executor.drain();
    ASSERT_EQ (session.state, State::ready);
    ASSERT_NE (session.objectKey, paidKey);
    session.pollPayment (ticks);
    executor.drain();
    ASSERT_EQ (handedOn.size(), 1u);
    EXPECT_EQ (handedOn[0].objectKey, paidKey);
    EXPECT_TRUE (session.receiptsToKeep().empty());
}

// What the next start does with a receipt, by the service's and the checkout's answers: only the
// service's own final answer lets it go.
TEST_F (FlowTest, AReceiptIsGivenUpOnlyOnTheServicesOwnFinalAnswer)
{
    using Kind = MasterSession::Restoration::Kind;
    enum class Checkout { open, paid, cancelled };
    struct Case
    {
        const char* name;
        Checkout checkout;
        juce::var fault;
        Kind kind;
        juce::String text;
    };
    const auto on = [] (const char* path, std::initializer_list<std::pair<const char*, juce::var>> rest)
    {
        auto rule = jsonObject (rest);
        rule.getDynamicObject()->setProperty ("path", path);
        return rule;
    };
    const std::vector<Case> cases {
        { "402 while its checkout is open", Checkout::open, {}, Kind::stillOpen, "This master has not been paid for." },
        { "402, its checkout cancelled", Checkout::cancelled, {}, Kind::notPaid, "This master has not been paid for." },
        { "402, its checkout not known to the site", Checkout::open,
          on ("/api/checkout/verify", { { "kind", "error" }, { "status", 404 }, { "error", "Unknown checkout session." } }), Kind::notPaid, "This master has not been paid for." },
        { "402, its checkout not checked", Checkout::open, on ("/api/checkout/verify", { { "kind", "drop" } }), Kind::notNow, "This master has not been paid for." },
        { "paid", Checkout::paid, {}, Kind::restored, {} },
        { "404 of the service", Checkout::paid, on ("/master/download", { { "kind", "error" }, { "status", 404 }, { "error", "Unknown master." } }), Kind::gone, "Unknown master." },
        { "410 of the service", Checkout::paid, on ("/master/download", { { "kind", "error" }, { "status", 410 }, { "error", "This master has expired." } }), Kind::gone, "This master has expired." },
        { "404 page of a proxy", Checkout::paid, on ("/master/download", { { "kind", "non-json" }, { "status", 404 }, { "body", "<html><body><h1>Not Found</h1></body></html>" } }), Kind::notNow, {} },
        { "410 in plain text", Checkout::paid, on ("/master/download", { { "kind", "error" }, { "status", 410 }, { "body", "Gone" } }), Kind::notNow, {} },
        { "402 page of a captive portal", Checkout::open, on ("/master/download", { { "kind", "non-json" }, { "status", 402 } }), Kind::notNow, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        openCheckout();
        if (c.checkout != Checkout::open)
        {
            ASSERT_EQ (StandinControls::pressCheckoutButton (session.checkoutUrl, c.checkout == Checkout::paid ? "pay" : "cancel"), 303);
        }
        const auto* followed = session.openCheckouts.forMaster (session.objectKey);
        ASSERT_NE (followed, nullptr);
        const std::optional<PaidReceipt> receipt = followed->receipt;
        session.reset(); // the program ended
        stand.reset();
        if (c.fault.isObject())
        {
            ASSERT_TRUE (stand.addFault (c.fault));
        }

        std::optional<MasterSession::Restoration> outcome;
        session.restorePaid (*receipt, [&outcome] (MasterSession::Restoration r) { outcome = r; });
        executor.drain();

        ASSERT_TRUE (outcome.has_value());
        EXPECT_EQ (outcome->kind, c.kind);
        EXPECT_EQ (outcome->text, c.text);
        EXPECT_EQ (session.state, c.kind == Kind::restored ? State::paid : State::empty);
        session.reset();
    }
}
} // namespace
} // namespace quorvane::master::testing
