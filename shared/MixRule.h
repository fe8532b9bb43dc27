#pragma once

#include <cstdint>

// What a mix may be, one rule for everything that takes one in: the application's intake and
// import probe, and the mastering and analysis service (here its local stand-in). The page holds
// the same numbers (QuorvaneMixRule, web/site/base/mix-rule.js); a page test checks they agree.
namespace quorvane::mix
{
constexpr std::int64_t maxBytes = 104857600; // 100 MiB
constexpr double maxSeconds = 1200.0;         // 20 minutes
constexpr int maxChannels = 32;               // WebKitGTK's player ends its process on 64 and more
// Compressed mixes (FLAC, Ogg Vorbis, M4A, …) where the page's web view decodes them with
// GStreamer: WebKitGTK's decoder refuses 7 and 8 channels and ends its web process on more.
constexpr int maxCompressedChannels = 6;
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 192000.0;
// A WAV's or AIFF's chunks: a real mix has a few dozen, and each costs every reader a step.
constexpr int maxChunks = 1000;
// The top-level boxes an MP4 may have before its "moov": more than any writer puts there.
constexpr int maxTopBoxes = 65536;

constexpr bool channelsTaken (std::int64_t channels)
{
    return channels >= 1 && channels <= maxChannels;
}

constexpr bool sampleRateTaken (double rate)
{
    return rate >= minSampleRate && rate <= maxSampleRate;
}
} // namespace quorvane::mix
