#include "ui/HubAlertDialogs.h"

namespace
{
juce::MessageBoxIconType toIconType (HubDialogs::Icon icon)
{
    return icon == HubDialogs::Icon::warning ? juce::MessageBoxIconType::WarningIcon
                                             : juce::MessageBoxIconType::InfoIcon;
}

void showOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                   const juce::String& okText, const juce::String& cancelText, juce::Component* associatedComponent,
                   std::function<void (bool)> onClosed)
{
    // With a callback the box is asynchronous: the call returns at once and the answer arrives later.
    juce::AlertWindow::showOkCancelBox (icon, title, message, okText, cancelText, associatedComponent,
                                        juce::ModalCallbackFunction::create (
                                            [onClosed = std::move (onClosed)] (int result)
                                            {
                                                if (onClosed != nullptr)
                                                    onClosed (result == 1);
                                            }));
}
} // namespace

HubDialogs HubAlertDialogs::over (juce::Component& associatedComponent)
{
    juce::Component::SafePointer<juce::Component> owner (&associatedComponent);

    HubDialogs dialogs;
    dialogs.showMessage = [owner] (HubDialogs::Icon icon, const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync (toIconType (icon), title, message, {}, owner.getComponent()); };
    dialogs.askOkCancelWithIcon = [owner] (HubDialogs::Icon icon, const juce::String& title,
                                           const juce::String& message, const juce::String& okText,
                                           const juce::String& cancelText, std::function<void (bool)> onClosed) {
        showOkCancel (toIconType (icon), title, message, okText, cancelText, owner.getComponent(),
                      std::move (onClosed));
    };
    dialogs.askOkCancel = [owner] (const juce::String& title, const juce::String& message, const juce::String& okText,
                                   const juce::String& cancelText, std::function<void (bool)> onClosed)
    {
        showOkCancel (juce::MessageBoxIconType::QuestionIcon, title, message, okText, cancelText, owner.getComponent(),
                      std::move (onClosed));
    };
    dialogs.chooseFolder = [] (const juce::String& title, const juce::File& initialFolder,
                               std::function<void (const juce::File&)> onChosen)
    {
        // The chooser lives until its callback has run: the callback holds the last reference to it.
        auto chooser = std::make_shared<juce::FileChooser> (title, initialFolder);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [chooser, onChosen = std::move (onChosen)] (const juce::FileChooser& done) mutable
                              {
                                  const auto folder = done.getResult();
                                  if (folder != juce::File() && onChosen != nullptr)
                                      onChosen (folder);
                                  juce::MessageManager::callAsync ([kept = std::move (chooser)] {});
                              });
    };
    return dialogs;
}
