#pragma once

#include <juce_core/juce_core.h>

namespace quorvane::platform
{
// Why this process could not show a window, or "" when it can: the X display named by DISPLAY
// (the only one JUCE draws on here, XWayland inside a Wayland session) must take a connection.
// Needs no message thread; safe before JUCE starts.
juce::String displayProblem();
} // namespace quorvane::platform
