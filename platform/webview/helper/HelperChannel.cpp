#include "HelperChannel.h"

#include <glib-unix.h>

#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quorvane::platform::helper
{
namespace
{
// Bytes taken in one main-loop turn, so a large resource does not starve drawing.
constexpr std::size_t readBudgetPerTurn = 8u * 1024u * 1024u;

bool writeAll (int fd, const char* head, std::size_t headSize, const char* body, std::size_t bodySize)
{
    iovec parts[2] = { { const_cast<char*> (head), headSize }, { const_cast<char*> (body), bodySize } };
    int first = 0;
    while (first < 2)
    {
        msghdr message {};
        message.msg_iov = parts + first;
        message.msg_iovlen = static_cast<size_t> (2 - first);
        const auto n = ::sendmsg (fd, &message, MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }

        auto left = static_cast<std::size_t> (n);
        while (first < 2 && left >= parts[first].iov_len)
        {
            left -= parts[first].iov_len;
            ++first;
        }
        if (first < 2)
        {
            parts[first].iov_base = static_cast<char*> (parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}
} // namespace

HelperChannel::HelperChannel (int socketFd, FrameHandler frameHandler, ClosedHandler closedHandler)
    : fd (socketFd), onFrame (std::move (frameHandler)), onClosed (std::move (closedHandler))
{
    watch = g_unix_fd_add (fd, static_cast<GIOCondition> (G_IO_IN | G_IO_HUP | G_IO_ERR), &HelperChannel::onReadable, this);
}

HelperChannel::~HelperChannel()
{
    if (watch != 0)
        g_source_remove (watch);
    ::close (fd);
}

void HelperChannel::send (const std::string& bytes)
{
    send (bytes, nullptr, 0);
}

void HelperChannel::send (const std::string& head, const char* body, std::size_t bodySize)
{
    if (closed || head.empty()) // an empty head: a frame too large to send
        return;
    if (! writeAll (fd, head.data(), head.size(), body, bodySize))
        close();
}

gboolean HelperChannel::onReadable (gint, GIOCondition, gpointer self)
{
    auto* channel = static_cast<HelperChannel*> (self);
    if (channel->readAvailable())
        return G_SOURCE_CONTINUE;

    channel->watch = 0;
    channel->close();
    return G_SOURCE_REMOVE;
}

bool HelperChannel::readAvailable()
{
    std::size_t taken = 0;
    while (taken < readBudgetPerTurn)
    {
        auto span = assembler.nextSpan();
        const auto n = ::recv (fd, span.data, span.size, MSG_DONTWAIT);
        if (n == 0)
            return false;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }

        taken += static_cast<std::size_t> (n);
        const auto status = assembler.commit (static_cast<std::size_t> (n));
        if (status == wire::FrameAssembler::Progress::malformed)
            return false;
        if (status == wire::FrameAssembler::Progress::frameReady)
        {
            onFrame (assembler.take());
            if (closed)
                return false;
        }
    }
    return true;
}

void HelperChannel::close()
{
    if (closed)
        return;
    closed = true;
    ::shutdown (fd, SHUT_RDWR);
    if (onClosed)
        onClosed();
}
} // namespace quorvane::platform::helper
