#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace quorvane::master
{
// Set true by the message thread to stop a job and every transfer it makes. May be null: never set.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// (bytes done, bytes in total); total is 0 or less when unknown.
using TransferProgress = std::function<void (juce::int64, juce::int64)>;

inline bool isSet (const CancelFlag& flag) noexcept
{
    return flag != nullptr && flag->load();
}

// An HTTP transport. Knows nothing of the service: sends, reads, honours the cancel flag and
// reports what happened. Called on worker threads; may block for the whole transfer; never throws.
class Transport
{
public:
    struct Response
    {
        int status = 0;         // HTTP status; 0 no (complete) answer; -1 a local failure: the upload's
                                // file could not be read, or the download could not be written
        juce::String body;      // the reply as text; for a transfer that failed locally, the reason
        bool cancelled = false; // the cancel flag was seen set
        juce::int64 bytes = 0;  // bytes written to the destination (download only)
        int writeError = 0;     // with status -1: the errno of the failed write, when one was seen
    };

    virtual ~Transport() = default;

    // Multipart form POST: the fields in order, then one file part streamed from disk.
    virtual Response postMultipart (const juce::String& url,
                                    const juce::StringPairArray& fields,
                                    const juce::String& fileFieldName,
                                    const juce::File& file,
                                    const juce::String& mimeType,
                                    TransferProgress progress,
                                    CancelFlag cancel) = 0;

    // POST of a JSON body written on one line.
    virtual Response postJson (const juce::String& url, const juce::var& body, CancelFlag cancel) = 0;

    // GET whose reply is read as text.
    virtual Response get (const juce::String& url, CancelFlag cancel) = 0;

    // GET whose reply is written to the destination through destination + ".part". The
    // destination is replaced only by a complete body of at least one byte; on any failure it
    // stays as it was. A complete answer without a byte keeps its status, with bytes 0.
    virtual Response download (const juce::String& url,
                               const juce::File& destination,
                               TransferProgress progress,
                               CancelFlag cancel) = 0;
};
} // namespace quorvane::master
