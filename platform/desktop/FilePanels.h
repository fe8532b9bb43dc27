#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorvane::platform
{
// An open or save panel for juce::FileChooser::launchAsync that works on any X11 session:
// JUCE's own file dialog. JUCE 7's "native" choice on Linux depends on zenity or kdialog
// being installed (else it silently becomes this same dialog), runs them as separate
// programs outside the host's window stacking, and behaves differently per desktop; its own
// dialog needs nothing beyond the display and is the same for the application and the plug-in.
// With a parent component (a plug-in editor) the panel is shown inside it.
std::unique_ptr<juce::FileChooser> createFilePanel (const juce::String& title,
                                                    const juce::File& initialFileOrDirectory = {},
                                                    const juce::String& filePatterns = {},
                                                    juce::Component* parent = nullptr);
} // namespace quorvane::platform
