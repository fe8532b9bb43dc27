#include "AnalysisProcessor.h"

// The entry point every plug-in wrapper creates the processor by.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new quorvane::QuorvaneAudioProcessor();
}
