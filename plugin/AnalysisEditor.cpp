#include "AnalysisEditor.h"
#include "AnalysisEditorHostWindow.h"

#include "AnalysisProcessor.h"

#include "shared/Log.h"

namespace quorvane
{
QuorvaneAudioProcessorEditor::QuorvaneAudioProcessorEditor (QuorvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      bridge (p),
      browser (bridge.buildOptions().withBackgroundColour (juce::Colour (background)), p.retainedPage)
{
    openedAtMs = juce::Time::getMillisecondCounterHiRes();
    bridge.browser = &browser;

    addAndMakeVisible (browser);
    setResizable (true, true);
    setResizeLimits (780, 700, 2400, 1800);
    setSize (860, 760);

    // Always a fresh load, also in a page kept from an earlier opening: the page must read this
    // opening's start-up values (a pending capture, the last result), never the ones it had.
    const auto address = Browser::getResourceProviderRoot() + "analyze";
    log::write ("editor opened, loading " + address + " (web embedded, " + juce::String (WebResources::manifestSize) + " files)");
    browser.goToURL (address);
    startTimer (250);
}

QuorvaneAudioProcessorEditor::~QuorvaneAudioProcessorEditor()
{
    bridge.browser = nullptr;
    if (! browser.hasLoadedPluginPage())
        bridge.keepUnofferedCapture();
    // The page stays with the processor for a while: leave it blank (in the page's background
    // colour), so nothing of it plays or runs while the window is closed, and in a new web
    // process, so that what the left page held is freed now rather than piling up over
    // reopenings; the next opening loads it afresh anyway.
    browser.goToBlankPageInNewProcess();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - openedAtMs) / 1000.0;
    log::write ("editor closed after " + juce::String (seconds, 1) + " s");
}

void QuorvaneAudioProcessorEditor::timerCallback()
{
    if (--hostWindowChecksLeft <= 0)
        stopTimer();
    tellHostWindowTheSizeAgainIfItMissedIt();
}

void QuorvaneAudioProcessorEditor::tellHostWindowTheSizeAgainIfItMissedIt()
{
    auto* peer = getPeer();
    if (peer == nullptr || ! isShowing() || hostWindowResends >= maxHostWindowResends)
        return;
    const auto sizes = hostwindow::sizesOf (peer->getNativeHandle());
    if (! sizes || (sizes->host.getWidth() >= sizes->own.getWidth() && sizes->host.getHeight() >= sizes->own.getHeight()))
        return;

    ++hostWindowResends;
    log::write ("host window " + sizes->host.toString() + " is smaller than the editor's " + sizes->own.toString()
                + ": size sent again");
    const auto width = getWidth();
    const auto* limits = getConstrainer();
    setSize (limits == nullptr || width < limits->getMaximumWidth() ? width + 1 : width - 1, getHeight());
    setSize (width, getHeight());
}

void QuorvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (background));
}

void QuorvaneAudioProcessorEditor::resized()
{
    browser.setBounds (getLocalBounds());
}
} // namespace quorvane
