#pragma once

#include "WebBridge.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorvane
{
class QuorvaneAudioProcessor;

// The plug-in window: one web view showing the plug-in's page, with the native bridge behind it.
// Built at each opening with a new bridge, so the page loads afresh with the start-up values of
// this moment; the web view's page itself is the processor's, kept between openings.
class QuorvaneAudioProcessorEditor final : public juce::AudioProcessorEditor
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
    WebBridge bridge;
    SinglePageBrowser browser;
    double openedAtMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneAudioProcessorEditor)
};
} // namespace quorvane
