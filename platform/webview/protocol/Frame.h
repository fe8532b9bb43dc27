#pragma once

// Framing of the messages between the web view component and its helper process.
// Plain C++ (no JUCE, no GLib): compiled into both sides.
//
// A frame is a 5-byte header (payload length as u32 little-endian, then the message type)
// followed by the payload. A payload is a sequence of fields: u8, u32, u64 (little-endian)
// and byte strings (u32 length, then the bytes). Byte strings carry resources raw.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::platform::wire
{
enum class MessageType : std::uint8_t
{
    // component -> helper
    createView = 1,     // u8 nativeIntegration, str userAgent, str initialisationJson,
                        // str dataDirectory, str cacheDirectory, str allowedOrigin,
                        // u8 hasBackground, u32 backgroundArgb,
                        // u32 memoryLimitMegabytes, u32 conservativePerMille, u32 strictPerMille,
                        // u32 pollMilliseconds, u32 endAbovePerMille (0: never)
    configurePage,      // u8 nativeIntegration, str initialisationJson (takes effect at the next load)
    loadUrl,            // str url, u32 headerCount, str header...
    stopLoading,        // -
    goBack,             // -
    goForward,          // -
    reload,             // -
    evaluateScript,     // u64 requestId, str script
    deliverToPage,      // u64 generation (0: the current page), str eventId, str payloadJson
    resourceReply,      // u64 requestId, u8 found, str mimeType, str body
    navigationDecision, // u64 requestId, u8 allow
    showErrorPage,      // str url, str message
    unloadPage,         // - (shows about:blank without asking the navigation hook)
    blankInNewProcess,  // - (shows about:blank, then ends the web process and starts a new one)
    reloadInNewProcess, // - (ends the web process and loads the page again in a new one)
    renewOutOfSight,    // str readyScript (loads the page shown again in a new web process out of
                        // sight and shows it in its place once readyScript is true of both pages)

    // helper -> component
    viewReady = 64,       // u64 plugWindowId
    pageMessage,          // u64 generation, str text
    resourceRequest,      // u64 requestId, str path (with query, starting with "/")
    navigationRequest,    // u64 requestId, u8 flags (NavigationFlags), str url
    loadCommitted,        // u64 generation, str url
    loadFinished,         // str url
    loadFailed,           // str url, str message
    closeRequested,       // -
    scriptResult,         // u64 requestId, u8 outcome (ScriptOutcome), str jsonOrMessage
    webProcessTerminated, // str reason (stoppedRespondingReason: ended by the helper, it had stopped answering)
    diagnostic,           // str text
    pageRenewed,          // u64 generation (the page loaded out of sight now shows)
    renewalGivenUp        // str why (the page shown stays as it is)
};

// What a navigation request is, as bits of its flags byte. A new-window request (id 0) is
// never answered: the view opens no windows.
namespace NavigationFlags
{
constexpr std::uint8_t mainFrame = 1;          // the top frame (a new window counts as one)
constexpr std::uint8_t newWindow = 2;          // window.open or a link with a target
constexpr std::uint8_t redirect = 4;           // a redirect of a load already under way
constexpr std::uint8_t userLinkActivation = 8; // a link or form the user activated (trusted input)
} // namespace NavigationFlags

// The reason a webProcessTerminated frame gives for a web process the helper ended because it had
// stopped answering (a blocked main thread); any other reason is WebKit's own.
constexpr std::string_view stoppedRespondingReason = "stopped responding";

enum class ScriptOutcome : std::uint8_t
{
    value = 0,          // jsonOrMessage holds the result as JSON text ("" for undefined)
    exception = 1,      // a JavaScript exception; jsonOrMessage is its message
    unsupportedType = 2 // the result cannot be turned into JSON
};

constexpr std::size_t headerSize = 5;
constexpr std::uint32_t maxPayloadSize = 512u * 1024u * 1024u;

struct Frame
{
    MessageType type {};
    std::string payload;
};

// Builds one frame. Only the last field may be a large body handed over separately
// (see finishWithTrailingBody), so that bodies are written without being copied. Never
// throws: a frame whose payload would exceed maxPayloadSize finishes as an empty string,
// which senders drop.
class FrameBuilder
{
public:
    explicit FrameBuilder (MessageType type);

    FrameBuilder& u8 (std::uint8_t value);
    FrameBuilder& u32 (std::uint32_t value);
    FrameBuilder& u64 (std::uint64_t value);
    FrameBuilder& str (std::string_view value);

    // Header plus fields, ready to write (empty when too large). Once per builder: the
    // bytes are moved out, not copied.
    std::string finish();

    // Header plus fields plus the length prefix of a body of bodySize bytes that the caller
    // writes right after the returned bytes (empty when too large). Once per builder.
    std::string finishWithTrailingBody (std::size_t bodySize);

private:
    MessageType type;
    std::string bytes; // room for the header, then the fields
    bool tooLarge = false;
};

// Reads the fields of a payload in order. Every read checks bounds; once a read fails the
// reader stays failed and ok() is false.
class FieldReader
{
public:
    explicit FieldReader (std::string_view payload) : rest (payload) {}

    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t u64();
    std::string_view strView();
    std::string str() { return std::string (strView()); }

    bool ok() const noexcept { return good; }
    bool atEnd() const noexcept { return good && rest.empty(); }

private:
    bool take (std::size_t n, const char*& where);

    std::string_view rest;
    bool good = true;
};

// Reassembles frames from a byte stream. Bytes can be read straight into the assembler
// (nextSpan / commit: the payload of a large frame is filled in place) or fed from a buffer.
class FrameAssembler
{
public:
    enum class Progress
    {
        needMore,
        frameReady,
        malformed // a length above maxPayloadSize; the stream cannot be trusted any more
    };

    struct Span
    {
        char* data;
        std::size_t size;
    };

    // Where the next bytes of the stream belong; never empty unless a frame is ready.
    Span nextSpan();

    // n bytes were written into the last span.
    Progress commit (std::size_t n);

    // Takes the frame after frameReady and starts the next one.
    Frame take();

    // Convenience for tests and buffered readers: feeds bytes, appends whole frames to out.
    Progress feed (const char* data, std::size_t size, std::vector<Frame>& out);

private:
    char header[headerSize] {};
    std::size_t headerFill = 0;
    bool inPayload = false;
    bool ready = false;
    bool broken = false;
    std::size_t payloadFill = 0;
    Frame current;
};
} // namespace quorvane::platform::wire
