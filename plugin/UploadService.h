#pragma once

#include "shared/Transport.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quorvane
{
// Sends one audio file to the analysis service as a multipart POST on a thread of its own and
// reports the bytes sent and the answer on the message thread. One upload at a time: starting
// another or cancelling aborts the running one at once, and its outcome is never delivered.
class UploadService
{
public:
    struct Result
    {
        int status = 0;            // HTTP status; 0 when no answer came
        juce::String body;         // the answer as text
        juce::String error;        // "" on success
        double uploadSeconds = 0;  // until the body was fully sent; 0 when it never was
        double totalSeconds = 0;   // until the answer was read
        juce::int64 bytes = 0;     // the file's size at the start
    };

    using Progress = std::function<void (juce::int64 sent, juce::int64 total)>;
    using Done = std::function<void (const Result&)>;

    // What the job and its posted messages share; outlives the service when they do.
    struct Shared
    {
        std::atomic<bool> alive { true };
        Progress onProgress;
        Done onDone;
        master::CancelFlag cancel = std::make_shared<std::atomic<bool>> (false);
    };

    static constexpr const char* defaultApiBase = "https://api.quorvane.com";
    static constexpr const char* clientHeader = "X-Quorvane-Client: plugin-spike/0.1";
    // Connecting, and sending the body, may each go this long without a byte moving; the answer
    // after the body is sent is waited for as long as the connection lives (or until cancelled).
    static constexpr int connectTimeoutMs = 20000;
    static constexpr int stopWaitMs = 5000;

    // apiBase: the service's address without a trailing "/".
    explicit UploadService (juce::String apiBase = defaultApiBase, int noBytesLimitMs = connectTimeoutMs);
    ~UploadService();

    // Message thread.
    void start (const juce::File& file, const juce::String& mimeType, Progress onProgress, Done onDone);
    void cancel();
    bool isRunning() const;

    const juce::String& getApiBase() const noexcept { return apiBase; }

private:
    class Job;

    const juce::String apiBase;
    const int noBytesLimitMs;
    std::shared_ptr<Job> job;
    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE (UploadService)
};
} // namespace quorvane
