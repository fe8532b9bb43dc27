// The session's state machine: set, fail, reset, cancel per state, the job runner's stale
// completion rule and progress posting. Jobs run on a fake executor that the test drains.
#include "SessionFakes.h"

#include "session/ServiceBases.h"
#include "shared/Paths.h"

#include <gtest/gtest.h>

namespace quorvane::master::testing
{
namespace
{
using State = MasterSession::State;

class SessionTest : public ::testing::Test
{
public:
    SessionTest()
    {
        session->onChange = [this] { ++changes; };
    }

    // A job that is "running": what a flow leaves behind when it starts one.
    void startJob (State inState)
    {
        session->set (inState);
        MasterSessionTestAccess::renewToken (*session);
        changes = 0;
    }

    // A job whose completion records that it ran.
    void runRecordingJob (bool& applied)
    {
        MasterSessionTestAccess::runAsync (*session, [&applied] { return std::function<void()> ([&applied] { applied = true; }); });
    }

    FakeTransport transport;
    MasterApi api { transport, "http://api.test", "http://site.test" };
    FormatRegistry formats;
    FakeExecutor executor;
    std::unique_ptr<MasterSession> session = std::make_unique<MasterSession> (api, formats, executor, paths::masterPreviewsDir());
    int changes = 0;
};

TEST_F (SessionTest, StartsEmptyWithItsDefaultsAndCreatesThePreviewFolder)
{
    EXPECT_TRUE (paths::masterPreviewsDir().isDirectory());
    EXPECT_EQ (session->state, State::empty);
    EXPECT_EQ (session->generation, 0);
    EXPECT_EQ (session->cancelToken, nullptr);
    EXPECT_EQ (session->priceCents, 900);
    EXPECT_EQ (session->revertState, State::loaded);
    EXPECT_TRUE (std::isnan (session->lufsBefore));
    EXPECT_TRUE (session->settings == Settings {});
}

// A run's start removes the previews ended runs left, never one a live run may be playing or
// fetching: the other live run is a mark of the folder, as a running application holds.
TEST_F (SessionTest, AStartLeavesTheLiveRunsPreviewsAndRemovesTheEndedRunsOnes)
{
    const auto folder = paths::homeDirectory().getChildFile ("previews-in-use");
    const auto preview = folder.getChildFile ("preview-3.mp3");
    const auto partFile = folder.getChildFile ("preview-4.mp3.part");

    struct Case
    {
        const char* name;
        bool otherRunLives;
        bool previewStays;
    };
    const Case cases[] {
        { "another run lives", true, true },
        { "every other run ended", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (folder.createDirectory());
        {
            const auto otherRun = c.otherRunLives ? MasterSession::usePreviewFolder (folder) : nullptr;
            ASSERT_TRUE (preview.replaceWithText ("ID3 the other run's preview"));
            ASSERT_TRUE (partFile.replaceWithText ("ID3 on its way"));
            const auto thisRun = MasterSession::usePreviewFolder (folder);
            ASSERT_TRUE (thisRun->isMarking());
            EXPECT_EQ (thisRun->wasAlone(), ! c.otherRunLives);
            EXPECT_EQ (preview.existsAsFile(), c.previewStays);
            EXPECT_TRUE (partFile.existsAsFile()); // a download in progress is its transport's
        }
        ASSERT_TRUE (folder.deleteRecursively());
    }
}

TEST_F (SessionTest, StateNamesCoverTheNineStatesAndCallAnythingElseEmpty)
{
    const char* names[] = { "empty", "reading", "loaded", "mastering", "ready", "checkout", "paid", "delivering", "delivered" };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (MasterSession::stateName ((State) i), names[i]);
    EXPECT_EQ (MasterSession::stateName ((State) 9), "empty");
    EXPECT_EQ (MasterSession::stateName ((State) -1), "empty");
}

TEST_F (SessionTest, SetLogsOnlyRealTransitionsButAlwaysNotifies)
{
    LogCapture log;
    session->set (State::empty);
    session->set (State::loaded);
    session->set (State::loaded);

    EXPECT_EQ (changes, 3);
    EXPECT_EQ (log.lines().joinIntoString ("\n"), "session empty -> loaded");
}

TEST_F (SessionTest, FailLogsTheStateItHappenedInThenTheTransition)
{
    session->set (State::mastering);
    session->progress = 0.1;
    session->notice = "kept";
    LogCapture log;

    session->fail (State::loaded, text::masterFailed);

    EXPECT_EQ (session->state, State::loaded);
    EXPECT_EQ (session->error, text::masterFailed);
    EXPECT_EQ (session->progress, 0.0);
    EXPECT_EQ (session->notice, "kept");
    EXPECT_EQ (log.lines().joinIntoString ("\n"), "session error in mastering: " + text::masterFailed + "\n"
                                                    + "session mastering -> loaded");
}

TEST_F (SessionTest, ResetDropsEverythingButTheSettingsAndRenewsTheToken)
{
    startJob (State::delivered);
    const auto oldToken = session->cancelToken;
    int cleared = 0;
    session->onMasterCleared = [&] { ++cleared; };

    session->settings.width = 70;
    session->masterSettings.width = 60;
    session->revertState = State::ready;
    session->hasTrack = true;
    session->track.name = "mix.wav";
    session->track.peaks = { 0.5f };
    session->hasMaster = true;
    session->objectKey = "mk_1";
    session->expiresAt = "2026";
    session->previewPath = "/tmp/p.mp3";
    session->previewStart = 60;
    session->previewDuration = 30;
    session->analysisBefore = juce::var (1);
    session->lufsAfter = -14.0;
    session->code = "SAVE20";
    session->free = true;
    session->priceCents = 0;
    session->checkoutUrl = "u";
    session->checkoutSessionId = "cs";
    session->freeOrderId = "fo";
    session->email = "e";
    session->inBrowser = true;
    session->verifying = true;
    session->savedPath = "/tmp/x.wav";
    session->savedBytes = 9;
    session->error = "e";
    session->notice = "n";
    session->progress = 1.0;

    session->reset();

    EXPECT_TRUE (oldToken->load());
    EXPECT_FALSE (session->cancelToken->load());
    EXPECT_EQ (session->state, State::empty);
    EXPECT_EQ (cleared, 1);
    EXPECT_EQ (changes, 1);
    EXPECT_FALSE (session->hasTrack);
    EXPECT_TRUE (session->track.name.isEmpty() && session->track.peaks.isEmpty());
    EXPECT_FALSE (session->hasMaster);
    EXPECT_TRUE (session->objectKey.isEmpty() && session->expiresAt.isEmpty() && session->previewPath.isEmpty());
    EXPECT_EQ (session->previewStart, 0.0);
    EXPECT_EQ (session->previewDuration, 0.0);
    EXPECT_TRUE (session->analysisBefore.isVoid());
    EXPECT_TRUE (std::isnan (session->lufsAfter));
    EXPECT_TRUE (session->code.isEmpty() && session->checkoutUrl.isEmpty() && session->checkoutSessionId.isEmpty());
    EXPECT_TRUE (session->freeOrderId.isEmpty() && session->email.isEmpty());
    EXPECT_FALSE (session->free || session->inBrowser || session->verifying);
    EXPECT_EQ (session->priceCents, 900);
    EXPECT_TRUE (session->savedPath.isEmpty());
    EXPECT_EQ (session->savedBytes, 0);
    EXPECT_TRUE (session->error.isEmpty() && session->notice.isEmpty());
    EXPECT_EQ (session->progress, 0.0);

    EXPECT_EQ (session->settings.width, 70);
    EXPECT_EQ (session->masterSettings.width, 60);
    EXPECT_EQ (session->revertState, State::ready);
}

TEST_F (SessionTest, ResetWithoutAMasterDoesNotCallTheClearedHook)
{
    int cleared = 0;
    session->onMasterCleared = [&] { ++cleared; };
    session->set (State::loaded);
    session->reset();
    EXPECT_EQ (cleared, 0);
    EXPECT_EQ (session->generation, 1);
}

//==============================================================================
struct CancelCase
{
    const char* name;
    State from;
    std::function<void (MasterSession&)> arrange;
    State expected;
    bool acts;
};

juce::File existingFile()
{
    auto file = paths::homeDirectory().getChildFile ("saved.wav");
    (void) file.replaceWithText ("RIFF");
    return file;
}

TEST_F (SessionTest, CancelActsByStateAsItsTableSays)
{
    const std::vector<CancelCase> cases {
        { "empty", State::empty, {}, State::empty, false },
        { "reading", State::reading, [] (auto& s) { s.hasTrack = true; }, State::empty, true },
        { "loaded", State::loaded, {}, State::loaded, false },
        { "first master", State::mastering, [] (auto& s) { s.revertState = State::loaded; }, State::loaded, true },
        { "re-master", State::mastering, [] (auto& s) { s.revertState = State::ready; s.hasMaster = true; s.objectKey = "mk_old"; }, State::ready, true },
        { "ready", State::ready, {}, State::ready, false },
        { "checkout", State::checkout, [] (auto& s) { s.checkoutUrl = "u"; s.inBrowser = true; s.verifying = true; }, State::ready, true },
        { "paid", State::paid, {}, State::paid, false },
        { "delivering, nothing saved", State::delivering, {}, State::paid, true },
        { "delivering, earlier save exists", State::delivering, [] (auto& s) { s.savedPath = existingFile().getFullPathName(); }, State::delivered, true },
        { "delivering, saved path is a folder", State::delivering, [] (auto& s) { s.savedPath = paths::homeDirectory().getFullPathName(); }, State::paid, true },
        { "delivering, earlier save deleted", State::delivering, [] (auto& s) { s.savedPath = "/nonexistent/x.wav"; }, State::paid, true },
        { "delivered", State::delivered, {}, State::delivered, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        session = std::make_unique<MasterSession> (api, formats, executor, paths::masterPreviewsDir());
        session->onChange = [this] { ++changes; };
        startJob (c.from);
        session->progress = 0.1;
        if (c.arrange)
            c.arrange (*session);

        const auto token = session->cancelToken;
        const int generation = session->generation;
        LogCapture log;

        session->cancel();

        EXPECT_EQ (session->state, c.expected);
        EXPECT_EQ (session->generation, generation + (c.acts ? 1 : 0));
        EXPECT_EQ (token->load(), c.acts);
        EXPECT_EQ (changes, c.acts ? 1 : 0);

        if (! c.acts)
        {
            EXPECT_TRUE (log.lines().isEmpty());
            EXPECT_EQ (session->progress, 0.1);
            continue;
        }

        if (c.from == State::reading)
        {
            EXPECT_FALSE (session->hasTrack);
        }
        if (c.from == State::mastering || c.from == State::delivering)
        {
            EXPECT_EQ (session->progress, 0.0);
        }
        if (c.from == State::mastering)
        {
            EXPECT_TRUE (log.lines().contains ("master cancelled"));
        }
        if (c.expected == State::ready && c.from == State::mastering)
        {
            EXPECT_EQ (session->objectKey, "mk_old");
        }
        if (c.from == State::checkout)
        {
            EXPECT_TRUE (session->checkoutUrl.isEmpty());
            EXPECT_FALSE (session->inBrowser || session->verifying);
            EXPECT_EQ (session->notice, text::checkoutCancelled);
        }
    }
}

//==============================================================================
TEST_F (SessionTest, CompletionsOfTheCurrentJobAreApplied)
{
    bool applied = false;
    startJob (State::mastering);
    runRecordingJob (applied);
    executor.drain();
    EXPECT_TRUE (applied);
}

TEST_F (SessionTest, CompletionsAreDroppedOnceTheirJobWasRetired)
{
    struct Case
    {
        const char* name;
        std::function<void (SessionTest&)> retire;
    };

    const std::vector<Case> cases {
        { "reset", [] (SessionTest& t) { t.session->reset(); } },
        { "cancel", [] (SessionTest& t) { t.session->cancel(); } },
        { "a newer job", [] (SessionTest& t) { MasterSessionTestAccess::renewToken (*t.session); } },
        { "destruction", [] (SessionTest& t) { t.session.reset(); } },
    };

    for (const bool jobFinishedFirst : { false, true })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (jobFinishedFirst ? ", job already finished" : ", job still queued"));
            session = std::make_unique<MasterSession> (api, formats, executor, paths::masterPreviewsDir());
            startJob (State::mastering);
            const auto token = session->cancelToken;

            bool applied = false;
            runRecordingJob (applied);
            if (jobFinishedFirst)
                executor.runBackground();

            c.retire (*this);
            executor.drain();

            EXPECT_FALSE (applied);
            EXPECT_TRUE (token->load()); // the job was told to stop
        }
    }
}

TEST_F (SessionTest, OperationsThatDoNotRenewKeepTheRunningJobsCompletion)
{
    startJob (State::checkout);
    bool firstApplied = false, secondApplied = false;
    runRecordingJob (firstApplied);

    // A payment check started meanwhile runs with the same token.
    runRecordingJob (secondApplied);
    session->setSettings (Settings {});
    session->set (State::checkout);

    executor.drain();
    EXPECT_TRUE (firstApplied);
    EXPECT_TRUE (secondApplied);
}

TEST_F (SessionTest, CancelInAStateWhereNothingRunsKeepsTheJob)
{
    startJob (State::ready);
    bool applied = false;
    runRecordingJob (applied);
    session->cancel();
    executor.drain();
    EXPECT_TRUE (applied);
}

//==============================================================================
TEST_F (SessionTest, ProgressIsPostedOncePerWholePercentAndScaledByTheJobsState)
{
    struct Case
    {
        const char* name;
        State state;
        std::vector<std::pair<juce::int64, juce::int64>> reports;
        std::vector<double> applied; // progress after each post
    };

    const std::vector<Case> cases {
        { "unknown total", State::delivering, { { 0, 0 }, { 5, -1 } }, {} },
        { "same percent twice", State::delivering, { { 1, 3 }, { 2, 6 } }, { 0.33 } },
        { "delivery", State::delivering, { { 0, 200 }, { 100, 200 }, { 200, 200 } }, { 0.0, 0.5, 1.0 } },
        { "upload fills 15 %", State::mastering, { { 50, 100 }, { 100, 100 } }, { 0.075, 0.15 } },
        { "more than announced", State::delivering, { { 300, 200 } }, { 1.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startJob (c.state);
        auto poster = MasterSessionTestAccess::progressPoster (*session, c.state);

        for (const auto& [done, total] : c.reports)
            poster (done, total);

        ASSERT_EQ (executor.mainQueue.size(), c.applied.size());
        for (size_t i = 0; i < c.applied.size(); ++i)
        {
            executor.mainQueue.front()();
            executor.mainQueue.pop_front();
            EXPECT_NEAR (session->progress, c.applied[i], 1e-12);
        }
        EXPECT_EQ (changes, (int) c.applied.size());
    }
}

TEST_F (SessionTest, ProgressPostsAreIgnoredOnceTheJobIsNoLongerCurrent)
{
    startJob (State::mastering);
    auto poster = MasterSessionTestAccess::progressPoster (*session, State::mastering);

    poster (10, 100);
    session->set (State::ready); // left mastering, same generation
    changes = 0;
    executor.drain();
    EXPECT_EQ (session->progress, 0.0);
    EXPECT_EQ (changes, 0);

    poster (20, 100);
    session->set (State::mastering);
    session->cancel(); // new generation
    changes = 0;
    poster (30, 100);
    executor.drain();
    EXPECT_EQ (session->progress, 0.0);
    EXPECT_EQ (changes, 0);

    poster (40, 100);
    session.reset();
    executor.drain(); // must not touch the destroyed session
}

//==============================================================================
TEST_F (SessionTest, SetSettingsClearsTheErrorOnlyInLoadedOrReady)
{
    for (const auto state : { State::empty, State::reading, State::loaded, State::mastering, State::ready,
                              State::checkout, State::paid, State::delivering, State::delivered })
    {
        SCOPED_TRACE (MasterSession::stateName (state).toStdString());
        session->set (state);
        session->error = "failed";
        changes = 0;
        LogCapture log;

        Settings chosen;
        chosen.width = 60;
        session->setSettings (chosen);

        EXPECT_EQ (session->settings.width, 60);
        EXPECT_EQ (session->error.isEmpty(), state == State::loaded || state == State::ready);
        EXPECT_EQ (session->state, state);
        EXPECT_EQ (changes, 1);
        EXPECT_TRUE (log.lines().isEmpty());
    }
}

TEST_F (SessionTest, DestructionCancelsTheRunningJobWithoutCallingAnything)
{
    startJob (State::delivering);
    const auto token = session->cancelToken;
    std::weak_ptr<bool> alive = session->alive;
    session->onMasterCleared = [this] { ++changes; };

    session.reset();

    EXPECT_TRUE (token->load());
    EXPECT_EQ (changes, 0);
    EXPECT_TRUE (alive.expired());
}
//==============================================================================
// A save that fails for want of space says so, with the error's own reason, and keeps the master;
// other write failures keep their plain text.
TEST_F (SessionTest, AFullDiskIsNamedAndThePaidMasterStays)
{
    struct Case
    {
        int writeError;
        juce::String expected;
    };
    const auto destination = juce::File ("/media/stick/Tone (Quorvane Master).wav");
    const std::vector<Case> cases {
        { ENOSPC, "Could not write " + destination.getFullPathName() + ": the disk is full (No space left on device). "
                  "Your master is still here: free some space or choose another folder, then download it again." },
        { EDQUOT, "Could not write " + destination.getFullPathName() + ": the disk is full (Disk quota exceeded). "
                  "Your master is still here: free some space or choose another folder, then download it again." },
        { EACCES, "Could not write " + destination.getFullPathName() },
        { 0, "Could not write " + destination.getFullPathName() },
    };

    session->hasMaster = true;
    session->objectKey = "mk_tone";
    session->freeOrderId = "fo_tone";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.writeError);
        transport.reply = [&c] (const FakeTransport::Request& request)
        {
            Transport::Response response;
            if (request.kind == "json")
            {
                response.status = 200;
                response.body = R"({"success": true, "playbackUrl": "/masters/mk_tone"})";
            }
            else
            {
                response.status = -1;
                response.body = "Could not write " + request.destination.getFullPathName();
                response.writeError = c.writeError;
            }
            return response;
        };
        session->set (State::paid);
        session->download (destination);
        executor.drain();
        EXPECT_EQ (session->state, State::paid);
        EXPECT_EQ (session->error, c.expected);
    }
}

TEST (ServiceBases, TheEnvironmentOverridesTheBuiltInAddressesWithoutTrailingSlashes)
{
    ::unsetenv ("QUORVANE_API_BASE");
    ::unsetenv ("QUORVANE_SITE_BASE");
    EXPECT_EQ (ServiceBases::apiBase(), "https://api.quorvane.com");
    EXPECT_EQ (ServiceBases::siteBase(), "https://quorvane.com");

    ::setenv ("QUORVANE_API_BASE", "http://127.0.0.1:8080//", 1);
    ::setenv ("QUORVANE_SITE_BASE", "http://127.0.0.1:8081/shop/", 1);
    EXPECT_EQ (ServiceBases::apiBase(), "http://127.0.0.1:8080");
    EXPECT_EQ (ServiceBases::siteBase(), "http://127.0.0.1:8081/shop");
    ::unsetenv ("QUORVANE_API_BASE");
    ::unsetenv ("QUORVANE_SITE_BASE");
}
} // namespace
} // namespace quorvane::master::testing
