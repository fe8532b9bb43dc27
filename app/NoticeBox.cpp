#include "NoticeBox.h"

#include "platform/desktop/OwnedWindows.h"

namespace quorvane::master
{
OwnedPrompt::OwnedPrompt (const juce::String& title, const juce::String& message, juce::Component& ownerIn)
    : juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, &ownerIn), owner (&ownerIn)
{
    // On the desktop from its construction, not shown yet: it becomes the owner's dialog before
    // the window manager first sees it.
    platform::makeDialogOf (*this, ownerIn);
}

void OwnedPrompt::parentHierarchyChanged()
{
    juce::AlertWindow::parentHierarchyChanged();
    // A new window of its own (the framework makes one when its style changes) needs the hints again.
    if (owner != nullptr && isOnDesktop())
        platform::makeDialogOf (*this, *owner);
}

void OwnedPrompt::styleLikeThePage (const juce::String& primaryPrefix)
{
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff17131f));
    setColour (juce::AlertWindow::textColourId, juce::Colour (0xfff2f0ff));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (0x88ae8aff));
    for (auto* child : getChildren())
    {
        if (auto* choice = dynamic_cast<juce::TextButton*> (child))
        {
            const bool primary = primaryPrefix.isNotEmpty() && choice->getButtonText().startsWith (primaryPrefix);
            choice->setColour (juce::TextButton::buttonColourId, juce::Colour (primary ? 0xff5a2bc4 : 0xff221c2e));
            choice->setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff2f0ff));
            choice->setColour (juce::ComboBox::outlineColourId, juce::Colour (primary ? 0xffc8a9ff : 0x44ffffff));
        }
    }
}

void OwnedPrompt::show (std::function<void (int)> answered)
{
    // Over its owner's window from its first frame, wherever the window manager has put that window.
    if (owner != nullptr)
        platform::placeOver (*this, *owner);
    enterModalState (true, juce::ModalCallbackFunction::create (std::move (answered)), false);
    toFront (true);
}

NoticeBox::NoticeBox (juce::String titleIn) : title (std::move (titleIn)) {}

NoticeBox::~NoticeBox()
{
    *alive = false;
}

void NoticeBox::add (const juce::StringArray& lines, juce::Component& owner)
{
    shown.addArray (lines);
    if (box != nullptr)
    {
        box->setMessage (shown.joinIntoString ("\n"));
        box->toFront (true);
        return;
    }

    box = std::make_unique<OwnedPrompt> (title, shown.joinIntoString ("\n"), owner);
    box->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    box->styleLikeThePage ("OK");
    box->show ([this, weakAlive = std::weak_ptr<bool> (alive), answeredBox = box.get()] (int)
    {
        // Deleted once its own click has finished; a box shown since is not this one.
        juce::MessageManager::callAsync ([this, weakAlive, answeredBox]
        {
            if (const auto isAlive = weakAlive.lock(); isAlive != nullptr && *isAlive && box.get() == answeredBox)
            {
                box.reset();
                shown.clear();
            }
        });
    });
}

void NoticeBox::close()
{
    box.reset();
    shown.clear();
}
} // namespace quorvane::master
