#pragma once

// Addresses and script texts both sides of the web view agree on. Plain C++.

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

bool isUnderResourceRoot (std::string_view url);

// For an address under the root: "/" + everything after the root, without any fragment.
std::string requestPathOf (std::string_view url);

// True for a request path (leading "/" characters and a query allowed, percent-escapes
// decoded for the comparison) that names data under dataOnlyPrefix.
bool isDataOnlyPath (std::string_view path);

// A JavaScript string literal (double quotes) holding utf8 unchanged; control characters,
// quotes, backslashes, U+2028 and U+2029 are escaped.
std::string toJsStringLiteral (std::string_view utf8);

// The script that hands one native event to the page's interop object.
std::string deliveryScript (std::string_view eventId, std::string_view payloadJson);
} // namespace quorvane::platform::wire
