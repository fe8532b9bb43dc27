#pragma once

#include "WebBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorvane
{
class QuorvaneAudioProcessor;

// The plug-in window: one web view showing the plug-in's page, with the native bridge behind it.
// Built at each opening with a new bridge, so the page loads afresh with the start-up values of
// this moment; the web view's page itself is the processor's, kept between openings.
class QuorvaneAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                           private juce::Timer
{
public:
    explicit QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor& processor);
    ~QuorvaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    SinglePageBrowser& getBrowser() noexcept { return browser; }
    WebBridge& getBridge() noexcept { return bridge; }

    static constexpr juce::uint32 background = 0xff07070e;

private:
    // A host window that holds the editor's window but stayed smaller than it (seen at 1 x 1 in
    // JUCE's LV2 hosting, which reads the new window's size before it listens for its changes:
    // a size set in between is never seen, and the window shows black) is told the size again,
    // by a change of the editor's size it cannot miss. Checked for a while after opening.
    void timerCallback() override;
    void tellHostWindowTheSizeAgainIfItMissedIt();

    static constexpr int hostWindowChecks = 40; // at 250 ms: the first 10 s
    static constexpr int maxHostWindowResends = 3;

    WebBridge bridge;
    SinglePageBrowser browser;
    double openedAtMs = 0.0;
    int hostWindowChecksLeft = hostWindowChecks;
    int hostWindowResends = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneAudioProcessorEditor)
};
} // namespace quorvane
