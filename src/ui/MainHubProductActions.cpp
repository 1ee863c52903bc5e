// The product actions the views report (download, install, open, cancel, reveal, delete from the Vault), their
// completions and every dialog they show. Each handler copies the id, name and product record it needs before it
// rebuilds the instance list, and keeps no reference into the list across a rebuild.

#include "ui/MainHubComponent.h"

#include "ui/HubDisplayRules.h"

// Turns the action ids a view sends into work on the download, install and Vault services, and
// turns their callbacks back into list rebuilds, status-bar text, desktop announcements and
// warnings. activeDownloads, downloadMeters and downloadFigures are keyed by product id:
// startDownload seeds them, the progress and transfer handlers update them, and
// handleDownloadComplete erases them. activeInstalls holds an id from startInstall until its
// completion and blocks the Vault delete question in the meantime. Service callbacks carry a
// SafePointer, so a report that arrives after the component is gone is dropped.
void MainHubComponent::handleProductAction (const juce::String& productId, const juce::String& actionId)
{
    // An id that is no longer in the list is ignored, because every branch below needs the
    // instance.
    const auto* found = findInstance (productId);
    if (found == nullptr)
        return;

    // A copy: the actions below rebuild the list the pointer points into.
    const auto instance = *found;

    // An update fetches the newer installer along the same path as a first download.
    if (actionId == "download" || actionId == "update")
    {
        startDownload (instance);
    }
    else if (actionId == "install" || actionId == "reinstall")
    {
        // Both actions go through startInstall, and the flag picks reinstallProduct over
        // installProduct.
        startInstall (instance, actionId == "reinstall");
    }
    else if (actionId == "open")
    {
        // A false return means no installed copy was found. The warning takes the name from the
        // copy and points to Install or Reinstall.
        if (!installService->openInstalledProduct (productId))
            showWarning ("Open Failed", "No installed copy of " + instance.product.name +
                                            " could be found. Use Install (or Reinstall from the Vault) first.");
    }
    else if (actionId == "cancel")
    {
        // The cancelled job ends through its completion callback, in handleDownloadComplete.
        downloadService->cancelDownload (productId);
    }
    else if (actionId == "reveal")
    {
        revealProduct (instance);
    }
    else if (actionId == "delete-vault")
    {
        // A request that still arrives while a refusal applies is dropped silently. The card
        // already shows that reason on its disabled menu entry.
        if (hub::getDeleteFromVaultRefusal (instance).isNotEmpty())
            return;
        confirmDeleteFromVault (productId, instance.product.name);
    }
}

//==============================================================================
void MainHubComponent::startDownload (const ProductInstance& instance)
{
    // A Vault move in progress or a missing Vault shows its warning and starts nothing.
    if (refuseVaultWork())
        return;

    // These are copied before refreshLibrary, which rebuilds the list that the instance reference
    // may point into.
    const auto id = instance.product.id;
    const auto name = instance.product.name;
    const auto product = instance.product;

    // The maps are seeded first so handleDownloadTransfer accepts this id's reports. The meter
    // restarts so its rate does not include samples from an earlier download of the same product.
    activeDownloads[id] = 0.0;
    downloadMeters[id].restart();
    downloadFigures[id] = {};
    refreshLibrary();
    // The status bar shows the download at once, before the first progress report arrives.
    statusBar->setDownloadProgress (0.0, name);
    statusBar->setDownloadFigures ({});

    juce::Component::SafePointer<MainHubComponent> safeThis (this);
    // There are three callbacks: a progress fraction, the end with an ok flag and a message, and
    // byte counts. Each byte report is stamped with the current time in seconds for the meter.
    downloadService->downloadProduct (
        product,
        [safeThis] (const juce::String& productId, double fraction)
        {
            if (safeThis != nullptr)
                safeThis->handleDownloadProgress (productId, fraction);
        },
        [safeThis] (const juce::String& productId, bool ok, const juce::String& message)
        {
            if (safeThis != nullptr)
                safeThis->handleDownloadComplete (productId, ok, message);
        },
        [safeThis] (const juce::String& productId, const DownloadService::TransferProgress& bytes)
        {
            if (safeThis != nullptr)
                safeThis->handleDownloadTransfer (productId, bytes, juce::Time::getMillisecondCounterHiRes() / 1000.0);
        });
}

void MainHubComponent::handleDownloadProgress (const juce::String& productId, double fraction)
{
    // The fraction is recorded before the lookup, so the map keeps the latest value even for an id
    // missing from the list.
    activeDownloads[productId] = fraction;

    auto found = std::find_if (instances.begin(), instances.end(),
                               [&productId] (const ProductInstance& i) { return i.product.id == productId; });
    if (found == instances.end())
        return;

    // Patched in place: a rebuild reads the disk, and reports arrive every 0.2 %.
    found->state = ProductInstance::State::downloading;
    found->downloadProgress = fraction;
    // Only this one card is updated, and the detail pane only when it shows this product.
    productGrid->updateProduct (*found);
    statusBar->setDownloadProgress (fraction, found->product.name);

    if (detailOpen && selectedProductId == productId)
        detailPane->setProduct (*found);
}

void MainHubComponent::handleDownloadTransfer (const juce::String& productId,
                                               const DownloadService::TransferProgress& bytes, double seconds)
{
    // Reports for an id that handleDownloadComplete has erased, or that was never started here,
    // are dropped. Without this check the operator[] calls below would create fresh entries for
    // it.
    if (activeDownloads.count (productId) == 0)
        return;

    auto& meter = downloadMeters[productId];
    meter.addSample (seconds, bytes.bytesDone);

    auto& figures = downloadFigures[productId];
    figures.bytesDone = bytes.bytesDone;
    figures.bytesTotal = bytes.bytesTotal;
    figures.resumedAt = bytes.resumedAt;
    figures.bytesPerSecond = meter.getBytesPerSecond();
    figures.secondsLeft = meter.getSecondsLeft (bytes.bytesTotal);

    auto found = std::find_if (instances.begin(), instances.end(),
                               [&productId] (const ProductInstance& i) { return i.product.id == productId; });
    // The figures stay stored even when the card's state is not downloading. They reach the card
    // and the status bar only while it shows downloading.
    if (found == instances.end() || found->state != ProductInstance::State::downloading)
        return;

    found->downloadFigures = figures;
    productGrid->updateProduct (*found);
    statusBar->setDownloadFigures (figures);

    if (detailOpen && selectedProductId == productId)
        detailPane->setProduct (*found);
}

void MainHubComponent::handleDownloadComplete (const juce::String& productId, bool ok, const juce::String& message)
{
    // All three per-id entries are removed whatever the outcome, so any transfer report that comes
    // later for this id is ignored.
    activeDownloads.erase (productId);
    downloadMeters.erase (productId);
    downloadFigures.erase (productId);
    // The bar is cleared only when the service's queue is empty, so a download that is still
    // queued keeps the progress display.
    if (downloadService->getQueueSize() <= 0)
        statusBar->clearDownloadProgress();

    refreshLibrary();

    // The name is looked up by id after the rebuild, because no instance is held across it.
    const auto name = nameOf (productId);

    // When the cleanup notice is visible it goes to both the status bar and a dialog, whether or
    // not the download succeeded.
    const auto notice = hub::makeDownloadCleanupWarning (name, ok, message);
    if (notice.visible)
    {
        statusBar->setStatusMessage (notice.statusText);
        showWarning (notice.title, notice.body);
    }

    // A cancel arrives as a failure with the message "Cancelled", and it gets no desktop
    // announcement either.
    if (ok)
        announceOnDesktop (name + " downloaded", "The verified installer is in the Vault, ready to install.");
    else if (message != "Cancelled")
        announceOnDesktop (name + " could not be downloaded", message);

    // A cancel is the user's own doing: the card going back is answer enough.
    if (!ok && message != "Cancelled")
        showWarning ("Download Failed", name + " could not be downloaded.\n\n" + message +
                                            "\n\nAlready-vaulted installers are unaffected.");
}

//==============================================================================
void MainHubComponent::startInstall (const ProductInstance& instance, bool reinstall)
{
    if (refuseVaultWork())
        return;

    const auto id = instance.product.id;
    const auto name = instance.product.name;
    const auto product = instance.product;

    // The installer path is derived from the id and checked on disk now, so a file removed since
    // the list was built is caught here.
    const auto installer = VaultService::getVaultedInstallerPath (id);
    if (!installer.existsAsFile())
    {
        showWarning ("Not in Vault", "There is no cached installer for " + name +
                                         " in the Vault. Download it once, and reinstalls will work offline "
                                         "forever after.");
        return;
    }

    // The id is marked before the rebuild, so an open delete question in confirmDeleteFromVault
    // refuses while this install runs.
    activeInstalls.insert (id);
    refreshLibrary();
    statusBar->setStatusMessage ("Installing " + name + juce::String::charToString (0x2026));

    juce::Component::SafePointer<MainHubComponent> safeThis (this);
    // The callback captures the id, not the instance, so completion still works after any number
    // of rebuilds.
    auto onDone = [safeThis, id] (bool ok, const juce::String& message)
    {
        if (safeThis != nullptr)
            safeThis->handleInstallComplete (id, ok, message);
    };

    if (reinstall)
        installService->reinstallProduct (product, installer, std::move (onDone));
    else
        installService->installProduct (product, installer, std::move (onDone));
}

void MainHubComponent::handleInstallComplete (const juce::String& productId, bool ok, const juce::String& message)
{
    activeInstalls.erase (productId);
    // This clears the "Installing" text that startInstall set.
    statusBar->clearStatusMessage();
    refreshLibrary();

    const auto name = nameOf (productId);

    if (ok)
        announceOnDesktop (name + " installed", "Installed from the Vault and ready to open.");
    else
        announceOnDesktop (name + " could not be installed", message);

    if (ok)
    {
        // A successful install shows a dialog only when the service returned a message and a
        // showMessage handler is set. Otherwise the desktop announcement is the only report.
        if (message.isNotEmpty() && dialogs.showMessage != nullptr)
            dialogs.showMessage (HubDialogs::Icon::info, "Install Complete", message);
    }
    else
    {
        showWarning ("Install Failed", name + " could not be installed.\n\n" + message);
    }
}

//==============================================================================
void MainHubComponent::revealProduct (const ProductInstance& instance)
{
    // Reveal tries the vaulted installer first, then the installed location, then the Vault folder
    // itself.
    if (instance.vaultedInstallerPath.existsAsFile())
    {
        if (revealInFileBrowser != nullptr)
            revealInFileBrowser (instance.vaultedInstallerPath);
        return;
    }

    const auto location = InstallService::findInstalledLocation (instance.product);
    if (location.exists())
    {
        if (revealInFileBrowser != nullptr)
            revealInFileBrowser (location);
        return;
    }

    openVaultInFileBrowser();
}

void MainHubComponent::confirmDeleteFromVault (const juce::String& productId, const juce::String& productName)
{
    // Without an askOkCancel handler nothing is deleted, because deletion only happens through a
    // confirmation.
    if (dialogs.askOkCancel == nullptr)
        return;

    juce::Component::SafePointer<MainHubComponent> safeThis (this);
    dialogs.askOkCancel ("Delete from Vault",
                         "Remove the cached installer for " + productName +
                             " from the Vault?\n\nInstalled copies are not affected, but you will need to download "
                             "the installer again before you can reinstall offline.",
                         "Delete", "Cancel",
                         [safeThis, productId] (bool confirmed)
                         {
                             // An answer of Cancel, or one that arrives after the component has
                             // gone, deletes nothing.
                             if (!confirmed || safeThis == nullptr)
                                 return;
                             // The question may have been open when an install of this product started.
                             if (safeThis->activeInstalls.count (productId) > 0)
                             {
                                 // The refusal text is read from the instance as it is now, after
                                 // the install began. If the product has left the list, the
                                 // question closes with no dialog.
                                 if (const auto* instance = safeThis->findInstance (productId))
                                     safeThis->showWarning ("Delete from Vault",
                                                            hub::getDeleteFromVaultRefusal (*instance) + ".");
                                 return;
                             }
                             // After the file is removed the list is rebuilt, so the card reflects
                             // the missing installer.
                             safeThis->vaultService->deleteFromVault (productId);
                             safeThis->refreshLibrary();
                         });
}
