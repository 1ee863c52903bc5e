// The creator profile wizard's actions on files outside its working copy: the image it refers to, the exported copy
// of the draft, and the draft's deletion.
#include "community/CreatorProfileWizard.h"
#include "community/CreatorProfileWizardStep.h"
#include "ui/HubAlertDialogs.h"

#if ORVEN_TEST_HOOKS
void CreatorProfileWizard::useJuceFileDialogsForTesting()
{
    // Assigns a fresh HubDialogs built over this wizard, replacing every dialog function set
    // before, including any handed on by the owner.
    dialogs = HubAlertDialogs::over (*this, false);
}
#endif

void CreatorProfileWizard::chooseImage()
{
    // Without a file chooser the button does nothing and no message is shown.
    if (dialogs.chooseFile == nullptr)
        return;

    // The chooser answers later, possibly after the wizard is gone; SafePointer turns that into a
    // null check instead of a dangling this.
    SafePointer<CreatorProfileWizard> safeThis (this);
    dialogs.chooseFile ("Choose PNG or JPEG", juce::File(), "*.png;*.jpg;*.jpeg", false,
                        [safeThis] (const juce::File& file)
                        {
                            if (safeThis == nullptr)
                                return;
                            // The step is read when the file arrives, not when the chooser opened.
                            // A path lands only if the wizard is still on an image step; on any
                            // other step imagePath is null and the choice is dropped.
                            const auto imagePath = safeThis->currentStep().imagePath;
                            if (!file.exists() || imagePath == nullptr)
                                return;

                            // Writes through the step's member pointer into profileImagePath or
                            // bannerImagePath of the working copy only; the draft on disk changes
                            // at the next save. The image's content is not checked here.
                            safeThis->profile.*imagePath = file.getFullPathName();
                            safeThis->refreshStep();
                        });
}

void CreatorProfileWizard::exportDraft()
{
    if (dialogs.chooseFile == nullptr)
        return;

    const auto initialFile =
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("ORVEN Creator Profile.json");

    SafePointer<CreatorProfileWizard> safeThis (this);
    dialogs.chooseFile ("Export Local Creator Draft", initialFile, "*.json", true,
                        [safeThis] (const juce::File& destination)
                        {
                            if (safeThis == nullptr)
                                return;
                            juce::String error;
                            // The store writes the export and reports why it failed; a successful
                            // export shows no message.
                            if (!safeThis->drafts.exportProfile (destination, error))
                                safeThis->showMessage (HubDialogs::Icon::warning, "Export Failed",
                                                       CreatorDrafts::describe (error));
                        });
}

void CreatorProfileWizard::deleteDraft()
{
    if (dialogs.askOkCancelWithIcon == nullptr)
        return;

    SafePointer<CreatorProfileWizard> safeThis (this);
    dialogs.askOkCancelWithIcon (
        HubDialogs::Icon::warning, "Delete Local Creator Draft?",
        "This permanently deletes the local profile draft. No public data exists.", "Delete Draft", "Cancel",
        [safeThis] (bool confirmed)
        {
            // Cancel, or a wizard destroyed while the box was open, leaves the draft and the
            // working copy as they were.
            if (!confirmed || safeThis == nullptr)
                return;

            juce::String error;
            if (!safeThis->drafts.deleteProfile (error))
            {
                // On failure the working copy is kept, so nothing typed in the wizard is lost.
                safeThis->showMessage (HubDialogs::Icon::warning, "Delete Failed", CreatorDrafts::describe (error));
                return;
            }

            // Only after the store has deleted the draft is the working copy reset and the wizard
            // sent back to the welcome step, so it no longer shows the removed values.
            safeThis->profile = CreatorProfile();
            safeThis->goToStep (0);
        });
}
