// The creator profile wizard's actions on files outside its working copy: the image it refers to, the exported copy
// of the draft, and the draft's deletion.
#include "community/CreatorProfileWizard.h"
#include "community/CreatorProfileWizardStep.h"

void CreatorProfileWizard::launchFileChooser (std::unique_ptr<juce::FileChooser> chooser, int chooserFlags,
                                              std::function<void (CreatorProfileWizard&, const juce::File&)> onChosen)
{
    fileChooser = std::move (chooser);
    auto* launched = fileChooser.get();
    SafePointer<CreatorProfileWizard> safeThis (this);

    launched->launchAsync (chooserFlags,
                           [safeThis, launched, onChosen] (const juce::FileChooser& chooserThatReturned)
                           {
                               if (safeThis == nullptr)
                                   return;

                               const auto result = chooserThatReturned.getResult();

                               // The dialog is still on the call stack here, so it is released a moment later, unless
                               // another one has taken its place by then.
                               juce::MessageManager::callAsync (
                                   [safeThis, launched]
                                   {
                                       if (safeThis != nullptr && safeThis->fileChooser.get() == launched)
                                           safeThis->fileChooser.reset();
                                   });

                               if (result != juce::File())
                                   onChosen (*safeThis, result);
                           });
}

void CreatorProfileWizard::chooseImage()
{
    launchFileChooser (std::make_unique<juce::FileChooser> ("Choose PNG or JPEG", juce::File(), "*.png;*.jpg;*.jpeg",
                                                            useNativeFileDialogs),
                       juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                       [] (CreatorProfileWizard& wizard, const juce::File& file)
                       {
                           const auto imagePath = wizard.currentStep().imagePath;
                           if (!file.exists() || imagePath == nullptr)
                               return;

                           wizard.profile.*imagePath = file.getFullPathName();
                           wizard.refreshStep();
                       });
}

void CreatorProfileWizard::exportDraft()
{
    const auto initialFile =
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("ORVEN Creator Profile.json");

    launchFileChooser (
        std::make_unique<juce::FileChooser> ("Export Local Creator Draft", initialFile, "*.json", useNativeFileDialogs),
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
            juce::FileBrowserComponent::warnAboutOverwriting,
        [] (CreatorProfileWizard& wizard, const juce::File& destination)
        {
            juce::String error;
            if (!wizard.drafts.exportProfile (destination, error))
                wizard.showMessage (HubDialogs::Icon::warning, "Export Failed", error);
        });
}

void CreatorProfileWizard::deleteDraft()
{
    if (dialogs.askOkCancelWithIcon == nullptr)
        return;

    SafePointer<CreatorProfileWizard> safeThis (this);
    dialogs.askOkCancelWithIcon (HubDialogs::Icon::warning, "Delete Local Creator Draft?",
                                 "This permanently deletes the local profile draft. No public data exists.",
                                 "Delete Draft", "Cancel",
                                 [safeThis] (bool confirmed)
                                 {
                                     if (!confirmed || safeThis == nullptr)
                                         return;

                                     juce::String error;
                                     if (!safeThis->drafts.deleteProfile (error))
                                     {
                                         safeThis->showMessage (HubDialogs::Icon::warning, "Delete Failed", error);
                                         return;
                                     }

                                     safeThis->profile = CreatorProfile();
                                     safeThis->goToStep (0);
                                 });
}
