// Bad input, endpoint by endpoint: a clear 4xx with an "error" text, never a crash.
#include "tests/standin/StandinFixture.h"

#include <thread>

namespace quorvane::standin::test
{
namespace
{
const std::string boundary = "quorvaneTestBoundary7f3a";

Headers multipartHeaders()
{
    return { { "X-Quorvane-Client", "master/0.1" }, { "Content-Type", "multipart/form-data; boundary=" + boundary } };
}

Headers jsonHeaders()
{
    return { { "X-Quorvane-Client", "master/0.1" }, { "Content-Type", "application/json" } };
}

std::string masterForm (const std::vector<FormPart>& extra, const std::string& file)
{
    std::vector<FormPart> parts { { "stylePreset", "STREAM" }, { "targetLufs", "-14" } };
    parts.insert (parts.end(), extra.begin(), extra.end());
    if (! file.empty())
        parts.push_back ({ "file", file, "mix.wav", "audio/wav" });
    return multipartBody (boundary, parts);
}

struct BadInput
{
    const char* name;
    std::string method;
    std::string target;
    Headers headers;
    std::string body;
    int status;
};

void PrintTo (const BadInput& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<BadInput> badInputs()
{
    const std::string wav = testMixWav (1.5, 44100, 2, 0.3);
    const std::string unknownKey = "mk_0123456789abcdef0123456789abcdef";

    return {
        // Mastering.
        { "masterWithoutClientHeader", "POST", "/master", { { "Content-Type", "multipart/form-data; boundary=" + boundary } }, masterForm ({}, wav), 400 },
        { "masterAsJson", "POST", "/master", jsonHeaders(), R"({"targetLufs":-14})", 415 },
        { "masterWithoutBoundary", "POST", "/master", { { "X-Quorvane-Client", "master/0.1" }, { "Content-Type", "multipart/form-data" } }, masterForm ({}, wav), 415 },
        { "masterWithoutClosingBoundary", "POST", "/master", multipartHeaders(), masterForm ({}, wav).substr (0, 300), 400 },
        { "masterWithAnotherBoundary", "POST", "/master", multipartHeaders(), multipartBody ("other", { { "file", wav, "a.wav", "audio/wav" } }), 400 },
        { "masterPartWithoutName", "POST", "/master", multipartHeaders(), "--" + boundary + "\r\nContent-Disposition: form-data\r\n\r\nx\r\n--" + boundary + "--\r\n", 400 },
        { "masterWithoutFile", "POST", "/master", multipartHeaders(), masterForm ({}, ""), 400 },
        { "masterWithTwoFiles", "POST", "/master", multipartHeaders(), masterForm ({ { "file", wav, "b.wav", "audio/wav" } }, wav), 400 },
        { "masterWithEmptyFile", "POST", "/master", multipartHeaders(), masterForm ({ { "file", "", "e.wav", "audio/wav" } }, ""), 400 },
        { "masterOfText", "POST", "/master", multipartHeaders(), masterForm ({}, "this is not audio at all, only words"), 422 },
        { "masterOfATruncatedHeader", "POST", "/master", multipartHeaders(), masterForm ({}, wav.substr (0, 30)), 422 },
        { "masterOfSilence", "POST", "/master", multipartHeaders(), masterForm ({}, silentWav (2.0, 44100)), 422 },
        { "masterTooShort", "POST", "/master", multipartHeaders(), masterForm ({}, testMixWav (0.5, 44100, 2, 0.3)), 422 },
        { "masterTargetNotANumber", "POST", "/master", multipartHeaders(),
          multipartBody (boundary, { { "targetLufs", "loud" }, { "file", wav, "a.wav", "audio/wav" } }), 400 },
        { "masterTargetOutOfRange", "POST", "/master", multipartHeaders(),
          multipartBody (boundary, { { "targetLufs", "-40" }, { "file", wav, "a.wav", "audio/wav" } }), 400 },
        { "masterWithoutTarget", "POST", "/master", multipartHeaders(), multipartBody (boundary, { { "file", wav, "a.wav", "audio/wav" } }), 400 },
        { "masterWidthOutOfRange", "POST", "/master", multipartHeaders(), masterForm ({ { "stereoEnhance", "101" } }, wav), 400 },
        { "masterLowNotAnInteger", "POST", "/master", multipartHeaders(), masterForm ({ { "lowEndControl", "5x" } }, wav), 400 },
        { "masterUnknownPreset", "POST", "/master", multipartHeaders(),
          multipartBody (boundary, { { "stylePreset", "JAZZ" }, { "targetLufs", "-14" }, { "file", wav, "a.wav", "audio/wav" } }), 400 },
        { "masterFileNameIsAPath", "POST", "/master", multipartHeaders(),
          multipartBody (boundary, { { "targetLufs", "-14" }, { "file", "garbage", "../../etc/passwd", "audio/wav" } }), 422 },
        // The limit is the mix's, 100 MiB of file; the body may carry the form besides, up to 104 MiB.
        { "masterAnnouncedOver104MiB", "POST", "/master", { { "X-Quorvane-Client", "master/0.1" }, { "Content-Type", "multipart/form-data; boundary=" + boundary }, { "Content-Length", "109051905" } }, "--", 413 },
        { "masterChunkOver104MiB", "POST", "/master", { { "X-Quorvane-Client", "master/0.1" }, { "Content-Type", "multipart/form-data; boundary=" + boundary }, { "Transfer-Encoding", "chunked" } }, "6800001\r\n--", 413 },
        { "masterByPut", "PUT", "/master", masterClient(), "", 405 },

        // Analysis.
        { "uploadWithoutClientHeader", "POST", "/upload", { { "Content-Type", "multipart/form-data; boundary=" + boundary } }, multipartBody (boundary, { { "file", wav, "a.wav", "audio/wav" } }), 400 },
        { "uploadAsForm", "POST", "/upload", { { "X-Quorvane-Client", "plugin-spike/0.1" }, { "Content-Type", "application/x-www-form-urlencoded" } }, "file=abc", 415 },
        { "uploadGarbageMultipart", "POST", "/upload", multipartHeaders(), std::string (5000, '\x7f'), 400 },
        { "uploadFileAsTextPart", "POST", "/upload", multipartHeaders(), multipartBody (boundary, { { "file", "abc" } }), 400 },
        { "uploadOfText", "POST", "/upload", multipartHeaders(), multipartBody (boundary, { { "file", "RIFF but no wave", "a.wav", "audio/wav" } }), 422 },
        { "uploadByGet", "GET", "/upload", masterClient(), "", 405 },

        // Delivery.
        { "downloadLinkAsForm", "POST", "/master/download", { { "X-Quorvane-Client", "master/0.1" }, { "Content-Type", "text/plain" } }, "objectKey=x", 415 },
        { "downloadLinkNotJson", "POST", "/master/download", jsonHeaders(), "{objectKey:", 400 },
        { "downloadLinkArray", "POST", "/master/download", jsonHeaders(), "[1,2]", 400 },
        { "downloadLinkDeeplyNested", "POST", "/master/download", jsonHeaders(), std::string (5000, '[') + std::string (5000, ']'), 400 },
        { "downloadLinkWithoutKey", "POST", "/master/download", jsonHeaders(), R"({"stripeSessionId":"cs_1"})", 400 },
        { "downloadLinkWithoutProof", "POST", "/master/download", jsonHeaders(), R"({"objectKey":")" + unknownKey + R"("})", 400 },
        { "downloadLinkUnknownKey", "POST", "/master/download", jsonHeaders(), R"({"objectKey":")" + unknownKey + R"(","freeOrderId":"fo_1"})", 404 },
        { "downloadLinkWithoutClientHeader", "POST", "/master/download", { { "Content-Type", "application/json" } }, R"({"objectKey":"k","freeOrderId":"f"})", 400 },
        { "masterFileUnknown", "GET", "/masters/" + unknownKey + "?download=1", {}, "", 404 },
        { "masterFileTraversal", "GET", "/masters/..%2F..%2Fetc%2Fpasswd?download=1", {}, "", 404 },
        { "masterFileByPost", "POST", "/masters/" + unknownKey, {}, "", 405 },
        { "previewUnknown", "GET", "/previews/" + unknownKey + ".mp3", {}, "", 404 },
        { "previewWithoutExtension", "GET", "/previews/" + unknownKey, {}, "", 404 },

        // Payment API.
        { "validateWithoutCode", "POST", "/api/discount/validate", jsonHeaders(), "{}", 400 },
        { "validateBlankCode", "POST", "/api/discount/validate", jsonHeaders(), R"({"code":"   "})", 400 },
        { "validateNumericCode", "POST", "/api/discount/validate", jsonHeaders(), R"({"code":20})", 400 },
        { "validateUnknownCode", "POST", "/api/discount/validate", jsonHeaders(), R"({"code":"NOPE"})", 404 },
        { "validateWithoutClientHeader", "POST", "/api/discount/validate", { { "Content-Type", "application/json" } }, R"({"code":"SAVE20"})", 400 },
        { "validateByGet", "GET", "/api/discount/validate", masterClient(), "", 405 },
        { "redeemWithoutKey", "POST", "/api/discount/redeem", jsonHeaders(), R"({"code":"FREEMASTER"})", 400 },
        { "redeemUnknownMaster", "POST", "/api/discount/redeem", jsonHeaders(), R"({"code":"FREEMASTER","objectKey":")" + unknownKey + R"("})", 404 },
        { "redeemUnknownCode", "POST", "/api/discount/redeem", jsonHeaders(), R"({"code":"NOPE","objectKey":")" + unknownKey + R"("})", 404 },
        { "checkoutWithoutKey", "POST", "/api/checkout/session", jsonHeaders(), R"({"trackTitle":"t"})", 400 },
        { "checkoutUnknownMaster", "POST", "/api/checkout/session", jsonHeaders(), R"({"objectKey":")" + unknownKey + R"("})", 404 },
        { "checkoutReturnToAnotherSite", "POST", "/api/checkout/session", jsonHeaders(), R"({"objectKey":"k","returnPath":"//evil.example/master"})", 400 },
        { "checkoutReturnToAUrl", "POST", "/api/checkout/session", jsonHeaders(), R"({"objectKey":"k","returnPath":"https://evil.example/"})", 400 },
        { "checkoutReturnWithBackslash", "POST", "/api/checkout/session", jsonHeaders(), R"({"objectKey":"k","returnPath":"/\\evil.example"})", 400 },
        { "verifyWithoutParameters", "GET", "/api/checkout/verify", masterClient(), "", 400 },
        { "verifyWithoutKey", "GET", "/api/checkout/verify?session_id=cs_1", masterClient(), "", 400 },
        { "verifyUnknownSession", "GET", "/api/checkout/verify?session_id=cs_1&object_key=" + unknownKey, masterClient(), "", 404 },
        { "verifyWithoutClientHeader", "GET", "/api/checkout/verify?session_id=cs_1&object_key=k", {}, "", 400 },

        // Anything else.
        { "unknownPath", "GET", "/nothing/here", {}, "", 404 },
        { "jsonBodyOver1MiB", "POST", "/api/discount/validate", { { "X-Quorvane-Client", "master/0.1" }, { "Content-Type", "application/json" }, { "Content-Length", "1048577" } }, "{", 413 },
        { "badContentLength", "POST", "/api/discount/validate", { { "X-Quorvane-Client", "master/0.1" }, { "Content-Length", "12abc" } }, "", 400 },
        { "lengthAndChunked", "POST", "/api/discount/validate", { { "Content-Length", "2" }, { "Transfer-Encoding", "chunked" } }, "{}", 400 },
        { "badChunkSize", "POST", "/api/discount/validate", { { "Transfer-Encoding", "chunked" } }, "zz\r\n{}\r\n0\r\n\r\n", 400 },
    };
}

class BadRequests : public StandinSuite, public ::testing::WithParamInterface<BadInput>
{
};

TEST_P (BadRequests, areRefusedWithAnErrorText)
{
    const auto& c = GetParam();
    const auto r = request (port(), c.method, c.target, c.headers, c.body);
    EXPECT_EQ (r.status, c.status) << r.body;
    EXPECT_TRUE (r.complete);
    const auto reply = r.json();
    ASSERT_TRUE (reply.is_object()) << r.body;
    EXPECT_TRUE (reply["error"].is_string() && ! reply["error"].get<std::string>().empty()) << r.body;

    // The service is still there and answers normally.
    EXPECT_EQ (postJson (port(), "/api/discount/validate", { { "code", "SAVE20" } }).status, 200);
}

INSTANTIATE_TEST_SUITE_P (Table, BadRequests, ::testing::ValuesIn (badInputs()),
                          [] (const auto& tested) { return std::string (tested.param.name); });

// Requests that do not even parse as HTTP.
struct MalformedBytes
{
    const char* name;
    std::string bytes;
    int status;
};

void PrintTo (const MalformedBytes& c, std::ostream* os)
{
    *os << c.name;
}

class MalformedRequests : public StandinSuite, public ::testing::WithParamInterface<MalformedBytes>
{
};

TEST_P (MalformedRequests, getAClearStatus)
{
    const auto r = sendRaw (port(), GetParam().bytes);
    EXPECT_EQ (r.status, GetParam().status) << r.body;
    EXPECT_TRUE (r.json()["error"].is_string());
    EXPECT_EQ (request (port(), "GET", "/master").status, 200);
}

INSTANTIATE_TEST_SUITE_P (
    Table, MalformedRequests,
    ::testing::Values (MalformedBytes { "garbage", "GARBAGE\r\n\r\n", 400 },
                       MalformedBytes { "noVersion", "GET /master\r\n\r\n", 400 },
                       MalformedBytes { "absoluteTarget", "GET http://example.com/ HTTP/1.1\r\n\r\n", 400 },
                       MalformedBytes { "badHeaderLine", "GET /master HTTP/1.1\r\nno colon here\r\n\r\n", 400 },
                       MalformedBytes { "foldedHeader", "GET /master HTTP/1.1\r\nX-A: 1\r\n continued\r\n\r\n", 400 },
                       MalformedBytes { "controlInPath", "GET /mas%00ter HTTP/1.1\r\n\r\n", 400 },
                       // Lines end in CR LF; a bare LF is refused at once, not waited past.
                       MalformedBytes { "bareLineFeeds", "GET /master HTTP/1.1\nHost: x\n\n", 400 },
                       MalformedBytes { "oneBareLineFeed", "GET /master HTTP/1.1\r\nHost: x\n\r\n", 400 },
                       MalformedBytes { "chunkLinesEndingInBareLineFeeds",
                                        "POST /api/discount/validate HTTP/1.1\r\nX-Quorvane-Client: t\r\nContent-Type: application/json\r\n"
                                        "Transfer-Encoding: chunked\r\n\r\n2\n{}\n0\n\n",
                                        400 },
                       MalformedBytes { "hugeHeader", "GET /master HTTP/1.1\r\nX-Big: " + std::string (20000, 'a') + "\r\n\r\n", 431 },
                       MalformedBytes { "manyHeaders", [] {
                                           std::string s = "GET /master HTTP/1.1\r\n";
                                           for (int i = 0; i < 150; ++i)
                                               s += "X-" + std::to_string (i) + ": v\r\n";
                                           return s + "\r\n";
                                       }(),
                                        431 }),
    [] (const auto& tested) { return std::string (tested.param.name); });

TEST_F (StandinSuite, aStalledClientDoesNotHoldUpOthers)
{
    // Half a request, then silence: other clients are served meanwhile.
    std::thread idle ([&] { sendRaw (port(), "POST /upload HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", 2000); });
    EXPECT_EQ (postJson (port(), "/api/discount/validate", { { "code", "SAVE20" } }).status, 200);
    idle.join();
}

TEST_F (StandinSuite, aTrackTitleIsLimitedTo300CharactersNotBytes)
{
    const std::string wav = testMixWav (1.5, 44100, 2, 0.3);
    auto repeated = [] (const std::string& piece, int times) {
        std::string s;
        for (int i = 0; i < times; ++i)
            s += piece;
        return s;
    };

    struct Case
    {
        const char* name;
        std::string title;
        int status;
    };
    for (const Case& c : { Case { "300 four-byte characters", repeated ("\xf0\x9f\x8e\xb5", 300), 200 },
                           Case { "301 ASCII characters", repeated ("a", 301), 400 },
                           Case { "301 two-byte characters", repeated ("\xc3\xa9", 301), 400 } })
    {
        const auto r = request (port(), "POST", "/master", multipartHeaders(), masterForm ({ { "trackTitle", c.title } }, wav));
        EXPECT_EQ (r.status, c.status) << c.name << ": " << r.body;
    }
}

// The limit is the mix's: a file part of 100 MiB and one byte is refused before it is read, in a
// body that the form around it keeps under the body's limit.
TEST_F (StandinSuite, anUploadWhoseFileIsOver100MiBIsTooLarge)
{
    const auto r = request (port(), "POST", "/master", multipartHeaders(), masterForm ({}, std::string (104857601, 'x')));
    EXPECT_EQ (r.status, 413) << r.body;
    EXPECT_EQ (r.json().value ("error", ""), "Upload too large: the limit is 100 MiB.");
}

TEST (StandinWithoutTestControls, hidesTheControlsAndIgnoresFaultHeaders)
{
    StandinProcess::Options options;
    options.testControls = false;
    options.extraArguments = { "--discount", "HALF=50", "--discount", "gift=100" };
    StandinProcess standin (options);

    EXPECT_EQ (request (standin.port(), "GET", "/__test/journal").status, 404);
    EXPECT_EQ (request (standin.port(), "POST", "/__test/fault", {}, R"({"path":"/master","kind":"drop"})").status, 404);

    const auto faulted = postJson (standin.port(), "/api/discount/validate", { { "code", "half" } }, { { "X-Quorvane-Fault", R"({"kind":"error"})" } });
    EXPECT_EQ (faulted.status, 200);
    EXPECT_EQ (faulted.json().value ("finalCents", 0), 450);
    EXPECT_EQ (postJson (standin.port(), "/api/discount/validate", { { "code", "GIFT" } }).json().value ("isFree", false), true);
    EXPECT_EQ (postJson (standin.port(), "/api/discount/validate", { { "code", "SAVE20" } }).status, 404) << "given codes replace the defaults";

    EXPECT_TRUE (standin.isRunning());
    EXPECT_EQ (standin.stop(), 0);
    EXPECT_FALSE (standin.isRunning());
}
} // namespace
} // namespace quorvane::standin::test
