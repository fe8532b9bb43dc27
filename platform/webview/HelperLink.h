#pragma once

#include "protocol/Frame.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace quorvane::platform::detail
{
// The component's end of the socket to one helper: a reader thread that hands whole frames
// on, and sends that never block the caller (what the socket does not take at once is
// written by a writer thread). Owns the helper process, if there is one, and reaps it.
class HelperLink
{
public:
    using FrameHandler = std::function<void (wire::Frame&&)>; // reader thread
    using ClosedHandler = std::function<void()>;               // reader thread, at most once

    // Starts the helper executable with the other end of a new socket pair as its fd 3.
    static std::unique_ptr<HelperLink> spawn (const juce::File& helperExecutable, juce::String& error);

    // A link over an existing socket (the test's fake helper holds the other end).
    static std::unique_ptr<HelperLink> overSocket (int socketFd);

    ~HelperLink();

    void start (FrameHandler onFrame, ClosedHandler onClosed);

    // Thread-safe. The body, if any, follows head on the wire without being copied.
    void send (std::string head, std::vector<std::byte> body = {});

    pid_t getProcessId() const noexcept { return pid; }

    // Where the helper executable is: beside the module (executable or shared object)
    // this code is in, else in the build tree.
    static juce::File findHelperExecutable();

private:
    HelperLink (int socketFd, pid_t processId);

    struct Outgoing
    {
        std::string head;
        std::vector<std::byte> body;
        std::size_t written = 0;
    };

    void readLoop();
    void writeLoop();
    bool writeQueuedLocked(); // false when the socket failed

    const int fd;
    const pid_t pid;
    FrameHandler onFrame;
    ClosedHandler onClosed;

    std::mutex writeMutex;
    std::condition_variable writeWake;
    std::deque<Outgoing> queue;
    bool stopping = false;
    bool broken = false;

    std::atomic<bool> closingOnPurpose { false };
    std::thread reader, writer;
};
} // namespace quorvane::platform::detail
