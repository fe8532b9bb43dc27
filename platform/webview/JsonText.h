#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::platform::json
{
// JSON text for a var that is always valid JSON (JUCE 7's JSON::toString can write
// `undefined`). Follows JSON.stringify: void and undefined become null in arrays and at the
// top, and are left out of objects, as are methods; non-finite numbers, binary data, other
// objects and anything nested deeper than 128 levels become null. Text is valid UTF-8 (invalid
// code points become U+FFFD) with control characters, U+2028 and U+2029 escaped.
std::string toJsonText (const juce::var& value);

// The value of a JSON text, or nothing when the text is not JSON (strict RFC 8259, nesting
// up to 256 levels; object members with an empty name are left out).
std::optional<juce::var> fromJsonText (std::string_view utf8);
} // namespace quorvane::platform::json
