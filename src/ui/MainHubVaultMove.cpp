// MainHubComponent: moving the Vault (the settings page's Vault row), and the Vault that is not there.

#include "ui/MainHubComponent.h"

#include "app/HubPaths.h"
#include "ui/HubDisplayRules.h"

// Guards Vault work against a running move or a missing Vault folder, and drives a Vault move from
// the folder choice to its end. A move starts only when activeDownloads and activeInstalls are
// both empty and the move service accepts the destination. Its progress goes to the status bar's
// task display. When the move is done, a new VaultService is created for the new place.
// refreshVaultRow writes the path, the chosen flag, the running flag and a status sentence into
// the settings page after each step, and startDownload and startInstall call refuseVaultWork
// first.
juce::String MainHubComponent::vaultMissingMessage (const juce::File& vaultFolder)
{
    // The startup notice and refuseVaultWork both use this sentence, so the two always say the
    // same.
    return "The Vault at " + vaultFolder.getFullPathName() +
           " is not available. Connect its drive, or choose another place in Settings.";
}

void MainHubComponent::showVaultMissingNoticeIfNeeded()
{
    if (!vaultService->isMissing())
        return;

    const auto message = vaultMissingMessage (vaultService->getVaultDirectory());
    juce::Logger::writeToLog ("[HUB][VAULT] not available: " + vaultService->getVaultDirectory().getFullPathName());
    // The status bar carries the message at once. The dialog is posted to the message queue rather
    // than opened inside this call, and the SafePointer drops it if the component is deleted
    // first.
    statusBar->setStatusMessage (message);

    // Said once, when the window is up.
    juce::Component::SafePointer<MainHubComponent> safeThis (this);
    juce::MessageManager::callAsync (
        [safeThis, message]
        {
            if (safeThis != nullptr)
                safeThis->showWarning ("Vault Not Available", message);
        });
}

bool MainHubComponent::refuseVaultWork()
{
    // A running move is checked first, so its warning is the one shown even when the Vault is also
    // missing.
    if (vaultMoveService->isRunning())
    {
        showWarning ("Vault Move in Progress",
                     "The Vault is being moved. Downloads and installs can start again when the move has finished.");
        return true;
    }
    if (vaultService->isMissing())
    {
        showWarning ("Vault Not Available", vaultMissingMessage (vaultService->getVaultDirectory()));
        return true;
    }
    return false;
}

void MainHubComponent::refreshVaultRow (const juce::String& status)
{
    // The path and the chosen flag come from HubPaths and the running flag from the move service.
    // With no settings page yet, nothing happens.
    if (settingsPage != nullptr)
        settingsPage->setVaultState (HubPaths::getVaultDirectory().getFullPathName(),
                                     !HubPaths::isVaultDirectoryChosen(), vaultMoveService->isRunning(), status);
}

void MainHubComponent::chooseVaultFolder()
{
    // Without a chooseFolder handler nothing happens. The chooser opens at the parent of the
    // current Vault folder.
    if (dialogs.chooseFolder == nullptr)
        return;

    juce::Component::SafePointer<MainHubComponent> safeThis (this);
    dialogs.chooseFolder ("Choose a folder for the Vault", HubPaths::getVaultDirectory().getParentDirectory(),
                          [safeThis] (const juce::File& folder)
                          {
                              if (safeThis != nullptr)
                                  safeThis->startVaultMove (folder);
                          });
}

void MainHubComponent::startVaultMove (const juce::File& destination)
{
    // Files in use by a download or an install are not moved. The refusal goes to the Vault row,
    // not to a dialog.
    if (!activeDownloads.empty() || !activeInstalls.empty())
    {
        refreshVaultRow ("Wait for the running downloads and installs to finish before moving the Vault.");
        return;
    }

    juce::Component::SafePointer<MainHubComponent> safeThis (this);
    // A non-empty return is the service's refusal and is shown in the row. An empty one means the
    // move has started.
    const auto refusal = vaultMoveService->startMove (
        destination,
        [safeThis] (juce::int64 done, juce::int64 total)
        {
            if (safeThis != nullptr)
                safeThis->handleVaultMoveProgress (done, total);
        },
        [safeThis] (VaultMove::Outcome outcome, const juce::String& message)
        {
            if (safeThis != nullptr)
                safeThis->handleVaultMoveEnded (outcome, message);
        });

    if (refusal.isNotEmpty())
    {
        refreshVaultRow (refusal);
        return;
    }

    juce::Logger::writeToLog ("[HUB][VAULT] move started: " + HubPaths::getVaultDirectory().getFullPathName() + " -> " +
                              destination.getFullPathName());
    refreshVaultRow (juce::String ("Moving the Vault to ") + destination.getFullPathName() +
                     juce::String::charToString (0x2026));
    // This is called once with 0 of 0 so the status bar shows the task before the first report.
    // The fraction is 0 because the total is not positive.
    handleVaultMoveProgress (0, 0);
}

void MainHubComponent::handleVaultMoveProgress (juce::int64 bytesDone, juce::int64 bytesTotal)
{
    // A total of 0 gives 0 instead of a division by zero. For example, 250 of 1000 bytes gives
    // 0.25.
    const auto fraction = bytesTotal > 0 ? (double)bytesDone / (double)bytesTotal : 0.0;
    statusBar->setTaskProgress (fraction, "Moving the Vault: " + hub::formatBytes (bytesDone) + " of " +
                                              hub::formatBytes (bytesTotal));
}

void MainHubComponent::handleVaultMoveEnded (VaultMove::Outcome outcome, const juce::String& message)
{
    statusBar->clearDownloadProgress();
    // This is read after the move, so it names the new place on success and the unchanged place
    // otherwise.
    const auto place = HubPaths::getVaultDirectory().getFullPathName();

    if (outcome == VaultMove::Outcome::done)
    {
        // The service was opened on the old place; the new one is complete and verified, nothing to recover.
        vaultService = std::make_unique<VaultService> (StartupRecovery::skip);
        statusBar->setStatusMessage ("Vault moved to " + place);
        juce::Logger::writeToLog ("[HUB][VAULT] move finished: " + place);
        refreshVaultRow ("The Vault was moved to " + place + ".");
    }
    else if (outcome == VaultMove::Outcome::cancelled)
    {
        juce::Logger::writeToLog ("[HUB][VAULT] move cancelled");
        refreshVaultRow ("The move was cancelled; the Vault stays at " + place + ".");
    }
    else
    {
        juce::Logger::writeToLog ("[HUB][VAULT] move failed: " + message);
        const auto text = message + " The Vault stays at " + place + ".";
        refreshVaultRow (text);
        showWarning ("Vault Not Moved", text);
    }

    // The footer and the library are refreshed for every outcome, and on success only after the
    // new VaultService is in place.
    refreshFooterInfo();
    refreshLibrary();
}
