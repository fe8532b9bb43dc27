// Probe time of a 10-minute stereo WAV and a 10-minute stereo MP3, each next to the time it
// takes just to read the same file's bytes, in the same run (files warm in the page cache); then
// the time of the probe's verdict on files of millions of tiny chunks, next to the same.
//
//   build/benchmarks/session/session_probe_benchmark [rounds] [crafted-mebibytes]
//
// The WAV is 16-bit at 32 kHz: ten minutes at 44.1 kHz would be larger than the 100 MiB the
// probe accepts. The MP3 is 192 kbit/s at 44.1 kHz, encoded with libmp3lame. The crafted files
// (10 MiB unless given) are a WAV of empty chunks before its header and 1 s of audio, a WAV of
// 10-byte chunks after its header, and an AIFF of empty chunks before its COMM.
#include "session/AudioImport.h"
#include "tests/session/AudioFixtures.h"
#include "tests/support/HostileAudio.h"
#include "platform/audio/MixFormats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using namespace quorvane::master;
using Clock = std::chrono::steady_clock;

double millisecondsOf (const std::function<void()>& work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

double fastest (int rounds, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i)
        times.push_back (millisecondsOf (work));
    return *std::min_element (times.begin(), times.end());
}

// Every byte of the file, in 1 MiB reads: the floor for any probe.
juce::int64 readAllBytes (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::HeapBlock<char> buffer (1 << 20);
    juce::int64 total = 0;
    for (int n; (n = in.read (buffer, 1 << 20)) > 0;)
        total += n;
    return total;
}

bool compare (FormatRegistry& formats, const juce::File& file, const char* label, int rounds)
{
    const auto first = AudioImport::probe (formats, file, file.getFileName(), {});
    if (! first.succeeded())
    {
        std::fprintf (stderr, "%s: probe failed: %s\n", label, first.error.toRawUTF8());
        return false;
    }

    (void) readAllBytes (file); // warm
    const double readMs = fastest (rounds, [&] { (void) readAllBytes (file); });
    const double probeMs = fastest (rounds, [&] { (void) AudioImport::probe (formats, file, file.getFileName(), {}); });

    const double mib = (double) file.getSize() / (1024.0 * 1024.0);
    std::printf ("%-4s %.1f s, %d Hz, %d ch, %.1f MiB\n", label, first.value->duration, (int) first.value->sampleRate,
                 first.value->channels, mib);
    std::printf ("     probe (decode + 480 peaks): %8.1f ms\n", probeMs);
    std::printf ("     read bytes only:            %8.1f ms\n", readMs);
    std::printf ("     ratio probe/read:           %8.1fx\n", probeMs / readMs);
    return true;
}
// The probe's verdict on a file, once (a file of millions of chunks took minutes).
void verdict (FormatRegistry& formats, const juce::File& file, const char* label)
{
    (void) readAllBytes (file); // warm
    const double readMs = millisecondsOf ([&] { (void) readAllBytes (file); });
    Outcome<TrackInfo> outcome;
    const double probeMs = millisecondsOf ([&] { outcome = AudioImport::probe (formats, file, file.getFileName(), {}); });
    std::printf ("%s, %.1f MiB: %s\n", label, (double) file.getSize() / (1024.0 * 1024.0),
                 outcome.succeeded() ? "read" : outcome.error.toRawUTF8());
    std::printf ("     probe's verdict:            %8.1f ms\n", probeMs);
    std::printf ("     read bytes only:            %8.1f ms\n", readMs);
    std::printf ("     ratio verdict/read:         %8.1fx\n", probeMs / readMs);
}

// A RIFF/WAVE or FORM/AIFF file: `before`, then `piece` again and again to `bytes`, then `after`.
juce::File craft (const juce::File& file, const std::string& head, const std::string& before, const std::string& piece, juce::int64 bytes,
                  const std::string& after, bool bigEndian)
{
    std::string body = before;
    body.reserve ((size_t) bytes + after.size() + before.size());
    while ((juce::int64) body.size() < bytes)
        body += piece;
    body += after;
    std::string s = head.substr (0, 4);
    (bigEndian ? quorvane::test::hostile::putBe : quorvane::test::hostile::putLe) (s, 4 + body.size(), 4);
    s += head.substr (4) + body;
    (void) file.replaceWithData (s.data(), s.size());
    return file;
}
} // namespace

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? juce::jlimit (1, 20, std::atoi (argv[1])) : 3;

    const auto work = juce::File::createTempFile ("quorvane-probe-bench");
    (void) work.createDirectory();
    // The probe writes log lines; they go beside the files, not into the user's log.
    ::setenv ("QUORVANE_MASTER_LOG", work.getChildFile ("bench.log").getFullPathName().toRawUTF8(), 1);

    std::printf ("generating 10-minute test files…\n");
    testing::WavShape shape;
    shape.sampleRate = 32000;
    shape.frames = (juce::int64) shape.sampleRate * 600;
    shape.sample = [] (int channel, juce::int64 frame) { return testing::tone (channel, frame * 44100 / 32000); };
    const auto wav = testing::writeWav (work.getChildFile ("ten-minutes.wav"), shape);
    const auto mp3 = testing::writeMp3 (work.getChildFile ("ten-minutes.mp3"), 600.0);

    FormatRegistry formats;
    quorvane::platform::registerMixFormats (formats.manager);

    const bool ok = compare (formats, wav, "WAV", rounds) && compare (formats, mp3, "MP3", rounds);

    using namespace quorvane::test::hostile;
    const juce::int64 craftedBytes = (juce::int64) (argc > 2 ? juce::jlimit (1, 99, std::atoi (argv[2])) : 10) << 20;
    const auto second = chunk ("data", 32000, samples (2, 8000));
    verdict (formats, craft (work.getChildFile ("empty-chunks.wav"), "RIFFWAVE", {}, chunk ("JUNK", 0, {}), craftedBytes, fmt (2, 8000) + second, false),
             "WAV of empty chunks, then fmt and 1 s");
    verdict (formats, craft (work.getChildFile ("ten-byte-chunks.wav"), "RIFFWAVE", fmt (2, 8000), chunk ("JUNK", 2, "ab"), craftedBytes, second, false),
             "WAV, fmt, then 10-byte chunks");
    const auto aiffOfASecond = aiff (2, 8000, "").substr (12);
    verdict (formats, craft (work.getChildFile ("empty-chunks.aif"), "FORMAIFF", {}, aiffChunk ("ANNO", 0, {}), craftedBytes, aiffOfASecond, true),
             "AIFF of empty chunks before COMM");

    (void) work.deleteRecursively();
    return ok ? 0 : 1;
}
