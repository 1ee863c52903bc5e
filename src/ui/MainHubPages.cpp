// The services that do not belong to the product library (credentials, OpenAI, the creator's drafts, the local AI
// broker) and the settings, community and about pages with the callbacks that connect them to the hub.

#include "ui/MainHubComponent.h"

#include "app/HubPaths.h"
#include "ui/HubDisplayRules.h"

void MainHubComponent::createCreatorStores()
{
    // Each only names its folder until it is used, so they can come before the window's first page (which uses
    // them) without anything of the start-up happening out of its order.
    creatorProfileStore = std::make_unique<CreatorProfileStore>();
    publishingJobService = std::make_unique<PublishingJobService>();
}

void MainHubComponent::createAiServices()
{
    credentialStore = HubCredentialStore::create();
    openAiClient = std::make_unique<HubOpenAiClient> (*credentialStore);
    aiBroker = std::make_unique<HubAiBrokerService> (*credentialStore, *openAiClient, *publishingJobService);

    // The reason may name local paths; the line alone says what matters. The hub works on without the broker, and
    // the DAW's requests find none.
    juce::String error;
    brokerRunning = aiBroker->start (error);
    if (!brokerRunning)
        juce::Logger::writeToLog ("[HUB.AI] broker startup failed");
}

void MainHubComponent::createCommunityPage()
{
    communityPage = std::make_unique<CommunityPage> (
        *creatorProfileStore, *publishingJobService, [this] { navigateToLibrary(); }, &artwork);
    communityPage->setDialogs (HubDialogs::forwardingTo (dialogs));
    communityPage->revealInFileBrowser = [this] (const juce::File& folder)
    {
        if (openFolderInFileBrowser != nullptr)
            openFolderInFileBrowser (folder);
    };
    addChildComponent (*communityPage);
}

void MainHubComponent::createPages()
{
    settingsPage = std::make_unique<SettingsPage> (settings, credentialStore, *openAiClient);
    settingsPage->onOpenVault = [this] { openVaultInFileBrowser(); };
    settingsPage->onChangeVault = [this] { chooseVaultFolder(); };
    settingsPage->onResetVault = [this] { startVaultMove (HubPaths::getDefaultVaultDirectory()); };
    settingsPage->onCancelVaultMove = [this] { vaultMoveService->cancel(); };
    settingsPage->onClearCache = [this] { clearManifestCache(); };
    settingsPage->onCheckForUpdates = [this] { refreshManifest(); };
    settingsPage->onVerifyVault = [this] (SettingsPage::VaultCheckDone done) { verifyVault (std::move (done)); };
    settingsPage->onDeleteVaultCopy = [this] (const juce::String& id, SettingsPage::VaultCopyDeleted done)
    { confirmDeleteVaultCopy (id, std::move (done)); };
    settingsPage->productDisplayName = [this] (const juce::String& id) { return nameOf (id); };
    addChildComponent (*settingsPage);

    aboutPage = std::make_unique<AboutPage> (&artwork);
    addChildComponent (*aboutPage);
}

//==============================================================================
void MainHubComponent::clearManifestCache()
{
    manifestService->clearCachedManifest();
    refreshLibrary();

    if (dialogs.showMessage != nullptr)
        dialogs.showMessage (HubDialogs::Icon::info, "Cache Cleared",
                             "The cached manifest was deleted. The library now shows the bundled fallback until the "
                             "next successful refresh. Your Vault was not touched.");
}

void MainHubComponent::refreshCommunityLibraryAction()
{
    if (communityPage == nullptr)
        return;

    const auto dawInstance = std::find_if (instances.begin(), instances.end(),
                                           [] (const ProductInstance& i) { return hub::isDawProduct (i.product.id); });
    const auto action = hub::getCommunityLibraryAction (dawInstance != instances.end() ? &*dawInstance : nullptr);
    communityPage->setLibraryActionState (action.label, action.description);
}

//==============================================================================
void MainHubComponent::verifyVault (SettingsPage::VaultCheckDone done)
{
    // The answer comes on the message thread even if this component has gone; the page drops it then.
    vaultService->verifyVaultIntegrity ([done = std::move (done)] (bool allOk, const std::vector<juce::String>& failed)
                                        { done (allOk, failed); });
}

void MainHubComponent::confirmDeleteVaultCopy (const juce::String& productId, SettingsPage::VaultCopyDeleted done)
{
    if (dialogs.askOkCancel == nullptr)
        return;

    juce::Component::SafePointer<MainHubComponent> safeThis (this);
    dialogs.askOkCancel ("Delete Vault Copy",
                         "The Vault copy of " + nameOf (productId) +
                             " did not match its record. Delete it from the Vault?\n\nInstalled copies are not "
                             "affected; download the installer again to restore it.",
                         "Delete", "Cancel",
                         [safeThis, productId, done] (bool confirmed)
                         {
                             if (safeThis == nullptr)
                                 return;
                             if (!confirmed)
                             {
                                 if (safeThis->settingsPage != nullptr)
                                     safeThis->settingsPage->keepVaultCopy (productId);
                                 return;
                             }

                             const auto folder = VaultService::getProductVaultDirectory (productId);
                             safeThis->vaultService->deleteFromVault (productId);
                             const bool deleted = folder != juce::File() && !folder.exists();
                             safeThis->refreshLibrary();
                             done (deleted);
                         });
}
