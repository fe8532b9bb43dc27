// The preview MP3: the window the client computes itself, and an Info tag whose encoder delay and
// padding let a decoder line the clip up sample by sample with the master it was cut from; and
// the service's own MP3 decoding, which honours such tags.
#include "tools/standin/Mp3Encoder.h"
#include "tools/standin/Pipeline.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace quorvane::standin::test
{
namespace
{
TEST (PreviewWindow, FollowsTheClientsRule)
{
    struct Case { double duration, start, length; };
    for (const Case& c : { Case { 0.5, 0.0, 0.5 }, Case { 20, 19, 1 }, Case { 45, 44, 1 }, Case { 61, 60, 1 },
                           Case { 75, 60, 15 }, Case { 90, 60, 30 }, Case { 100, 60, 30 }, Case { 1200, 60, 30 } })
    {
        const auto w = previewWindowFor (c.duration);
        EXPECT_DOUBLE_EQ (w.startSeconds, c.start) << c.duration;
        EXPECT_DOUBLE_EQ (w.durationSeconds, c.length) << c.duration;
    }
}

struct InfoTag
{
    bool found = false;
    int delay = 0;
    int padding = 0;
};

// The LAME extension of the first frame's "Info" tag: encoder delay and padding, 12 bits each.
InfoTag readInfoTag (const juce::MemoryBlock& mp3)
{
    InfoTag tag;
    const auto* bytes = static_cast<const unsigned char*> (mp3.getData());
    const auto size = (int) mp3.getSize();
    for (int at = 0; at + 4 < std::min (size, 200); ++at)
    {
        if (std::memcmp (bytes + at, "Info", 4) != 0)
            continue;
        const auto flags = (int) juce::ByteOrder::bigEndianInt (bytes + at + 4);
        int lame = at + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
        if (lame + 24 > size || std::memcmp (bytes + lame, "LAME", 4) != 0)
            return tag;
        const auto* d = bytes + lame + 21;
        tag.found = true;
        tag.delay = (d[0] << 4) | (d[1] >> 4);
        tag.padding = ((d[1] & 0x0f) << 8) | d[2];
        return tag;
    }
    return tag;
}

// Noise with a slow envelope: every lag but the right one correlates poorly.
juce::AudioBuffer<float> testSignal (double seconds, double rate)
{
    juce::AudioBuffer<float> audio (2, (int) std::lround (seconds * rate));
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const float envelope = 0.25f + 0.2f * (float) std::sin (2.0 * M_PI * 1.3 * i / rate);
        audio.setSample (0, i, envelope * noise (random));
        audio.setSample (1, i, envelope * noise (random));
    }
    return audio;
}

double correlationAt (const juce::AudioBuffer<float>& decoded, int skip, const juce::AudioBuffer<float>& original, int first, int count)
{
    double xy = 0, xx = 0, yy = 0;
    for (int i = 0; i < count; ++i)
    {
        const int k = skip + i;
        if (k < 0 || k >= decoded.getNumSamples())
            continue;
        const double x = decoded.getSample (0, k), y = original.getSample (0, first + i);
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0 && yy > 0 ? xy / std::sqrt (xx * yy) : 0.0;
}

class PreviewAlignment : public ::testing::TestWithParam<std::pair<double, double>>
{
};

TEST_P (PreviewAlignment, DecodersThatHonourTheInfoTagLineItUpSampleTrue)
{
    const auto [duration, rate] = GetParam();
    const auto master = testSignal (duration, rate);
    const auto window = previewWindowFor (duration);
    const auto file = juce::File::createTempFile (".mp3");
    ASSERT_TRUE (writeMp3Preview (master, rate, window, file.getFullPathName().toStdString()));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto tag = readInfoTag (bytes);
    ASSERT_TRUE (tag.found);

    juce::MP3AudioFormat mp3;
    std::unique_ptr<juce::AudioFormatReader> reader (mp3.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> decoded (2, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&decoded, 0, decoded.getNumSamples(), 0, true, true));
    reader.reset();
    file.deleteFile();

    // A decoder drops the encoder delay plus its own 529 samples, and the padding less 529.
    const int first = (int) std::lround (window.startSeconds * rate);
    const int count = (int) std::lround (window.durationSeconds * rate);
    const int skip = tag.delay + 529;
    EXPECT_EQ (decoded.getNumSamples() - tag.delay - tag.padding, count) << "the clip's length in samples";

    // Sample-true: of every lag within ±1200 samples (more than the untagged 51 ms), the one
    // the tag gives matches best, and clearly (noise loses its top octave to the encoder).
    int bestLag = 0;
    double best = -1;
    for (int lag = -1200; lag <= 1200; ++lag)
        if (const double c = correlationAt (decoded, skip + lag, master, first, std::min (count, 4 * (int) rate)); c > best)
        {
            best = c;
            bestLag = lag;
        }
    EXPECT_EQ (bestLag, 0);
    EXPECT_GT (best, 0.7);
}

INSTANTIATE_TEST_SUITE_P (Windows, PreviewAlignment,
                          ::testing::Values (std::pair { 20.0, 44100.0 }, std::pair { 75.0, 44100.0 }, std::pair { 95.0, 48000.0 }));

// An uploaded MP3 decodes without the encoder's priming and padding: the master of an MP3 has the
// music's length and lies where the music lies.
struct Mp3Case
{
    const char* name;
    double rate;
    int channels;
    const char* encoder;  // "own" (the preview encoder), "ffmpeg" (its tag), "untagged" or "untaggedVbr" (no tag)
    int lengthTolerance;  // samples
};

void PrintTo (const Mp3Case& c, std::ostream* os)
{
    *os << c.name;
}

class Mp3Decode : public ::testing::TestWithParam<Mp3Case>
{
};

TEST_P (Mp3Decode, KeepsTheMusicsLengthAndPlace)
{
    const auto& c = GetParam();
    const double seconds = 3.3;
    auto original = testSignal (seconds, c.rate);
    if (c.channels == 1)
        original.setSize (1, original.getNumSamples(), true);

    const auto folder = juce::File::createTempFile ("mp3decode");
    ASSERT_TRUE (folder.createDirectory());
    const auto mp3 = folder.getChildFile ("mix.mp3").getFullPathName().toStdString();
    if (std::string (c.encoder) == "own")
    {
        ASSERT_TRUE (writeMp3Preview (original, c.rate, { 0.0, seconds }, mp3));
    }
    else
    {
        const auto wav = folder.getChildFile ("mix.wav").getFullPathName();
        ASSERT_TRUE (writeWav24 (original, c.rate, wav.toStdString()));
        juce::ChildProcess ffmpeg;
        const std::string encoder (c.encoder);
        juce::StringArray args { "ffmpeg", "-nostdin", "-loglevel", "error", "-i", wav, "-c:a", "libmp3lame" };
        args.addArray (encoder == "untaggedVbr" ? juce::StringArray { "-q:a", "4" } : juce::StringArray { "-b:a", "192k" });
        if (encoder.rfind ("untagged", 0) == 0)
            args.addArray (juce::StringArray { "-write_xing", "0" });
        args.add (juce::String (mp3));
        ASSERT_TRUE (ffmpeg.start (args));
        ASSERT_TRUE (ffmpeg.waitForProcessToFinish (60000));
        ASSERT_EQ (ffmpeg.getExitCode(), 0u) << ffmpeg.readAllProcessOutput();
    }

    const auto decoded = decodeAudio (mp3, 0, (std::uint64_t) juce::File (mp3).getSize());
    ASSERT_EQ (decoded.problem, DecodeProblem::none);
    EXPECT_EQ (decoded.audio.channels(), c.channels);
    EXPECT_NEAR ((double) decoded.audio.frames(), (double) original.getNumSamples(), c.lengthTolerance) << "decoded length";

    // In place: of every lag within ±1200 samples, none matches better than the decoded start.
    const int count = std::min (original.getNumSamples(), (int) decoded.audio.frames());
    int bestLag = 0;
    double best = -1;
    for (int lag = -1200; lag <= 1200; ++lag)
        if (const double r = correlationAt (decoded.audio.samples, lag, original, 0, count); r > best)
        {
            best = r;
            bestLag = lag;
        }
    if (c.lengthTolerance == 0)
        EXPECT_EQ (bestLag, 0);
    else
        EXPECT_LE (std::abs (bestLag), c.lengthTolerance);
    EXPECT_GT (best, 0.7);

    // The master made from it has the same length.
    if (std::string (c.encoder) == "own")
    {
        const auto master = folder.getChildFile ("master.wav").getFullPathName().toStdString();
        const auto product = produceMaster (mp3, 0, (std::uint64_t) juce::File (mp3).getSize(), MasterSettings {}, master,
                                            folder.getChildFile ("preview.mp3").getFullPathName().toStdString());
        ASSERT_EQ (product.problem, JobProblem::none);
        const auto delivered = decodeAudio (master, 0, (std::uint64_t) juce::File (master).getSize());
        EXPECT_EQ (delivered.audio.frames(), original.getNumSamples()) << "master length";
    }
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Encoders, Mp3Decode,
                          ::testing::Values (Mp3Case { "ownStereo44k", 44100, 2, "own", 0 }, Mp3Case { "ownMono48k", 48000, 1, "own", 0 },
                                             Mp3Case { "ownStereo24kMpeg2", 24000, 2, "own", 0 },
                                             Mp3Case { "ffmpegTagged", 44100, 2, "ffmpeg", 1152 },
                                             Mp3Case { "ffmpegUntagged", 44100, 2, "untagged", 1152 },
                                             // Without a tag the framework's reader guesses the length from the first frame.
                                             Mp3Case { "ffmpegUntaggedVbr", 44100, 2, "untaggedVbr", 1152 },
                                             Mp3Case { "ffmpegUntaggedMpeg2", 24000, 2, "untagged", 576 }),
                          [] (const auto& tested) { return std::string (tested.param.name); });
} // namespace
} // namespace quorvane::standin::test
