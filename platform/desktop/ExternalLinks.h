#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>

namespace quorvane::platform
{
// Whether url is an absolute address that may be handed to the desktop. Strict: printable
// ASCII from the URI character set only (no spaces, quotes, angle brackets, backslashes or
// control characters; "%" followed by two hex digits), a scheme from allowedSchemes (compared
// ignoring case), and for http and https "//" followed by a host name or [IPv6] literal, an
// port from 1 to 65535 and no user name; a host name has no empty labels. A mailto: address
// that names an attachment ("attach" or "attachment", however written) is refused. At most
// 16384 characters.
bool isOpenableAddress (const juce::String& url, const juce::StringArray& allowedSchemes);

// Opens url with the desktop's default handler (browser, mail program) by running xdg-open
// with the address as its one argument; never through a shell. False when the address is
// refused or xdg-open cannot be started.
bool openInDefaultBrowser (const juce::String& url, const juce::StringArray& allowedSchemes = { "https", "http" });

// The same, telling `whenKnown` whether something opened: false when the address is refused,
// xdg-open cannot be started or ends with a failure (4: the browser would not start); true when it
// ends well or is still running after `patience` (a browser it started in the foreground), and then
// false once more should it still fail within `lateWithin`. Called on another thread, or at once
// on this one when nothing was started.
void openInDefaultBrowser (const juce::String& url, const juce::StringArray& allowedSchemes, std::function<void (bool opened)> whenKnown,
                           std::chrono::milliseconds patience = std::chrono::milliseconds (3000),
                           std::chrono::milliseconds lateWithin = std::chrono::milliseconds (60000));
} // namespace quorvane::platform
