#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorvane::master
{
// A message in front of the main window and owned by it (a dialog of that window, so a window
// manager keeps it there), with one OK button. Lines added while it is open join it: a batch of
// messages is one box.
class NoticeBox
{
public:
    explicit NoticeBox (juce::String title);
    ~NoticeBox();

    // Shows the lines over `owner`'s window, or adds them to the box already shown.
    void add (const juce::StringArray& lines, juce::Component& owner);

    bool isShowing() const noexcept { return box != nullptr; }

private:
    const juce::String title;
    juce::StringArray shown;
    std::unique_ptr<juce::AlertWindow> box;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (NoticeBox)
};

// Puts a prompt (an alert window) in the page's colours: dark surface, violet edge, and the
// button whose text starts with `primaryPrefix` in the page's violet.
void styleLikeThePage (juce::AlertWindow& prompt, const juce::String& primaryPrefix);

// Shows an alert window as a dialog of `owner`'s window and runs it modally; `answered` gets
// the button's result.
void showOwned (juce::AlertWindow& prompt, juce::Component& owner, std::function<void (int)> answered);
} // namespace quorvane::master
