// Mastering: the upload of the track with its settings, the preview download, and the
// completion that stores the new master.
#include "MasterSession.h"

#include "shared/Log.h"

namespace quorvane::master
{
namespace
{
bool isSuccessStatus (int status) { return status >= 200 && status <= 299; }

// The preview MP3 fetched into its own file of the preview folder.
Outcome<juce::File> downloadPreview (Transport& transport, const juce::String& url, const juce::File& previewFile,
                                     const CancelFlag& token)
{
    const auto response = transport.download (url, previewFile, {}, token);

    if (response.cancelled)
        return Outcome<juce::File>::cancellation();
    if (response.status == 0)
        return Outcome<juce::File>::failure (text::masterFailedNetwork, 0);
    if (isSuccessStatus (response.status) && response.bytes > 0)
        return Outcome<juce::File>::success (previewFile);
    return Outcome<juce::File>::failure (text::masterFailed, response.status);
}
} // namespace

struct MasterSession::MasteringDone
{
    Outcome<MasterResult> result;
    Outcome<juce::File> preview;
    Settings settings;
};

void MasterSession::master()
{
    if (! hasTrack || (state != State::loaded && state != State::ready))
        return;

    revertState = state;
    renewToken();
    error = {};
    notice = {};
    progress = 0.0;
    set (State::mastering);

    const auto chosen = settings;
    const auto mix = track;
    const auto previewFile = previewDir.getChildFile ("preview-" + juce::String (generation) + ".mp3");

    log::write ("master start style=" + chosen.style + " (" + presetForStyle (chosen.style) + ") target="
                + juce::String (chosen.target) + " width=" + juce::String (chosen.width) + " low="
                + juce::String (chosen.low) + " clarity=" + juce::String (chosen.clarity));

    MasterSession* const self = this;
    runAsync ([client = api, chosen, mix, previewFile, token = cancelToken, progress = progressPoster (State::mastering), self]
    {
        MasteringDone done { client->master (chosen, mix, progress, token), {}, chosen };

        if (done.result.succeeded())
            done.preview = downloadPreview (*client->transport, done.result.value->previewUrl, previewFile, token);

        return std::function<void()> ([self, done = std::move (done)] { self->applyMastering (done); });
    });
}

void MasterSession::applyMastering (const MasteringDone& done)
{
    if (done.result.cancelled || done.preview.cancelled)
        return;

    if (! done.result.succeeded())
    {
        fail (revertState, done.result.error);
        return;
    }

    if (! done.preview.succeeded())
    {
        fail (revertState, done.preview.error);
        return;
    }

    const auto& result = *done.result.value;

    hasMaster = true;
    masterTrackName = track.name;
    masterSettings = done.settings;
    objectKey = result.objectKey;
    expiresAt = result.expiresAt;
    lufsBefore = result.lufsBefore;
    lufsAfter = result.lufsAfter;
    analysisBefore = result.analysisBefore;
    analysisAfter = result.analysisAfter;

    clearOrder();

    previewPath = done.preview.value->getFullPathName();

    const double duration = track.duration;
    previewStart = juce::jmin (60.0, juce::jmax (0.0, duration - 1.0));
    previewDuration = juce::jmax (0.0, juce::jmin (30.0, duration - previewStart));

    progress = 1.0;
    log::write ("master ready objectKey=" + log::redact (objectKey) + " lufs " + juce::String (lufsBefore, 1)
                + " -> " + juce::String (lufsAfter, 1));
    set (State::ready);

    if (onMasterReady != nullptr)
        onMasterReady (track.path, previewPath);
}
} // namespace quorvane::master
