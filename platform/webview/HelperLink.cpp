#include "HelperLink.h"

#include "platform/desktop/ChildProcesses.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quorvane::platform::detail
{
namespace
{
constexpr const char* helperName = "quorvane-webview-helper";
constexpr int socketBufferBytes = 4 * 1024 * 1024;

void nameThisThread (const char* name)
{
    ::pthread_setname_np (::pthread_self(), name);
}
} // namespace

std::unique_ptr<HelperLink> HelperLink::spawn (const juce::File& helperExecutable, juce::String& error)
{
    if (! helperExecutable.existsAsFile())
    {
        error = "web view helper not found";
        return nullptr;
    }

    int fds[2] = { -1, -1 };
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    {
        error = juce::String ("socketpair: ") + juce::String (std::strerror (errno));
        return nullptr;
    }
    for (int fd : fds)
    {
        ::setsockopt (fd, SOL_SOCKET, SO_SNDBUF, &socketBufferBytes, sizeof (socketBufferBytes));
        ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &socketBufferBytes, sizeof (socketBufferBytes));
    }

    ChildProcessRequest request;
    request.argv = { helperExecutable.getFullPathName().toStdString(),
                     "--parent-pid=" + std::to_string (::getpid()) };
    request.socketForChild = fds[1];
    request.ownProcessGroup = true;

    std::string spawnError;
    const auto pid = startChildProcess (request, spawnError);
    ::close (fds[1]);
    if (pid < 0)
    {
        ::close (fds[0]);
        error = spawnError;
        return nullptr;
    }
    return std::unique_ptr<HelperLink> (new HelperLink (fds[0], pid));
}

std::unique_ptr<HelperLink> HelperLink::overSocket (int socketFd)
{
    return std::unique_ptr<HelperLink> (new HelperLink (socketFd, -1));
}

HelperLink::HelperLink (int socketFd, pid_t processId) : fd (socketFd), pid (processId) {}

HelperLink::~HelperLink()
{
    closingOnPurpose = true;
    {
        std::lock_guard<std::mutex> lock (writeMutex);
        stopping = true;
    }
    writeWake.notify_all();
    ::shutdown (fd, SHUT_RDWR);
    if (reader.joinable())
        reader.join();
    if (writer.joinable())
        writer.join();
    ::close (fd);

    // The helper ends by itself when its socket closes; one that does not is stopped.
    if (pid > 0)
        reapChildProcess (pid, std::chrono::milliseconds (3000));
}

void HelperLink::start (FrameHandler frameHandler, ClosedHandler closedHandler)
{
    onFrame = std::move (frameHandler);
    onClosed = std::move (closedHandler);
    reader = std::thread ([this] { readLoop(); });
    writer = std::thread ([this] { writeLoop(); });
}

void HelperLink::send (std::string head, std::vector<std::byte> body)
{
    std::lock_guard<std::mutex> lock (writeMutex);
    if (broken || stopping || head.empty()) // an empty head: a frame too large to send
        return;

    const bool wasIdle = queue.empty();
    queue.push_back ({ std::move (head), std::move (body), 0 });
    if (wasIdle && ! writeQueuedLocked())
        return;
    if (! queue.empty())
        writeWake.notify_all();
}

bool HelperLink::writeQueuedLocked()
{
    while (! queue.empty())
    {
        auto& item = queue.front();
        const auto total = item.head.size() + item.body.size();
        iovec parts[2];
        int count = 0;
        if (item.written < item.head.size())
            parts[count++] = { item.head.data() + item.written, item.head.size() - item.written };
        const auto bodyOffset = item.written > item.head.size() ? item.written - item.head.size() : 0;
        if (item.body.size() > bodyOffset)
            parts[count++] = { item.body.data() + bodyOffset, item.body.size() - bodyOffset };

        if (count == 0)
        {
            queue.pop_front();
            continue;
        }

        msghdr message {};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t> (count);
        const auto n = ::sendmsg (fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            broken = true;
            queue.clear();
            return false;
        }
        item.written += static_cast<std::size_t> (n);
        if (item.written >= total)
            queue.pop_front();
    }
    return true;
}

void HelperLink::writeLoop()
{
    nameThisThread ("QuorvaneWebView");
    std::unique_lock<std::mutex> lock (writeMutex);
    while (true)
    {
        writeWake.wait (lock, [this] { return stopping || broken || ! queue.empty(); });
        if (stopping || broken)
            return;

        lock.unlock();
        pollfd waitFor { fd, POLLOUT, 0 };
        ::poll (&waitFor, 1, 200);
        lock.lock();
        if (! stopping)
            writeQueuedLocked();
    }
}

void HelperLink::readLoop()
{
    nameThisThread ("QuorvaneWebView");
    wire::FrameAssembler assembler;
    while (true)
    {
        auto span = assembler.nextSpan();
        const auto n = ::recv (fd, span.data, span.size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;

        const auto status = assembler.commit (static_cast<std::size_t> (n));
        if (status == wire::FrameAssembler::Progress::malformed)
            break;
        if (status == wire::FrameAssembler::Progress::frameReady && onFrame)
            onFrame (assembler.take());
    }

    {
        std::lock_guard<std::mutex> lock (writeMutex);
        broken = true;
        queue.clear();
    }
    writeWake.notify_all();

    if (! closingOnPurpose && onClosed)
        onClosed();
}

juce::File HelperLink::findHelperExecutable()
{
    Dl_info info {};
    if (::dladdr (reinterpret_cast<void*> (&HelperLink::findHelperExecutable), &info) != 0 && info.dli_fname != nullptr)
    {
        const auto modulePath = juce::String::fromUTF8 (info.dli_fname);
        if (juce::File::isAbsolutePath (modulePath))
        {
            const auto beside = juce::File (modulePath).getSiblingFile (helperName);
            if (beside.existsAsFile())
                return beside;
        }
    }

    const auto besideExecutable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (helperName);
    if (besideExecutable.existsAsFile())
        return besideExecutable;

#ifdef QUORVANE_WEBVIEW_HELPER_BUILD_PATH
    return juce::File (QUORVANE_WEBVIEW_HELPER_BUILD_PATH);
#else
    return {};
#endif
}
} // namespace quorvane::platform::detail
