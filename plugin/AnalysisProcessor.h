#pragma once

#include "AnalysisState.h"
#include "CaptureEngine.h"
#include "UploadService.h"

#include "platform/webview/WebBrowserComponent.h"
#include "shared/ImportStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quorvane
{
// Quorvane Analysis: passes the host's audio through unchanged, feeds the capture engine from
// the audio callbacks and keeps the analysis state in the host's project. Owns, in order, the
// state, the import store, the upload service and the capture engine.
class QuorvaneAudioProcessor : public juce::AudioProcessor
{
public:
    QuorvaneAudioProcessor();
    ~QuorvaneAudioProcessor() override;

    const juce::String getName() const override { return "Quorvane"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    // A new editor at each opening; its page lives in retainedPage between openings.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    AnalysisState analysisState;
    ImportStore importStore;
    UploadService uploadService;
    CaptureEngine captureEngine;

    // The web view's page and its helper process, kept while editors come and go: an opening
    // reloads the page in it instead of starting WebKit anew. Ended once no window has shown it
    // for pageKeptFor (and at once when a window closes before its page loaded).
    static constexpr std::chrono::seconds pageKeptFor { 45 };
    quorvane::platform::WebBrowserComponent::RetainedPage retainedPage { pageKeptFor };

private:
    TransportFollower transport; // audio thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneAudioProcessor)
};
} // namespace quorvane
