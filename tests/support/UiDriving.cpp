/*
 * Drives JUCE user interfaces from tests the way a user would. Controls are found by caption or
 * title, clicked through JUCE's asynchronous click, and each helper then pumps the message loop
 * until the effect has happened. Message boxes and file dialogs are found on the desktop, read,
 * answered, and waited on until they are gone.
 */
#include "support/UiDriving.h"

#include "support/MessagePump.h"

namespace orvenTest
{
juce::TextButton* findTextButton (juce::Component& root, const juce::String& caption)
{
    return findChild<juce::TextButton> (root,
                                        [&caption] (juce::TextButton& b) { return b.getButtonText() == caption; });
}

juce::Component* findTitled (juce::Component& root, const juce::String& title)
{
    return findChild<juce::Component> (root, [&title] (juce::Component& c) { return c.getTitle() == title; });
}

juce::Label* findLabel (juce::Component& root, const juce::String& text)
{
    return findChild<juce::Label> (root, [&text] (juce::Label& l) { return l.getText() == text; });
}

void flushMessages()
{
    // The flag is shared so the posted callback still has something to write to if pumpUntil gives
    // up before the message arrives.
    auto handled = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([handled] { *handled = true; });
    pumpUntil ([handled] { return *handled; });
}

void click (juce::Button& button)
{
    // triggerClick only posts the click, so flushMessages is what makes the click actually happen
    // before this returns.
    button.triggerClick();
    flushMessages();
}

juce::Button* findTitledButton (juce::Component& root, const juce::String& title)
{
    return findChild<juce::Button> (root, [&title] (juce::Button& b) { return b.getTitle() == title; });
}

bool showFocusedOnDesktop (juce::Component& component, int timeoutMs)
{
    component.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    component.setVisible (true);
    component.toFront (true);
    return pumpUntil (
        [&]
        {
            // The peer can be absent at first; the condition keeps being polled until it appears.
            auto* peer = component.getPeer();
            if (peer == nullptr)
                return false;
            // Focus is requested again on each poll until the window reports that it has it.
            if (!peer->isFocused())
                peer->grabFocus();
            return peer->isFocused();
        },
        timeoutMs);
}

juce::AlertWindow* findOpenAlert()
{
    auto& desktop = juce::Desktop::getInstance();

    // Searches from the last desktop component back to the first, so the most recently added
    // visible box wins.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            if (alert->isVisible())
                return alert;

    return nullptr;
}

juce::AlertWindow* waitForAlert (int timeoutMs)
{
    pumpUntil ([] { return findOpenAlert() != nullptr; }, timeoutMs);
    return findOpenAlert();
}

AlertContent readAlert (juce::AlertWindow& alert)
{
    AlertContent content;
    content.title = alert.getName();
    // The box describes itself to assistive technology as its title, ". " and its message.
    content.message = alert.getDescription().fromFirstOccurrenceOf (content.title + ". ", false, false);
    content.icon = alert.getAlertType();

    // Only direct TextButton children are counted, in child order.
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            content.buttons.add (button->getButtonText());

    return content;
}

bool pressAlertButton (juce::AlertWindow& alert, const juce::String& buttonText)
{
    // The safe pointer becomes null when the box deletes itself, which is the signal the wait
    // looks for.
    juce::Component::SafePointer<juce::AlertWindow> safeAlert (&alert);
    alert.triggerButtonClick (buttonText);
    // The box deletes itself after its callback has run.
    return pumpUntil ([&] { return safeAlert == nullptr; }, 5000);
}

bool answerFileDialog (const juce::File& file, int timeoutMs)
{
    // The explicit null cast makes both returns of the lambda the same pointer type.
    const auto findDialog = []
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
                return box;
        return static_cast<juce::FileChooserDialogBox*> (nullptr);
    };

    pumpUntil ([&] { return findDialog() != nullptr; }, timeoutMs);
    // Held as a safe pointer because the dialog may delete itself once it is answered.
    juce::Component::SafePointer<juce::FileChooserDialogBox> box (findDialog());
    if (box == nullptr)
        return false;

    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    if (browser == nullptr)
        return false;

    // The folder is set first, then the name, as a user would choose them.
    browser->setRoot (file.getParentDirectory());
    browser->setFileName (file.getFileName());
    // The accept button's caption is the browser's action verb, such as Open or Save.
    auto* accept = findTextButton (*box, browser->getActionVerb());
    // Waits for the button to become enabled, since the browser can enable it only after it has
    // taken in the name.
    if (accept == nullptr || !pumpUntil ([&] { return accept->isEnabled(); }, timeoutMs))
        return false;

    accept->triggerClick();
    // The dialog counts as closed once it has been deleted or hidden.
    return pumpUntil ([&] { return box == nullptr || !box->isVisible(); }, timeoutMs);
}

void dismissAllAlerts()
{
    // At most 20 boxes are handled, so a box that keeps reopening cannot make this loop forever.
    for (int guard = 0; guard < 20; ++guard)
    {
        auto* alert = findOpenAlert();
        if (alert == nullptr)
            return;

        const auto buttons = readAlert (*alert).buttons;
        // A box with no buttons, or one that does not go away within pressAlertButton's 5-second
        // wait, is deleted directly.
        if (buttons.isEmpty() || !pressAlertButton (*alert, buttons[buttons.size() - 1]))
            delete alert;
    }
}
} // namespace orvenTest
