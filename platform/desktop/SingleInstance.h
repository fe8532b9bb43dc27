#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane::platform
{
// One running instance per user of an application, with the command line of a second launch
// handed to the first (JUCE 7 drops it on Linux). A lock file and a user-only socket in
// $XDG_RUNTIME_DIR/quorvane (a private /tmp/quorvane-<uid> folder when that is not set).
//
// Use it before JUCE's own check: construct and claim() in the application's constructor (or
// in moreThanOneInstanceAllowed()), quit at once when it says handedOver, and hand the
// received command lines to anotherInstanceStarted() through setCommandLineHandler().
class SingleInstance
{
public:
    enum class Role
    {
        primary,    // this process is the instance; later launches reach the handler
        handedOver, // another instance runs and has our command line
        failed      // neither (see getError())
    };

    // appId: letters, digits, '-', '_' and '.', for example "quorvane-master".
    explicit SingleInstance (const juce::String& appId);
    ~SingleInstance();

    Role claim (const juce::String& commandLine);

    // Called on the message thread with each command line handed over, in order; command
    // lines that arrive before a handler is set are kept for it.
    void setCommandLineHandler (std::function<void (const juce::String&)> handler);

    const juce::String& getError() const noexcept { return error; }

    // The folder holding the lock and the socket (created user-only), or an empty File.
    static juce::File runtimeFolder();

private:
    bool listen();
    void acceptLoop();
    void deliver (const juce::String& commandLine);
    bool handOver (const juce::String& commandLine);

    const juce::String appId;
    juce::String error;
    int lockFd = -1;
    int listenFd = -1;
    int wakeFd = -1;
    std::thread acceptor;

    std::mutex handlerMutex;
    std::function<void (const juce::String&)> handler;
    std::vector<juce::String> waiting;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};
} // namespace quorvane::platform
