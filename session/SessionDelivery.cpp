// Delivery: the paid master is fetched beside its destination under a hidden temporary name,
// checked to be a WAV file, and only then renamed onto the destination in one step.
#include "MasterSession.h"

#include "shared/Log.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace quorvane::master
{
namespace
{
bool isSuccessStatus (int status) { return status >= 200 && status <= 299; }

// "download=1" asks for the file as an attachment; only addresses of one master get it.
juce::String withDownloadFlag (const juce::String& url)
{
    const auto afterScheme = url.fromFirstOccurrenceOf ("://", false, false);
    const auto path = afterScheme.containsChar ('/') ? afterScheme.fromFirstOccurrenceOf ("/", true, false).upToFirstOccurrenceOf ("?", false, false)
                                                     : juce::String();
    const juce::String prefix ("/masters/");

    if (! path.startsWith (prefix) || path.length() < 10 || path.substring (prefix.length()).containsChar ('/'))
        return url;

    return url + (url.containsChar ('?') ? "&" : "?") + "download=1";
}

// The hidden file the transport writes. It is removed only while it is still the file this
// job received: after a cancel, a newer delivery to the same place may own that name.
class TemporaryDownload
{
public:
    TemporaryDownload (const juce::File& destination, CancelFlag jobToken)
        : file (destination.getSiblingFile ("." + destination.getFileName() + ".download")), token (std::move (jobToken)) {}

    const juce::File file;

    // Remembers the file the transport just delivered as ours.
    void received()
    {
        struct stat info {};
        owned = ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
        device = info.st_dev;
        inode = info.st_ino;
    }

    // Deletes the file if it is ours, or a leftover while no newer delivery can exist.
    void discard() const
    {
        if (isOurs() || (! owned && ! isSet (token)))
            (void) file.deleteFile();
    }

    bool isOurs() const
    {
        struct stat info {};
        return owned && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
    }

    // At least 44 bytes, "RIFF" at 0 and "WAVE" at 8.
    bool looksLikeWav() const
    {
        juce::FileInputStream in (file);
        if (! in.openedOk() || in.getTotalLength() < 44)
            return false;

        char header[12] {};
        return in.read (header, 12) == 12 && std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WAVE", 4) == 0;
    }

    // Replaces the destination in one step: it is the old file or the new one, never neither.
    bool moveOnto (const juce::File& destination) const
    {
        return isOurs() && std::rename (file.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) == 0;
    }

private:
    const CancelFlag token;
    bool owned = false;
    dev_t device {};
    ino_t inode {};
};

// The transport's answer turned into the saved byte count, with the WAV check and the move.
Outcome<juce::int64> deliverFile (Transport& transport, const juce::String& url, const juce::File& destination,
                                  TransferProgress progress, const CancelFlag& token)
{
    using Result = Outcome<juce::int64>;
    TemporaryDownload temporary (destination, token);

    const auto response = transport.download (url, temporary.file, std::move (progress), token);

    if (response.cancelled)
    {
        temporary.discard();
        return Result::cancellation();
    }

    if (response.status == -1)
    {
        temporary.discard();
        return Result::failure (response.body.isNotEmpty() ? response.body : text::downloadFailed, -1);
    }

    if (! isSuccessStatus (response.status) || response.bytes < 1)
    {
        temporary.discard();
        return Result::failure (text::downloadFailed, response.status);
    }

    temporary.received();

    if (! temporary.looksLikeWav())
    {
        temporary.discard();
        return Result::failure (text::notAWav, response.status);
    }

    if (isSet (token)) // cancelled after the last byte: the destination stays as it was
    {
        temporary.discard();
        return Result::cancellation();
    }

    if (! temporary.moveOnto (destination))
    {
        temporary.discard();
        return Result::failure ("Could not write " + destination.getFullPathName(), -1);
    }

    return Result::success (response.bytes);
}
} // namespace

void MasterSession::download (const juce::File& destination)
{
    if ((state != State::paid && state != State::delivered) || destination.getFullPathName().isEmpty())
        return;

    renewToken();
    error = {};
    notice = {};
    progress = 0.0;
    set (State::delivering);

    MasterSession* const self = this;
    runAsync ([client = api, key = objectKey, title = track.name, sessionId = checkoutSessionId, orderId = freeOrderId,
               destination, token = cancelToken, progress = progressPoster (State::delivering), self]
    {
        const auto link = client->downloadLink (key, title, sessionId, orderId, token);
        if (link.cancelled)
            return std::function<void()>();

        if (! link.succeeded())
            return std::function<void()> ([self, text = link.error] { self->fail (self->deliveryFallbackState(), text); });

        const auto url = withDownloadFlag (MasterApi::absoluteApiUrl (link.value->playbackUrl, client->apiBase));
        const auto saved = deliverFile (*client->transport, url, destination, progress, token);
        const auto linkExpiry = link.value->expiresAt;

        return std::function<void()> ([self, saved, linkExpiry, path = destination.getFullPathName()]
        {
            if (saved.cancelled)
                return;

            if (! saved.succeeded())
            {
                self->fail (self->deliveryFallbackState(), saved.error);
                return;
            }

            if (linkExpiry.isNotEmpty())
                self->expiresAt = linkExpiry;
            self->savedPath = path;
            self->savedBytes = *saved.value;
            self->progress = 1.0;
            log::write ("downloaded: saved " + juce::String (*saved.value) + " bytes");
            self->set (State::delivered);
        });
    });
}
} // namespace quorvane::master
