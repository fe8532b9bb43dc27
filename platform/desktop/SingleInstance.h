#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvane::platform
{
// What a launch was given: its arguments exactly as they reached main() (spaces, quotes, tabs and
// line breaks included) and the folder it was started in, which relative paths are relative to.
struct Launch
{
    juce::StringArray arguments;
    juce::String workingFolder;

    // These arguments, started in this process's current folder.
    static Launch ofThisProcess (const juce::StringArray& arguments);
};

// One running instance per user of an application, with the launch of a second start handed to
// the first (JUCE 7 drops it on Linux). A lock file and a user-only socket in
// $XDG_RUNTIME_DIR/quorvane (a private /tmp/quorvane-<uid> folder when that is not set).
//
// Use it before JUCE's own check: construct and claim() in the application's constructor (or
// in moreThanOneInstanceAllowed()), quit at once when it says handedOver, and take the received
// launches through setLaunchHandler().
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

    Role claim (const Launch& launch);

    // Called on the message thread with each launch handed over, in order; launches that arrive
    // before a handler is set are kept for it.
    void setLaunchHandler (std::function<void (const Launch&)> handler);

    const juce::String& getError() const noexcept { return error; }

    // The folder holding the lock and the socket (created user-only), or an empty File.
    static juce::File runtimeFolder();

private:
    bool listen();
    void acceptLoop();
    void deliver (const Launch& launch);
    bool handOver (const Launch& launch);

    const juce::String appId;
    juce::String error;
    int lockFd = -1;
    int listenFd = -1;
    int wakeFd = -1;
    std::thread acceptor;

    std::mutex handlerMutex;
    std::function<void (const Launch&)> handler;
    std::vector<Launch> waiting;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE (SingleInstance)
};
} // namespace quorvane::platform
