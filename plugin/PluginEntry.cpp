#include "AnalysisProcessor.h"
#include "HostDisplay.h"

namespace
{
// At load, before any wrapper starts JUCE's message thread and with it the window system.
const bool offXWithoutADisplay = quorvane::hostdisplay::keepOffXWithoutADisplay();
} // namespace

// The entry point every plug-in wrapper creates the processor by.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new quorvane::QuorvaneAudioProcessor();
}
