// The walkers of a WAV's or AIFF's chunks and an MP4's boxes (platform/audio/ChunkWalk.h,
// shared/MixKind.h), built with the undefined-behaviour sanitizer set to end the program at the
// first fault, over every file of the table of hostile files: no size read from a file overflows
// a position it is added to.
#include "platform/audio/ChunkWalk.h"
#include "shared/MixKind.h"
#include "tests/support/HostileAudio.h"

#include <gtest/gtest.h>

namespace quorvane::test
{
namespace
{
TEST (WalkersUnderTheSanitizer, WalkEveryHostileFile)
{
    for (const auto& file : hostileAudio())
    {
        SCOPED_TRACE (file.name);
        juce::MemoryInputStream bytes (file.bytes.data(), file.bytes.size(), false);
        const auto walk = platform::walkChunks (bytes);
        EXPECT_EQ (bytes.getPosition(), 0);
        const auto content = mix::contentOf (bytes);
        // A file a door reads for what it holds is a kind whose header the walk found.
        if (file.seconds > 0)
        {
            EXPECT_TRUE (walk.fault.isEmpty()) << walk.fault;
            EXPECT_TRUE (mix::headerFound (content)) << content.kind;
        }
    }
}
} // namespace
} // namespace quorvane::test
