#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace quorvane::hostwindow
{
struct Sizes
{
    juce::Rectangle<int> own;  // the window, in its parent
    juce::Rectangle<int> host; // the window holding it, in its own parent
};

// The native window's size and that of the host window it was put in (X11); nothing for a
// window of its own on the desktop, or where this cannot be asked.
std::optional<Sizes> sizesOf (void* nativeWindow);
} // namespace quorvane::hostwindow
