#include "StoppedNotice.h"

namespace quorvane::platform
{
void paintStoppedNotice (juce::Graphics& g, juce::Rectangle<int> area, const char* utf8Notice)
{
    g.setColour (juce::Colour (0xff050508));
    g.fillRect (area);
    g.setColour (juce::Colour (0xffd9d0f5));
    g.setFont (15.0f);
    g.drawFittedText (juce::String::fromUTF8 (utf8Notice), area.reduced (40), juce::Justification::centred, 3);
}
} // namespace quorvane::platform
