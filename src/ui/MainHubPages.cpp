// MainHubComponent: the settings and about pages with the callbacks that connect them to the model, and
// the settings page's Vault row.

#include "ui/MainHubComponent.h"

#include "ui/ExternalLinks.h"
#include "ui/HubDisplayRules.h"

// Builds the settings and about pages and wires each settings callback to one model call, so the
// pages hold no Vault, catalogue or download logic of their own. Both pages are added as hidden
// children, and resized() gives them the content area. The Vault row is filled when the page is
// created and again each time the model reports a Vault change, with an optional status sentence.
// Answers that arrive later, from an update check or a delete question, pass through a
// SafePointer, so they are dropped if the window has gone.
void MainHubComponent::createPages()
{
    settingsPage = std::make_unique<SettingsPage> (model.getSettings(), model.getApiKeys());
    settingsPage->dialogs = HubDialogs::forwardingTo (dialogs);
    settingsPage->onOpenVault = [this] { model.openVault(); };
    settingsPage->onChangeVault = [this] { model.chooseVaultFolder(); };
    settingsPage->onImportVaultFolder = [this] { model.chooseVaultImportFolder(); };
    settingsPage->onResetVault = [this] { model.resetVaultFolder(); };
    settingsPage->onCancelVaultMove = [this] { model.cancelVaultMove(); };
    settingsPage->onClearCache = [this] { model.clearManifestCache(); };
    settingsPage->onDownloadSpeedLimitChanged = [this] (juce::int64 limit) { model.setDownloadSpeedLimit (limit); };
    settingsPage->onCheckForUpdates = [this]
    {
        // The check answers later. The SafePointer and the page test drop the result if the window
        // or its settings page no longer exists. The text is built from the online flag, the
        // failure text and the time the answer arrives.
        juce::Component::SafePointer<MainHubComponent> safeThis (this);
        model.refreshManifest (
            [safeThis] (bool online, const juce::String& failure)
            {
                if (safeThis != nullptr && safeThis->settingsPage != nullptr)
                    safeThis->settingsPage->showUpdateCheckResult (
                        hub::getCatalogueCheckText (online, failure, juce::Time::getCurrentTime()));
            });
    };
    settingsPage->onApplyManifestUrl = [this] { model.refreshManifest(); };
    settingsPage->setAppliedManifestUrl (model.getAppliedManifestUrl());
    settingsPage->onVerifyVault = [this] (SettingsPage::VaultCheckDone done) { model.verifyVault (std::move (done)); };
    settingsPage->isVaultEmpty = [this] { return model.isVaultEmpty(); };
    // The model asks its own confirmation. The done callback is handed straight through, and the
    // extra callback hands the id back to the page through keepVaultCopy.
    settingsPage->onDeleteVaultCopy = [this] (const juce::String& id, SettingsPage::VaultCopyDeleted done)
    {
        juce::Component::SafePointer<MainHubComponent> safeThis (this);
        model.confirmDeleteVaultCopy (id, std::move (done),
                                      [safeThis, id]
                                      {
                                          if (safeThis != nullptr && safeThis->settingsPage != nullptr)
                                              safeThis->settingsPage->keepVaultCopy (id);
                                      });
    };
    settingsPage->productDisplayName = [this] (const juce::String& id) { return model.nameOf (id); };
    // This runs before the page is added, so the page first appears with the current Vault path,
    // chosen flag and move state.
    refreshVaultRow();
    addChildComponent (*settingsPage);

    aboutPage = std::make_unique<AboutPage> (&artwork);
    aboutPage->launchUrl = externalLinks::sayingWhenNothingOpens (dialogs);
    addChildComponent (*aboutPage);
}

//==============================================================================
void MainHubComponent::refreshVaultRow (const juce::String& status)
{
    // Before createPages has built the page this does nothing. The second flag is true when no
    // Vault folder has been chosen.
    if (settingsPage != nullptr)
        settingsPage->setVaultState (model.getVaultDirectory().getFullPathName(), !model.isVaultDirectoryChosen(),
                                     model.isVaultMoveRunning(), status);
}

void MainHubComponent::vaultStateChanged (const juce::String& status)
{
    refreshVaultRow (status);
}
