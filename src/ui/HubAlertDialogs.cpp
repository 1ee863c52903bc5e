#include "ui/HubAlertDialogs.h"

namespace
{
juce::MessageBoxIconType toIconType (HubDialogs::Icon icon)
{
    return icon == HubDialogs::Icon::warning ? juce::MessageBoxIconType::WarningIcon
                                             : juce::MessageBoxIconType::InfoIcon;
}

/** Runs a chooser, which lives until its callback has run (the callback holds the last reference to it). */
void launch (std::shared_ptr<juce::FileChooser> chooser, int flags, std::function<void (const juce::File&)> onChosen)
{
    chooser->launchAsync (flags,
                          [chooser, onChosen = std::move (onChosen)] (const juce::FileChooser& done) mutable
                          {
                              const auto file = done.getResult();
                              // The dialog is still on the call stack here: the chooser goes a moment later.
                              juce::MessageManager::callAsync ([kept = std::move (chooser)] {});
                              if (file != juce::File() && onChosen != nullptr)
                                  onChosen (file);
                          });
}

/** The window under a box that has just closed is painted whole: without a compositor, the area the box uncovered is
    repainted on its own, and what is drawn across its edge (a scaled picture) is left with a seam, or with the box's
    pixels where the expose was missed. */
void repaintWindowOf (const juce::Component::SafePointer<juce::Component>& owner)
{
    if (owner != nullptr)
        if (auto* window = owner->getTopLevelComponent())
            window->repaint();
}

void showOkCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                   const juce::String& okText, const juce::String& cancelText, juce::Component* associatedComponent,
                   std::function<void (bool)> onClosed)
{
    // With a callback the box is asynchronous: the call returns at once and the answer arrives later.
    juce::Component::SafePointer<juce::Component> owner (associatedComponent);
    juce::AlertWindow::showOkCancelBox (icon, title, message, okText, cancelText, associatedComponent,
                                        juce::ModalCallbackFunction::create (
                                            [owner, onClosed = std::move (onClosed)] (int result)
                                            {
                                                repaintWindowOf (owner);
                                                if (onClosed != nullptr)
                                                    onClosed (result == 1);
                                            }));
}
} // namespace

HubDialogs HubAlertDialogs::over (juce::Component& associatedComponent, bool nativeFileDialogs)
{
    juce::Component::SafePointer<juce::Component> owner (&associatedComponent);

    HubDialogs dialogs;
    dialogs.showMessage = [owner] (HubDialogs::Icon icon, const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (
            toIconType (icon), title, message, {}, owner.getComponent(),
            juce::ModalCallbackFunction::create ([owner] (int) { repaintWindowOf (owner); }));
    };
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
    dialogs.copyText = [] (const juce::String& text) { juce::SystemClipboard::copyTextToClipboard (text); };
    dialogs.chooseFolder = [nativeFileDialogs] (const juce::String& title, const juce::File& initialFolder,
                                                std::function<void (const juce::File&)> onChosen)
    {
        launch (std::make_shared<juce::FileChooser> (title, initialFolder, juce::String(), nativeFileDialogs),
                juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                std::move (onChosen));
    };
    dialogs.chooseFile = [nativeFileDialogs] (const juce::String& title, const juce::File& initialFile,
                                              const juce::String& patterns, bool forSaving,
                                              std::function<void (const juce::File&)> onChosen)
    {
        const auto flags = forSaving
                               ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                     juce::FileBrowserComponent::warnAboutOverwriting
                               : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        launch (std::make_shared<juce::FileChooser> (title, initialFile, patterns, nativeFileDialogs), flags,
                std::move (onChosen));
    };
    return dialogs;
}
