// Every mix the intake table says the application masters (tests/support/mix-intake.json), taken
// through the shipped program's own page in its WebKitGTK view up to the results: each handed over
// to the running application by a second launch, read by the page, mastered at the local stand-in,
// and on the results both takes of the A/B play; the track card names the mix's channels. Driven
// by the page script intake-drive.js; a screenshot of each row's results is kept in
// QUORVANE_INTAKE_JOURNEY_DIR.
#include "RunningProgram.h"

#include "tests/support/MixIntake.h"

#include <gtest/gtest.h>

namespace quorvane::master
{
using namespace test;
namespace
{
class IntakeThroughThePage : public RunningProgram
{
protected:
    IntakeThroughThePage() : RunningProgram (juce::File (QUORVANE_INTAKE_JOURNEY_DIR)) {}

    // The outcome lines of the drive so far.
    juce::StringArray outcomes() const
    {
        juce::StringArray found;
        for (const auto& line : log.lines())
            if (line.startsWith ("[js] intake: done ") || line.startsWith ("[js] intake: failed "))
                found.add (line.fromFirstOccurrenceOf ("intake: ", false, false));
        return found;
    }
};

// "Stereo", or what a row's name says: "N channels".
juce::String channelWords (const IntakeCase& c)
{
    const auto words = juce::StringArray::fromTokens (c.name, " ,()", "");
    const int at = words.indexOf ("channels");
    return at > 0 ? words[at - 1] + " channels" : juce::String ("Stereo");
}

TEST_F (IntakeThroughThePage, EveryMixTheRuleTakesReachesTheResultsWithBothTakesPlaying)
{
    startProgram ({ "--page-script", pageScript (juce::File (QUORVANE_INTAKE_DRIVE), "QUORVANE_INTAKE", "{}").toStdString() });
    ASSERT_TRUE (logHas ("[js] intake: ready", 240000)) << logText();

    const auto folder = scratch.getChildFile ("mixes");
    int walked = 0;
    for (const auto& c : intakeCases())
    {
        if (c.outcome != "masters")
            continue;
        SCOPED_TRACE (c.name.toStdString());
        juce::String error;
        const auto file = c.makeIn (folder, error);
        ASSERT_TRUE (file.existsAsFile()) << error;

        const auto linesBefore = log.lines().size();
        // The page was rebuilt (its web process ended): the drive, and the row with it, is gone.
        const auto pageRebuilt = [&]
        {
            const auto lines = log.lines();
            for (int i = linesBefore; i < lines.size(); ++i)
                if (lines[i].contains ("web process crashed") || lines[i].contains ("reloading the page"))
                    return true;
            return false;
        };
        ASSERT_EQ (Program ({ QUORVANE_MASTER_PROGRAM, file.getFullPathName().toStdString() }).waitForExit(), 0);
        ++walked;
        // A loaded machine may take minutes for one mix: reading, mastering, the preview, the A/B.
        const bool ended = eventually ([&] { return outcomes().size() >= walked || pageRebuilt(); }, 15 * 60 * 1000);
        // Kept whatever the outcome: a row that never ends shows what the page showed instead.
        screenshot ("row-" + juce::String (walked).paddedLeft ('0', 2).toStdString());
        ASSERT_TRUE (ended) << logText();
        ASSERT_FALSE (pageRebuilt()) << logText();

        const auto seconds = juce::String (juce::roundToInt ((double) c.frames / c.rate));
        EXPECT_EQ (outcomes()[walked - 1], "done " + c.file + " \xc2\xb7 0:0" + seconds + " \xc2\xb7 " + channelWords (c) + " \xc2\xb7 Ready to master")
            << logText();
    }
    EXPECT_GT (walked, 0);
}
} // namespace
} // namespace quorvane::master
