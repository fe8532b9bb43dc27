#pragma once

#include "CheckoutReturn.h"
#include "PageResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace quorvane::master
{
// A window of its own showing the hosted checkout page. It watches its web view for the site's
// return page and reports the first of two outcomes: the return (paid or cancelled) or the user
// closing the window; later ones are ignored. The user's wish to pay in the browser is passed on
// while neither came: the host opens the browser and closes the window once it opened. The host deletes the window when the session no longer wants it.
class CheckoutWindow final : public juce::DocumentWindow
{
public:
    struct Callbacks
    {
        std::function<void (bool paid, const juce::String& checkoutSessionId)> onResult;
        std::function<void()> onClosed;
        std::function<void()> onOpenInBrowser; // asked for; the window stays until the host closes it
    };

    // Opens on the screen of `placeNear` (the main window; the primary screen without it).
    CheckoutWindow (const juce::String& checkoutUrl, const juce::String& siteBase, Callbacks callbacks,
                    juce::Component* placeNear = nullptr);
    ~CheckoutWindow() override;

    void closeButtonPressed() override;

    bool isDone() const noexcept { return done; }

    // Where the window's content goes: its own size where that fits, less where the screen's work
    // area is smaller, centred in that area with the window manager's frame (its title bar and
    // borders) inside it too, never off-screen.
    static juce::Rectangle<int> boundsWithin (juce::Rectangle<int> workArea, juce::BorderSize<int> frame);

    static constexpr const char* title = "Quorvane Master · Checkout";
    static constexpr int width = 560, height = 780, minimumWidth = 480, minimumHeight = 560;

private:
    class Content;
    friend class Content;

    // Marks the window done; false when it already was.
    bool markDone();

    Callbacks callbacks;
    bool done = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckoutWindow)
};
} // namespace quorvane::master
