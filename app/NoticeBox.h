#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace quorvane::master
{
// An alert window that is a dialog of its owner's window (a window manager keeps it in front of
// that window and with it), also when the framework makes its window anew.
class OwnedPrompt final : public juce::AlertWindow
{
public:
    OwnedPrompt (const juce::String& title, const juce::String& message, juce::Component& owner);

    // Puts it in the page's colours: dark surface, violet edge, and the button whose text starts
    // with `primaryPrefix` in the page's violet.
    void styleLikeThePage (const juce::String& primaryPrefix);

    // Shows it in front of its owner and runs it modally; `answered` gets the button's result.
    void show (std::function<void (int)> answered);

    void parentHierarchyChanged() override;

private:
    juce::Component::SafePointer<juce::Component> owner;
};

// A message in front of the main window and owned by it, with one OK button. Lines added while
// it is open join it: a batch of messages is one box.
class NoticeBox
{
public:
    explicit NoticeBox (juce::String title);
    ~NoticeBox();

    // Shows the lines over `owner`'s window, or adds them to the box already shown.
    void add (const juce::StringArray& lines, juce::Component& owner);

    // Takes the box away unanswered (a question about the same trouble takes its place).
    void close();

private:
    const juce::String title;
    juce::StringArray shown;
    std::unique_ptr<OwnedPrompt> box;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (NoticeBox)
};
} // namespace quorvane::master
