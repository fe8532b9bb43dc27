// Probe time of a 10-minute stereo WAV and a 10-minute stereo MP3, each next to the time it
// takes just to read the same file's bytes, in the same run (files warm in the page cache).
//
//   build/benchmarks/session/session_probe_benchmark [rounds]
//
// The WAV is 16-bit at 32 kHz: ten minutes at 44.1 kHz would be larger than the 100 MiB the
// probe accepts. The MP3 is 192 kbit/s at 44.1 kHz, encoded with libmp3lame.
#include "session/AudioImport.h"
#include "tests/session/AudioFixtures.h"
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
    (void) work.deleteRecursively();
    return ok ? 0 : 1;
}
