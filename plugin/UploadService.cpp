#include "UploadService.h"

#include "shared/CurlTransport.h"
#include "shared/Log.h"

namespace quorvane
{
namespace
{
// Posts to the message thread; dropped when no message loop runs.
void post (std::function<void()> call)
{
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync (std::move (call));
}

// Jobs whose thread did not end within the wait of a cancel: kept, never killed, until it ends.
std::mutex retiredLock;
std::vector<std::shared_ptr<juce::Thread>> retiredJobs;

void retire (std::shared_ptr<juce::Thread> job)
{
    const std::lock_guard<std::mutex> guard (retiredLock);
    retiredJobs.erase (std::remove_if (retiredJobs.begin(), retiredJobs.end(),
                                       [] (const auto& j) { return ! j->isThreadRunning(); }),
                       retiredJobs.end());
    if (job != nullptr)
        retiredJobs.push_back (std::move (job));
}
} // namespace

class UploadService::Job final : public juce::Thread
{
public:
    Job (juce::File fileToSend, juce::String mime, juce::String url, int idleLimitMs, std::shared_ptr<Shared> state)
        : juce::Thread ("QuorvaneUpload"),
          file (std::move (fileToSend)),
          mimeType (std::move (mime)),
          address (std::move (url)),
          noBytesLimitMs (idleLimitMs),
          shared (std::move (state))
    {
    }

    ~Job() override { stopThread (-1); } // only ever destroyed once its thread has ended

    void run() override
    {
        Result result;
        result.bytes = file.existsAsFile() ? file.getSize() : 0;
        const double startMs = juce::Time::getMillisecondCounterHiRes();
        double uploadEndMs = 0.0;

        log::write ("upload start " + file.getFileName() + " bytes=" + juce::String (result.bytes) + " -> " + address);

        master::CurlTransport transport ({ clientHeader, noBytesLimitMs, 0 });
        const auto state = shared;

        const auto response = transport.postMultipart (
            address, {}, "file", file, mimeType,
            [state, startMs, &uploadEndMs] (juce::int64 sent, juce::int64 total)
            {
                if (total > 0 && sent >= total && uploadEndMs == 0.0)
                    uploadEndMs = juce::Time::getMillisecondCounterHiRes() - startMs;

                post ([state, sent, total]
                {
                    if (state->alive.load() && state->onProgress != nullptr)
                        state->onProgress (sent, total);
                });
            },
            shared->cancel);

        if (response.cancelled || threadShouldExit() || ! shared->alive.load())
        {
            log::write ("upload cancelled");
            return;
        }

        // The page knows no local failure: a file that could not be read is no answer, said as such.
        result.status = juce::jmax (0, response.status);
        result.body = response.status < 0 ? juce::String() : response.body;
        if (response.status < 0)
            result.error = "Could not read " + file.getFileName();
        else if (result.status == 0)
            result.error = "Could not connect to the Quorvane server";
        else if (result.status < 200 || result.status > 299)
            result.error = "Server answered HTTP " + juce::String (result.status);

        result.uploadSeconds = uploadEndMs / 1000.0;
        result.totalSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;

        auto line = "upload done status=" + juce::String (result.status)
                    + " uploadSeconds=" + juce::String (result.uploadSeconds, 2)
                    + " totalSeconds=" + juce::String (result.totalSeconds, 2)
                    + " bodyBytes=" + juce::String ((juce::int64) result.body.getNumBytesAsUTF8());
        if (result.error.isNotEmpty())
            line << " error=" << result.error;
        log::write (line);

        post ([state, result]
        {
            if (state->alive.load() && state->onDone != nullptr)
                state->onDone (result);
        });
    }

private:
    const juce::File file;
    const juce::String mimeType;
    const juce::String address;
    const int noBytesLimitMs;
    const std::shared_ptr<Shared> shared;
};

//==============================================================================
UploadService::UploadService (juce::String base, int idleLimitMs)
    : apiBase (std::move (base)), noBytesLimitMs (idleLimitMs)
{
}

UploadService::~UploadService()
{
    cancel();
}

void UploadService::start (const juce::File& file, const juce::String& mimeType, Progress onProgress, Done onDone)
{
    cancel();

    shared = std::make_shared<Shared>();
    shared->onProgress = std::move (onProgress);
    shared->onDone = std::move (onDone);

    job = std::make_shared<Job> (file, mimeType, apiBase + "/upload", noBytesLimitMs, shared);
    job->startThread();
}

void UploadService::cancel()
{
    if (shared != nullptr)
    {
        shared->alive = false;
        shared->cancel->store (true); // the transfer stops within its cancel check interval
    }

    if (job != nullptr)
    {
        job->signalThreadShouldExit();
        if (! job->waitForThreadToExit (stopWaitMs))
        {
            log::write ("upload thread still running after " + juce::String (stopWaitMs) + " ms; left to end by itself");
            retire (std::move (job));
        }
        job.reset();
        retire (nullptr);
    }

    shared.reset();
}

bool UploadService::isRunning() const
{
    return job != nullptr && job->isThreadRunning();
}
} // namespace quorvane
