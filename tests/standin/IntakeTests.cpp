// The table of what a mix may be (tests/support/mix-intake.json) at the service: each file is
// uploaded for mastering as the application sends it; one it takes is mastered, paid with a free
// code and downloaded, and the master holds the music's frames; one it refuses gets its 422 text,
// the application's own where the application refuses it by what it holds.
#include "tests/standin/StandinFixture.h"
#include "tests/support/MixIntake.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace quorvane::standin::test
{
namespace
{
// The application refuses these with the same texts (tests/session/IntakeTests.cpp).
std::string refusalText (const juce::String& outcome)
{
    if (outcome == "channels")
        return "Upload has too many channels: at most 32.";
    if (outcome == "sampleRate")
        return "Upload has a sample rate the service does not take: 8 kHz to 192 kHz only.";
    if (outcome == "compressedChannels")
        return "This build plays compressed mixes with up to 6 channels. Choose a WAV or AIFF file for this mix.";
    const auto cannotPlay = [] (const std::string& kind)
    { return "This build cannot play " + kind + " files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file."; };
    if (outcome == "caf")
        return cannotPlay ("CAF");
    if (outcome == "opus")
        return cannotPlay ("Opus");
    if (outcome == "ulaw")
        return cannotPlay ("\xce\xbc-law AIFF-C");
    return "Upload contains no readable audio.";
}

using IntakeAtTheService = StandinSuite;

TEST_F (IntakeAtTheService, EachFileIsMasteredWholeOrRefusedWithItsReason)
{
    quorvane::test::forEachIntakeCase (juce::File::createTempFile ("intake"), [] (const auto& c, const juce::File& file)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const std::string content ((const char*) bytes.getData(), bytes.getSize());
        const auto r = postMultipart (port(), "/master", { { "targetLufs", "-14" }, { "file", content, c.file.toStdString(), "application/octet-stream" } });
        if (c.service != "masters")
        {
            EXPECT_EQ (r.status, 422) << r.body;
            EXPECT_EQ (r.json().value ("error", ""), refusalText (c.service));
            return;
        }
        ASSERT_EQ (r.status, 200) << r.body;
        const std::string key = r.json().value ("objectKey", "");

        const auto order = postJson (port(), "/api/discount/redeem", { { "code", "FREEMASTER" }, { "objectKey", key } });
        ASSERT_EQ (order.status, 200) << order.body;
        const auto link = postJson (port(), "/master/download",
                                    { { "objectKey", key }, { "trackTitle", "Mix" }, { "freeOrderId", order.json().value ("freeOrderId", "") } });
        ASSERT_EQ (link.status, 200) << link.body;
        const auto wav = request (port(), "GET", link.json().value ("playbackUrl", ""), masterClient());
        ASSERT_EQ (wav.status, 200);

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> master (
            format.createReaderFor (new juce::MemoryInputStream (wav.body.data(), wav.body.size(), true), true));
        ASSERT_NE (master, nullptr);
        EXPECT_EQ (master->sampleRate, c.rate);
        EXPECT_NEAR ((double) master->lengthInSamples, (double) c.frames, (double) c.tolerance);
    });
}
} // namespace
} // namespace quorvane::standin::test
