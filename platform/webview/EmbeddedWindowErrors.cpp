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

// Puts the earlier handler back when this code is unloaded (a plug-in closed by its host),
// so Xlib never calls into unmapped code.
struct Installation
{
    Installation() { previousHandler = XSetErrorHandler (handleError); }

    ~Installation()
    {
        const auto current = XSetErrorHandler (previousHandler);
        if (current != handleError)
            XSetErrorHandler (current); // someone installed theirs after us: leave it
    }
};
} // namespace

void ignoreErrorsAboutEmbeddedWindow (unsigned long windowId)
{
    static Installation installation;

    std::lock_guard<std::mutex> lock (idsMutex());
    embeddedIds().insert (windowId);
}
} // namespace quorvane::platform::detail
