#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quorvane::platform
{
// Paints what a window shows in place of a web view that has stopped working: the dark
// background and the notice, centred on up to three lines.
void paintStoppedNotice (juce::Graphics& g, juce::Rectangle<int> area, const char* utf8Notice);
} // namespace quorvane::platform
