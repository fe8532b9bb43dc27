// Fault injection and the request journal, as client tests use them.
#include "tests/standin/StandinFixture.h"

#include <thread>

namespace quorvane::standin::test
{
namespace
{
const nlohmann::json validateBody = { { "code", "SAVE20" } };
const std::string validateReply = R"({"code":"SAVE20","finalCents":720,"finalLabel":"$7.20","isFree":false,"percentOff":20,"priceCents":900,"valid":true})";

nlohmann::json journal (int port)
{
    return request (port, "GET", "/__test/journal").json()["entries"];
}

struct FaultCase
{
    const char* name;
    nlohmann::json fault;
    int status;            // 0: no reply at all
    bool complete;
    std::string body;      // expected body; "*" for the normal reply
    double minSeconds;
};

void PrintTo (const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class Faults : public StandinSuite, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P (Faults, shapeTheReplyAsAsked)
{
    const auto& c = GetParam();
    const auto r = postJson (port(), "/api/discount/validate", validateBody, { { "X-Quorvane-Fault", c.fault.dump() } });

    EXPECT_EQ (r.status, c.status);
    EXPECT_EQ (r.complete, c.complete);
    EXPECT_EQ (r.body, c.body == "*" ? validateReply : c.body);
    EXPECT_GE (r.seconds, c.minSeconds);

    const auto entries = journal (port());
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0]["status"], c.status);
    EXPECT_EQ (entries[0]["fault"], c.fault["kind"]);
    EXPECT_EQ (entries[0]["json"], validateBody);
}

INSTANTIATE_TEST_SUITE_P (
    Kinds, Faults,
    ::testing::Values (
        FaultCase { "errorStatus", { { "kind", "error" }, { "status", 503 }, { "error", "Service down" } }, 503, true, R"({"error":"Service down"})", 0 },
        FaultCase { "errorDefault", { { "kind", "error" } }, 500, true, R"({"error":"Injected failure"})", 0 },
        FaultCase { "errorRawBody", { { "kind", "error" }, { "status", 502 }, { "body", "bad gateway" } }, 502, true, "bad gateway", 0 },
        FaultCase { "nonJson", { { "kind", "non-json" } }, 200, true, "<html><body>Service temporarily unavailable</body></html>", 0 },
        FaultCase { "missingNamedFields", { { "kind", "missing-fields" }, { "fields", { "finalCents", "isFree" } } }, 200, true,
                    R"({"code":"SAVE20","finalLabel":"$7.20","percentOff":20,"priceCents":900,"valid":true})", 0 },
        FaultCase { "missingAllFields", { { "kind", "missing-fields" } }, 200, true, "{}", 0 },
        FaultCase { "truncatedLength", { { "kind", "truncate-length" }, { "bytes", 10 } }, 200, false, validateReply.substr (0, 10), 0 },
        FaultCase { "truncatedChunked", { { "kind", "truncate-chunked" }, { "bytes", 12 } }, 200, false, validateReply.substr (0, 12), 0 },
        FaultCase { "chunkedWhole", { { "kind", "chunked" } }, 200, true, "*", 0 },
        FaultCase { "slowDrip", { { "kind", "slow" }, { "chunkBytes", 20 }, { "intervalMs", 50 } }, 200, true, "*", 0.2 },
        FaultCase { "held", { { "kind", "hold" }, { "ms", 300 } }, 200, true, "*", 0.3 },
        FaultCase { "dropped", { { "kind", "drop" } }, 0, false, "", 0 }),
    [] (const auto& tested) { return std::string (tested.param.name); });

TEST_F (StandinSuite, faultRulesApplyToMatchingRequestsAsOftenAsAsked)
{
    auto add = [&] (const nlohmann::json& rule) { return request (port(), "POST", "/__test/fault", {}, rule.dump()); };
    ASSERT_EQ (add ({ { "path", "/api/discount/validate" }, { "method", "POST" }, { "times", 2 }, { "kind", "error" }, { "status", 429 } }).status, 200);
    ASSERT_EQ (add ({ { "path", "/api/checkout/*" }, { "times", 0 }, { "kind", "non-json" }, { "status", 201 } }).status, 200);

    EXPECT_EQ (postJson (port(), "/api/discount/validate", validateBody).status, 429);
    EXPECT_EQ (postJson (port(), "/api/discount/validate", validateBody).status, 429);
    EXPECT_EQ (postJson (port(), "/api/discount/validate", validateBody).status, 200);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (request (port(), "GET", "/api/checkout/verify", masterClient()).status, 201);

    EXPECT_EQ (request (port(), "DELETE", "/__test/fault").json().value ("cleared", -1), 1);
    EXPECT_EQ (request (port(), "GET", "/api/checkout/verify", masterClient()).status, 400);

    // Rules and headers are checked before they are taken.
    for (const auto& bad : { nlohmann::json { { "kind", "error" } }, nlohmann::json { { "path", "/x" }, { "kind", "explode" } },
                             nlohmann::json { { "path", "/x" }, { "kind", "error" }, { "status", 99 } },
                             nlohmann::json { { "path", "/x" }, { "kind", "slow" }, { "chunkBytes", "many" } } })
        EXPECT_EQ (add (bad).status, 400) << bad.dump();
    const auto badHeader = postJson (port(), "/api/discount/validate", validateBody, { { "X-Quorvane-Fault", "{not json" } });
    EXPECT_EQ (badHeader.status, 400);
    EXPECT_EQ (badHeader.json().value ("error", ""), "Bad X-Quorvane-Fault header.");
}

TEST_F (StandinSuite, aHeldRequestWaitsForReleaseAndShowsInTheJournalMeanwhile)
{
    ASSERT_EQ (request (port(), "POST", "/__test/fault", {}, R"({"path":"/api/discount/validate","kind":"hold","ms":20000})").status, 200);

    RawResponse held;
    std::thread client ([&] { held = postJson (port(), "/api/discount/validate", validateBody); });

    nlohmann::json entries;
    for (int i = 0; i < 200 && entries.empty(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        entries = journal (port());
    }
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_TRUE (entries[0]["status"].is_null());

    EXPECT_EQ (request (port(), "POST", "/__test/release").json().value ("released", 0), 1);
    client.join();
    EXPECT_EQ (held.status, 200);
    EXPECT_LT (held.seconds, 10.0);
    EXPECT_EQ (journal (port())[0]["status"], 200);
}

TEST_F (StandinSuite, dropAndTruncationWorkOnUploadsAndFiles)
{
    const std::string wav = testMixWav (1.5, 44100, 2, 0.3);

    // Dropped halfway through the upload: no reply byte.
    ASSERT_EQ (request (port(), "POST", "/__test/fault", {}, R"({"path":"/master","kind":"drop","afterBodyBytes":1000})").status, 200);
    const auto dropped = postMultipart (port(), "/master", { { "targetLufs", "-14" }, { "file", wav, "a.wav", "audio/wav" } });
    EXPECT_EQ (dropped.status, 0);

    // A master whose preview arrives cut short.
    const auto mastered = postMultipart (port(), "/master", { { "targetLufs", "-14" }, { "file", wav, "a.wav", "audio/wav" } });
    ASSERT_EQ (mastered.status, 200);
    const std::string key = mastered.json().value ("objectKey", "");
    ASSERT_EQ (request (port(), "POST", "/__test/fault", {}, R"({"path":"/previews/*","kind":"truncate-length","bytes":100})").status, 200);
    const auto cut = request (port(), "GET", "/previews/" + key + ".mp3");
    EXPECT_EQ (cut.status, 200);
    EXPECT_FALSE (cut.complete);
    EXPECT_EQ (cut.body.size(), 100u);
    EXPECT_GT (std::stoul (cut.header ("content-length")), 100u);
    EXPECT_TRUE (request (port(), "GET", "/previews/" + key + ".mp3").complete);

    // The journal saw all three, with the form fields in order and the file's name and size.
    const auto entries = journal (port());
    ASSERT_EQ (entries.size(), 4u);
    EXPECT_EQ (entries[0]["status"], 0);
    EXPECT_EQ (entries[0]["fault"], "drop");
    EXPECT_EQ (entries[1]["headers"]["x-quorvane-client"], "master/0.1");
    EXPECT_EQ (entries[1]["fields"], nlohmann::json::parse (R"([{"name":"targetLufs","value":"-14"}])"));
    EXPECT_EQ (entries[1]["files"][0]["fileName"], "a.wav");
    EXPECT_EQ (entries[1]["files"][0]["contentType"], "audio/wav");
    EXPECT_EQ (entries[1]["files"][0]["size"], wav.size());
    EXPECT_EQ (entries[2]["fault"], "truncate-length");
    EXPECT_TRUE (entries[3]["fault"].is_null());

    const auto later = request (port(), "GET", "/__test/journal?since=" + entries[3]["seq"].dump()).json();
    EXPECT_EQ (later["entries"].size(), 1u);
    EXPECT_EQ (request (port(), "DELETE", "/__test/journal").status, 200);
    EXPECT_TRUE (journal (port()).empty());
}
} // namespace
} // namespace quorvane::standin::test
