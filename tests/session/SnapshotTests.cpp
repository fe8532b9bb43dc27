// The snapshot the page receives: keys, order and types as golden JSON; "dirty", "paid" and the
// suggested file name.
#include "SessionFakes.h"

#include "shared/Paths.h"

#include <gtest/gtest.h>

namespace quorvane::master::testing
{
namespace
{
using State = MasterSession::State;

class SnapshotTest : public ::testing::Test
{
protected:
    juce::String json() const { return juce::JSON::toString (session.toVar(), false); }

    FakeTransport transport;
    MasterApi api { transport, "http://api.test", "http://site.test" };
    FormatRegistry formats;
    FakeExecutor executor;
    MasterSession session { api, formats, executor, paths::masterPreviewsDir() };
};

TEST_F (SnapshotTest, EmptySessionGolden)
{
    EXPECT_EQ (json(), juce::String (R"({
  "state": "empty",
  "error": "",
  "notice": "",
  "progress": 0.0,
  "track": null,
  "settings": {
    "style": "Balanced",
    "target": -14,
    "width": 50,
    "low": 50,
    "clarity": 50
  },
  "dirty": false,
  "master": null,
  "payment": {
    "priceCents": 900,
    "currency": "USD",
    "code": "",
    "codeLabel": "",
    "free": false,
    "checkoutUrl": "",
    "inBrowser": false,
    "verifying": false,
    "paid": false,
    "email": "",
    "openCheckout": false
  },
  "delivery": {
    "savedPath": "",
    "savedName": "",
    "bytes": 0,
    "suggestedName": "Track (Quorvane Master).wav"
  }
})").replace ("\n", juce::newLine));
}

TEST_F (SnapshotTest, DeliveredSessionGolden)
{
    session.set (State::delivered);
    session.error = "Could not write /x";
    session.notice = "Checkout cancelled.";
    session.progress = 1.0;
    session.hasTrack = true;
    session.track = { "/cache/0123.wav", "My Song.final.wav", "audio/wav", "WAV", 187.5, 44100.0, 2, 24, 33075044,
                      { 0.0f, 0.12345f, 0.0005f, 1.0f } };
    session.settings.style = "Warm";
    session.settings.width = 64;
    session.masterSettings = session.settings;
    session.hasMaster = true;
    session.masterTrackName = session.track.name;
    session.objectKey = "mk_0a1b";
    session.expiresAt = "2026-12-14T10:00:00Z";
    session.lufsBefore = -20.25;
    session.lufsAfter = -14.0;
    session.previewStart = 60.0;
    session.previewDuration = 30.0;
    session.analysisBefore = juce::JSON::parse (R"({"lufs": -20.25, "energy": 0.5})");
    session.priceCents = 0;
    session.code = "FREEMASTER";
    session.free = true;
    session.email = "listener@example.com";
    session.savedPath = "/home/u/My Song (Quorvane Master).wav";
    session.savedBytes = 5000000000;

    EXPECT_EQ (json(), juce::String (R"({
  "state": "delivered",
  "error": "Could not write /x",
  "notice": "Checkout cancelled.",
  "progress": 1.0,
  "track": {
    "name": "My Song.final.wav",
    "format": "WAV",
    "duration": 187.5,
    "sampleRate": 44100.0,
    "channels": 2,
    "bitDepth": 24,
    "bytes": 33075044,
    "peaks": [
      0.0,
      0.123,
      0.001,
      1.0
    ]
  },
  "settings": {
    "style": "Warm",
    "target": -14,
    "width": 64,
    "low": 50,
    "clarity": 50
  },
  "dirty": false,
  "master": {
    "settings": {
      "style": "Warm",
      "target": -14,
      "width": 64,
      "low": 50,
      "clarity": 50
    },
    "trackName": "My Song.final.wav",
    "lufsBefore": -20.25,
    "lufsAfter": -14.0,
    "previewStart": 60.0,
    "previewDuration": 30.0,
    "expiresAt": "2026-12-14T10:00:00Z",
    "objectKey": "mk_0a1b",
    "analysisBefore": {
      "lufs": -20.25,
      "energy": 0.5
    },
    "analysisAfter": null
  },
  "payment": {
    "priceCents": 0,
    "currency": "USD",
    "code": "FREEMASTER",
    "codeLabel": "",
    "free": true,
    "checkoutUrl": "",
    "inBrowser": false,
    "verifying": false,
    "paid": true,
    "email": "listener@example.com",
    "openCheckout": false
  },
  "delivery": {
    "savedPath": "/home/u/My Song (Quorvane Master).wav",
    "savedName": "My Song (Quorvane Master).wav",
    "bytes": 5000000000,
    "suggestedName": "My Song.final (Quorvane Master).wav"
  }
})").replace ("\n", juce::newLine));
}

TEST_F (SnapshotTest, TypesAreThoseThePageReads)
{
    session.hasTrack = true;
    session.track.peaks = { 0.5f };
    session.hasMaster = true;
    const auto snapshot = session.toVar();

    EXPECT_TRUE (snapshot["progress"].isDouble());
    EXPECT_TRUE (snapshot["track"]["duration"].isDouble());
    EXPECT_TRUE (snapshot["track"]["sampleRate"].isDouble());
    EXPECT_TRUE (snapshot["track"]["channels"].isInt());
    EXPECT_TRUE (snapshot["track"]["bytes"].isInt64());
    EXPECT_TRUE (snapshot["track"]["peaks"][0].isDouble());
    EXPECT_TRUE (snapshot["master"]["lufsBefore"].isVoid()); // no loudness reported
    EXPECT_TRUE (snapshot["master"]["lufsAfter"].isVoid());
    EXPECT_TRUE (snapshot["payment"]["priceCents"].isInt());
    EXPECT_TRUE (snapshot["delivery"]["bytes"].isInt64());
    EXPECT_FALSE (snapshot["track"].hasProperty ("path"));
    EXPECT_FALSE (snapshot["track"].hasProperty ("mime"));
}

TEST_F (SnapshotTest, DirtyWhenAHeldMasterNoLongerMatchesTheSettings)
{
    EXPECT_FALSE ((bool) session.toVar()["dirty"]);

    Settings changed;
    changed.width = 60;
    session.setSettings (changed);
    EXPECT_FALSE ((bool) session.toVar()["dirty"]); // no master held

    session.hasMaster = true;
    EXPECT_TRUE ((bool) session.toVar()["dirty"]);

    session.setSettings (Settings {});
    EXPECT_FALSE ((bool) session.toVar()["dirty"]);
}

TEST_F (SnapshotTest, PaidInPaidDeliveringAndDeliveredOnly)
{
    for (int i = 0; i <= 8; ++i)
    {
        const auto state = (State) i;
        session.set (state);
        EXPECT_EQ ((bool) session.toVar()["payment"]["paid"], state == State::paid || state == State::delivering || state == State::delivered)
            << MasterSession::stateName (state);
    }
}

TEST_F (SnapshotTest, SuggestedFileNameDropsOnlyTheLastExtensionAndIsLegal)
{
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "song.wav", "song" },
        { "my.mix.v2.flac", "my.mix.v2" },
        { "noextension", "noextension" },
        { ".wav", ".wav" },
        { "take.v1/mix", "take.v1mix" },
        { "a:b?c*.WAV", "abc" },
        { "The \"Big\" Mix #2; v1.wav", "The \"Big\" Mix #2; v1" },
        { "Night\nDrive.wav", "Night\nDrive" },
    };

    EXPECT_EQ (session.suggestedFileName(), "Track (Quorvane Master).wav");

    session.hasTrack = true;
    for (const auto& [name, base] : cases)
    {
        session.track.name = name;
        EXPECT_EQ (session.suggestedFileName(), base + " (Quorvane Master).wav") << name;
    }

    session.track.name = juce::String::repeatedString ("x", 300) + ".wav";
    const auto longName = session.suggestedFileName();
    EXPECT_LE (longName.length(), 128);
    EXPECT_TRUE (longName.endsWith (".wav"));
}

TEST_F (SnapshotTest, SuggestedFileNameShortensTheMixAndKeepsTheSuffixWhole)
{
    // The hidden part file of a download ("." + name + ".download.part") must fit a 255-byte name.
    const auto e = juce::String::fromUTF8 ("\xc3\xa9");
    const auto note = juce::String::fromUTF8 ("\xe9\x9f\xb3");
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { juce::String::repeatedString (e, 120) + ".wav", juce::String::repeatedString (e, 106) },  // 128 characters
        { juce::String::repeatedString (note, 120) + ".wav", juce::String::repeatedString (note, 72) }, // 240 bytes
        { juce::String::repeatedString ("x", 300) + ".wav", juce::String::repeatedString ("x", 106) },
        { juce::String::repeatedString ("ab ", 50), juce::String::repeatedString ("ab ", 35) + "a" },
    };

    session.hasTrack = true;
    for (const auto& [name, base] : cases)
    {
        session.track.name = name;
        const auto suggested = session.suggestedFileName();
        EXPECT_EQ (suggested, base + " (Quorvane Master).wav") << name;
        EXPECT_LE (("." + suggested + ".download.part").getNumBytesAsUTF8(), 255u) << name;
    }

    // A master brought back without its track is named after the track it was made from.
    session.hasTrack = false;
    session.masterTrackName = juce::String::repeatedString (e, 120) + ".flac";
    EXPECT_EQ (session.suggestedFileName(), juce::String::repeatedString (e, 106) + " (Quorvane Master).wav");
}
} // namespace
} // namespace quorvane::master::testing
