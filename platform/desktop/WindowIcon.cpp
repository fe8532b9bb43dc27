// Xlib's macros (Status, Bool, None…) stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "WindowIcon.h"

namespace quorvane::platform
{
juce::Array<juce::Image> drawIcon (const juce::String& svg, const std::vector<int>& sizes)
{
    juce::Array<juce::Image> images;
    const auto art = juce::Drawable::createFromSVG (*juce::parseXML (svg.isNotEmpty() ? svg : "<none/>"));
    if (art == nullptr)
        return images;
    for (const auto size : sizes)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        art->drawWithin (g, juce::Rectangle<float> ((float) size, (float) size), juce::RectanglePlacement::centred, 1.0f);
        images.add (image);
    }
    return images;
}

#if JUCE_LINUX || JUCE_BSD
void setWindowIcon (juce::Component& window, const juce::Array<juce::Image>& images)
{
    auto* peer = juce::ComponentPeer::getPeerFor (&window);
    if (peer == nullptr || images.isEmpty() || ! juce::XWindowSystem::getInstance()->isX11Available())
        return;

    // JUCE sets one image: the pixmap hint and a _NET_WM_ICON of the largest, replaced below.
    auto largest = images.getFirst();
    for (const auto& image : images)
        if (image.getWidth() > largest.getWidth())
            largest = image;
    peer->setIcon (largest);

    // Width, height, then ARGB rows, per image; 32-bit items travel as longs in Xlib.
    std::vector<unsigned long> data;
    for (const auto& image : images)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        data.push_back ((unsigned long) image.getWidth());
        data.push_back ((unsigned long) image.getHeight());
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                data.push_back ((unsigned long) pixels.getPixelColour (x, y).getARGB());
    }

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto handle = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    if (display == nullptr || handle == 0)
        return;
    const auto property = x->xInternAtom (display, "_NET_WM_ICON", False);
    x->xChangeProperty (display, handle, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*> (data.data()), (int) data.size());
    x->xFlush (display);
}
#else
void setWindowIcon (juce::Component& window, const juce::Array<juce::Image>& images)
{
    if (auto* peer = juce::ComponentPeer::getPeerFor (&window); peer != nullptr && ! images.isEmpty())
        peer->setIcon (images.getLast());
}
#endif
} // namespace quorvane::platform
