#include "AppIcon.h"

#include "platform/desktop/WindowIcon.h"

#include <MasterWeb.h>

namespace quorvane::master
{
const juce::Array<juce::Image>& applicationIcon()
{
    static const auto images = []
    {
        int size = 0;
        const auto* svg = MasterWeb::getNamedResource ("logo_svg", size);
        return platform::drawIcon (svg != nullptr ? juce::String::fromUTF8 (svg, size) : juce::String());
    }();
    return images;
}
} // namespace quorvane::master
