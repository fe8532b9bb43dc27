#pragma once

#include "session/Executor.h"
#include "session/MasterSession.h"
#include "shared/Transport.h"
#include "shared/Log.h"

#include <deque>
#include <functional>
#include <vector>

namespace quorvane::master
{
// Reaches the session's job runner and progress posting, which flows use from inside.
struct MasterSessionTestAccess
{
    template <typename Job>
    static void runAsync (MasterSession& session, Job&& job) { session.runAsync (std::forward<Job> (job)); }

    static TransferProgress progressPoster (MasterSession& session, MasterSession::State jobState)
    {
        return session.progressPoster (jobState);
    }

    static void renewToken (MasterSession& session) { session.renewToken(); }
};
} // namespace quorvane::master

namespace quorvane::master::testing
{
// Queues work instead of running it; the test decides when background and main work run.
class FakeExecutor final : public Executor
{
public:
    void background (std::function<void()> work) override { backgroundQueue.push_back (std::move (work)); }
    void main (std::function<void()> work) override { mainQueue.push_back (std::move (work)); }

    void runBackground() { runAll (backgroundQueue); }
    void runMain() { runAll (mainQueue); }

    // Runs everything, including work queued while running, until both queues are empty.
    void drain()
    {
        while (! backgroundQueue.empty() || ! mainQueue.empty())
        {
            runBackground();
            runMain();
        }
    }

    std::deque<std::function<void()>> backgroundQueue;
    std::deque<std::function<void()>> mainQueue;

private:
    static void runAll (std::deque<std::function<void()>>& queue)
    {
        auto work = std::move (queue);
        queue.clear();
        for (auto& item : work)
            item();
    }
};

// Records every request and answers each with what `reply` returns.
class FakeTransport final : public Transport
{
public:
    struct Request
    {
        juce::String kind; // "multipart", "json", "get", "download"
        juce::String url;
        juce::StringPairArray fields;
        juce::String fileField;
        juce::File file;
        juce::String mimeType;
        juce::var body;
        juce::File destination;
        bool hasProgress = false;
        CancelFlag cancel;
    };

    Response postMultipart (const juce::String& url, const juce::StringPairArray& fields, const juce::String& fileField,
                            const juce::File& file, const juce::String& mimeType, TransferProgress progress,
                            CancelFlag cancel) override
    {
        return record ({ "multipart", url, fields, fileField, file, mimeType, {}, {}, progress != nullptr, cancel });
    }

    Response postJson (const juce::String& url, const juce::var& body, CancelFlag cancel) override
    {
        return record ({ "json", url, {}, {}, {}, {}, body, {}, false, cancel });
    }

    Response get (const juce::String& url, CancelFlag cancel) override
    {
        return record ({ "get", url, {}, {}, {}, {}, {}, {}, false, cancel });
    }

    Response download (const juce::String& url, const juce::File& destination, TransferProgress progress,
                       CancelFlag cancel) override
    {
        return record ({ "download", url, {}, {}, {}, {}, {}, destination, progress != nullptr, cancel });
    }

    std::vector<Request> requests;
    std::function<Response (const Request&)> reply = [] (const Request&) { return Response {}; };

private:
    Response record (Request request)
    {
        requests.push_back (request);
        return reply (requests.back());
    }
};

// The diagnostics lines written since it was created, without their time and thread tags.
class LogCapture
{
public:
    LogCapture() : start (log::currentFile().getSize()) {}

    juce::StringArray lines() const
    {
        juce::MemoryBlock data;
        (void) log::currentFile().loadFileAsData (data);
        const auto from = (size_t) juce::jmin ((juce::int64) data.getSize(), start);
        const auto text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()) + from, (int) (data.getSize() - from));

        juce::StringArray result;
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.isNotEmpty())
                result.add (line.fromFirstOccurrenceOf ("] ", false, false));
        return result;
    }

private:
    juce::int64 start;
};

inline Transport::Response reply (int status, const juce::String& body)
{
    Transport::Response response;
    response.status = status;
    response.body = body;
    return response;
}

inline Transport::Response cancelledReply()
{
    Transport::Response response;
    response.cancelled = true;
    return response;
}
} // namespace quorvane::master::testing
