#pragma once

// Addresses and script texts both sides of the web view agree on. Plain C++.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvane::platform::wire
{
// The private resource root the resource provider answers under.
constexpr std::string_view resourceRoot = "juce://juce.backend/";
constexpr std::string_view resourceScheme = "juce";

// Request paths under this prefix are data (imported audio), never a document: the helper
// refuses to show them in any frame and serves them with nosniff.
constexpr std::string_view dataOnlyPrefix = "import/";

// The script-message channel and the isolated script world that alone can post to it.
constexpr std::string_view messageHandlerName = "__JUCE__";
constexpr std::string_view bridgeWorldName = "quorvane-bridge";
constexpr std::string_view bridgeEventName = "quorvane-webview:post";

// The largest message a page may send to native code, in UTF-8 bytes; larger ones are
// dropped (and logged) before they reach the component.
constexpr std::size_t maxPageMessageBytes = 64u * 1024u * 1024u;

// The world whose script in every frame reports user activations and frame sources, and
// the message channel only it can post to.
constexpr std::string_view framesWorldName = "quorvane-frames";
constexpr std::string_view framesHandlerName = "__quorvane_frames__";

bool isUnderResourceRoot (std::string_view url);

// For an address under the root: "/" + everything after the root, without any fragment.
std::string requestPathOf (std::string_view url);

// True for a request path (leading "/" characters and a query allowed, percent-escapes
// decoded for the comparison) that names data under dataOnlyPrefix.
bool isDataOnlyPath (std::string_view path);

// Whether a request path may reach the resource provider. Refused: a NUL, a backslash or a
// control character anywhere (raw or percent-decoded); in the part before the query, a "." or
// ".." segment once decoded, a "%" left after one decoding (double encoding such as %252e)
// and decoded bytes that are not valid UTF-8 (overlong forms such as %C0%AE).
bool isAcceptableRequestPath (std::string_view path);

// A JavaScript string literal (double quotes) holding utf8 unchanged; control characters,
// quotes, backslashes, U+2028 and U+2029 are escaped.
std::string toJsStringLiteral (std::string_view utf8);

// The script that hands one native event to the page's interop object.
std::string deliveryScript (std::string_view eventId, std::string_view payloadJson);
} // namespace quorvane::platform::wire
