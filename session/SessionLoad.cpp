// Loading a track: the probe job and its completion.
#include "MasterSession.h"

namespace quorvane::master
{
void MasterSession::loadFile (const juce::File& file, const juce::String& name)
{
    renewToken();
    reset();
    renewToken();
    set (State::reading);

    MasterSession* const self = this;
    runAsync ([registry = formats, file, name, token = cancelToken, self]
    {
        auto outcome = AudioImport::probe (*registry, file, name, token);
        return std::function<void()> ([self, outcome = std::move (outcome)] { self->applyProbe (outcome); });
    });
}

void MasterSession::applyProbe (const Outcome<TrackInfo>& outcome)
{
    if (outcome.cancelled)
        return;

    if (outcome.succeeded())
    {
        track = *outcome.value;
        hasTrack = true;
        set (State::loaded);
        return;
    }

    hasTrack = false;
    fail (State::empty, outcome.error);
}
} // namespace quorvane::master
