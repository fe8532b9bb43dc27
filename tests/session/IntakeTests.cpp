// The table of what a mix may be (tests/support/mix-intake.json) in the application: each file is
// probed as the page hands it over, under the name it has; one the application takes loads with
// the music's length and is mastered at the local stand-in, one it refuses ends the probe with the
// text the page shows for it too.
#include "SessionFakes.h"
#include "StandinControls.h"

#include "platform/audio/MixFormats.h"
#include "shared/Paths.h"
#include "tests/support/MixIntake.h"

#include <gtest/gtest.h>

namespace quorvane::master::testing
{
namespace
{
using State = MasterSession::State;

juce::String refusalText (const juce::String& outcome)
{
    if (outcome == "channels")
        return "Choose a file with at most 32 channels.";
    if (outcome == "sampleRate")
        return "Choose a file with a sample rate from 8 kHz to 192 kHz.";
    if (outcome == "compressedChannels")
        return "This build plays compressed mixes with up to 6 channels. Choose a WAV or AIFF file for this mix.";
    const auto cannotPlay = [] (const juce::String& kind)
    { return "This build cannot play " + kind + " files. Choose a WAV, AIFF, FLAC, MP3, M4A, AAC or Ogg file."; };
    if (outcome == "caf")
        return cannotPlay ("CAF");
    if (outcome == "opus")
        return cannotPlay ("Opus");
    if (outcome == "ulaw")
        return cannotPlay (juce::String::fromUTF8 ("\xce\xbc-law AIFF-C"));
    return "Please choose an audio file (WAV, MP3, FLAC, AIFF, M4A, or similar) from Files or your export folder.";
}

class IntakeTest : public ::testing::Test
{
protected:
    IntakeTest() { platform::registerMixFormats (formats.manager); }

    StandinControls stand;
    MasterApi api { stand.transport, stand.base(), stand.base() };
    FormatRegistry formats;
    FakeExecutor executor;
    MasterSession session { api, formats, executor, paths::masterPreviewsDir() };
};

TEST_F (IntakeTest, EachFileMastersOrIsRefusedWhenProbedWithItsReason)
{
    quorvane::test::forEachIntakeCase (paths::homeDirectory().getChildFile ("intake"), [this] (const auto& c, const juce::File& file)
    {
        session.loadFile (file, c.file);
        executor.drain();
        if (c.outcome != "masters")
        {
            EXPECT_EQ (session.state, State::empty);
            EXPECT_EQ (session.error, refusalText (c.outcome));
            return;
        }
        EXPECT_EQ (session.state, State::loaded) << session.error;
        if (session.state != State::loaded)
            return;
        EXPECT_EQ (session.track.sampleRate, c.rate);
        EXPECT_NEAR (session.track.duration * c.rate, (double) c.frames, (double) c.tolerance);

        session.master();
        executor.drain();
        EXPECT_EQ (session.state, State::ready) << session.error;
        EXPECT_TRUE (session.objectKey.startsWith ("mk_"));
    });
}
} // namespace
} // namespace quorvane::master::testing
