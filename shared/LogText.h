#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::master
{
// Text that came from the page or the network, made safe for one log line: control characters
// (C0, DEL, C1) and the Unicode line and paragraph separators are written as \xNN or \uNNNN,
// so nothing the page sends can start a line of its own or drive a terminal. At most
// log::maxTextBytes of it are kept, then "…", in time linear in what is kept.
juce::String logSafe (const juce::String& text);
} // namespace quorvane::master
