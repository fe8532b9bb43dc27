#pragma once

namespace quorvane::hostdisplay
{
// The display name that tells JUCE there is none: Xlib refuses a name without ":" before it
// opens any connection.
inline constexpr const char* noDisplayName = "none";

// A host started without a display (DISPLAY unset or empty): JUCE's window system, which the
// plug-in wrappers create on their message thread before the first processor, would then connect
// to ":0", and if that connection later broke Xlib would end the whole host. DISPLAY is the only
// input JUCE reads there, so for such a host it is set to noDisplayName: the plug-in runs without
// its window and never touches an X server. Must run before the first instance (at load).
// Returns true when it set DISPLAY.
bool keepOffXWithoutADisplay();
} // namespace quorvane::hostdisplay
