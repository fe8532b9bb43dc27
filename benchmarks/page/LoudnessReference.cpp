// Loudness-only reference for the page analysis benchmark: reads a PCM WAV file and measures its
// integrated loudness with libebur128, timing the read and the measurement together.
//
//   page_loudness_reference <file.wav>   prints {"seconds": <wall time>, "lufs": <integrated>, "frames": n}

#include <ebur128.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Pcm
{
    unsigned channels = 0;
    unsigned long rate = 0;
    unsigned bits = 0;
    bool isFloat = false;
    const unsigned char* data = nullptr;
    size_t bytes = 0;
};

uint32_t le32 (const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t (p[3]) << 24); }
uint16_t le16 (const unsigned char* p) { return uint16_t (p[0] | (p[1] << 8)); }

bool parseWav (const std::vector<unsigned char>& file, Pcm& pcm, std::string& error)
{
    if (file.size() < 12 || std::memcmp (file.data(), "RIFF", 4) != 0 || std::memcmp (file.data() + 8, "WAVE", 4) != 0)
    {
        error = "not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= file.size();)
    {
        const auto* chunk = file.data() + at;
        const size_t size = le32 (chunk + 4);
        const size_t body = at + 8;
        if (body + size > file.size() && std::memcmp (chunk, "data", 4) != 0)
            break;
        if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
        {
            const auto format = le16 (file.data() + body);
            pcm.channels = le16 (file.data() + body + 2);
            pcm.rate = le32 (file.data() + body + 4);
            pcm.bits = le16 (file.data() + body + 14);
            pcm.isFloat = format == 3;
            haveFormat = format == 1 || format == 3 || format == 0xfffe;
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            pcm.data = file.data() + body;
            pcm.bytes = std::min (size, file.size() - body);
        }
        at = body + size + (size & 1);
    }
    if (! haveFormat || pcm.data == nullptr || pcm.channels == 0 || pcm.rate == 0)
    {
        error = "no PCM format or data chunk";
        return false;
    }
    if (! (pcm.bits == 16 || pcm.bits == 24 || pcm.bits == 32))
    {
        error = "unsupported sample size";
        return false;
    }
    return true;
}

float sampleAt (const Pcm& pcm, size_t index)
{
    const auto* p = pcm.data + index * (pcm.bits / 8);
    if (pcm.bits == 16)
        return float (int16_t (le16 (p))) / 32768.0f;
    if (pcm.bits == 24)
        return float (int32_t (uint32_t (p[0]) << 8 | uint32_t (p[1]) << 16 | uint32_t (p[2]) << 24) >> 8) / 8388608.0f;
    if (pcm.isFloat)
    {
        float value;
        const uint32_t bits = le32 (p);
        std::memcpy (&value, &bits, sizeof value);
        return value;
    }
    return float (double (int32_t (le32 (p))) / 2147483648.0);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <file.wav>\n", argv[0]);
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();

    std::ifstream in (argv[1], std::ios::binary);
    if (! in)
    {
        std::fprintf (stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const std::vector<unsigned char> file ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    Pcm pcm;
    std::string error;
    if (! parseWav (file, pcm, error))
    {
        std::fprintf (stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }

    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> state (
        ebur128_init (pcm.channels, pcm.rate, EBUR128_MODE_I), [] (ebur128_state* s) { ebur128_destroy (&s); });
    if (state == nullptr)
    {
        std::fprintf (stderr, "libebur128 could not start\n");
        return 1;
    }

    const size_t frames = pcm.bytes / (pcm.channels * (pcm.bits / 8));
    constexpr size_t block = 4096;
    std::vector<float> buffer (block * pcm.channels);
    for (size_t frame = 0; frame < frames; frame += block)
    {
        const size_t count = std::min (block, frames - frame);
        for (size_t i = 0; i < count * pcm.channels; ++i)
            buffer[i] = sampleAt (pcm, frame * pcm.channels + i);
        if (ebur128_add_frames_float (state.get(), buffer.data(), count) != EBUR128_SUCCESS)
        {
            std::fprintf (stderr, "libebur128 refused the samples\n");
            return 1;
        }
    }
    double lufs = 0;
    if (ebur128_loudness_global (state.get(), &lufs) != EBUR128_SUCCESS)
    {
        std::fprintf (stderr, "libebur128 has no loudness\n");
        return 1;
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    std::printf ("{\"seconds\": %.6f, \"lufs\": %.3f, \"frames\": %zu}\n", seconds, lufs, frames);
    return 0;
}
