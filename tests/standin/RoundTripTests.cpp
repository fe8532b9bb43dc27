// Whole journeys over HTTP: master -> pay (checkout page or free code) -> download, with the
// mastered WAV's loudness measured here with libebur128, apart from the service's own meter.
#include "tests/standin/StandinFixture.h"
#include "tests/support/HostileAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ebur128.h>

#include <cmath>
#include <regex>
#include <set>
#include <thread>

namespace quorvane::standin::test
{
namespace
{
struct PcmAudio
{
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    std::vector<float> interleaved;
};

// A small RIFF/WAVE reader for integer PCM, independent of the service's decoder.
PcmAudio readPcmWav (const std::string& bytes)
{
    PcmAudio audio;
    auto u16 = [&] (size_t at) { return (unsigned) (unsigned char) bytes[at] | ((unsigned) (unsigned char) bytes[at + 1] << 8); };
    auto u32 = [&] (size_t at) { return u16 (at) | (u16 (at + 2) << 16); };
    if (bytes.size() < 12 || bytes.compare (0, 4, "RIFF") != 0 || bytes.compare (8, 4, "WAVE") != 0)
        return audio;

    size_t at = 12;
    while (at + 8 <= bytes.size())
    {
        const std::string id = bytes.substr (at, 4);
        const size_t size = u32 (at + 4);
        const size_t body = at + 8;
        if (id == "fmt " && size >= 16)
        {
            audio.channels = (int) u16 (body + 2);
            audio.sampleRate = (int) u32 (body + 4);
            audio.bitsPerSample = (int) u16 (body + 14);
        }
        else if (id == "data" && audio.channels > 0 && (audio.bitsPerSample == 16 || audio.bitsPerSample == 24))
        {
            const int width = audio.bitsPerSample / 8;
            const size_t count = std::min (size, bytes.size() - body) / (size_t) width;
            for (size_t i = 0; i < count; ++i)
            {
                int32_t v = 0;
                for (int b = 0; b < width; ++b)
                    v |= (int32_t) (unsigned char) bytes[body + i * (size_t) width + (size_t) b] << (8 * b + (32 - 8 * width));
                audio.interleaved.push_back ((float) v / 2147483648.0f);
            }
        }
        at = body + size + (size & 1);
    }
    return audio;
}

struct LoudnessReading
{
    double lufs = 0;
    double truePeakDb = 0;
};

LoudnessReading measureWithLibebur128 (const PcmAudio& audio)
{
    ebur128_state* state = ebur128_init ((unsigned) audio.channels, (unsigned long) audio.sampleRate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    ebur128_add_frames_float (state, audio.interleaved.data(), audio.interleaved.size() / (size_t) audio.channels);
    LoudnessReading reading;
    ebur128_loudness_global (state, &reading.lufs);
    double peak = 0;
    for (unsigned ch = 0; ch < (unsigned) audio.channels; ++ch)
    {
        double p = 0;
        ebur128_true_peak (state, ch, &p);
        peak = std::max (peak, p);
    }
    reading.truePeakDb = 20.0 * std::log10 (peak);
    ebur128_destroy (&state);
    return reading;
}

double mp3Seconds (const std::string& bytes)
{
    juce::MP3AudioFormat mp3;
    auto* stream = new juce::MemoryInputStream (bytes.data(), bytes.size(), false);
    std::unique_ptr<juce::AudioFormatReader> reader (mp3.createReaderFor (stream, true));
    return reader == nullptr ? -1.0 : (double) reader->lengthInSamples / reader->sampleRate;
}

std::string pathOf (const std::string& url, const std::string& base)
{
    return url.rfind (base, 0) == 0 ? url.substr (base.size()) : url;
}

class RoundTrip : public StandinSuite
{
protected:
    nlohmann::json master (const std::string& wav, const std::string& preset, const std::string& target, int width = 50, int low = 50,
                           int clarity = 50)
    {
        const auto r = postMultipart (port(), "/master",
                                      { { "stylePreset", preset },
                                        { "targetLufs", target },
                                        { "stereoEnhance", std::to_string (width) },
                                        { "lowEndControl", std::to_string (low) },
                                        { "clarityPresence", std::to_string (clarity) },
                                        { "trackTitle", "Test <mix> & \"friends\"" },
                                        { "file", wav, "mix.wav", "audio/wav" } });
        EXPECT_EQ (r.status, 200) << r.body;
        return r.json();
    }

    RawResponse downloadMaster (const std::string& playbackUrl)
    {
        return request (port(), "GET", pathOf (playbackUrl, base()) + "?download=1", masterClient());
    }
};

struct MasterCase
{
    const char* name;
    const char* preset;
    const char* target;
    int width, low, clarity;
    bool spikes;
};

void PrintTo (const MasterCase& c, std::ostream* os)
{
    *os << c.name;
}

class MasterPayDownload : public RoundTrip, public ::testing::WithParamInterface<MasterCase>
{
};

TEST_P (MasterPayDownload, deliversAWavAtTheTargetLoudnessOnlyAfterPay)
{
    const auto& c = GetParam();
    const auto mastered = master (testMixWav (4.0, 44100, 2, 0.35, c.spikes), c.preset, c.target, c.width, c.low, c.clarity);
    const std::string key = mastered.value ("objectKey", "");
    ASSERT_TRUE (std::regex_match (key, std::regex ("mk_[0-9a-f]{32}"))) << key;
    ASSERT_TRUE (std::regex_match (mastered.value ("expiresAt", ""), std::regex ("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
    for (const char* side : { "analysisBefore", "analysisAfter" })
        for (const char* field : { "lufs", "dynamicRange", "stereoWidth", "bassWeight", "brightness", "energy" })
            EXPECT_TRUE (mastered[side][field].is_number()) << side << "." << field;
    const double target = std::stod (c.target);
    EXPECT_NEAR (mastered["analysisAfter"]["lufs"].get<double>(), target, 0.2);
    EXPECT_EQ (mastered["analysisAfter"]["targetLufsApplied"].get<double>(), target);
    EXPECT_EQ (mastered["analysisAfter"].value ("targetReached", false), true);
    EXPECT_FALSE (mastered["analysisAfter"].contains ("targetNote"));

    // The preview: a real MP3 of the master's window by the client's rule (3..4 s of 4 s here).
    EXPECT_EQ (mastered.value ("previewStartSeconds", -1.0), 3.0);
    EXPECT_EQ (mastered.value ("previewDurationSeconds", -1.0), 1.0);
    const std::string previewUrl = mastered.value ("previewAfterMp3Url", "");
    ASSERT_EQ (previewUrl.rfind (base() + "/previews/", 0), 0u) << previewUrl;
    const auto preview = request (port(), "GET", pathOf (previewUrl, base()), masterClient());
    ASSERT_EQ (preview.status, 200);
    EXPECT_EQ (preview.header ("content-type"), "audio/mpeg");
    EXPECT_NEAR (mp3Seconds (preview.body), 1.0, 0.2);

    // Nothing is delivered before payment, whatever the client claims.
    const auto checkout = postJson (port(), "/api/checkout/session", { { "objectKey", key }, { "trackTitle", "Test" }, { "returnPath", "/master" } });
    ASSERT_EQ (checkout.status, 200) << checkout.body;
    const std::string sessionId = checkout.json().value ("sessionId", "");
    EXPECT_EQ (checkout.json().value ("url", ""), base() + "/checkout/" + sessionId);

    auto link = postJson (port(), "/master/download", { { "objectKey", key }, { "trackTitle", "Test" }, { "stripeSessionId", sessionId } });
    EXPECT_EQ (link.status, 402);
    EXPECT_FALSE (link.json().value ("error", "").empty());
    EXPECT_EQ (downloadMaster ("/masters/" + key).status, 402);

    const std::string verifyTarget = "/api/checkout/verify?session_id=" + sessionId + "&object_key=" + key;
    EXPECT_EQ (request (port(), "GET", verifyTarget, masterClient()).json().value ("paid", true), false);

    // The checkout page, then Pay, which returns to the site's master page.
    const auto page = request (port(), "GET", "/checkout/" + sessionId);
    ASSERT_EQ (page.status, 200);
    EXPECT_NE (page.body.find ("Test"), std::string::npos);
    EXPECT_EQ (page.body.find ("<mix>"), std::string::npos) << "the title must be escaped";

    const auto paid = request (port(), "POST", "/checkout/" + sessionId + "/pay", { { "Content-Type", "application/x-www-form-urlencoded" } },
                               "email=buyer%40example.com");
    EXPECT_EQ (paid.status, 303);
    EXPECT_EQ (paid.header ("location"), base() + "/master?checkout=success&session_id=" + sessionId);

    const auto verified = request (port(), "GET", verifyTarget, masterClient()).json();
    EXPECT_EQ (verified.value ("paid", false), true);
    EXPECT_EQ (verified.value ("sessionId", ""), sessionId);
    EXPECT_EQ (verified.value ("email", ""), "buyer@example.com");

    link = postJson (port(), "/master/download", { { "objectKey", key }, { "trackTitle", "Test" }, { "stripeSessionId", sessionId } });
    ASSERT_EQ (link.status, 200) << link.body;
    EXPECT_EQ (link.json().value ("success", false), true);
    EXPECT_EQ (link.json().value ("playbackUrl", ""), "/masters/" + key);

    const auto wav = downloadMaster (link.json().value ("playbackUrl", ""));
    ASSERT_EQ (wav.status, 200);
    EXPECT_EQ (wav.header ("content-type"), "audio/wav");
    EXPECT_NE (wav.header ("content-disposition").find ("attachment"), std::string::npos);

    const auto audio = readPcmWav (wav.body);
    ASSERT_EQ (audio.channels, 2);
    EXPECT_EQ (audio.sampleRate, 44100);
    EXPECT_EQ (audio.bitsPerSample, 24);
    EXPECT_NEAR ((double) audio.interleaved.size() / 2 / 44100, 4.0, 0.01);

    const auto reading = measureWithLibebur128 (audio);
    EXPECT_NEAR (reading.lufs, target, 0.5);
    EXPECT_LE (reading.truePeakDb, -0.95);
}

INSTANTIATE_TEST_SUITE_P (Settings, MasterPayDownload,
                          ::testing::Values (MasterCase { "streamAt14", "STREAM", "-14", 50, 50, 50, false },
                                             MasterCase { "clubAt9WithPeaks", "CLUB", "-9", 80, 90, 20, true },
                                             MasterCase { "warmAt13Extremes", "WARM", "-13", 0, 0, 100, true },
                                             MasterCase { "festivalAt11", "FESTIVAL", "-11", 100, 50, 70, false }),
                          [] (const auto& tested) { return std::string (tested.param.name); });

// A target the master does not reach is named with the limit that stopped it.
TEST_F (RoundTrip, aTargetNotReachedNamesTheLimitThatStoppedIt)
{
    // 10 ms tone bursts at full scale twice a second: the true-peak ceiling holds the level down.
    std::string bursts = silentWav (6.0, 44100);
    for (int beat = 0; beat < 12; ++beat)
        for (int i = 0; i < 441; ++i)
            for (int channel = 0; channel < 2; ++channel)
            {
                const auto value = (int16_t) std::lround (32000 * std::sin (2 * M_PI * 1000 * i / 44100.0));
                const size_t at = 44 + ((size_t) (beat * 22050 + i) * 2 + (size_t) channel) * 2;
                bursts[at] = (char) (value & 0xff);
                bursts[at + 1] = (char) ((value >> 8) & 0xff);
            }

    struct Case
    {
        const char* name;
        std::string wav;
        const char* target;
        std::string limit;
    };
    const Case cases[] {
        { "a mix at about -60 LUFS needs more than the make-up gain allows", testMixWav (6.0, 44100, 2, 0.0022), "-9", "within the +48 dB gain limit" },
        { "sparse bursts meet the ceiling first", bursts, "-9", "under the -1 dBTP true-peak ceiling" },
    };
    for (const auto& c : cases)
    {
        const auto answer = master (c.wav, "STREAM", c.target)["analysisAfter"];
        ASSERT_EQ (answer.value ("targetReached", true), false) << c.name;
        char expected[200];
        std::snprintf (expected, sizeof expected, "The target of -9.0 LUFS cannot be reached %s: this master measures %.1f LUFS.", c.limit.c_str(),
                       answer["lufs"].get<double>());
        EXPECT_EQ (answer.value ("targetNote", ""), expected) << c.name << " at " << answer["lufs"] << " LUFS, " << answer["truePeak"] << " dBTP";
    }
}

// The share of the first channel's power at `hz` (Goertzel's filter at that very frequency), after
// its first tenth of a second: near 1 for a sine of `hz`, near 0 for noise or another tone.
double powerShareAt (const PcmAudio& audio, double hz)
{
    const auto frames = audio.channels > 0 ? audio.interleaved.size() / (size_t) audio.channels : 0;
    const auto first = (size_t) (audio.sampleRate / 10);
    if (frames <= first)
        return 0;
    const double coefficient = 2 * std::cos (2 * M_PI * hz / audio.sampleRate);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t i = first; i < frames; ++i)
    {
        const double x = audio.interleaved[i * (size_t) audio.channels];
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += x * x;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return energy > 0 ? 2 * power / ((double) (frames - first) * energy) : 0;
}

TEST_F (RoundTrip, aMixOfAnyPcmDepthIsMasteredAsItsTone)
{
    struct Depth
    {
        const char* name;
        bool aiffFile;
        int bits, width;
    };
    for (const auto& depth : { Depth { "WAV of 12 bits", false, 12, 2 }, Depth { "WAV of 18 bits", false, 18, 3 },
                               Depth { "WAV of 20 bits in 3 bytes", false, 20, 3 }, Depth { "WAV of 20 bits in 4 bytes", false, 20, 4 },
                               Depth { "AIFF of 12 bits", true, 12, 2 }, Depth { "AIFF of 18 bits", true, 18, 3 },
                               Depth { "AIFF of 20 bits", true, 20, 3 } })
    {
        SCOPED_TRACE (depth.name);
        const auto mix = quorvane::test::hostile::pcmTone (depth.aiffFile, depth.bits, depth.width, 330, 44100, 3.0);
        const auto mastered = postMultipart (port(), "/master",
                                             { { "targetLufs", "-14" },
                                               { "file", mix, depth.aiffFile ? "mix.aif" : "mix.wav", depth.aiffFile ? "audio/aiff" : "audio/wav" } });
        ASSERT_EQ (mastered.status, 200) << mastered.body;
        const std::string key = mastered.json().value ("objectKey", "");
        const auto redeemed = postJson (port(), "/api/discount/redeem", { { "code", "FREEMASTER" }, { "objectKey", key } });
        ASSERT_EQ (redeemed.status, 200) << redeemed.body;
        const auto link = postJson (port(), "/master/download",
                                    { { "objectKey", key }, { "trackTitle", "t" }, { "freeOrderId", redeemed.json().value ("freeOrderId", "") } });
        ASSERT_EQ (link.status, 200) << link.body;
        const auto wav = downloadMaster (link.json().value ("playbackUrl", ""));
        ASSERT_EQ (wav.status, 200);
        const auto master = readPcmWav (wav.body);
        EXPECT_GT (powerShareAt (master, 330), 0.8);
        EXPECT_NEAR (measureWithLibebur128 (master).lufs, -14.0, 1.0);
    }
}

TEST_F (RoundTrip, aFreeCodePaysForThatMasterOnly)
{
    const std::string wav = testMixWav (2.0, 48000, 2, 0.3);
    const std::string key = master (wav, "LOUD", "-14").value ("objectKey", "");
    const std::string otherKey = master (wav, "STREAM", "-14").value ("objectKey", "");

    const auto validated = postJson (port(), "/api/discount/validate", { { "code", " freemaster " } });
    ASSERT_EQ (validated.status, 200);
    EXPECT_EQ (validated.json(), nlohmann::json::parse (R"({"valid":true,"code":"FREEMASTER","isFree":true,"percentOff":100,
                                                            "finalCents":0,"finalLabel":"$0.00","priceCents":900})"));

    const auto redeemed = postJson (port(), "/api/discount/redeem", { { "code", "FREEMASTER" }, { "objectKey", key } });
    ASSERT_EQ (redeemed.status, 200);
    const std::string order = redeemed.json().value ("freeOrderId", "");
    EXPECT_TRUE (redeemed.json().value ("ok", false));
    EXPECT_EQ (postJson (port(), "/api/discount/redeem", { { "code", "FREEMASTER" }, { "objectKey", key } }).json().value ("freeOrderId", ""), order);

    const auto link = postJson (port(), "/master/download", { { "objectKey", key }, { "trackTitle", "t" }, { "freeOrderId", order } });
    ASSERT_EQ (link.status, 200);
    const auto wav24 = downloadMaster (link.json().value ("playbackUrl", ""));
    ASSERT_EQ (wav24.status, 200);
    EXPECT_NEAR (measureWithLibebur128 (readPcmWav (wav24.body)).lufs, -14.0, 0.5);

    // The order proves nothing about another master.
    EXPECT_EQ (postJson (port(), "/master/download", { { "objectKey", otherKey }, { "freeOrderId", order } }).status, 402);
    EXPECT_EQ (downloadMaster ("/masters/" + otherKey).status, 402);
}

TEST_F (RoundTrip, aPercentCodeLowersThePriceAndCancelReturnsUnpaid)
{
    const std::string key = master (testMixWav (2.0, 44100, 1, 0.3), "STREAM", "-14").value ("objectKey", "");

    const auto validated = postJson (port(), "/api/discount/validate", { { "code", "save20" } });
    EXPECT_EQ (validated.json().value ("percentOff", 0), 20);
    EXPECT_EQ (validated.json().value ("finalCents", 0), 720);
    EXPECT_EQ (validated.json().value ("finalLabel", ""), "$7.20");

    EXPECT_EQ (postJson (port(), "/api/discount/redeem", { { "code", "SAVE20" }, { "objectKey", key } }).status, 409);

    const auto checkout = postJson (port(), "/api/checkout/session", { { "objectKey", key }, { "trackTitle", "t" }, { "returnPath", "/master" }, { "promoCode", "SAVE20" } });
    ASSERT_EQ (checkout.status, 200);
    EXPECT_EQ (checkout.json().value ("amountCents", 0), 720);
    const std::string id = checkout.json().value ("sessionId", "");
    EXPECT_NE (request (port(), "GET", "/checkout/" + id).body.find ("$7.20"), std::string::npos);

    const auto canceled = request (port(), "POST", "/checkout/" + id + "/cancel");
    EXPECT_EQ (canceled.status, 303);
    EXPECT_EQ (canceled.header ("location"), base() + "/master?checkout=canceled");
    EXPECT_EQ (request (port(), "POST", "/checkout/" + id + "/pay").status, 409);

    const auto verified = request (port(), "GET", "/api/checkout/verify?session_id=" + id + "&object_key=" + key, masterClient()).json();
    EXPECT_EQ (verified.value ("paid", true), false);
    EXPECT_EQ (verified.value ("status", ""), "canceled");
    EXPECT_EQ (postJson (port(), "/master/download", { { "objectKey", key }, { "stripeSessionId", id } }).status, 402);

    // A free code as promo code is refused with the flag, and no text of its own.
    const auto free = postJson (port(), "/api/checkout/session", { { "objectKey", key }, { "promoCode", "FREEMASTER" } });
    EXPECT_EQ (free.status, 409);
    EXPECT_EQ (free.json(), nlohmann::json::parse (R"({"isFree":true})"));
}

TEST_F (RoundTrip, theAnalysisAnswersEveryFieldThePageReads)
{
    const auto r = postMultipart (port(), "/upload", { { "file", testMixWav (3.0, 44100, 2, 0.3), "capture.wav", "audio/wav" }, { "mode", "mix" } },
                                  { { "X-Quorvane-Client", "plugin-spike/0.1" } });
    ASSERT_EQ (r.status, 200) << r.body;
    const auto a = r.json();
    EXPECT_TRUE (std::regex_match (a.value ("file", ""), std::regex ("up_[0-9a-f]{32}")));
    for (const char* field : { "lufs", "dynamicRange", "stereoWidth", "bassWeight", "brightness", "energy", "mixQuality", "score" })
        EXPECT_TRUE (a[field].is_number()) << field;

    const auto reading = measureWithLibebur128 (readPcmWav (testMixWav (3.0, 44100, 2, 0.3)));
    EXPECT_NEAR (a["lufs"].get<double>(), reading.lufs, 0.01);
    EXPECT_GT (a["stereoWidth"].get<double>(), 0.05);
    EXPECT_GT (a["bassWeight"].get<double>(), a["brightness"].get<double>());
    EXPECT_GE (a["mixQuality"].get<int>(), 0);
    EXPECT_LE (a["mixQuality"].get<int>(), 100);
    EXPECT_EQ (a["channels"].get<int>(), 2);

    const auto mono = postMultipart (port(), "/upload", { { "file", testMixWav (2.0, 22050, 1, 0.3), "mono.wav", "audio/wav" } });
    ASSERT_EQ (mono.status, 200);
    EXPECT_EQ (mono.json()["stereoWidth"].get<double>(), 0.0);
}

TEST_F (RoundTrip, concurrentOrdersStayApart)
{
    constexpr int count = 6;
    std::vector<nlohmann::json> results (count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back ([&, i] {
            const auto r = postMultipart (port(), "/master", { { "targetLufs", i % 2 == 0 ? "-14" : "-10" },
                                                               { "file", testMixWav (1.5, 44100, 2, 0.1 + 0.05 * i), "m.wav", "audio/wav" } });
            results[(size_t) i] = r.json();
        });
    for (auto& t : threads)
        t.join();

    std::set<std::string> keys;
    for (int i = 0; i < count; ++i)
    {
        keys.insert (results[(size_t) i].value ("objectKey", ""));
        EXPECT_NEAR (results[(size_t) i]["analysisAfter"]["lufs"].get<double>(), i % 2 == 0 ? -14.0 : -10.0, 0.2);
    }
    EXPECT_EQ (keys.size(), (size_t) count);

    // Paying for the first proves nothing for the others.
    const std::string first = results[0].value ("objectKey", "");
    const std::string id = postJson (port(), "/api/checkout/session", { { "objectKey", first } }).json().value ("sessionId", "");
    request (port(), "POST", "/checkout/" + id + "/pay");
    for (int i = 1; i < count; ++i)
    {
        const std::string other = results[(size_t) i].value ("objectKey", "");
        EXPECT_EQ (postJson (port(), "/master/download", { { "objectKey", other }, { "stripeSessionId", id } }).status, 402);
        EXPECT_EQ (request (port(), "GET", "/api/checkout/verify?session_id=" + id + "&object_key=" + other, masterClient()).status, 404);
    }
    EXPECT_EQ (postJson (port(), "/master/download", { { "objectKey", first }, { "stripeSessionId", id } }).status, 200);
}
} // namespace
} // namespace quorvane::standin::test
