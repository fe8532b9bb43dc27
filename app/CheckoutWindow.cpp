#include "CheckoutWindow.h"

#include "AppIcon.h"

#include "shared/LogText.h"
#include "platform/desktop/WindowBackground.h"
#include "platform/desktop/WindowIcon.h"
#include "platform/desktop/WorkArea.h"
#include "shared/Log.h"

namespace quorvane::master
{
namespace
{
const juce::Colour background (0xff07070e);
const juce::Colour mutedText (0xff9593aa);
const juce::Colour brightText (0xfff2f0ff);

const juce::String loadingNote (juce::CharPointer_UTF8 ("Loading the checkout\xe2\x80\xa6"));
const juce::String stripeNote ("Payments are handled by Stripe. Your master stays in the app.");

// The checkout page's web view: catches the site's return page instead of loading it. It shows
// the window's background until the page draws, and says when a page has loaded (or failed to).
class ReturnCatchingBrowser final : public Browser
{
public:
    ReturnCatchingBrowser (const juce::String& siteBaseIn, std::function<void (bool, const juce::String&)> onReturnIn,
                           std::function<void()> onPageShownIn)
        : Browser (withOwnStorage (Browser::Options {}, "master-checkout").withBackgroundColour (background)),
          siteBase (siteBaseIn), onReturn (std::move (onReturnIn)), onPageShown (std::move (onPageShownIn))
    {
    }

    ~ReturnCatchingBrowser() override = default;

    // Every kind of navigation counts: the provider's return usually arrives as a redirect.
    using Browser::pageAboutToLoad;
    bool pageAboutToLoad (const juce::String& newURL) override
    {
        const auto caught = checkoutReturnFor (newURL, siteBase);
        if (! caught.has_value())
            return true;

        log::write (juce::String ("checkout window: return ") + (caught->paid ? "success" : "canceled"));

        // Delivered later, never from inside the hook; dropped once this view is gone.
        juce::Component::SafePointer<ReturnCatchingBrowser> self (this);
        juce::MessageManager::callAsync ([self, paid = caught->paid, id = caught->sessionId]
        {
            if (self != nullptr && self->onReturn != nullptr)
                self->onReturn (paid, id);
        });
        return false;
    }

    void pageFinishedLoading (const juce::String&) override
    {
        onPageShown();
    }

    bool pageLoadHadNetworkError (const juce::String& errorInfo) override
    {
        log::write ("checkout window: network error " + logSafe (errorInfo));
        onPageShown();
        return true;
    }

private:
    const juce::String siteBase;
    const std::function<void (bool, const juce::String&)> onReturn;
    const std::function<void()> onPageShown;
};
} // namespace

class CheckoutWindow::Content final : public juce::Component
{
public:
    Content (const juce::String& checkoutUrl, const juce::String& siteBase, CheckoutWindow& windowIn)
        : window (windowIn),
          browser (siteBase, [this] (bool paid, const juce::String& id)
          {
              if (window.markDone() && window.callbacks.onResult != nullptr)
                  window.callbacks.onResult (paid, id);
          },
          [this] { showStripeNote(); })
    {
        title.setText ("SECURE CHECKOUT", juce::dontSendNotification);
        title.setColour (juce::Label::textColourId, mutedText);
        title.setFont (juce::Font (11.0f, juce::Font::bold));

        // Until the checkout page has loaded, the note says so.
        note.setText (loadingNote, juce::dontSendNotification);
        note.setColour (juce::Label::textColourId, brightText);
        note.setFont (juce::Font (12.0f));

        openInBrowser.setButtonText ("Open in browser instead");
        openInBrowser.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff12121e));
        openInBrowser.setColour (juce::TextButton::textColourOffId, brightText);
        // The host opens the browser; the checkout goes on there only once it opened, so the
        // window stays the way to pay until then (and after a browser that did not open).
        openInBrowser.onClick = [this]
        {
            if (! window.isDone() && window.callbacks.onOpenInBrowser != nullptr)
                window.callbacks.onOpenInBrowser();
        };

        addAndMakeVisible (title);
        addAndMakeVisible (note);
        addAndMakeVisible (openInBrowser);
        addAndMakeVisible (browser);
        browser.goToURL (checkoutUrl);
    }

    ~Content() override = default;


    void paint (juce::Graphics& g) override
    {
        g.fillAll (background);
        g.setColour (juce::Colour (0x13ffffff));
        g.fillRect (0, 47, getWidth(), 1);
    }

    void resized() override
    {
        auto area = getLocalBounds();
        auto bar = area.removeFromTop (juce::jmin (48, area.getHeight()));
        auto row = bar.reduced (16, 10);
        openInBrowser.setBounds (row.removeFromRight (juce::jmin (190, row.getWidth())));
        title.setBounds (row.removeFromLeft (juce::jmin (140, row.getWidth())));
        note.setBounds (row);
        browser.setBounds (area);
    }

private:
    void showStripeNote()
    {
        if (note.getText() == stripeNote)
            return;
        log::write ("checkout window: page loaded");
        note.setText (stripeNote, juce::dontSendNotification);
        note.setColour (juce::Label::textColourId, mutedText);
    }

    CheckoutWindow& window;
    juce::Label title;
    juce::Label note;
    juce::TextButton openInBrowser;
    ReturnCatchingBrowser browser;
};

CheckoutWindow::CheckoutWindow (const juce::String& checkoutUrl, const juce::String& siteBase, Callbacks callbacksIn,
                                juce::Component* placeNear)
    : juce::DocumentWindow (juce::String (juce::CharPointer_UTF8 (title)), background,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            false), // on the desktop once its size is known: no other size reaches the window manager first
      callbacks (std::move (callbacksIn))
{
    setUsingNativeTitleBar (true);
    setContentOwned (new Content (checkoutUrl, siteBase, *this), false);

    // The screen's work area (without panels and docks), and the frame this window manager draws
    // around the main window: the same frame this window gets.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = placeNear != nullptr ? displays.getDisplayForRect (placeNear->getScreenBounds()) : displays.getPrimaryDisplay();
    const auto workArea = display != nullptr ? platform::workAreaOf (*display) : juce::Rectangle<int> (0, 0, width, height);
    juce::BorderSize<int> frame;
    if (auto* peer = placeNear != nullptr ? placeNear->getPeer() : nullptr)
        if (const auto known = peer->getFrameSizeIfPresent())
            frame = *known;

    const auto bounds = boundsWithin (workArea, frame);
    setResizable (true, true);
    setResizeLimits (juce::jmin (minimumWidth, bounds.getWidth()), juce::jmin (minimumHeight, bounds.getHeight()), 1400, 1400);
    // Until the window manager has framed this new window, the position asked for is where the
    // frame's corner goes.
    setBounds (bounds.translated (-frame.getLeft(), -frame.getTop()));
    addToDesktop();
    platform::setWindowBackground (*this, background);
    platform::setWindowIcon (*this, applicationIcon());
    setVisible (true);
    log::write ("checkout window opened");
    log::write ("checkout window placed at " + bounds.toString() + " in the work area " + workArea.toString()
                + " with a frame of " + juce::String (frame.getTop()) + " " + juce::String (frame.getLeft()) + " "
                + juce::String (frame.getBottom()) + " " + juce::String (frame.getRight()));
}

juce::Rectangle<int> CheckoutWindow::boundsWithin (juce::Rectangle<int> workArea, juce::BorderSize<int> frame)
{
    const auto inside = frame.subtractedFrom (workArea);
    return juce::Rectangle<int> (juce::jmax (1, juce::jmin (width, inside.getWidth())), juce::jmax (1, juce::jmin (height, inside.getHeight())))
        .withCentre (inside.getCentre())
        .constrainedWithin (inside);
}

CheckoutWindow::~CheckoutWindow() = default;

bool CheckoutWindow::markDone()
{
    if (done)
        return false;
    done = true;
    return true;
}

void CheckoutWindow::closeButtonPressed()
{
    if (! markDone())
        return;

    log::write ("checkout window closed by user");
    if (callbacks.onClosed != nullptr)
        callbacks.onClosed();
}
} // namespace quorvane::master
