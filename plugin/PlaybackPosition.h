#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace quorvane
{
// What the capture engine needs of the host's transport in one block.
struct PlaybackPosition
{
    bool known = false;   // the host gave a position (now or earlier, see TransportFollower)
    bool playing = false;
    bool looping = false;
};

// Follows the host's transport block by block. Some hosts (LV2) report the transport only in
// blocks where it changed and no position in the blocks between: the last position reported
// stands until a new one arrives. Audio thread only; no lock, no allocation.
class TransportFollower
{
public:
    PlaybackPosition next (juce::AudioPlayHead* playHead) noexcept
    {
        if (playHead != nullptr)
        {
            if (const auto position = playHead->getPosition())
            {
                last.known = true;
                last.playing = position->getIsPlaying();
                last.looping = position->getIsLooping();
            }
        }
        return last;
    }

    void forget() noexcept { last = {}; }

private:
    PlaybackPosition last;
};
} // namespace quorvane
