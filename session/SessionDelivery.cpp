// Delivery: the paid master is fetched beside its destination under a hidden temporary name,
// checked to be WAV audio with frames, and only then renamed onto the destination in one step.
#include "MasterSession.h"

#include "shared/Log.h"

#include <juce_audio_formats/juce_audio_formats.h>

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

// "." + name + ".download", with the transport's ".part" after it, must fit in one file name
// (255 bytes): a longer destination name keeps its first whole characters and a hash of the
// rest, so two long names in one folder still get temporary names of their own.
juce::File temporaryFileFor (const juce::File& destination)
{
    constexpr int maxNameBytes = 255 - (int) (sizeof (".") - 1) - (int) (sizeof (".download") - 1) - (int) (sizeof (".part") - 1);
    auto name = destination.getFileName();
    if ((int) name.getNumBytesAsUTF8() > maxNameBytes)
    {
        const auto hash = "~" + juce::String::toHexString (name.hashCode64());
        juce::String prefix;
        for (auto p = name.getCharPointer(); ! p.isEmpty();)
        {
            const auto next = prefix + juce::String::charToString (p.getAndAdvance());
            if ((int) (next.getNumBytesAsUTF8() + hash.getNumBytesAsUTF8()) > maxNameBytes)
                break;
            prefix = next;
        }
        name = prefix + hash;
    }
    return destination.getSiblingFile ("." + name + ".download");
}

// The bytes of a RIFF/RF64 WAVE file's first "data" chunk that lie inside the file; -1 when it
// has none. The framework's reader trusts a header's sizes, so what is really there is counted here.
juce::int64 dataBytesPresent (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    char riff[12] {};
    if (! in.setPosition (0) || in.read (riff, 12) != 12 || std::memcmp (riff + 8, "WAVE", 4) != 0)
        return -1;

    for (juce::int64 at = 12; at + 8 <= total;)
    {
        char id[4] {};
        if (! in.setPosition (at) || in.read (id, 4) != 4)
            return -1;
        const auto size = (juce::int64) (juce::uint32) in.readInt();
        if (std::memcmp (id, "data", 4) == 0)
            return total - (at + 8);
        at += 8 + size + (size & 1);
    }
    return -1;
}

// The hidden file the transport writes. It is removed only while it is still the file this
// job received: after a cancel, a newer delivery to the same place may own that name.
class TemporaryDownload
{
public:
    TemporaryDownload (const juce::File& destination, CancelFlag jobToken)
        : file (temporaryFileFor (destination)), token (std::move (jobToken)) {}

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

    // At least 44 bytes with the "RIFF" (or "RF64") and "WAVE" marks, and WAV audio that the
    // framework's reader opens, with at least one whole frame inside the file.
    bool isWavAudio() const
    {
        auto in = std::make_unique<juce::FileInputStream> (file);
        if (! in->openedOk() || in->getTotalLength() < 44)
            return false;

        char header[12] {};
        if (in->read (header, 12) != 12 || (std::memcmp (header, "RIFF", 4) != 0 && std::memcmp (header, "RF64", 4) != 0)
            || std::memcmp (header + 8, "WAVE", 4) != 0)
            return false;

        const auto present = dataBytesPresent (*in);
        if (! in->setPosition (0))
            return false;

        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (in.release(), true));
        if (reader == nullptr || ! (reader->sampleRate > 0) || reader->numChannels < 1 || reader->bitsPerSample < 1
            || reader->lengthInSamples < 1)
            return false;

        const auto frameBytes = (juce::int64) reader->numChannels * (juce::int64) ((reader->bitsPerSample + 7) / 8);
        return present >= frameBytes;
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

    // The hidden temporary file is ours, not the person's: a failure names the file they chose.
    if (response.status == -1)
    {
        temporary.discard();
        const auto full = text::diskFull (destination.getFullPathName(), response.writeError);
        return Result::failure (full.isNotEmpty() ? full : "Could not write " + destination.getFullPathName(), -1);
    }

    if (response.status == 0 && ! response.body.startsWith ("Download too large"))
    {
        temporary.discard();
        return Result::failure (text::downloadConnectionFailed, 0);
    }

    if (! isSuccessStatus (response.status) || response.bytes < 1)
    {
        temporary.discard();
        return Result::failure (text::downloadFailed, response.status);
    }

    temporary.received();

    if (! temporary.isWavAudio())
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

juce::File MasterSession::temporaryDownloadFile (const juce::File& destination)
{
    return temporaryFileFor (destination);
}
} // namespace quorvane::master
