// Xlib's macros (Status, Bool, None…) stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "FilePanels.h"
#include "OwnedWindows.h"

#include <optional>

namespace quorvane::platform
{
namespace
{
const juce::Identifier launchedProperty ("quorvaneFilePanel");

// The dialog of one launched panel, while it lives: its questions (JUCE asks them with alert
// windows made by the dialog's look and feel) become its dialogs before they are shown, and are
// dismissed with it. Deletes itself once the dialog is gone.
class LaunchedPanel final : public juce::LookAndFeel_V4, private juce::ComponentListener
{
public:
    LaunchedPanel (const juce::FileChooser& panelIn, juce::FileChooserDialogBox& dialogIn) : panel (&panelIn), dialog (&dialogIn)
    {
        all().add (this);
        dialog->addComponentListener (this);
        dialog->setLookAndFeel (this);
    }

    ~LaunchedPanel() override { all().removeFirstMatchingValue (this); }

    // The panel while it still asks: once answered, its dialog lingers until the answer is handed
    // on, and is no longer open.
    static LaunchedPanel* of (const juce::FileChooser& panel)
    {
        for (auto* launched : all())
            if (launched->panel == &panel && launched->dialog != nullptr && launched->dialog->isCurrentlyModal (false))
                return launched;
        return nullptr;
    }

    void bringForward()
    {
        dialog->toFront (true);
        for (auto& question : questions)
            if (question != nullptr && question->isShowing())
                question->toFront (true);
    }

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override
    {
        auto* question = juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                                  associatedComponent);
        if (question != nullptr && dialog != nullptr)
        {
            makeDialogOf (*question, *dialog);
            question->setLookAndFeel (this);
            questions.add (question);
        }
        return question;
    }

    // The framework's box sets its icon partly outside the window, where the window's edge cuts
    // it off; here the whole icon sits in the column left of the text.
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override
    {
        constexpr float corner = 4.0f;
        constexpr int iconColumn = 80; // the text's indent the framework lays out for an icon
        constexpr int textTop = 30;

        const auto box = alert.getLocalBounds().toFloat();
        g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
        g.drawRoundedRectangle (box, corner, 2.0f);
        const auto inside = alert.getLocalBounds().reduced (1);
        g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
        g.fillRoundedRectangle (inside.toFloat(), corner);

        int indent = 0;
        if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
        {
            indent = iconColumn;
            const int side = juce::jlimit (16, 52, juce::jmin (inside.getHeight() - textTop - 12, textArea.getHeight() + 24));
            const auto area = juce::Rectangle<int> (inside.getX() + (iconColumn - side) / 2, inside.getY() + textTop - 2, side, side).toFloat();
            drawQuestionIcon (g, alert.getAlertType(), area);
        }

        g.setColour (alert.findColour (juce::AlertWindow::textColourId));
        textLayout.draw (g, juce::Rectangle<int> (inside.getX() + indent, textTop, inside.getWidth() - indent,
                                                  inside.getHeight() - getAlertWindowButtonHeight() - 20)
                                .toFloat());
    }

private:
    static juce::Array<LaunchedPanel*>& all()
    {
        static juce::Array<LaunchedPanel*> launched; // message thread only
        return launched;
    }

    static void drawQuestionIcon (juce::Graphics& g, juce::MessageBoxIconType type, juce::Rectangle<float> area)
    {
        juce::Path icon;
        juce::String mark;
        juce::Colour colour;
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(), area.getBottom());
            icon = icon.createPathWithRoundedCorners (3.0f);
            mark = "!";
            colour = juce::Colour (0x66ff2a00);
        }
        else
        {
            icon.addEllipse (area);
            mark = type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
            colour = juce::Colour (0xff00b0b9).withAlpha (0.4f);
        }
        // The mark sits low in a triangle, where it is widest.
        const auto markArea = type == juce::MessageBoxIconType::WarningIcon ? area.withTrimmedTop (area.getHeight() * 0.3f) : area;
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText ({ markArea.getHeight() * 0.8f, juce::Font::bold }, mark, markArea.getX(), markArea.getY(),
                              markArea.getWidth(), markArea.getHeight(), juce::Justification::centred, 1);
        glyphs.createPath (icon);
        icon.setUsingNonZeroWinding (false);
        g.setColour (colour);
        g.fillPath (icon);
    }

    void componentBeingDeleted (juce::Component&) override
    {
        // A question left behind would answer a dialog that is gone: it goes too, and stops
        // drawing with this look, which goes with the dialog.
        for (auto& question : questions)
            if (question != nullptr)
            {
                question->setLookAndFeel (nullptr);
                question->exitModalState (0);
            }
        dialog = nullptr;
        // The dialog still refers to this look and feel until its destructor has finished.
        juce::MessageManager::callAsync ([this] { delete this; });
    }

    const juce::FileChooser* const panel;
    juce::Component::SafePointer<juce::FileChooserDialogBox> dialog;
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>> questions;
};

// The dialog launchAsync has just shown: the newest JUCE file dialog not handled yet.
juce::FileChooserDialogBox* justLaunchedDialog()
{
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (! dialog->getProperties().contains (launchedProperty))
                return dialog;
    return nullptr;
}

void focusFileNameBox (juce::Component& dialog)
{
    std::function<juce::TextEditor* (juce::Component&)> find = [&find] (juce::Component& parent) -> juce::TextEditor*
    {
        for (auto* child : parent.getChildren())
        {
            if (dynamic_cast<juce::FileBrowserComponent*> (&parent) != nullptr)
                if (auto* box = dynamic_cast<juce::TextEditor*> (child); box != nullptr && ! box->isReadOnly())
                    return box;
            if (auto* found = find (*child))
                return found;
        }
        return nullptr;
    };
    auto* box = find (dialog);
    if (box == nullptr)
        return;

    // JUCE's dialog keeps the keyboard itself, where typing does nothing. Without it, the dialog
    // hands the keyboard to the first in its focus order whenever its window gets it (the window
    // manager may give it a moment after the window was shown): the box.
    box->setExplicitFocusOrder (1);
    dialog.setWantsKeyboardFocus (false);
    // The box takes Escape from the dialog's Cancel button: it cancels from there too.
    box->onEscapeKey = [safeDialog = juce::Component::SafePointer<juce::Component> (&dialog)]
    {
        if (safeDialog != nullptr)
            safeDialog->exitModalState (0);
    };
    dialog.grabKeyboardFocus();
}

// Mapped, with every window above it mapped: a window inside a host's window that the host hid
// (Ardour only unmaps a closed plug-in window) is not.
#if JUCE_LINUX || JUCE_BSD
bool isOnScreen (juce::ComponentPeer& peer)
{
    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    XWindowAttributes attributes {};
    return display != nullptr
           && x->xGetWindowAttributes (display, (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle()), &attributes) != 0
           && attributes.map_state == IsViewable;
}
#else
bool isOnScreen (juce::ComponentPeer&) { return true; }
#endif

// A window manager maps a new window a moment after it was shown and, to prevent focus stealing,
// may not give it the keyboard then (a person's last click went to another program's window,
// the web view's): once on screen, the dialog asks to be activated, as a pager does, until it has
// the keyboard (for a few seconds at most).
void activateOnceShown (juce::Component::SafePointer<juce::Component> dialog, int triesLeft)
{
    juce::Timer::callAfterDelay (100, [dialog, triesLeft]
    {
        auto* peer = dialog != nullptr ? dialog->getPeer() : nullptr;
        if (peer == nullptr || peer->isFocused() || triesLeft <= 0)
            return;
        if (isOnScreen (*peer))
            dialog->toFront (true);
        activateOnceShown (dialog, triesLeft - 1);
    });
}

// Ends a panel as cancelled once the window of its owner cannot be seen any more: a host that
// hides a plug-in's window (Ardour unmaps a closed VST3 editor's window; JUCE's hosts take it
// away) would otherwise leave the panel alone over its other windows, and later under them.
// Closing the window gives up the choice, as the panel's Cancel does.
class PanelClosesWithOwner final : public juce::ReferenceCountedObject,
                                   private juce::Timer
{
public:
    PanelClosesWithOwner (juce::Component& panelIn, juce::Component& ownerIn)
        : panel (&panelIn), owner (&ownerIn)
    {
        startTimer (checkEveryMs);
    }

    ~PanelClosesWithOwner() override { stopTimer(); }

private:
    static constexpr int checkEveryMs = 150;

    void timerCallback() override
    {
        if (panel == nullptr || owner == nullptr)
            return stopTimer();

        // Only a window seen with the panel open counts as hidden later: one that never reads as
        // on screen (an embedding this cannot see through) keeps its panel.
        auto* ownerPeer = owner->getPeer();
        if (ownerPeer != nullptr && isOnScreen (*ownerPeer))
        {
            ownerSeen = true;
            return;
        }
        if (! ownerSeen)
            return;
        stopTimer();
        panel->exitModalState (0);
    }

    juce::Component::SafePointer<juce::Component> panel, owner;
    bool ownerSeen = false;
};

const juce::Identifier followerProperty ("quorvaneFilePanelFollower");

// JUCE makes a panel's window and shows it in one call (launchAsync), so its dialog hints can only
// follow the showing. While this object lives the display serves this program alone: the window
// manager reads the window's properties once it is released, and meets the panel as a dialog of
// its owner from the start instead of framing it as a window of its own first (which it may keep).
class DisplayHeld final
{
public:
    DisplayHeld()
    {
       #if JUCE_LINUX || JUCE_BSD
        if (! juce::XWindowSystem::getInstance()->isX11Available())
            return;
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        display = juce::XWindowSystem::getInstance()->getDisplay();
        if (display != nullptr)
            juce::X11Symbols::getInstance()->xGrabServer (display);
       #endif
    }

    ~DisplayHeld()
    {
       #if JUCE_LINUX || JUCE_BSD
        if (display == nullptr)
            return;
        juce::XWindowSystemUtilities::ScopedXLock xLock;
        juce::X11Symbols::getInstance()->xUngrabServer (display);
        juce::X11Symbols::getInstance()->xFlush (display);
       #endif
    }

private:
   #if JUCE_LINUX || JUCE_BSD
    ::Display* display = nullptr;
   #endif

    JUCE_DECLARE_NON_COPYABLE (DisplayHeld)
};
} // namespace

std::unique_ptr<juce::FileChooser> createFilePanel (const juce::String& title,
                                                    const juce::File& initialFileOrDirectory,
                                                    const juce::String& filePatterns)
{
    return std::make_unique<juce::FileChooser> (title, initialFileOrDirectory, filePatterns,
                                                false, // JUCE's own dialog
                                                false,
                                                nullptr);
}

void launchFilePanel (juce::FileChooser& panel, int flags, std::function<void (const juce::FileChooser&)> onClosed,
                      juce::Component* owner, bool endsWhenOwnerHidden)
{
    juce::FileChooserDialogBox* dialog = nullptr;
    {
        std::optional<DisplayHeld> held;
        if (owner != nullptr)
            held.emplace();

        panel.launchAsync (flags, std::move (onClosed));
        dialog = justLaunchedDialog();
        if (dialog != nullptr && owner != nullptr)
        {
            makeDialogOf (*dialog, *owner);
            dialog->centreAroundComponent (owner, dialog->getWidth(), dialog->getHeight());
        }
    }
    if (dialog == nullptr)
        return;
    dialog->getProperties().set (launchedProperty, true);
    new LaunchedPanel (panel, *dialog); // owned by the dialog's life
    if (owner == nullptr)
        return;

    focusFileNameBox (*dialog);
    activateOnceShown (dialog, 50);
    if (endsWhenOwnerHidden)
        dialog->getProperties().set (followerProperty, juce::var (new PanelClosesWithOwner (*dialog, *owner)));
}

bool bringFilePanelForward (const juce::FileChooser& panel)
{
    auto* launched = LaunchedPanel::of (panel);
    if (launched == nullptr)
        return false;
    launched->bringForward();
    return true;
}
} // namespace quorvane::platform
