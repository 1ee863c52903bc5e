// HubModel: moving the Vault, checking its copies, and the Vault that is not there.

#include "hub/HubModel.h"

#include "app/HubPaths.h"

juce::String HubModel::vaultMissingMessage (const juce::File& vaultFolder)
{
    // Static; the same text serves refuseVaultWork and any caller that has only a folder.
    return "The Vault at " + vaultFolder.getFullPathName() +
           " is not available. Connect its drive, or choose another place in Settings.";
}

juce::File HubModel::getVaultDirectory() const
{
    return vault.directory;
}

bool HubModel::isVaultDirectoryChosen() const
{
    return vault.chosen;
}

juce::int64 HubModel::getVaultFreeSpace() const
{
    // Reports 0 free bytes when there is no Vault service.
    return vaultService != nullptr ? vaultService->getAvailableSpace() : 0;
}

bool HubModel::isVaultMoveRunning() const noexcept
{
    return vaultMoveService != nullptr && vaultMoveService->isRunning();
}

// Shows one warning and returns true when downloads or installs must not start; a running move is
// checked before a missing Vault, so only the move warning shows when both hold.
bool HubModel::refuseVaultWork()
{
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

void HubModel::vaultStateChanged (const juce::String& status)
{
    tellListeners ([&status] (Listener& l) { l.vaultStateChanged (status); });
}

void HubModel::chooseVaultFolder()
{
    // Without a folder dialog nothing happens and no move starts.
    if (dialogs.chooseFolder == nullptr)
        return;

    // The weak reference makes a folder chosen after the model is destroyed do nothing.
    juce::WeakReference<HubModel> weakThis (this);
    dialogs.chooseFolder ("Choose a folder for the Vault", getVaultDirectory().getParentDirectory(),
                          [weakThis] (const juce::File& folder)
                          {
                              if (weakThis != nullptr)
                                  weakThis->startVaultMove (folder);
                          });
}

void HubModel::resetVaultFolder()
{
    // Going back to the default place takes the same path and checks as any other move.
    startVaultMove (HubPaths::getDefaultVaultDirectory());
}

void HubModel::cancelVaultMove()
{
    vaultMoveService->cancel();
}

void HubModel::startVaultMove (const juce::File& destination)
{
    // A folder set by the administrator cannot be moved from here.
    if (settings.isSetByAdministrator ("vaultDirectory"))
    {
        vaultStateChanged ("The Vault's folder is set by your administrator.");
        return;
    }

    // Moves are refused while any download or install runs; reopenVaultAfterMove depends on this.
    if (!downloads.isEmpty() || !activeInstalls.empty())
    {
        vaultStateChanged ("Wait for the running downloads and installs to finish before moving the Vault.");
        return;
    }

    juce::WeakReference<HubModel> weakThis (this);
    // startMove returns a non-empty refusal text when it will not start; both callbacks check the
    // weak reference first.
    const auto refusal = vaultMoveService->startMove (
        destination,
        [weakThis] (juce::int64 done, juce::int64 total)
        {
            if (weakThis != nullptr)
                weakThis->tellListeners ([done, total] (Listener& l) { l.vaultMoveProgressChanged (done, total); });
        },
        [weakThis] (VaultMove::Outcome outcome, const juce::String& message)
        {
            if (weakThis != nullptr)
                weakThis->handleVaultMoveEnded (outcome, message);
        });

    if (refusal.isNotEmpty())
    {
        vaultStateChanged (refusal);
        return;
    }

    juce::Logger::writeToLog ("[HUB][VAULT] move started: " + getVaultDirectory().getFullPathName() + " -> " +
                              destination.getFullPathName());
    vaultStateChanged (juce::String ("Moving the Vault to ") + destination.getFullPathName() +
                       juce::String::charToString (0x2026));
    // Progress starts at 0 of 0 before any byte count is known.
    tellListeners ([] (Listener& l) { l.vaultMoveProgressChanged (0, 0); });
}

void HubModel::handleVaultMoveEnded (VaultMove::Outcome outcome, const juce::String& message)
{
    tellListeners ([] (Listener& l) { l.progressCleared(); });
    if (outcome == VaultMove::Outcome::done)
        vault = VaultLocation::fromSettings (settings); // the move switched the settings to the new place
    const auto place = getVaultDirectory().getFullPathName();

    if (outcome == VaultMove::Outcome::done)
    {
        reopenVaultAfterMove();
        setTransientStatus ("Vault moved to " + place);
        juce::Logger::writeToLog ("[HUB][VAULT] move finished: " + place);
        vaultStateChanged ("The Vault was moved to " + place + ".");
    }
    else if (outcome == VaultMove::Outcome::cancelled)
    {
        juce::Logger::writeToLog ("[HUB][VAULT] move cancelled");
        vaultStateChanged ("The move was cancelled; the Vault stays at " + place + ".");
    }
    else
    {
        juce::Logger::writeToLog ("[HUB][VAULT] move failed: " + message);
        const auto text = message + " The Vault stays at " + place + ".";
        vaultStateChanged (text);
        showWarning ("Vault Not Moved", text);
    }

    // The library is refreshed after every outcome, and listeners get the same text that
    // vaultStateChanged was given.
    refreshLibrary();
    const auto moved = outcome == VaultMove::Outcome::done;
    tellListeners (
        [moved, &place, &message, outcome] (Listener& l)
        {
            if (moved)
                l.vaultMoveEnded (true, "The Vault was moved to " + place + ".");
            else if (outcome == VaultMove::Outcome::cancelled)
                l.vaultMoveEnded (false, "The move was cancelled; the Vault stays at " + place + ".");
            else
                l.vaultMoveEnded (false, message + " The Vault stays at " + place + ".");
        });
}

void HubModel::reopenVaultAfterMove()
{
    // The services were opened on the old place; they are pointed at the new one, which is complete and verified.
    // No download or install runs during a move, so nothing in flight still uses the old place.
    vaultService->reopenAfterMove (vault);
    downloadService->setVaultLocation (vault);
    installService->setVaultLocation (vault);
    installedCare->setVaultLocation (vault);
}

//==============================================================================
bool HubModel::isVaultEmpty() const
{
    // With no Vault service the Vault counts as empty.
    return vaultService == nullptr || vaultService->getVaultedProducts().empty();
}

void HubModel::verifyVault (std::function<void (bool allOk, const std::vector<juce::String>& failed)> done)
{
    // The answer comes on the message thread even if the model has gone; the caller drops it then.
    vaultService->verifyVaultIntegrity ([done = std::move (done)] (bool allOk, const std::vector<juce::String>& failed)
                                        { done (allOk, failed); });
}

void HubModel::confirmDeleteVaultCopy (const juce::String& productId, std::function<void (bool deleted)> deleted,
                                       std::function<void()> kept)
{
    // Without an OK/Cancel dialog, neither callback is called.
    if (dialogs.askOkCancel == nullptr)
        return;

    juce::WeakReference<HubModel> weakThis (this);
    dialogs.askOkCancel ("Delete Vault Copy",
                         "The Vault copy of " + nameOf (productId) +
                             " did not match its record. Delete it from the Vault?\n\nInstalled copies are not "
                             "affected; download the installer again to restore it.",
                         "Delete", "Cancel",
                         [weakThis, productId, deleted, kept] (bool confirmed)
                         {
                             if (weakThis == nullptr)
                                 return;
                             if (!confirmed)
                             {
                                 // kept is optional, but deleted is called without a null check.
                                 if (kept != nullptr)
                                     kept();
                                 return;
                             }

                             // The folder is looked up before the deletion, so its absence
                             // afterwards shows that the copy was removed.
                             const auto folder = VaultService::getProductVaultDirectory (weakThis->vault, productId);
                             weakThis->vaultService->deleteFromVault (productId);
                             // Reported as deleted only when the folder was known and is now gone;
                             // an empty File gives false.
                             const bool gone = folder != juce::File() && !folder.exists();
                             weakThis->refreshLibrary();
                             deleted (gone);
                         });
}
