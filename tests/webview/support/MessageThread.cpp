#include "MessageThread.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace quorvane::test
{
namespace
{
// Stops the loop after the last test, before static destruction.
class StopMessageThread : public ::testing::Environment
{
public:
    void TearDown() override { MessageThread::get().stop(); }
};
} // namespace

MessageThread& MessageThread::get()
{
    static MessageThread* instance = []
    {
        ::testing::AddGlobalTestEnvironment (new StopMessageThread());
        return new MessageThread();
    }();
    return *instance;
}

MessageThread::MessageThread()
{
    auto ready = started.get_future();
    thread = std::thread ([this] { run(); });
    ready.wait();
}

void MessageThread::run()
{
    {
        juce::ScopedJuceInitialiser_GUI juce;

        // What JUCE installs for a standalone application (this program is none): X errors
        // are not fatal. Without a window manager, JUCE asks for WM_STATE with atom 0.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.set_value();
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
}

void MessageThread::stop()
{
    if (! thread.joinable())
        return;
    juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    thread.join();
}

bool MessageThread::waitUntil (std::function<bool()> predicate, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (call (predicate))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return call (predicate);
}
} // namespace quorvane::test
