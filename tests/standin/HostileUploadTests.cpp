// A corpus of hostile audio headers: each is refused with a clear 422 on both audio endpoints, or
// read for what it holds, and the service goes on answering (no crash, no endless read, no memory
// for claimed frames or chunks).
#include "shared/MixKind.h"
#include "tests/standin/StandinFixture.h"
#include "tests/support/HostileAudio.h"

#include <cstdint>
#include <fstream>
#include <optional>

namespace quorvane::standin::test
{
namespace
{
void putLe (std::string& s, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        s += (char) ((v >> (8 * i)) & 0xff);
}

void putBe (std::string& s, std::uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        s += (char) ((v >> (8 * i)) & 0xff);
}

// A WAV (or RF64) whose header says what the case wants; `dataBytes` real bytes follow.
std::string wavHeader (int channels, std::uint32_t rate, int bits, std::uint32_t claimedDataBytes, std::size_t dataBytes,
                       bool rf64 = false, std::uint64_t rf64DataBytes = 0)
{
    std::string s = rf64 ? "RF64" : "RIFF";
    putLe (s, rf64 ? 0xffffffffu : 36 + dataBytes, 4);
    s += "WAVE";
    if (rf64)
    {
        s += "ds64";
        putLe (s, 28, 4);
        putLe (s, 36 + dataBytes, 8); // RIFF size
        putLe (s, rf64DataBytes, 8);  // data size
        putLe (s, rf64DataBytes / (std::uint64_t) std::max (1, channels * bits / 8), 8);
        putLe (s, 0, 4);
    }
    s += "fmt ";
    putLe (s, 16, 4);
    putLe (s, 1, 2); // integer PCM
    putLe (s, (std::uint64_t) channels, 2);
    putLe (s, rate, 4);
    putLe (s, (std::uint64_t) rate * (std::uint64_t) (channels * bits / 8), 4);
    putLe (s, (std::uint64_t) (channels * bits / 8), 2);
    putLe (s, (std::uint64_t) bits, 2);
    s += "data";
    putLe (s, rf64 ? 0xffffffffu : claimedDataBytes, 4);
    s += std::string (dataBytes, '\x11');
    return s;
}

// An AIFF with only its COMM chunk: 38 bytes, the channel count as the 16 bits give it.
std::string aiffHeader (std::uint16_t channels, std::uint32_t frames, std::uint16_t bits)
{
    std::string s = "FORM";
    putBe (s, 30, 4);
    s += "AIFF";
    s += "COMM";
    putBe (s, 18, 4);
    putBe (s, channels, 2);
    putBe (s, frames, 4);
    putBe (s, bits, 2);
    // 44100 as an 80-bit extended number.
    putBe (s, 0x400e, 2);
    putBe (s, 0xac44000000000000ull, 8);
    return s;
}

using quorvane::test::Refusal;

struct HostileFile
{
    const char* name;
    std::string bytes;
    const char* fileName = "mix.wav";
    double seconds = 0; // 0: refused
    double within = 0.001;
    std::optional<Refusal> refusal {}; // when known, what the refusal says
};

// The service's words for a refusal.
std::string serviceWords (Refusal refusal)
{
    switch (refusal)
    {
        case Refusal::unreadable:     return "Upload contains no readable audio.";
        case Refusal::channels:       return "Upload has too many channels: at most 32.";
        case Refusal::tooManyChunks:  return mix::text::tooManyChunks().toStdString();
        case Refusal::describedTwice: return mix::text::describedTwice().toStdString();
        case Refusal::sampleRate:     return "Upload has a sample rate the service does not take: 8 kHz to 192 kHz only.";
        case Refusal::tooLong:        return "Upload is too long: at most 20 minutes of audio.";
        case Refusal::tooShort:       return "Upload is too short: at least 1 second of audio is needed.";
    }
    return {};
}

void PrintTo (const HostileFile& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<HostileFile> corpus()
{
    return {
        // 0xC302 channels, sign-extended by the reader to about four billion.
        { "aiffSignExtendedChannels", aiffHeader (0xc302, 88200, 16) },
        { "aiffNoBitsPerSample", aiffHeader (2, 88200, 0) },
        // A 6000-byte frame: larger than the reader's buffer, so its read never advances.
        { "wav1500ChannelsOf32Bits", wavHeader (1500, 8000, 32, 6000u * 8000u, 6000) },
        { "wavHugeRate", wavHeader (2, 2147483647u, 16, 0xfffffff0u, 980) },
        // Headers that claim far more frames than the file holds.
        { "wavClaimsFourGigabytes", wavHeader (2, 44100, 16, 0xfffffff0u, 980) },
        { "wavClaimsNineteenMinutes", wavHeader (2, 48000, 16, 4u * 48000u * 60u * 19u, 980) },
        { "rf64ClaimsATerabyte", wavHeader (2, 48000, 16, 0, 1000, true, 1ull << 40) },
    };
}

// The table the import probe takes too: refused, or read for what the file holds.
std::vector<HostileFile> sharedCorpus()
{
    std::vector<HostileFile> files;
    for (const auto& file : quorvane::test::hostileAudio())
        files.push_back ({ file.name, file.bytes, file.fileName, file.seconds, file.within, file.refusal });
    return files;
}

// The most memory a process has held, in KiB (its VmHWM).
long peakResidentKiB (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

struct Endpoint
{
    const char* path;
    std::vector<FormPart> fields;
};

class HostileUploads : public StandinSuite, public ::testing::WithParamInterface<HostileFile>
{
};

TEST_P (HostileUploads, areRefusedAndTheServiceGoesOn)
{
    for (const Endpoint& endpoint : { Endpoint { "/master", { { "targetLufs", "-14" } } }, Endpoint { "/upload", { { "mode", "mix" } } } })
    {
        const auto& file = GetParam();
        const std::string fileName = file.fileName;
        const auto extension = fileName.substr (fileName.rfind ('.') + 1);
        const std::string mime = extension == "wav" ? "audio/wav" : extension == "flac" ? "audio/flac" : extension == "mp3" ? "audio/mpeg"
                               : extension == "ogg" ? "audio/ogg" : extension == "m4a" ? "audio/mp4" : extension == "aac" ? "audio/aac" : "audio/aiff";
        auto parts = endpoint.fields;
        parts.push_back ({ "file", file.bytes, fileName, mime });

        // Twenty minutes take seconds to master; on a loaded machine many times that.
        const auto r = postMultipart (port(), endpoint.path, parts, masterClient(), file.seconds > 60 ? 15 * 60 * 1000 : 30000);
        if (file.seconds > 0 && file.refusal != Refusal::tooShort)
        {
            EXPECT_EQ (r.status, 200) << endpoint.path << ": " << r.body;
            if (std::string (endpoint.path) == "/upload")
                EXPECT_NEAR (r.json().value ("durationSeconds", -1.0), file.seconds, file.within) << r.body;
        }
        else
        {
            EXPECT_EQ (r.status, 422) << endpoint.path << ": " << r.body;
            EXPECT_TRUE (r.json()["error"].is_string()) << endpoint.path << ": " << r.body;
            if (file.refusal)
            {
                EXPECT_EQ (r.json().value ("error", ""), serviceWords (*file.refusal)) << endpoint.path;
            }
        }
    }

    // The service holds what it decoded, never what a header claimed.
    EXPECT_LT (peakResidentKiB (standin->pid()), 512 * 1024);
    EXPECT_TRUE (standin->isRunning());
    EXPECT_EQ (postJson (port(), "/api/discount/validate", { { "code", "SAVE20" } }).status, 200);
}

// Twenty minutes of a mono tone at 8 kHz as a 16-bit WAV (19 MB): decoded whole it is 38 MB of
// floats, and whole-mix measuring and mastering held several such buffers at once.
std::string twentyMinuteWav()
{
    constexpr double rate = 8000;
    juce::MemoryBlock block;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (block, false), rate, 1, 16, {}, 0));
        juce::AudioBuffer<float> second (1, (int) rate);
        for (int s = 0; s < 1200; ++s)
        {
            for (int i = 0; i < second.getNumSamples(); ++i)
            {
                const double t = s + i / rate;
                second.setSample (0, i, (float) (0.25 * (0.6 + 0.4 * std::sin (M_PI * t)) * std::sin (2 * M_PI * 200 * t)));
            }
            writer->writeFromAudioSampleBuffer (second, 0, second.getNumSamples());
        }
    }
    return { (const char*) block.getData(), block.getSize() };
}

TEST (LongMix, TheServicesMemoryFollowsABlockNotTheMixsLength)
{
    StandinProcess standin;
    // Twenty minutes take seconds to measure and master; on a loaded machine many times that.
    const auto upload = [&] (const char* path, const std::string& bytes)
    {
        return postMultipart (standin.port(), path, { { "targetLufs", "-14" }, { "file", bytes, "mix.wav", "audio/wav" } }, masterClient(),
                              15 * 60 * 1000);
    };

    // What one second of a mix takes, measured and mastered: the service's own memory.
    const auto second = quorvane::test::hostileFile ("wavDataCutShort").bytes;
    ASSERT_EQ (upload ("/upload", second).status, 200);
    ASSERT_EQ (upload ("/master", second).status, 200);
    const auto own = peakResidentKiB (standin.pid());

    const auto mix = twentyMinuteWav();
    const auto measured = upload ("/upload", mix);
    ASSERT_EQ (measured.status, 200) << measured.body;
    EXPECT_NEAR (measured.json().value ("durationSeconds", 0.0), 1200.0, 0.001);
    const auto mastered = upload ("/master", mix);
    ASSERT_EQ (mastered.status, 200) << mastered.body;

    // A block at a time: the twenty minutes add less than their own file's bytes, let alone a
    // copy of their decoded samples.
    EXPECT_LT (peakResidentKiB (standin.pid()) - own, 16 * 1024);
}

INSTANTIATE_TEST_SUITE_P (Corpus, HostileUploads, ::testing::ValuesIn (corpus()),
                          [] (const auto& tested) { return std::string (tested.param.name); });
INSTANTIATE_TEST_SUITE_P (Shared, HostileUploads, ::testing::ValuesIn (sharedCorpus()),
                          [] (const auto& tested) { return std::string (tested.param.name); });
} // namespace
} // namespace quorvane::standin::test
