#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvane::master
{
// The product's icon (the logo the desktop entry installs) in the sizes a taskbar picks from,
// drawn once. Message thread only.
const juce::Array<juce::Image>& applicationIcon();
} // namespace quorvane::master
