// The page left alone in the shipped program, as a person leaves it: on a private screen with a
// window manager (openbox), its page script rest-drive.js saying what the page shows. A minute on,
// the page still shows what it showed (step, title, mix, a code typed); its web process was
// renewed out of sight only where the page showed nothing to lose (back at the upload step after
// "← New master"). Screenshots of each row's end are kept in QUORVANE_REST_DIR.
#include "MixFixture.h"
#include "RunningProgram.h"

#include <gtest/gtest.h>

namespace quorvane::master
{
using namespace test;
namespace
{
constexpr const char* renewedLine = "the page shows in a new web process, loaded out of sight";

struct RestCase
{
    const char* name;
    const char* start;    // "launch": the mix on the command line; "handOver": a second launch with it
    const char* options;  // window.QUORVANE_REST
    const char* before;   // what the page shows when it is left alone
    const char* pick;     // a mix picked in the open panel after the minute, or nullptr
    const char* waiting;  // a mix handed over while the master is made (held at the service), or nullptr
    const char* after;    // what it shows at the end
    bool renewed;
};

const RestCase restCases[] = {
    { "MixOpenedAtLaunch", "launch", "{}", "upload · Track received · First Song.wav · ", nullptr, nullptr,
      "upload · Track received · First Song.wav · ", false },
    { "MixHandedOver", "handOver", "{}", "upload · Track received · First Song.wav · ", nullptr, nullptr,
      "upload · Track received · First Song.wav · ", false },
    { "WaitingMixOpenedAfterMastering", "launch", R"({ master: "First Song.wav", then: "wait" })", "mastering", nullptr,
      "Second Song.wav", "upload · Track received · Second Song.wav · ", false },
    { "OpenPanelOpenAtRestPickedAfterAMinute", "launch", R"({ master: "First Song.wav", then: "panel" })", "panel asked",
      "Second Song.wav", nullptr, "upload · Track received · Second Song.wav · ", false },
    { "DiscountCodeLeftInTheField", "launch", R"({ master: "First Song.wav", then: "code" })", "code typed", nullptr, nullptr,
      "results ·  · First Song.wav · SPRING", false },
    { "BackAtTheUploadStepAfterNewMaster", "launch", R"({ master: "First Song.wav", then: "new" })", "new master", nullptr, nullptr,
      "upload · Add your mix ·  · ", true },
};

void PrintTo (const RestCase& c, std::ostream* os) { *os << c.name; }

class PageLeftAlone : public RunningProgram, public ::testing::WithParamInterface<RestCase>
{
protected:
    PageLeftAlone() : RunningProgram (juce::File (QUORVANE_REST_DIR)) {}

    void SetUp() override
    {
        ASSERT_TRUE (windowManager.isManaging()) << "openbox did not start";
        RunningProgram::SetUp();
    }

    // What the page said it shows last.
    juce::String lastShown() const
    {
        juce::String shown;
        for (const auto& line : log.lines())
            if (line.startsWith ("[js] rest: shows "))
                shown = line.fromFirstOccurrenceOf ("rest: shows ", false, false);
        return shown;
    }

    bool renewed() const { return logText().contains (renewedLine); }

    WindowManager windowManager;
    Desktop desktop;
};

TEST_P (PageLeftAlone, ShowsWhatItShowedAMinuteOn)
{
    const auto& c = GetParam();
    const auto mixes = scratch.getChildFile ("mixes");
    ASSERT_TRUE (mixes.createDirectory());
    const auto first = writeMix (mixes.getChildFile ("First Song.wav"), 2.0);
    const auto second = writeMix (mixes.getChildFile ("Second Song.wav"), 2.0);

    if (c.waiting != nullptr)
        ASSERT_TRUE (stand.addFault (juce::JSON::parse (R"({"path": "/master", "method": "POST", "kind": "hold", "ms": 300000})")));

    std::vector<std::string> arguments { "--page-script", pageScript (juce::File (QUORVANE_REST_DRIVE), "QUORVANE_REST", c.options).toStdString() };
    if (juce::String (c.start) == "launch")
        arguments.push_back (first.getFullPathName().toStdString());
    startProgram (arguments);
    ASSERT_TRUE (logHas ("[js] rest: started")) << logText();
    if (juce::String (c.start) == "handOver")
        ASSERT_EQ (Program ({ QUORVANE_MASTER_PROGRAM, first.getFullPathName().toStdString() }).waitForExit(), 0);

    const juce::String before (juce::CharPointer_UTF8 (c.before));
    const auto failed = [&] { return logText().contains ("[js] rest: failed"); };
    const auto reached = [&] { return before.contains (" · ") ? lastShown() == before : logText().contains ("[js] rest: " + before); };
    ASSERT_TRUE (eventually ([&] { return reached() || failed(); }, 600000)) << logText();
    ASSERT_FALSE (logText().contains ("[js] rest: failed")) << logText();

    if (c.waiting != nullptr)
    {
        const auto waiting = mixes.getChildFile (c.waiting).getFullPathName().toStdString();
        ASSERT_EQ (Program ({ QUORVANE_MASTER_PROGRAM, waiting }).waitForExit(), 0);
        ASSERT_TRUE (eventually ([&] { return logText().contains ("[js] rest: mix waits") || failed(); }, 120000)) << logText();
        ASSERT_FALSE (failed()) << logText();
        (void) stand.transport.postJson (stand.base() + "/__test/release", testing::jsonObject ({}), {});
    }

    // Left alone for a minute: a renewal, where it may come, comes within it.
    (void) eventually ([&] { return renewed(); }, 60000);
    if (c.renewed)
        EXPECT_TRUE (eventually ([&] { return renewed(); }, 120000)) << logText();

    if (c.pick != nullptr)
    {
        const std::string title = "Choose your mix";
        ASSERT_NE (desktop.managedNamed (title), 0u) << "the open panel closed by itself\n" << logText();
        const auto picked = mixes.getChildFile (c.pick).getFullPathName().toStdString();
        ASSERT_TRUE (pressKeysIn (desktop.managedNamed (title), "ctrl+a"));
        ASSERT_TRUE (typeText (picked));
        ASSERT_TRUE (pressKey ("Return"));
        const auto closed = [&] { return desktop.managedNamed (title) == 0; };
        if (! eventually (closed, 10000)) // the first Return went into the folder the path names
            ASSERT_TRUE (pressKey ("Return") && eventually (closed, 30000)) << logText();
    }

    const juce::String after (juce::CharPointer_UTF8 (c.after));
    EXPECT_TRUE (eventually ([&] { return lastShown() == after; }, 120000)) << lastShown() << "\n" << logText();
    screenshot (c.name);
    EXPECT_EQ (renewed(), c.renewed) << logText();
}

INSTANTIATE_TEST_SUITE_P (Rows, PageLeftAlone, ::testing::ValuesIn (restCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
} // namespace quorvane::master
