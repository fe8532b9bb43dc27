// The libcurl transport and the service client against the local stand-in service: what goes
// over the wire (read back from the stand-in's journal), how real replies map to outcomes, and
// how the transport behaves when the network fails: nobody listening, bodies cut short, slow
// bodies, replies held back while the user cancels.
#include "SessionFakes.h"

#include "shared/CurlTransport.h"
#include "session/MasterApi.h"
#include "shared/Paths.h"
#include "tests/support/Eventually.h"
#include "tools/standin/StandinProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quorvane::master::testing
{
namespace
{
using Clock = std::chrono::steady_clock;
using test::eventually;

// Two seconds of a stereo tone at about -12 dBFS: audio the stand-in accepts.
juce::File writeMix (const juce::File& file, double seconds = 2.0)
{
    (void) file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return {};
    stream.release(); // owned by the writer now

    const int frames = (int) (44100.0 * seconds);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto sample = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / 44100.0);
        buffer.setSample (0, i, sample);
        buffer.setSample (1, i, sample * 0.8f);
    }
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

juce::var parse (const juce::String& text) { return juce::JSON::parse (text); }

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

// A port on which nobody listens.
int closedPort()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ::bind (fd, (sockaddr*) &address, sizeof (address));
    ::getsockname (fd, (sockaddr*) &address, &length);
    const int port = ntohs (address.sin_port);
    ::close (fd);
    return port;
}

class ClientTest : public ::testing::Test
{
protected:
    ClientTest()
    {
        for (const char* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            ::unsetenv (name);
    }

    juce::String base() const { return juce::String (standin.baseUrl()); }

    // Test controls of the stand-in.
    void addFault (const juce::var& rule)
    {
        ASSERT_EQ (transport.postJson (base() + "/__test/fault", rule, {}).status, 200) << juce::JSON::toString (rule, true);
    }

    juce::Array<juce::var> journal()
    {
        const auto reply = transport.get (base() + "/__test/journal", {});
        const auto parsed = parse (reply.body);
        const auto* entries = parsed["entries"].getArray();
        juce::Array<juce::var> result;
        if (entries != nullptr)
            for (const auto& entry : *entries)
                if (! entry["path"].toString().startsWith ("/__test/"))
                    result.add (entry);
        return result;
    }

    void resetControls() { (void) transport.postJson (base() + "/__test/reset", object ({}), {}); }

    TrackInfo toneTrack() const
    {
        TrackInfo track;
        track.path = mix.getFullPathName();
        track.name = "Tone.wav";
        track.mime = "audio/wav";
        return track;
    }

    // A master made by the stand-in, with its preview address.
    MasterResult makeMaster()
    {
        const auto outcome = api.master ({}, toneTrack(), {}, {});
        EXPECT_TRUE (outcome.succeeded()) << outcome.error << " " << outcome.status;
        return outcome.value.value_or (MasterResult {});
    }

    // Pays for a master with the stand-in's free code; answers the free order id.
    juce::String payWithFreeCode (const juce::String& objectKey)
    {
        const auto redeemed = api.redeem ("FREEMASTER", objectKey, {});
        EXPECT_TRUE (redeemed.succeeded()) << redeemed.error;
        return redeemed.value.value_or (juce::String());
    }

    // Presses "Pay" on the stand-in's checkout page.
    static long payCheckout (const juce::String& checkoutPageUrl)
    {
        CURL* curl = curl_easy_init();
        const auto url = checkoutPageUrl + "/pay";
        curl_easy_setopt (curl, CURLOPT_URL, url.toRawUTF8());
        curl_easy_setopt (curl, CURLOPT_POSTFIELDS, "email=buyer%40example.com");
        curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, +[] (char*, size_t size, size_t count, void*) { return size * count; });
        long status = 0;
        if (curl_easy_perform (curl) == CURLE_OK)
            curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup (curl);
        return status;
    }

    juce::File folder() const { return paths::homeDirectory().getChildFile ("client"); }

    standin::StandinProcess standin;
    CurlTransport transport;
    MasterApi api { transport, base(), base() };
    juce::File mix = writeMix (paths::homeDirectory().getChildFile ("Tone.wav"));
};

//==============================================================================
TEST_F (ClientTest, RequestsArriveAsSentAndTheJournalShowsThem)
{
    const auto master = makeMaster();
    ASSERT_TRUE (master.objectKey.isNotEmpty());
    (void) api.validateCode (" save20 ", {});
    (void) api.createCheckout (master.objectKey, "Tone", "SAVE20", {});
    (void) api.verify ("cs 1&x", master.objectKey, {});
    (void) transport.download (master.previewUrl, folder().getChildFile ("p.mp3"), {}, {});

    const auto entries = journal();
    ASSERT_EQ (entries.size(), 5);

    for (const auto& entry : entries)
        EXPECT_EQ (entry["headers"]["x-quorvane-client"].toString(), "master/0.1") << entry["path"].toString();

    const auto& upload = entries[0];
    EXPECT_EQ (upload["method"].toString(), "POST");
    EXPECT_EQ (upload["path"].toString(), "/master");
    EXPECT_TRUE (upload["contentType"].toString().startsWith ("multipart/form-data; boundary="));
    juce::StringArray names, values;
    for (const auto& field : *upload["fields"].getArray())
    {
        names.add (field["name"].toString());
        values.add (field["value"].toString());
    }
    EXPECT_EQ (names, juce::StringArray ({ "stylePreset", "targetLufs", "stereoEnhance", "lowEndControl", "clarityPresence", "trackTitle" }));
    EXPECT_EQ (values, juce::StringArray ({ "STREAM", "-14", "50", "50", "50", "Tone.wav" }));
    ASSERT_EQ (upload["files"].size(), 1);
    EXPECT_EQ (upload["files"][0]["field"].toString(), "file");
    EXPECT_EQ (upload["files"][0]["fileName"].toString(), "Tone.wav");
    EXPECT_EQ (upload["files"][0]["contentType"].toString(), "audio/wav");
    EXPECT_EQ ((juce::int64) upload["files"][0]["size"], mix.getSize());

    EXPECT_EQ (entries[1]["path"].toString(), "/api/discount/validate");
    EXPECT_TRUE (entries[1]["contentType"].toString().startsWith ("application/json"));
    EXPECT_EQ (juce::JSON::toString (entries[1]["json"], true), R"({"code": "save20"})");

    EXPECT_EQ (entries[2]["path"].toString(), "/api/checkout/session");
    EXPECT_EQ (entries[2]["json"]["promoCode"].toString(), "SAVE20");
    EXPECT_EQ (entries[2]["json"]["returnPath"].toString(), "/master");

    EXPECT_EQ (entries[3]["method"].toString(), "GET");
    EXPECT_EQ (entries[3]["path"].toString(), "/api/checkout/verify");
    EXPECT_EQ (entries[3]["query"].toString(), "session_id=cs%201%26x&object_key=" + master.objectKey);

    EXPECT_EQ (entries[4]["method"].toString(), "GET");
    EXPECT_EQ (entries[4]["path"].toString(), "/previews/" + master.objectKey + ".mp3");
}

TEST_F (ClientTest, AFileNameWithQuotesAndLineBreaksCannotBreakTheUpload)
{
    const auto odd = writeMix (paths::homeDirectory().getChildFile ("a\"b\r\nX-Evil: 1.wav"));
    juce::StringPairArray fields;
    fields.set ("targetLufs", "-14");
    const auto response = transport.postMultipart (base() + "/master", fields, "file", odd, "audio/wav", {}, {});

    EXPECT_EQ (response.status, 200) << response.body;
    const auto entries = journal();
    ASSERT_EQ (entries.size(), 1);
    ASSERT_EQ (entries[0]["files"].size(), 1);
    EXPECT_FALSE (entries[0]["headers"].hasProperty ("x-evil"));
    EXPECT_FALSE (entries[0]["files"][0]["fileName"].toString().containsAnyOf ("\r\n"));
}

TEST_F (ClientTest, AWholeOrderMapsEveryReply)
{
    const auto master = makeMaster();
    EXPECT_TRUE (master.previewUrl.startsWith (base() + "/previews/"));
    EXPECT_TRUE (master.expiresAt.isNotEmpty());
    EXPECT_TRUE (std::isfinite (master.lufsBefore));
    EXPECT_TRUE (std::isfinite (master.lufsAfter));

    const auto preview = folder().getChildFile ("preview-1.mp3");
    const auto previewResponse = transport.download (master.previewUrl, preview, {}, {});
    EXPECT_EQ (previewResponse.status, 200);
    EXPECT_EQ (previewResponse.bytes, preview.getSize());
    EXPECT_GT (previewResponse.bytes, 0);

    const auto percent = api.validateCode ("save20", {});
    ASSERT_TRUE (percent.succeeded()) << percent.error;
    EXPECT_EQ (percent.value->percentOff, 20);
    EXPECT_EQ (percent.value->finalCents, 720);

    const auto unknown = api.validateCode ("nope", {});
    EXPECT_EQ (unknown.error, "This discount code is not valid.");
    EXPECT_EQ (unknown.status, 404);

    const auto freeInCheckout = api.createCheckout (master.objectKey, "Tone", "FREEMASTER", {});
    EXPECT_EQ (freeInCheckout.error, "This code makes your master free. Apply the code, then continue without Stripe checkout.");

    const auto unpaidLink = api.downloadLink (master.objectKey, "Tone", "cs_unknown", "", {});
    EXPECT_EQ (unpaidLink.error, "This master has not been paid for.");
    EXPECT_EQ (unpaidLink.status, 402);

    const auto checkout = api.createCheckout (master.objectKey, "Tone", "", {});
    ASSERT_TRUE (checkout.succeeded()) << checkout.error;
    const auto open = api.verify (checkout.value->sessionId, master.objectKey, {});
    ASSERT_TRUE (open.succeeded()) << open.error;
    EXPECT_FALSE (open.value->paid);

    EXPECT_EQ (payCheckout (checkout.value->url), 303);
    const auto paid = api.verify (checkout.value->sessionId, master.objectKey, {});
    ASSERT_TRUE (paid.succeeded()) << paid.error;
    EXPECT_TRUE (paid.value->paid);
    EXPECT_EQ (paid.value->email, "buyer@example.com");

    const auto link = api.downloadLink (master.objectKey, "Tone", checkout.value->sessionId, "", {});
    ASSERT_TRUE (link.succeeded()) << link.error;
    const auto wav = folder().getChildFile ("Tone (Quorvane Master).wav");
    const auto fetched = transport.download (MasterApi::absoluteApiUrl (link.value->playbackUrl, api.apiBase) + "?download=1", wav, {}, {});
    EXPECT_EQ (fetched.status, 200);
    EXPECT_EQ (fetched.bytes, wav.getSize());
    EXPECT_TRUE (wav.loadFileAsString().startsWith ("RIFF"));
}

TEST_F (ClientTest, InjectedFailuresMapToTheirTexts)
{
    const auto master = makeMaster();
    const auto freeOrder = payWithFreeCode (master.objectKey);
    ASSERT_TRUE (freeOrder.isNotEmpty());

    struct Case
    {
        const char* name;
        juce::var fault;
        std::function<Outcome<bool> (MasterApi&)> call;
        juce::String error;
        int status;
    };

    auto asBool = [] (auto outcome) { return outcome.succeeded() ? Outcome<bool>::success (true) : Outcome<bool>::failure (outcome.error, outcome.status); };
    const auto track = toneTrack();
    const auto key = master.objectKey;

    const std::vector<Case> cases {
        { "master error text", object ({ { "path", "/master" }, { "kind", "error" }, { "status", 503 }, { "error", " Busy. " } }),
          [&] (MasterApi& a) { return asBool (a.master ({}, track, {}, {})); }, "Busy.", 503 },
        { "master not JSON", object ({ { "path", "/master" }, { "kind", "non-json" } }),
          [&] (MasterApi& a) { return asBool (a.master ({}, track, {}, {})); }, text::masterFailed, 200 },
        { "master without preview", object ({ { "path", "/master" }, { "kind", "missing-fields" }, { "fields", juce::Array<juce::var> { "previewAfterMp3Url" } } }),
          [&] (MasterApi& a) { return asBool (a.master ({}, track, {}, {})); }, text::masterFailed, 200 },
        { "master connection dropped", object ({ { "path", "/master" }, { "kind", "drop" } }),
          [&] (MasterApi& a) { return asBool (a.master ({}, track, {}, {})); }, text::masterFailedNetwork, 0 },
        { "master reply cut short", object ({ { "path", "/master" }, { "kind", "truncate-length" } }),
          [&] (MasterApi& a) { return asBool (a.master ({}, track, {}, {})); }, text::masterFailedNetwork, 0 },
        { "validate reply cut in its chunks", object ({ { "path", "/api/discount/validate" }, { "kind", "truncate-chunked" } }),
          [&] (MasterApi& a) { return asBool (a.validateCode ("SAVE20", {})); }, text::invalidCode, 0 },
        { "redeem error page", object ({ { "path", "/api/discount/redeem" }, { "kind", "error" }, { "status", 500 }, { "body", "oops" } }),
          [&] (MasterApi& a) { return asBool (a.redeem ("FREEMASTER", key, {})); }, text::freeCodeFailed, 500 },
        { "checkout without url", object ({ { "path", "/api/checkout/session" }, { "kind", "missing-fields" }, { "fields", juce::Array<juce::var> { "url" } } }),
          [&] (MasterApi& a) { return asBool (a.createCheckout (key, "Tone", "", {})); }, text::checkoutFailed, 200 },
        { "verify not JSON", object ({ { "path", "/api/checkout/verify" }, { "kind", "non-json" } }),
          [&] (MasterApi& a) { return asBool (a.verify ("cs_1", key, {})); }, text::verifyFailed, 200 },
        { "link without address", object ({ { "path", "/master/download" }, { "kind", "missing-fields" }, { "fields", juce::Array<juce::var> { "playbackUrl" } } }),
          [&] (MasterApi& a) { return asBool (a.downloadLink (key, "Tone", "", freeOrder, {})); }, text::downloadFailed, 200 },
        { "link dropped", object ({ { "path", "/master/download" }, { "kind", "drop" } }),
          [&] (MasterApi& a) { return asBool (a.downloadLink (key, "Tone", "", freeOrder, {})); }, text::downloadConnectionFailed, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetControls();
        addFault (c.fault);
        const auto outcome = c.call (api);
        EXPECT_FALSE (outcome.succeeded());
        EXPECT_EQ (outcome.error, c.error);
        EXPECT_EQ (outcome.status, c.status);
    }
}

TEST_F (ClientTest, NobodyListeningIsStatusZeroForEveryOperation)
{
    const auto nowhere = "http://127.0.0.1:" + juce::String (closedPort());
    const auto destination = folder().getChildFile ("nothing.wav");

    EXPECT_EQ (transport.postMultipart (nowhere + "/master", {}, "file", mix, "audio/wav", {}, {}).status, 0);
    EXPECT_EQ (transport.postJson (nowhere + "/api/discount/validate", object ({}), {}).status, 0);
    EXPECT_EQ (transport.get (nowhere + "/api/checkout/verify", {}).status, 0);
    const auto download = transport.download (nowhere + "/masters/x", destination, {}, {});
    EXPECT_EQ (download.status, 0);
    EXPECT_FALSE (download.cancelled);
    EXPECT_FALSE (destination.exists());

    MasterApi offline (transport, nowhere, nowhere);
    EXPECT_EQ (offline.master ({}, toneTrack(), {}, {}).error, text::masterFailedNetwork);
    EXPECT_EQ (offline.validateCode ("SAVE20", {}).error, text::invalidCode);
}

// A mix that is not there to be read fails here, before any byte goes out: a local failure
// (status -1) that names the mix, never the connection.
TEST_F (ClientTest, AMixThatCannotBeReadIsSaidAsSuchNotAsTheConnection)
{
    const auto gone = folder().getChildFile ("Gone.wav");
    ASSERT_TRUE (gone.getParentDirectory().createDirectory());
    (void) gone.deleteFile();

    const auto sent = transport.postMultipart (base() + "/master", {}, "file", gone, "audio/wav", {}, {});
    EXPECT_EQ (sent.status, -1);
    EXPECT_FALSE (sent.cancelled);
    EXPECT_TRUE (sent.body.contains (gone.getFullPathName())) << sent.body;

    auto track = toneTrack();
    track.path = gone.getFullPathName();
    track.name = "Gone.wav";
    const auto outcome = api.master ({}, track, {}, {});
    EXPECT_FALSE (outcome.succeeded());
    EXPECT_EQ (outcome.error, text::movedOrRemoved ("Gone.wav"));
    EXPECT_NE (outcome.error, text::masterFailedNetwork);
    EXPECT_TRUE (journal().isEmpty());
}

//==============================================================================
// Downloads: only a complete body replaces the destination; anything else leaves it as it was.
class DownloadTest : public ClientTest
{
protected:
    void SetUp() override
    {
        master = makeMaster();
        ASSERT_TRUE (master.objectKey.isNotEmpty());
        destination = folder().getChildFile ("master.wav");
        ASSERT_TRUE (destination.getParentDirectory().createDirectory());
        ASSERT_TRUE (destination.replaceWithText ("earlier save"));
    }

    juce::File partFile() const { return destination.getSiblingFile ("master.wav.part"); }

    void expectUntouched() const
    {
        EXPECT_EQ (destination.loadFileAsString(), "earlier save");
        EXPECT_FALSE (partFile().exists());
    }

    MasterResult master;
    juce::File destination;
};

TEST_F (DownloadTest, BodiesCutShortFailAndKeepTheEarlierFile)
{
    for (const char* kind : { "truncate-length", "truncate-chunked", "drop" })
    {
        SCOPED_TRACE (kind);
        resetControls();
        addFault (object ({ { "path", "/previews/*" }, { "kind", kind } }));

        const auto response = transport.download (master.previewUrl, destination, {}, {});

        EXPECT_EQ (response.status, 0);
        EXPECT_FALSE (response.cancelled);
        if (juce::String (kind) != "drop")
        {
            EXPECT_EQ (response.body, "Download incomplete");
        }
        expectUntouched();
    }
}

// A whole answer without a byte is the service's answer, not a broken connection.
TEST_F (DownloadTest, AWholeAnswerWithoutAByteKeepsItsStatusAndTouchesNoFile)
{
    addFault (object ({ { "path", "/previews/*" }, { "kind", "non-json" }, { "status", 200 }, { "body", "" } }));
    const auto response = transport.download (master.previewUrl, destination, {}, {});
    EXPECT_EQ (response.status, 200);
    EXPECT_EQ (response.bytes, 0);
    EXPECT_FALSE (response.cancelled);
    expectUntouched();
}

TEST_F (DownloadTest, AnErrorStatusKeepsItsBodyAndTouchesNoFile)
{
    const auto response = transport.download (base() + "/previews/mk_00000000000000000000000000000000.mp3", destination, {}, {});
    EXPECT_EQ (response.status, 404);
    EXPECT_EQ (parse (response.body)["error"].toString(), "Unknown master.");
    expectUntouched();
}

TEST_F (DownloadTest, ASlowBodyArrivesWholeWithProgress)
{
    addFault (object ({ { "path", "/previews/*" }, { "kind", "slow" }, { "chunkBytes", 8192 }, { "intervalMs", 5 } }));

    std::vector<std::pair<juce::int64, juce::int64>> reports;
    const auto response = transport.download (master.previewUrl, destination,
                                              [&] (juce::int64 done, juce::int64 total) { reports.emplace_back (done, total); }, {});

    ASSERT_EQ (response.status, 200);
    EXPECT_EQ (response.bytes, destination.getSize());
    EXPECT_GT (reports.size(), 2u);
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_GT (reports[i].first, reports[i - 1].first);
    EXPECT_EQ (reports.back().first, response.bytes);
    EXPECT_EQ (reports.back().second, response.bytes); // the announced length
    EXPECT_FALSE (partFile().exists());
}

TEST_F (DownloadTest, AWholeBodyWithoutAnnouncedLengthIsKept)
{
    const auto expected = transport.download (master.previewUrl, folder().getChildFile ("reference.mp3"), {}, {});
    ASSERT_EQ (expected.status, 200);

    addFault (object ({ { "path", "/previews/*" }, { "kind", "chunked" } }));
    const auto response = transport.download (master.previewUrl, destination, {}, {});

    ASSERT_EQ (response.status, 200);
    EXPECT_EQ (response.bytes, expected.bytes);
    EXPECT_EQ (destination.getSize(), expected.bytes);
    EXPECT_FALSE (partFile().exists());
}

TEST_F (DownloadTest, CancellingASlowBodyKeepsTheEarlierFile)
{
    addFault (object ({ { "path", "/previews/*" }, { "kind", "slow" }, { "chunkBytes", 64 }, { "intervalMs", 50 } }));
    auto cancel = std::make_shared<std::atomic<bool>> (false);

    const auto response = transport.download (master.previewUrl, destination,
                                              [&] (juce::int64 done, juce::int64) { if (done >= 256) cancel->store (true); }, cancel);

    EXPECT_TRUE (response.cancelled);
    expectUntouched();
}

TEST_F (DownloadTest, ADestinationThatCannotBeReplacedStaysAsItWas)
{
    const auto folderInTheWay = folder().getChildFile ("taken.wav");
    ASSERT_TRUE (folderInTheWay.getChildFile ("inside.txt").create());

    const auto response = transport.download (master.previewUrl, folderInTheWay, {}, {});

    EXPECT_EQ (response.status, -1);
    EXPECT_EQ (response.body, "Could not write " + folderInTheWay.getFullPathName());
    EXPECT_TRUE (folderInTheWay.getChildFile ("inside.txt").existsAsFile());
    EXPECT_FALSE (folderInTheWay.getSiblingFile ("taken.wav.part").exists());
}

TEST_F (DownloadTest, ACancelledDownloadDoesNotRemoveTheNewerOnesPartFile)
{
    // Both pool threads may write to the same destination: an old, cancelled download and the new one.
    addFault (object ({ { "path", "/previews/*" }, { "kind", "slow" }, { "chunkBytes", 4096 }, { "intervalMs", 40 }, { "times", 2 } }));
    auto oldCancel = std::make_shared<std::atomic<bool>> (false);

    Transport::Response oldResponse, newResponse;
    std::thread oldDownload ([&] { oldResponse = transport.download (master.previewUrl, destination, {}, oldCancel); });
    ASSERT_TRUE (eventually ([&] { return partFile().exists(); }, 10000));

    std::thread newDownload ([&] {
        newResponse = transport.download (master.previewUrl, destination, [&] (juce::int64, juce::int64) { oldCancel->store (true); }, {});
    });

    oldDownload.join();
    newDownload.join();

    EXPECT_TRUE (oldResponse.cancelled);
    EXPECT_EQ (newResponse.status, 200);
    EXPECT_EQ (destination.getSize(), newResponse.bytes);
    EXPECT_FALSE (partFile().exists());
}

//==============================================================================
TEST_F (ClientTest, CancellingAHeldReplyReturnsLongBeforeTheReply)
{
    const auto destination = folder().getChildFile ("held.mp3");
    const auto master = makeMaster();

    struct Case
    {
        const char* name;
        const char* path;
        std::function<Transport::Response (CancelFlag)> call;
    };

    const std::vector<Case> cases {
        { "multipart", "/master", [&] (CancelFlag c) { juce::StringPairArray f; f.set ("targetLufs", "-14");
                                                       return transport.postMultipart (base() + "/master", f, "file", mix, "audio/wav", {}, c); } },
        { "json", "/api/discount/validate", [&] (CancelFlag c) { return transport.postJson (base() + "/api/discount/validate", object ({ { "code", "SAVE20" } }), c); } },
        { "get", "/api/checkout/verify", [&] (CancelFlag c) { return transport.get (base() + "/api/checkout/verify?session_id=a&object_key=b", c); } },
        { "download", "/previews/*", [&] (CancelFlag c) { return transport.download (master.previewUrl, destination, {}, c); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        resetControls();
        addFault (object ({ { "path", c.path }, { "kind", "hold" }, { "ms", 30000 } }));

        auto cancel = std::make_shared<std::atomic<bool>> (false);
        Clock::time_point cancelledAt;
        std::thread user ([&] {
            juce::Thread::sleep (500);
            cancelledAt = Clock::now();
            cancel->store (true);
        });

        const auto response = c.call (cancel);
        const auto returnedAt = Clock::now();
        user.join();
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds> (returnedAt - cancelledAt).count();

        EXPECT_TRUE (response.cancelled);
        // The transport looks at the flag every 100 ms; a third of the hold leaves room for a
        // machine with every core busy and still tells a cancel from a reply that ran out.
        EXPECT_LT (waited, 10000);
        EXPECT_FALSE (destination.exists());
        EXPECT_FALSE (destination.getSiblingFile ("held.mp3.part").exists());
    }
    resetControls(); // lets the held handlers go
}

TEST_F (ClientTest, AFlagSetBeforehandSendsNothing)
{
    auto cancel = std::make_shared<std::atomic<bool>> (true);
    EXPECT_TRUE (transport.postJson (base() + "/api/discount/validate", object ({ { "code", "X" } }), cancel).cancelled);
    EXPECT_TRUE (api.validateCode ("X", cancel).cancelled);
    EXPECT_TRUE (transport.download (base() + "/previews/x.mp3", folder().getChildFile ("x"), {}, cancel).cancelled);
    EXPECT_TRUE (journal().isEmpty());
}

TEST_F (ClientTest, LogLinesNameSizesButNoKeysOrQueries)
{
    const auto master = makeMaster();
    LogCapture log;
    (void) api.verify ("cs_secret", master.objectKey, {});
    (void) transport.download (master.previewUrl, folder().getChildFile ("p.mp3"), {}, {});
    (void) transport.postJson (base() + "/api/discount/validate?code=X", object ({ { "code", "X" } }), {});
    juce::StringPairArray fields;
    fields.set ("targetLufs", "-14");
    (void) transport.postMultipart (base() + "/master?x=1", fields, "file", mix, "audio/wav", {}, {});

    const auto lines = log.lines();
    const auto text = lines.joinIntoString ("\n");
    EXPECT_FALSE (text.contains (master.objectKey));
    EXPECT_FALSE (text.contains ("cs_secret"));
    EXPECT_TRUE (lines.contains ("http GET 127.0.0.1 -> 404"));
    EXPECT_TRUE (lines.contains ("http POST multipart 127.0.0.1/master file=Tone.wav bytes=" + juce::String (mix.getSize())));
    EXPECT_TRUE (lines.contains ("http POST 127.0.0.1/api/discount/validate"));
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("http -> 200 bodyBytes="));
}

// A connection refused at the service's door: the log says which request, after how long, with
// which error, the system's own included, and that it never connected.
TEST_F (ClientTest, AFailedConnectionIsLoggedWithItsRequestItsDurationAndItsError)
{
    juce::StreamingSocket closed;
    ASSERT_TRUE (closed.createListener (0, "127.0.0.1"));
    const auto refusing = "http://127.0.0.1:" + juce::String (closed.getBoundPort());
    closed.close(); // nothing listens there now

    struct Case
    {
        juce::String request;
        std::function<Transport::Response()> send;
    };
    const Case cases[] {
        { "POST multipart 127.0.0.1/master", [&] { return transport.postMultipart (refusing + "/master", {}, "file", mix, "audio/wav", {}, {}); } },
        { "POST 127.0.0.1/api/discount/validate", [&] { return transport.postJson (refusing + "/api/discount/validate", object ({}), {}); } },
        { "GET 127.0.0.1", [&] { return transport.get (refusing + "/api/checkout/verify", {}); } },
        { juce::String::fromUTF8 ("download 127.0.0.1/previews/\xe2\x80\xa6"),
          [&] { return transport.download (refusing + "/previews/x.mp3", folder().getChildFile ("x.mp3"), {}, {}); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        LogCapture log;
        EXPECT_EQ (c.send().status, 0);
        const auto said = log.lines().joinIntoString ("\n").fromFirstOccurrenceOf ("http failed: ", true, false).upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_TRUE (said.startsWith ("http failed: " + c.request + " after ")) << said;
        EXPECT_TRUE (said.contains (" ms: ")) << said;
        EXPECT_TRUE (said.contains ("errno " + juce::String (ECONNREFUSED))) << said;
        EXPECT_TRUE (said.endsWith ("; never connected")) << said;
    }
}

// A connection the service gave up in the middle of an upload or a download: the log says how far
// the exchange had got, so a break at the door tells apart from one on the way.
TEST_F (ClientTest, AConnectionBrokenOnTheWayIsLoggedWithHowFarItGot)
{
    const auto master = makeMaster();
    ASSERT_TRUE (master.previewUrl.isNotEmpty());
    resetControls();

    struct Case
    {
        juce::var fault;
        std::function<Transport::Response()> send;
        juce::String sentPart; // what the line says went out
        juce::String receivedPart;
    };
    const Case cases[] {
        { object ({ { "path", "/master" }, { "method", "POST" }, { "kind", "drop" }, { "afterBodyBytes", 1000 } }),
          [&] { return transport.postMultipart (base() + "/master", {}, "file", mix, "audio/wav", {}, {}); },
          " of ", "received 0 bytes" },
        { object ({ { "path", "/" + juce::URL (master.previewUrl).getSubPath (false) }, { "method", "GET" },
                    { "kind", "truncate-length" }, { "bytes", 100 } }),
          [&] { return transport.download (master.previewUrl, folder().getChildFile ("cut.mp3"), {}, {}); },
          "sent 0 bytes", "received 100 bytes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::JSON::toString (c.fault, true));
        addFault (c.fault);
        LogCapture log;
        EXPECT_EQ (c.send().status, 0);
        const auto said = log.lines().joinIntoString ("\n").fromFirstOccurrenceOf ("http failed: ", true, false).upToFirstOccurrenceOf ("\n", false, false);
        EXPECT_TRUE (said.contains ("; connected after ")) << said;
        EXPECT_TRUE (said.contains (c.sentPart)) << said;
        EXPECT_TRUE (said.contains (c.receivedPart)) << said;
        EXPECT_FALSE (said.contains (juce::URL (master.previewUrl).getFileName())) << said;
    }
}
} // namespace
} // namespace quorvane::master::testing
