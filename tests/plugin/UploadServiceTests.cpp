// The upload service against the local stand-in service.
#include "CaptureDriver.h"
#include "MessagePump.h"

#include "plugin/UploadService.h"
#include "shared/CurlTransport.h"
#include "shared/Log.h"
#include "tools/standin/StandinProcess.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvane::testing
{
namespace
{
juce::var jsonObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}

class UploadServiceTest : public ::testing::Test
{
protected:
    UploadServiceTest()
    {
        for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            ::unsetenv (name);
        juce::MessageManager::getInstance();
        (void) folder.createDirectory();
    }

    ~UploadServiceTest() override { (void) folder.deleteRecursively(); }

    juce::String base() const { return juce::String (standin.baseUrl()); }

    // A two-second stereo WAV of the test signal.
    juce::File makeMix (const juce::String& name, int seconds = 2)
    {
        const auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        BlockSource source;
        for (int i = 0; i < seconds * 48000 / 4800; ++i)
            writer->writeFromAudioSampleBuffer (source.next (2, 4800), 0, 4800);
        return file;
    }

    bool addFault (const juce::var& rule) { return controls.postJson (base() + "/__test/fault", rule, {}).status == 200; }

    juce::Array<juce::var> uploads()
    {
        juce::Array<juce::var> found;
        const auto parsed = juce::JSON::parse (controls.get (base() + "/__test/journal", {}).body);
        if (const auto* entries = parsed["entries"].getArray())
            for (const auto& entry : *entries)
                if (entry["path"].toString() == "/upload")
                    found.add (entry);
        return found;
    }

    struct Outcome
    {
        std::vector<std::pair<juce::int64, juce::int64>> progress;
        std::optional<UploadService::Result> result;
    };

    void start (UploadService& service, const juce::File& file, std::shared_ptr<Outcome> outcome)
    {
        service.start (file, "audio/wav",
                       [outcome] (juce::int64 sent, juce::int64 total) { outcome->progress.emplace_back (sent, total); },
                       [outcome] (const UploadService::Result& r) { outcome->result = r; });
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("upload-" + juce::Uuid().toString());
    standin::StandinProcess standin;
    master::CurlTransport controls;
};

TEST_F (UploadServiceTest, SendsTheFileAsTheOnlyPartWithTheClientHeader)
{
    UploadService service (base());
    const auto mix = makeMix ("mix.wav");
    auto outcome = std::make_shared<Outcome>();
    start (service, mix, outcome);

    ASSERT_TRUE (pumpUntil ([&] { return outcome->result.has_value(); }));
    const auto& result = *outcome->result;
    EXPECT_EQ (result.status, 200);
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.bytes, mix.getSize());
    EXPECT_GT (result.uploadSeconds, 0.0);
    EXPECT_GE (result.totalSeconds, result.uploadSeconds);
    EXPECT_EQ ((int) juce::JSON::parse (result.body)["channels"], 2);

    ASSERT_FALSE (outcome->progress.empty());
    EXPECT_EQ (outcome->progress.back().first, outcome->progress.back().second);
    for (size_t i = 1; i < outcome->progress.size(); ++i)
        EXPECT_LE (outcome->progress[i - 1].first, outcome->progress[i].first);

    const auto sent = uploads();
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0]["method"].toString(), "POST");
    EXPECT_EQ (sent[0]["headers"]["x-quorvane-client"].toString(), "plugin-spike/0.1");
    EXPECT_EQ (sent[0]["fields"].size(), 0);
    ASSERT_EQ (sent[0]["files"].size(), 1);
    EXPECT_EQ (sent[0]["files"][0]["field"].toString(), "file");
    EXPECT_EQ (sent[0]["files"][0]["fileName"].toString(), "mix.wav");
    EXPECT_EQ (sent[0]["files"][0]["contentType"].toString(), "audio/wav");
    EXPECT_EQ ((juce::int64) sent[0]["files"][0]["size"], mix.getSize());
}

TEST_F (UploadServiceTest, AFileNameCannotBreakTheBody)
{
    UploadService service (base());
    const auto mix = makeMix ("my \"mix\"\r\nContent-Disposition: form-data; name=\"mode\"\r\n\r\nx.wav");
    auto outcome = std::make_shared<Outcome>();
    start (service, mix, outcome);

    ASSERT_TRUE (pumpUntil ([&] { return outcome->result.has_value(); }));
    EXPECT_EQ (outcome->result->status, 200) << outcome->result->body;

    const auto sent = uploads();
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0]["fields"].size(), 0);
    ASSERT_EQ (sent[0]["files"].size(), 1);
    const auto name = sent[0]["files"][0]["fileName"].toString();
    EXPECT_FALSE (name.containsAnyOf ("\"\r\n")) << name;
}

TEST_F (UploadServiceTest, FailuresAreDeliveredWithTheirTexts)
{
    struct Case
    {
        const char* name;
        juce::var fault;
        int status;
        const char* error;
        const char* bodyHas;
    };
    const std::vector<Case> cases {
        { "not found", jsonObject ({ { "path", "/upload" }, { "kind", "error" }, { "status", 404 }, { "error", "No such thing" } }), 404, "Server answered HTTP 404", "No such thing" },
        { "server error", jsonObject ({ { "path", "/upload" }, { "kind", "error" }, { "status", 503 } }), 503, "Server answered HTTP 503", "Injected failure" },
        { "connection dropped", jsonObject ({ { "path", "/upload" }, { "kind", "drop" } }), 0, "Could not connect to the Quorvane server", "" },
    };

    UploadService service (base());
    const auto mix = makeMix ("mix.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (addFault (c.fault));
        auto outcome = std::make_shared<Outcome>();
        start (service, mix, outcome);
        ASSERT_TRUE (pumpUntil ([&] { return outcome->result.has_value(); }));
        EXPECT_EQ (outcome->result->status, c.status);
        EXPECT_EQ (outcome->result->error, c.error);
        EXPECT_TRUE (outcome->result->body.contains (c.bodyHas)) << outcome->result->body;
    }

    UploadService unreachable ("http://127.0.0.1:1");
    auto outcome = std::make_shared<Outcome>();
    start (unreachable, mix, outcome);
    ASSERT_TRUE (pumpUntil ([&] { return outcome->result.has_value(); }));
    EXPECT_EQ (outcome->result->status, 0);
    EXPECT_EQ (outcome->result->error, "Could not connect to the Quorvane server");
    EXPECT_EQ (outcome->result->uploadSeconds, 0.0);

    // A file that is gone by the time it is sent: no answer for the page, said as what it is.
    const auto gone = makeMix ("gone.wav");
    ASSERT_TRUE (gone.deleteFile());
    outcome = std::make_shared<Outcome>();
    start (service, gone, outcome);
    ASSERT_TRUE (pumpUntil ([&] { return outcome->result.has_value(); }));
    EXPECT_EQ (outcome->result->status, 0);
    EXPECT_EQ (outcome->result->error, "Could not read gone.wav");
}

// The no-bytes limit (shortened here) ends a stalled upload but not the wait for the answer.
TEST_F (UploadServiceTest, TheAnswerMayTakeLongerThanTheNoBytesLimit)
{
    constexpr int limitMs = 1000;
    ASSERT_TRUE (addFault (jsonObject ({ { "path", "/upload" }, { "kind", "hold" }, { "ms", 4 * limitMs } })));
    UploadService service (base(), limitMs);
    auto outcome = std::make_shared<Outcome>();
    start (service, makeMix ("mix.wav"), outcome);

    ASSERT_TRUE (pumpUntil ([&] { return outcome->result.has_value(); }));
    EXPECT_EQ (outcome->result->status, 200);
    EXPECT_EQ (outcome->result->error, "");
    EXPECT_GT (outcome->result->totalSeconds, 4 * limitMs / 1000.0 - 0.5);
}

TEST_F (UploadServiceTest, AnUploadThePeerStopsReadingIsGivenUpAfterTheNoBytesLimit)
{
    // A listener that takes the connection and never reads: once the socket buffers are full,
    // no byte moves.
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (0, "127.0.0.1"));
    std::unique_ptr<juce::StreamingSocket> accepted;
    std::thread acceptor ([&] { accepted.reset (listener.waitForNextConnection()); });

    constexpr int limitMs = 1000;
    UploadService service ("http://127.0.0.1:" + juce::String (listener.getBoundPort()), limitMs);
    auto outcome = std::make_shared<Outcome>();
    start (service, makeMix ("large.wav", 120), outcome); // larger than the loopback buffers

    ASSERT_TRUE (pumpUntil ([&] { return outcome->result.has_value(); }));
    EXPECT_EQ (outcome->result->status, 0);
    EXPECT_EQ (outcome->result->error, "Could not connect to the Quorvane server");
    EXPECT_GT (outcome->result->bytes, outcome->progress.empty() ? 0 : outcome->progress.back().first);
    EXPECT_TRUE (log::currentFile().loadFileAsString().contains ("http failed: no byte sent or received for 1.0 s"));

    listener.close();
    acceptor.join();
}

TEST_F (UploadServiceTest, ACancelDuringAHeldReplyReturnsPromptlyAndDeliversNothing)
{
    ASSERT_TRUE (addFault (jsonObject ({ { "path", "/upload" }, { "kind", "hold" }, { "ms", 60000 } })));
    const auto mix = makeMix ("mix.wav");
    auto outcome = std::make_shared<Outcome>();
    {
        UploadService service (base());
        start (service, mix, outcome);
        ASSERT_TRUE (pumpUntil ([&] { return uploads().size() == 1; })) << "the body was sent and is held";

        service.cancel();
        EXPECT_FALSE (service.isRunning());
    }
    // The thread ended by itself within the stop wait: it was neither left running nor killed.
    const auto logText = log::currentFile().loadFileAsString();
    EXPECT_TRUE (logText.contains ("upload cancelled"));
    EXPECT_FALSE (logText.contains ("left to end by itself"));
    (void) controls.postJson (base() + "/__test/release", jsonObject ({}), {});
    pumpFor (300);
    EXPECT_FALSE (outcome->result.has_value());
}

TEST_F (UploadServiceTest, ANewUploadReplacesTheRunningOne)
{
    ASSERT_TRUE (addFault (jsonObject ({ { "path", "/upload" }, { "kind", "hold" }, { "ms", 60000 } })));
    UploadService service (base());
    const auto first = makeMix ("first.wav");
    const auto second = makeMix ("second.wav", 3);
    auto firstOutcome = std::make_shared<Outcome>();
    auto secondOutcome = std::make_shared<Outcome>();

    start (service, first, firstOutcome);
    ASSERT_TRUE (pumpUntil ([&] { return uploads().size() == 1; }));
    const auto progressBefore = firstOutcome->progress.size();
    start (service, second, secondOutcome);

    ASSERT_TRUE (pumpUntil ([&] { return secondOutcome->result.has_value(); }));
    EXPECT_EQ (secondOutcome->result->status, 200);
    EXPECT_EQ (secondOutcome->result->bytes, second.getSize());
    (void) controls.postJson (base() + "/__test/release", jsonObject ({}), {});
    pumpFor (300);
    EXPECT_FALSE (firstOutcome->result.has_value());
    EXPECT_EQ (firstOutcome->progress.size(), progressBefore) << "no progress of the first after it was replaced";
}
} // namespace
} // namespace quorvane::testing
