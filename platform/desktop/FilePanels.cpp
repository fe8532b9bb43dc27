// Xlib's macros (Status, Bool, None…) stay in this file.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "FilePanels.h"

namespace quorvane::platform
{
namespace
{
const juce::Identifier launchedProperty ("quorvaneFilePanel");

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

#if JUCE_LINUX || JUCE_BSD
// The window a window manager manages for the one holding `window` (it carries WM_STATE), or
// without a window manager the one just below the root.
::Window managedTopLevel (::Display* display, ::Window window)
{
    auto* x = juce::X11Symbols::getInstance();
    const auto wmState = x->xInternAtom (display, "WM_STATE", True);
    for (auto current = window;;)
    {
        if (wmState != None)
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const auto read = x->xGetWindowProperty (display, current, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data);
            if (data != nullptr)
                x->xFree (data);
            if (read == Success && type != None)
                return current;
        }

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (x->xQueryTree (display, current, &root, &parent, &children, &count) == 0)
            return current;
        if (children != nullptr)
            x->xFree (children);
        if (parent == 0 || parent == root)
            return current;
        current = parent;
    }
}

// Makes the dialog a transient (dialog) window of the top-level window holding the owner.
void keepAbove (juce::Component& dialog, juce::Component& owner)
{
    auto* dialogPeer = dialog.getPeer();
    auto* ownerPeer = owner.getPeer();
    if (dialogPeer == nullptr || ownerPeer == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return;

    const auto dialogWindow = (::Window) reinterpret_cast<juce::pointer_sized_uint> (dialogPeer->getNativeHandle());
    const auto ownerWindow = managedTopLevel (display, (::Window) reinterpret_cast<juce::pointer_sized_uint> (ownerPeer->getNativeHandle()));
    if (dialogWindow == 0 || ownerWindow == 0 || ownerWindow == dialogWindow)
        return;

    x->xChangeProperty (display, dialogWindow, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*> (&ownerWindow), 1);
    const auto windowType = x->xInternAtom (display, "_NET_WM_WINDOW_TYPE", False);
    const auto dialogType = x->xInternAtom (display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    x->xChangeProperty (display, dialogWindow, windowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*> (&dialogType), 1);
    x->xFlush (display); // window managers follow both on a mapped window
}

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
void keepAbove (juce::Component&, juce::Component&) {}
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
                      juce::Component* owner)
{
    panel.launchAsync (flags, std::move (onClosed));

    auto* dialog = justLaunchedDialog();
    if (dialog == nullptr)
        return;
    dialog->getProperties().set (launchedProperty, true);
    if (owner == nullptr)
        return;

    dialog->centreAroundComponent (owner, dialog->getWidth(), dialog->getHeight());
    keepAbove (*dialog, *owner);
    focusFileNameBox (*dialog);
    activateOnceShown (dialog, 50);
}
} // namespace quorvane::platform
