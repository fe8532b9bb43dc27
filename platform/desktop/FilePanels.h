#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quorvane::platform
{
// An open or save panel for juce::FileChooser::launchAsync that works on any X11 session:
// JUCE's own file dialog. JUCE 7's "native" choice on Linux depends on zenity or kdialog
// being installed (else it silently becomes this same dialog), runs them as separate
// programs outside the host's window stacking, and behaves differently per desktop; its own
// dialog needs nothing beyond the display and is the same for the application and the plug-in.
// The panel is always a window of its own: JUCE would draw a panel given a parent inside that
// parent, under any native window it holds (an embedded web view's).
std::unique_ptr<juce::FileChooser> createFilePanel (const juce::String& title,
                                                    const juce::File& initialFileOrDirectory = {},
                                                    const juce::String& filePatterns = {});

// Launches a panel made by createFilePanel (as juce::FileChooser::launchAsync). With an owner
// component, the panel opens as a dialog of the top-level window that holds the owner (for a
// plug-in editor embedded in a host, the host's window: X11's WM_TRANSIENT_FOR, so a window
// manager keeps the panel above it and gives it the keyboard), centred over the owner, with the
// keyboard in its file name box so a path can be typed or pasted at once. The questions the panel
// asks ("File already exists") are dialogs of the panel, and go when the panel goes. With
// endsWhenOwnerHidden the panel ends as cancelled once the owner's window cannot be seen any more
// (a host that hides a plug-in's window unmaps it): it goes with its window instead of staying
// alone on the desktop. An application's own window that is minimised keeps its panel.
void launchFilePanel (juce::FileChooser& panel, int flags, std::function<void (const juce::FileChooser&)> onClosed,
                      juce::Component* owner = nullptr, bool endsWhenOwnerHidden = false);

// Brings a panel that launchFilePanel showed, and is still open, to the front with the question it
// is asking; false when that panel is not open (also once it was answered and its answer is on its
// way to the callback).
bool bringFilePanelForward (const juce::FileChooser& panel);
} // namespace quorvane::platform
