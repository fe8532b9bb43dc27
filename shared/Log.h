#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::log
{
// Which deliverable's log file this image writes to.
enum class Target
{
    master,   // master.log, or the file named by QUORVANE_MASTER_LOG
    analysis  // spike.log
};

// Chosen once by the deliverable at start-up; master when never set.
void setTarget (Target target);
Target getTarget();

// The file the next entry goes to.
juce::File currentFile();

// The most one entry's text may hold, in UTF-8 bytes after escaping: a longer text is cut at a
// character boundary and ends in "…", so no caller (a page, a server's answer) can make one
// entry large or slow to write.
constexpr size_t maxTextBytes = 16384;

// Appends one line "YYYY-MM-DD HH:MM:SS [ui|bg] text" (CR LF) to the log, the text's control
// characters escaped ("\n", "\r", "\t", "\x1b", "\u2028") and the text cut to maxTextBytes,
// so an entry is always one line. Never throws, never reports failure; not for the audio thread.
void write (const juce::String& text);

// Enough of an identifier to correlate log lines without writing it in the clear.
juce::String redact (const juce::String& secret);
} // namespace quorvane::log
