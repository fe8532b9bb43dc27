#include "EmbeddedWindowErrors.h"

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace quorvane::platform::detail
{
namespace
{
std::mutex& idsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<unsigned long>& embeddedIds()
{
    static std::set<unsigned long> ids;
    return ids;
}

XErrorHandler previousHandler = nullptr;

int handleError (Display* display, XErrorEvent* event)
{
    {
        std::lock_guard<std::mutex> lock (idsMutex());
        if (embeddedIds().count (event->resourceid) != 0)
            return 0;
    }
    return previousHandler != nullptr ? previousHandler (display, event) : 0;
}
} // namespace

void ignoreErrorsAboutEmbeddedWindow (unsigned long windowId)
{
    static std::once_flag installed;
    std::call_once (installed, [] { previousHandler = XSetErrorHandler (handleError); });

    std::lock_guard<std::mutex> lock (idsMutex());
    embeddedIds().insert (windowId);
}
} // namespace quorvane::platform::detail
