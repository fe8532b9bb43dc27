#include "NoticeBox.h"

#include "platform/desktop/OwnedWindows.h"

namespace quorvane::master
{
void styleLikeThePage (juce::AlertWindow& prompt, const juce::String& primaryPrefix)
{
    prompt.setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff17131f));
    prompt.setColour (juce::AlertWindow::textColourId, juce::Colour (0xfff2f0ff));
    prompt.setColour (juce::AlertWindow::outlineColourId, juce::Colour (0x88ae8aff));
    for (auto* child : prompt.getChildren())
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

void showOwned (juce::AlertWindow& prompt, juce::Component& owner, std::function<void (int)> answered)
{
    // The alert window is on the desktop from its construction, not shown yet: it becomes the
    // owner's dialog before the window manager first sees it.
    platform::makeDialogOf (prompt, owner);
    prompt.enterModalState (true, juce::ModalCallbackFunction::create (std::move (answered)), false);
    prompt.toFront (true);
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

    box = std::make_unique<juce::AlertWindow> (title, shown.joinIntoString ("\n"), juce::MessageBoxIconType::NoIcon, &owner);
    box->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    styleLikeThePage (*box, "OK");
    showOwned (*box, owner, [this, weakAlive = std::weak_ptr<bool> (alive)] (int)
    {
        // Deleted once its own click has finished.
        juce::MessageManager::callAsync ([this, weakAlive]
        {
            if (const auto isAlive = weakAlive.lock(); isAlive != nullptr && *isAlive)
            {
                box.reset();
                shown.clear();
            }
        });
    });
}
} // namespace quorvane::master
