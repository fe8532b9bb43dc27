#pragma once

// A test host's display made to look like a desktop's before anything draws on it.
#include <gtest/gtest.h>

namespace quorvane::testing
{
// A window manager creates the ICCCM and EWMH atoms (WM_PROTOCOLS, _NET_WM_STATE, …) when it
// starts. A bare Xvfb has none, and JUCE looks them up without creating them: a JUCE program
// that is no standalone application (so keeps Xlib's fatal error handler) then stops with
// BadAtom at its first window. Creating them first gives the host the display a real desktop
// gives it, and leaves every other X error fatal.
class DesktopAtoms final : public ::testing::Environment
{
public:
    void SetUp() override;
};
} // namespace quorvane::testing
