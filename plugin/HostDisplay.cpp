#include "HostDisplay.h"

#include <cstdlib>

namespace quorvane::hostdisplay
{
bool keepOffXWithoutADisplay()
{
    const char* display = std::getenv ("DISPLAY");
    if (display != nullptr && *display != '\0')
        return false;

    return ::setenv ("DISPLAY", noDisplayName, 1) == 0;
}
} // namespace quorvane::hostdisplay
