#include "CurlTransport.h"

#include "PartFile.h"

#include "shared/Log.h"

#include <curl/curl.h>

#include <cstring>
#include <string>

namespace quorvane::master
{
namespace
{
bool isSuccessStatus (long status) { return status >= 200 && status <= 299; }

// "host" + "/path/without/query": what the log shows of an address.
juce::String domainOf (const juce::String& url) { return juce::URL (url).getDomain(); }
juce::String domainAndPath (const juce::String& url)
{
    const juce::URL parsed (url);
    return parsed.getDomain() + "/" + parsed.getSubPath (false);
}

// "host/folder/…": which kind of file a download fetched, without the file's own name.
juce::String domainAndFolder (const juce::String& url)
{
    const juce::URL parsed (url);
    const auto path = parsed.getSubPath (false);
    const auto folder = path.upToFirstOccurrenceOf ("/", false, false);
    return parsed.getDomain() + "/" + folder + (path.containsChar ('/') ? juce::String::fromUTF8 ("/\xe2\x80\xa6") : juce::String());
}

// Reply bytes as text; bytes that are not UTF-8 become '?'.
juce::String textOf (const std::string& bytes)
{
    if (bytes.empty())
        return {};

    if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

    std::string cleaned (bytes);
    for (auto& c : cleaned)
        if ((unsigned char) c >= 0x80)
            c = '?';
    return juce::String::fromUTF8 (cleaned.data(), (int) cleaned.size());
}

// One easy handle with what it points to, released together.
struct Easy
{
    Easy() : handle (curl_easy_init()) {}
    ~Easy()
    {
        if (handle != nullptr)
            curl_easy_cleanup (handle);
        if (mime != nullptr)
            curl_mime_free (mime);
        curl_slist_free_all (headers);
    }

    void addHeader (const char* line) { headers = curl_slist_append (headers, line); }

    long responseCode() const
    {
        long code = 0;
        curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    CURL* handle = nullptr;
    curl_slist* headers = nullptr;
    curl_mime* mime = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Easy)
};

// What the callbacks of one exchange share; all of them run on the calling thread.
struct Exchange
{
    explicit Exchange (CancelFlag flag, TransferProgress progress = {})
        : cancel (std::move (flag)), uploadProgress (std::move (progress)) {}

    CancelFlag cancel;
    TransferProgress uploadProgress;
    curl_off_t lastSent = -1;
    curl_off_t lastSendTotal = -1;

    // Idle limits kept here rather than by libcurl, which has one for the whole exchange:
    // one while the body is sent, another (0: none) once it has been.
    bool limitsIdle = false;
    int sendingIdleMs = 0;
    int answerIdleMs = 0;
    double lastActivityMs = 0.0;
    curl_off_t idleSent = -1;
    curl_off_t idleReceived = -1;
    int stalledAfterMs = 0; // the limit that ended the exchange, 0 when none did

    std::string text;
    bool textTooLarge = false;
};

// True when the exchange has been idle for longer than its current limit.
bool hasStalled (Exchange& exchange, curl_off_t received, curl_off_t sendTotal, curl_off_t sent)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (sent != exchange.idleSent || received != exchange.idleReceived)
    {
        exchange.lastActivityMs = now;
        exchange.idleSent = sent;
        exchange.idleReceived = received;
    }

    const bool bodySent = sendTotal > 0 && sent >= sendTotal;
    const int limit = bodySent ? exchange.answerIdleMs : exchange.sendingIdleMs;
    if (limit <= 0 || now - exchange.lastActivityMs <= limit)
        return false;

    exchange.stalledAfterMs = limit;
    return true;
}

int onTransferInfo (void* user, curl_off_t, curl_off_t received, curl_off_t sendTotal, curl_off_t sent)
{
    auto& exchange = *static_cast<Exchange*> (user);

    if (isSet (exchange.cancel))
        return 1; // aborts the transfer

    if (exchange.limitsIdle && hasStalled (exchange, received, sendTotal, sent))
        return 1;

    if (exchange.uploadProgress != nullptr && (sent != exchange.lastSent || sendTotal != exchange.lastSendTotal))
    {
        exchange.lastSent = sent;
        exchange.lastSendTotal = sendTotal;
        exchange.uploadProgress ((juce::int64) sent, (juce::int64) sendTotal);
    }
    return 0;
}

size_t collectText (char* data, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*> (user);
    const size_t length = size * count;

    if (isSet (exchange.cancel))
        return 0;

    if (exchange.text.size() + length > CurlTransport::maxReplyBytes)
    {
        exchange.textTooLarge = true;
        return 0;
    }

    exchange.text.append (data, length);
    return length;
}

void configure (Easy& easy, const juce::String& url, const juce::String& clientHeader, int timeoutMs, Exchange& exchange)
{
    CURL* h = easy.handle;
    curl_easy_setopt (h, CURLOPT_URL, url.toRawUTF8());
    curl_easy_setopt (h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (h, CURLOPT_MAXREDIRS, (long) CurlTransport::maxRedirects);

    // Connecting may take the whole time-out; once connected, the exchange may stay idle
    // (no byte either way) for as long before it is given up.
    curl_easy_setopt (h, CURLOPT_CONNECTTIMEOUT_MS, (long) timeoutMs);
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_TIME, (long) juce::jmax (1, timeoutMs / 1000));

    easy.addHeader (clientHeader.toRawUTF8());
    easy.addHeader ("Expect:"); // send bodies at once rather than waiting for "100 Continue"

    curl_easy_setopt (h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (h, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt (h, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt (h, CURLOPT_WRITEFUNCTION, collectText);
    curl_easy_setopt (h, CURLOPT_WRITEDATA, &exchange);
}

struct Performed
{
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    juce::int64 elapsedMs = 0; // from the start of the exchange to its end
    long osError = 0;          // the system's error of the connection, when it failed there

    // How far a failed exchange got: when it connected (-1: never), what of the body went out.
    juce::int64 connectedAfterMs = -1;
    juce::int64 sentBytes = 0;
    juce::int64 bodyBytes = -1; // -1: unknown or no body
    juce::int64 receivedBytes = 0;
};

juce::String progressOf (const Performed& performed)
{
    if (performed.connectedAfterMs < 0)
        return "never connected";

    auto text = "connected after " + juce::String (performed.connectedAfterMs) + " ms, sent " + juce::String (performed.sentBytes);
    if (performed.bodyBytes > 0)
        text << " of " << juce::String (performed.bodyBytes);
    return text + " bytes, received " + juce::String (performed.receivedBytes) + " bytes";
}

// A failed exchange, for the log: which request, after how long, with which error (the system's
// own too, where the connection failed at the server's door) and how far it got.
juce::String failureOf (const juce::String& request, const Performed& performed)
{
    auto text = "http failed: " + request + " after " + juce::String (performed.elapsedMs) + " ms: " + curl_easy_strerror (performed.result);
    if (performed.osError != 0)
        text << " (" << std::strerror ((int) performed.osError) << ", errno " << juce::String (performed.osError) << ")";
    return text + "; " + progressOf (performed);
}

void notePosition (CURL* handle, Performed& performed)
{
    curl_easy_getinfo (handle, CURLINFO_OS_ERRNO, &performed.osError);

    curl_off_t connectMicroseconds = 0, sent = 0, body = -1, received = 0;
    curl_easy_getinfo (handle, CURLINFO_CONNECT_TIME_T, &connectMicroseconds);
    curl_easy_getinfo (handle, CURLINFO_SIZE_UPLOAD_T, &sent);
    curl_easy_getinfo (handle, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &body);
    curl_easy_getinfo (handle, CURLINFO_SIZE_DOWNLOAD_T, &received);

    performed.connectedAfterMs = connectMicroseconds > 0 ? (juce::int64) (connectMicroseconds / 1000) : -1;
    performed.sentBytes = (juce::int64) sent;
    performed.bodyBytes = (juce::int64) body;
    performed.receivedBytes = (juce::int64) received;
}

// Runs the exchange, looking at the cancel flag at least every cancelCheckMs.
Performed perform (Easy& easy, const CancelFlag& cancel)
{
    Performed performed;
    curl_easy_setopt (easy.handle, CURLOPT_HTTPHEADER, easy.headers);
    const auto started = juce::Time::getMillisecondCounterHiRes();

    if (isSet (cancel))
    {
        performed.cancelled = true;
        return performed;
    }

    CURLM* multi = curl_multi_init();
    if (multi == nullptr || curl_multi_add_handle (multi, easy.handle) != CURLM_OK)
    {
        if (multi != nullptr)
            curl_multi_cleanup (multi);
        performed.result = CURLE_FAILED_INIT;
        return performed;
    }

    for (;;)
    {
        if (isSet (cancel))
        {
            performed.result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }

        int running = 0;
        if (curl_multi_perform (multi, &running) != CURLM_OK)
        {
            performed.result = CURLE_FAILED_INIT;
            break;
        }

        if (running == 0)
        {
            int queued = 0;
            while (auto* message = curl_multi_info_read (multi, &queued))
                if (message->msg == CURLMSG_DONE)
                    performed.result = message->data.result;
            break;
        }

        curl_multi_poll (multi, nullptr, 0, CurlTransport::cancelCheckMs, nullptr);
    }

    if (performed.result != CURLE_OK)
        notePosition (easy.handle, performed);
    curl_multi_remove_handle (multi, easy.handle);
    curl_multi_cleanup (multi);

    performed.elapsedMs = (juce::int64) (juce::Time::getMillisecondCounterHiRes() - started);
    performed.cancelled = performed.result != CURLE_OK && isSet (cancel);
    return performed;
}

// A reply read as text: the status and the whole body, or status 0 when the exchange broke
// off (no answer, a body cut short, the idle time-out).
Transport::Response textResponse (const Easy& easy, const Performed& performed, const Exchange& exchange, const juce::String& request)
{
    Transport::Response response;

    if (performed.cancelled)
    {
        response.cancelled = true;
        return response;
    }

    if (performed.result == CURLE_OK)
    {
        response.status = (int) easy.responseCode();
        response.body = textOf (exchange.text);
    }
    else if (exchange.stalledAfterMs > 0)
    {
        log::write ("http failed: no byte sent or received for " + juce::String (exchange.stalledAfterMs / 1000.0, 1) + " s ("
                    + request + ", after " + juce::String (performed.elapsedMs) + " ms; " + progressOf (performed) + ")");
    }
    else if (exchange.textTooLarge)
    {
        response.status = (int) easy.responseCode();
        log::write ("http reply larger than " + juce::String ((juce::int64) CurlTransport::maxReplyBytes) + " bytes dropped");
    }
    else
    {
        log::write (failureOf (request, performed));
    }

    return response;
}

juce::String outcomeSuffix (const Transport::Response& response)
{
    return juce::String (response.status) + (response.cancelled ? " (cancelled)" : "");
}

// A download's body: into the part file when the status is 2xx, else kept as text.
struct DownloadSink
{
    DownloadSink (CURL* h, CancelFlag c, TransferProgress p, const juce::File& part)
        : handle (h), cancel (std::move (c)), progress (std::move (p)), partFile (part), partPath (part) {}

    CURL* handle;
    CancelFlag cancel;
    TransferProgress progress;
    PartFile partFile;
    juce::File partPath;

    bool started = false;
    bool toFile = false;
    bool openFailed = false;
    bool writeFailed = false;
    bool tooLarge = false;
    juce::int64 bytes = 0;
    juce::int64 total = 0;
    std::string errorText;
};

size_t writeDownload (char* data, size_t size, size_t count, void* user)
{
    auto& sink = *static_cast<DownloadSink*> (user);
    const size_t length = size * count;

    if (isSet (sink.cancel))
        return 0;

    if (! sink.started)
    {
        sink.started = true;
        long code = 0;
        curl_easy_getinfo (sink.handle, CURLINFO_RESPONSE_CODE, &code);
        sink.toFile = isSuccessStatus (code);

        if (sink.toFile)
        {
            curl_off_t announced = -1;
            curl_easy_getinfo (sink.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
            sink.total = announced > 0 ? (juce::int64) announced : 0;

            (void) sink.partPath.getParentDirectory().createDirectory();
            if (! sink.partFile.create())
            {
                sink.openFailed = true;
                return 0;
            }
        }
    }

    if (! sink.toFile)
    {
        if (sink.errorText.size() + length > CurlTransport::maxReplyBytes)
            return 0;
        sink.errorText.append (data, length);
        return length;
    }

    if (sink.bytes + (juce::int64) length > CurlTransport::maxDownloadBytes)
    {
        sink.tooLarge = true;
        return 0;
    }

    if (! sink.partFile.write (data, length))
    {
        sink.writeFailed = true;
        return 0;
    }

    sink.bytes += (juce::int64) length;
    if (sink.progress != nullptr)
        sink.progress (sink.bytes, sink.total);
    return length;
}

void initialiseCurlOnce()
{
    static const bool initialised = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void) initialised;
}
} // namespace

//==============================================================================
CurlTransport::CurlTransport() : CurlTransport (Options {}) {}

CurlTransport::CurlTransport (Options optionsToUse) : options (std::move (optionsToUse))
{
    initialiseCurlOnce();
}

Transport::Response CurlTransport::postMultipart (const juce::String& url,
                                                  const juce::StringPairArray& fields,
                                                  const juce::String& fileFieldName,
                                                  const juce::File& file,
                                                  const juce::String& mimeType,
                                                  TransferProgress progress,
                                                  CancelFlag cancel)
{
    Easy easy;
    Exchange exchange (cancel, std::move (progress));
    configure (easy, url, options.clientHeader, options.multipartTimeoutMs, exchange);
    exchange.limitsIdle = true;
    exchange.sendingIdleMs = options.multipartTimeoutMs;
    exchange.answerIdleMs = options.answerTimeoutMs;
    curl_easy_setopt (easy.handle, CURLOPT_LOW_SPEED_LIMIT, 0L);
    if (options.answerTimeoutMs <= 0)
    {
        curl_easy_setopt (easy.handle, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt (easy.handle, CURLOPT_TCP_KEEPIDLE, 30L);
        curl_easy_setopt (easy.handle, CURLOPT_TCP_KEEPINTVL, 10L);
    }

    // Field values and the file name are escaped by libcurl; the file streams from disk.
    easy.mime = curl_mime_init (easy.handle);
    const auto& keys = fields.getAllKeys();
    const auto& values = fields.getAllValues();
    for (int i = 0; i < keys.size(); ++i)
    {
        auto* part = curl_mime_addpart (easy.mime);
        curl_mime_name (part, keys[i].toRawUTF8());
        curl_mime_data (part, values[i].toRawUTF8(), CURL_ZERO_TERMINATED);
    }

    auto* filePart = curl_mime_addpart (easy.mime);
    curl_mime_name (filePart, fileFieldName.toRawUTF8());
    const bool fileAttached = curl_mime_filedata (filePart, file.getFullPathName().toRawUTF8()) == CURLE_OK;
    curl_mime_filename (filePart, file.getFileName().toRawUTF8());
    curl_mime_type (filePart, mimeType.isNotEmpty() ? mimeType.toRawUTF8() : "application/octet-stream");
    curl_easy_setopt (easy.handle, CURLOPT_MIMEPOST, easy.mime);

    log::write ("http POST multipart " + domainAndPath (url) + " file=" + file.getFileName()
                + " bytes=" + juce::String (file.existsAsFile() ? file.getSize() : (juce::int64) 0));

    // A file that is gone or unreadable, before or while it is sent, is this machine's failure,
    // never a connection's.
    Response response;
    bool unreadable = ! fileAttached;
    if (unreadable)
        log::write ("http failed: cannot read " + file.getFileName());
    else
    {
        const auto performed = perform (easy, cancel);
        response = textResponse (easy, performed, exchange, "POST multipart " + domainAndPath (url));
        unreadable = performed.result == CURLE_READ_ERROR && ! response.cancelled;
    }
    if (unreadable)
    {
        response.status = -1;
        response.body = "Could not read " + file.getFullPathName();
    }

    log::write ("http -> " + outcomeSuffix (response) + " bodyBytes=" + juce::String ((juce::int64) response.body.getNumBytesAsUTF8()));
    return response;
}

Transport::Response CurlTransport::postJson (const juce::String& url, const juce::var& body, CancelFlag cancel)
{
    Easy easy;
    Exchange exchange (cancel);
    configure (easy, url, options.clientHeader, requestTimeoutMs, exchange);
    easy.addHeader ("Content-Type: application/json");

    const auto json = juce::JSON::toString (body, true);
    curl_easy_setopt (easy.handle, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) json.getNumBytesAsUTF8());
    curl_easy_setopt (easy.handle, CURLOPT_COPYPOSTFIELDS, json.toRawUTF8());

    log::write ("http POST " + domainAndPath (url));
    const auto response = textResponse (easy, perform (easy, cancel), exchange, "POST " + domainAndPath (url));
    log::write ("http -> " + outcomeSuffix (response));
    return response;
}

Transport::Response CurlTransport::get (const juce::String& url, CancelFlag cancel)
{
    Easy easy;
    Exchange exchange (cancel);
    configure (easy, url, options.clientHeader, requestTimeoutMs, exchange);
    curl_easy_setopt (easy.handle, CURLOPT_HTTPGET, 1L);

    const auto response = textResponse (easy, perform (easy, cancel), exchange, "GET " + domainOf (url));
    log::write ("http GET " + domainOf (url) + " -> " + outcomeSuffix (response));
    return response;
}

Transport::Response CurlTransport::download (const juce::String& url,
                                             const juce::File& destination,
                                             TransferProgress progress,
                                             CancelFlag cancel)
{
    Easy easy;
    Exchange exchange (cancel);
    configure (easy, url, options.clientHeader, requestTimeoutMs, exchange);
    curl_easy_setopt (easy.handle, CURLOPT_HTTPGET, 1L);

    DownloadSink sink (easy.handle, cancel, std::move (progress), destination.getSiblingFile (destination.getFileName() + ".part"));
    curl_easy_setopt (easy.handle, CURLOPT_WRITEFUNCTION, writeDownload);
    curl_easy_setopt (easy.handle, CURLOPT_WRITEDATA, &sink);

    const auto performed = perform (easy, cancel);
    const auto status = (int) easy.responseCode();
    const auto domain = domainOf (url);
    const auto couldNotWrite = "Could not write " + destination.getFullPathName();

    Response response;
    response.bytes = sink.bytes;

    if (performed.cancelled)
    {
        response.cancelled = true;
        response.status = status;
        if (sink.toFile)
            log::write ("http download " + domain + " failed bytes=" + juce::String (sink.bytes) + "/" + juce::String (sink.total));
        return response; // the part file goes with the sink
    }

    if (status == 0)
    {
        log::write ("http download " + domain + " -> 0");
        log::write (failureOf ("download " + domainAndFolder (url), performed));
        return response;
    }

    response.status = status;

    if (! isSuccessStatus (status))
    {
        response.body = textOf (sink.errorText);
        log::write ("http download " + domain + " -> " + juce::String (status));
        return response;
    }

    const bool closed = sink.partFile.close();

    if (sink.openFailed || sink.writeFailed || ! closed)
    {
        response.status = -1;
        response.body = couldNotWrite;
        response.writeError = sink.partFile.failureCode();
    }
    else if (performed.result == CURLE_OK && sink.bytes == 0)
    {
        // A whole answer with nothing in it: the service's to explain, not the connection's.
        response.body = "Download empty";
    }
    else if (performed.result != CURLE_OK || (sink.total > 0 && sink.bytes != sink.total))
    {
        response.status = 0;
        response.body = sink.tooLarge ? "Download too large" : "Download incomplete";
        if (performed.result != CURLE_OK)
            log::write (failureOf ("download " + domainAndFolder (url), performed));
    }
    else if (! sink.partFile.moveOnto (destination))
    {
        response.status = -1;
        response.body = couldNotWrite;
        sink.partFile.discard();
        return response;
    }
    else
    {
        log::write ("http download " + domain + " -> " + juce::String (status) + " bytes=" + juce::String (sink.bytes));
        return response;
    }

    sink.partFile.discard();
    log::write ("http download " + domain + " failed bytes=" + juce::String (sink.bytes) + "/" + juce::String (sink.total));
    return response;
}
} // namespace quorvane::master
