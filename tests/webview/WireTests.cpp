// Framing and addresses shared by the component and its helper, and the JSON text that
// crosses between them.

#include "platform/webview/JsonText.h"
#include "platform/webview/protocol/Frame.h"
#include "platform/webview/protocol/PageAddresses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane::platform
{
namespace
{
using wire::FrameAssembler;
using wire::FrameBuilder;
using wire::MessageType;

TEST (Frames, FieldsRoundTripThroughAStreamFedInAnyPieces)
{
    std::string body (70000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char> (i * 7);

    std::string stream = FrameBuilder (MessageType::resourceReply).u64 (0x0102030405060708ull).u8 (1).str ("audio/wav").str (body).finish();
    stream += FrameBuilder (MessageType::closeRequested).finish();
    stream += FrameBuilder (MessageType::scriptResult).u32 (7).finishWithTrailingBody (3) + "abc";

    for (std::size_t piece : { std::size_t (1), std::size_t (5), std::size_t (4096), stream.size() })
    {
        FrameAssembler assembler;
        std::vector<wire::Frame> frames;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            ASSERT_NE (assembler.feed (stream.data() + at, std::min (piece, stream.size() - at), frames), FrameAssembler::Progress::malformed);

        ASSERT_EQ (frames.size(), 3u) << "piece " << piece;
        wire::FieldReader first (frames[0].payload);
        EXPECT_EQ (frames[0].type, MessageType::resourceReply);
        EXPECT_EQ (first.u64(), 0x0102030405060708ull);
        EXPECT_EQ (first.u8(), 1);
        EXPECT_EQ (first.str(), "audio/wav");
        EXPECT_EQ (first.strView(), body);
        EXPECT_TRUE (first.atEnd());

        EXPECT_EQ (frames[1].type, MessageType::closeRequested);
        EXPECT_TRUE (frames[1].payload.empty());

        wire::FieldReader third (frames[2].payload);
        EXPECT_EQ (third.u32(), 7u);
        EXPECT_EQ (third.str(), "abc");
        EXPECT_TRUE (third.atEnd());
    }
}

TEST (Frames, ALengthBeyondTheLimitBreaksTheStreamAndShortFieldsFailTheirReader)
{
    FrameAssembler assembler;
    std::vector<wire::Frame> frames;
    const char hostile[] = { '\xff', '\xff', '\xff', '\x7f', '\x41' };
    EXPECT_EQ (assembler.feed (hostile, sizeof (hostile), frames), FrameAssembler::Progress::malformed);
    EXPECT_EQ (assembler.feed ("more", 4, frames), FrameAssembler::Progress::malformed);
    EXPECT_TRUE (frames.empty());

    // A frame too large to send finishes empty (senders drop it) instead of throwing.
    EXPECT_EQ (FrameBuilder (MessageType::pageMessage).u64 (1).finishWithTrailingBody (wire::maxPayloadSize + 1), "");
    EXPECT_EQ (FrameBuilder (MessageType::pageMessage).u64 (1).finishWithTrailingBody (wire::maxPayloadSize - 12).size(), wire::headerSize + 12);

    // A string field that claims more bytes than the payload holds.
    const auto payload = FrameBuilder (MessageType::diagnostic).u32 (1000).finish().substr (wire::headerSize) + "short";
    wire::FieldReader reader (payload);
    EXPECT_TRUE (reader.strView().empty());
    EXPECT_FALSE (reader.ok());
    EXPECT_EQ (reader.u64(), 0u);
    EXPECT_FALSE (reader.ok());
}

TEST (PageAddresses, DataPathsAreRecognisedHoweverTheyAreWritten)
{
    const std::pair<const char*, bool> cases[] = {
        { "/import/0123abcd", true },
        { "import/0123abcd?x=1", true },
        { "//import/x", true },
        { "/%69mport/x", true },
        { "/IMPORT/x", true },
        { "/import", false },
        { "/importer/x", false },
        { "/assets/import/x", false },
        { "/index.html", false },
        { "/", false },
    };
    for (const auto& [path, dataOnly] : cases)
        EXPECT_EQ (wire::isDataOnlyPath (path), dataOnly) << path;

    EXPECT_EQ (wire::requestPathOf ("juce://juce.backend/app/x.js?v=2#top"), "/app/x.js?v=2");
    EXPECT_EQ (wire::requestPathOf ("juce://juce.backend/"), "/");
    EXPECT_EQ (wire::requestPathOf ("juce://other.host/x"), "");
    EXPECT_FALSE (wire::isUnderResourceRoot ("juce://juce.backend.evil/"));
}

TEST (PageAddresses, RequestPathsThatClimbOrHideCharactersAreRefused)
{
    const std::pair<std::string, bool> cases[] = {
        { "/index.html", true },
        { "/", true },
        { "/assets/engine/blur-worker.js?v=3", true },
        { "/import/0123abcd", true },
        { "/a%20b.txt", true },
        { "/caf%C3%A9.txt", true },
        { "/x.js?next=../y", true },
        { "/..%2fetc/passwd", false },
        { "/%2e%2e%2fetc/passwd", false },
        { "/%2E%2E/etc/passwd", false },
        { "/../etc/passwd", false },
        { "/a/./b", false },
        { "/a/..", false },
        { "/%252e%252e/x", false },
        { "/%C0%AE%C0%AE/x", false },
        { "/%E0%80%AE/x", false },
        { "/%ED%A0%80/x", false },
        { "/%FF/x", false },
        { std::string ("/a\0b", 4), false },
        { "/a%00b", false },
        { "/x?q=%00", false },
        { "/a\\b", false },
        { "/a%5cb", false },
        { "/a%0ab", false },
    };
    for (const auto& [path, acceptable] : cases)
        EXPECT_EQ (wire::isAcceptableRequestPath (path), acceptable) << path;
}

TEST (PageAddresses, ScriptLiteralsKeepEveryCharacterAndCannotBreakOut)
{
    const std::string text = "quote\" back\\ line\n\r tab\t nul\x01 \xe2\x80\xa8 \xe2\x80\xa9 </script> \xf0\x9f\x8e\xb5";
    EXPECT_EQ (wire::toJsStringLiteral (text),
               "\"quote\\\" back\\\\ line\\n\\r tab\\t nul\\u0001 \\u2028 \\u2029 </script> \xf0\x9f\x8e\xb5\"");
    EXPECT_EQ (wire::deliveryScript ("masterState", "{\"a\":1}"),
               "window.__JUCE__&&window.__JUCE__.backend.emitByBackend(\"masterState\",\"{\\\"a\\\":1}\");");
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

TEST (JsonText, WritesValidJsonForEveryValue)
{
    juce::Array<juce::var> withHoles { juce::var(), juce::var::undefined(), 1 };
    auto selfReferencing = object ({ { "a", 1 } });
    selfReferencing.getDynamicObject()->setProperty ("self", selfReferencing);

    const std::pair<juce::var, std::string> cases[] = {
        { juce::var(), "null" },
        { juce::var::undefined(), "null" },
        { object ({ { "gone", juce::var::undefined() }, { "kept", true }, { "alsoGone", juce::var() } }), "{\"kept\":true}" },
        { withHoles, "[null,null,1]" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
        { 0.1, "0.1" },
        { 1e300, "1e+300" },
        { juce::int64 (1) << 53, "9007199254740992" },
        { juce::String ("a\"b\\c\nd\x01") + juce::String::charToString (0x2028), "\"a\\\"b\\\\c\\nd\\u0001\\u2028\"" },
        { juce::String::fromUTF8 ("\xc3\xa9\xf0\x9f\x8e\xb5"), "\"\xc3\xa9\xf0\x9f\x8e\xb5\"" },
        { juce::var (juce::MemoryBlock ("ab", 2)), "null" },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ (json::toJsonText (value), expected);

    // A cycle ends in null instead of recursing forever; the result is still JSON.
    EXPECT_TRUE (json::fromJsonText (json::toJsonText (selfReferencing)).has_value());
    selfReferencing.getDynamicObject()->removeProperty ("self");
}

TEST (JsonText, ReadsOnlyStrictJsonAndKeepsLongStringsAndNumbersIntact)
{
    const char* rejected[] = { "", "{", "[1,]", "{'a':1}", "undefined", "[1] x", "\"raw\ncontrol\"", "01", "1.", "-", "\"\\x41\"",
                               "NaN", "[\"\xff\"]" };
    for (const auto* text : rejected)
        EXPECT_FALSE (json::fromJsonText (text).has_value()) << text;

    EXPECT_FALSE (json::fromJsonText (std::string (1000, '[') + std::string (1000, ']')).has_value()) << "nesting limit";

    const auto parsed = json::fromJsonText (R"({"name":"a\u00e9\ud83c\udfb5\ud800","n":[2147483648,-3,1.5e3,true,null],"":1})");
    ASSERT_TRUE (parsed.has_value());
    EXPECT_EQ ((*parsed)["name"].toString(), juce::String::fromUTF8 ("a\xc3\xa9\xf0\x9f\x8e\xb5\xef\xbf\xbd"));
    EXPECT_TRUE ((*parsed)["n"][0].isInt64());
    EXPECT_EQ (static_cast<juce::int64> ((*parsed)["n"][0]), 2147483648ll);
    EXPECT_TRUE ((*parsed)["n"][1].isInt());
    EXPECT_DOUBLE_EQ (static_cast<double> ((*parsed)["n"][2]), 1500.0);
    EXPECT_TRUE ((*parsed)["n"][4].isVoid());

    const std::string chunk (4 * 1024 * 1024, 'Q');
    const auto big = json::fromJsonText ("[\"" + chunk + "\"]");
    ASSERT_TRUE (big.has_value());
    EXPECT_EQ ((*big)[0].toString().length(), static_cast<int> (chunk.size()));
}
} // namespace
} // namespace quorvane::platform
