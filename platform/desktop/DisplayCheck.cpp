#include "DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace quorvane::platform
{
juce::String displayProblem()
{
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || name[0] == '\0')
        return "no display to open a window on (DISPLAY is not set)";

    auto* display = ::XOpenDisplay (nullptr);
    if (display == nullptr)
        return "cannot open the display \"" + juce::String::fromUTF8 (name) + "\"";
    ::XCloseDisplay (display);
    return {};
}
} // namespace quorvane::platform
