#include "AnalysisProcessor.h"
#include "AnalysisEditor.h"

#include "session/ServiceBases.h"
#include "shared/Log.h"
#include "shared/LogText.h"
#include "shared/Paths.h"

#include <unistd.h>

namespace quorvane
{
namespace
{
juce::String utf8Size (const juce::String& text) { return juce::String ((juce::int64) text.getNumBytesAsUTF8()); }

// Every instance of every host writes the same log: its first line says which host process
// it runs in ("Ardour (ardour-7.3.0) pid=4242").
juce::String hostProcess()
{
    const auto executable = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();
    return juce::String (juce::PluginHostType().getHostDescription()) + " (" + master::logSafe (executable) + ") pid="
           + juce::String ((juce::int64) ::getpid());
}

// The log goes to the plug-in's file from the first line any instance writes.
bool chooseLog()
{
    log::setTarget (log::Target::analysis);
    return true;
}
} // namespace

QuorvaneAudioProcessor::QuorvaneAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      importStore ((chooseLog(), paths::pluginImportsDir())),
      uploadService (master::ServiceBases::apiBase()),
      captureEngine (importStore)
{
    log::write ("processor created, host=" + hostProcess() + " wrapper=" + juce::String (getWrapperTypeDescription (wrapperType)));
    importStore.cleanup (ImportStore::CleanupPolicy {});
}

QuorvaneAudioProcessor::~QuorvaneAudioProcessor()
{
    log::write ("processor destroyed");
}

juce::AudioProcessorEditor* QuorvaneAudioProcessor::createEditor()
{
    return new QuorvaneAudioProcessorEditor (*this);
}

void QuorvaneAudioProcessor::prepareToPlay (double sampleRate, int)
{
    const auto* input = getBus (true, 0);
    captureEngine.prepare (sampleRate, input != nullptr ? input->getNumberOfChannels() : 0);
}

void QuorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    captureEngine.process (buffer, transport.next (getPlayHead()), isNonRealtime());

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

void QuorvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    (void) transport.next (getPlayHead()); // the transport keeps being followed while bypassed
    captureEngine.processBypassed();
    juce::AudioProcessor::processBlockBypassed (buffer, midi);
}

void QuorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    analysisState.save (destination);
    log::write ("host asked for state: bytes=" + juce::String ((juce::int64) destination.getSize())
                + " lastResult bytes=" + utf8Size (analysisState.getLastResultJson()));
}

void QuorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    log::write ("host gave state: bytes=" + juce::String (sizeInBytes));

    const auto restored = analysisState.restore (data, (size_t) juce::jmax (0, sizeInBytes));

    if (restored.accepted)
        log::write ("state restored, lastResult bytes=" + utf8Size (analysisState.getLastResultJson())
                    + " importId=" + analysisState.get (AnalysisState::lastImportId).toString()
                    + " sourcePath=" + analysisState.get (AnalysisState::lastSourcePath).toString());
    else
        log::write ("state NOT restored: data not recognised (bytes=" + juce::String (sizeInBytes)
                    + ", valid=" + (restored.valid ? "yes" : "no") + ", type=" + restored.typeFound + ")");
}

bool QuorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    return in == layout.getMainOutputChannelSet()
           && (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
}
} // namespace quorvane
