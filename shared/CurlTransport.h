#pragma once

#include "Transport.h"

namespace quorvane::master
{
// The HTTP transport on libcurl. Uploads stream from disk; the cancel flag is checked at least
// every 100 ms for the whole exchange, including while the server holds its reply back; text
// replies are bounded; a body cut short (by its length or its chunking) is a failure, never a
// short success. Only http and https are spoken, also after redirects. Stateless: one instance
// serves every thread.
class CurlTransport final : public Transport
{
public:
    // Who is calling: the client header every request carries, how long a multipart upload may
    // take to connect or stay idle (no byte either way) while its body is sent, and how long it
    // may then wait for the answer without a byte (0: as long as the connection lives; TCP
    // keep-alive finds a server that has gone).
    struct Options
    {
        juce::String clientHeader = "X-Quorvane-Client: master/0.1";
        int multipartTimeoutMs = 600000; // slow uplinks get ten minutes
        int answerTimeoutMs = 600000;
    };

    CurlTransport();
    explicit CurlTransport (Options options);

    Response postMultipart (const juce::String& url,
                            const juce::StringPairArray& fields,
                            const juce::String& fileFieldName,
                            const juce::File& file,
                            const juce::String& mimeType,
                            TransferProgress progress,
                            CancelFlag cancel) override;

    Response postJson (const juce::String& url, const juce::var& body, CancelFlag cancel) override;

    Response get (const juce::String& url, CancelFlag cancel) override;

    Response download (const juce::String& url,
                       const juce::File& destination,
                       TransferProgress progress,
                       CancelFlag cancel) override;

    static constexpr int requestTimeoutMs = 20000;
    static constexpr int maxRedirects = 5;
    static constexpr int cancelCheckMs = 100;
    static constexpr size_t maxReplyBytes = 16 * 1024 * 1024;  // text replies (JSON, error pages)
    static constexpr juce::int64 maxDownloadBytes = juce::int64 (4) << 30; // no WAV is larger

private:
    const Options options;

    JUCE_DECLARE_NON_COPYABLE (CurlTransport)
};

// The name the application host builds its transport by.
using JuceTransport = CurlTransport;
} // namespace quorvane::master
