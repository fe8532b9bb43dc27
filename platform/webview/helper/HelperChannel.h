#pragma once

#include "../protocol/Frame.h"

#include <glib.h>

#include <functional>
#include <string>

namespace quorvane::platform::helper
{
// The helper's end of the socket to the component: frames in through the GLib main loop,
// frames out with blocking writes (the component always drains its end on its own thread).
class HelperChannel
{
public:
    using FrameHandler = std::function<void (wire::Frame&&)>;
    using ClosedHandler = std::function<void()>;

    HelperChannel (int socketFd, FrameHandler onFrame, ClosedHandler onClosed);
    ~HelperChannel();

    void send (const std::string& bytes);
    void send (const std::string& head, const char* body, std::size_t bodySize);

private:
    static gboolean onReadable (gint fd, GIOCondition condition, gpointer self);
    bool readAvailable();
    void close();

    int fd;
    guint watch = 0;
    bool closed = false;
    FrameHandler onFrame;
    ClosedHandler onClosed;
    wire::FrameAssembler assembler;
};
} // namespace quorvane::platform::helper
