// The hub model: its construction and start, the catalogue and the instances, and the product actions with their
// completions. The Vault's own commands (moving it, checking it) are in HubModelVault.cpp.

#include "hub/HubModel.h"

#include "app/HubPaths.h"
#include "hub/HubSelfUpdate.h"
#include "hub/ProductInstanceBuilder.h"
#include "hub/TransferText.h"
#include "hub/UpdateSize.h"
#include "platform/FileBrowser.h"

// The two file-browser functions hand the helper a callback for a failure found later; revealing
// an item reports its parent folder as the one that could not be opened.
HubModel::HubModel (StartupRecovery recovery)
    : revealInFileBrowser ([this] (const juce::File& item)
                           { return fileBrowser::reveal (item, cannotOpenLater (item.getParentDirectory())); })
    , openFolderInFileBrowser ([this] (const juce::File& folder)
                               { return fileBrowser::openFolder (folder, cannotOpenLater (folder)); })
    , startupRecovery (recovery)
    , vault (VaultLocation::fromSettings (settings))
{
    // The hub's folders are made before the stores below are created.
    HubPaths::ensureDirectoriesExist();

    // Each only names its folder until it is used, so they can come before the window's first page (which uses
    // them) without anything of the start-up happening out of its order.
    creatorProfileStore = std::make_unique<CreatorProfileStore>();
    publishingJobService = std::make_unique<PublishingJobService>();
    creatorDrafts = std::make_unique<CreatorDrafts> (*creatorProfileStore, *publishingJobService);
}

HubModel::~HubModel() = default;

// Null pointers and listeners already added are ignored, so a listener cannot be added twice.
void HubModel::addListener (Listener* listener)
{
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

// Removing a listener that was never added does nothing.
void HubModel::removeListener (Listener* listener)
{
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void HubModel::start()
{
    // A second call does nothing: the services are made only once per model.
    if (started)
        return;

    // Each of these runs its own start-up work: the catalogue by precedence, and the recovery of interrupted
    // promotions in the Vault and in the install folders.
    // One list of mirrors for the whole run, so that a mirror that failed once is not asked again.
    mirrors = std::make_shared<MirrorSources> (settings.getMirrors());
    if (!settings.getMirrors().isEmpty())
        juce::Logger::writeToLog ("[HUB][MIRROR] tried before the vendor: " +
                                  settings.getMirrors().joinIntoString (" "));
    manifestService = std::make_unique<ManifestService> (settings);
    manifestService->useMirrors (mirrors);
    // The catalogue and its origin are read from the service at once, so the library can be built
    // before the first refresh answers.
    catalogue = manifestService->getCurrentProducts();
    origin = manifestService->getCatalogueOrigin();
    downloadService = std::make_unique<DownloadService> (vault);
    downloadService->useMirrors (mirrors);
    downloadService->setSpeedLimit (settings.getDownloadSpeedLimit());
    // Captures this: the download service is owned by the model and is destroyed with it.
    downloadService->setRoomAfterDownload ([this] (const Product& product, const juce::File& folder)
                                           { return installRoomOnVaultDisk (product, folder); });
    // A Vault move cut off by a crash is finished or undone before the Vault is opened.
    if (startupRecovery == StartupRecovery::run)
    {
        const auto note = VaultMove::recoverInterruptedMove (settings);
        if (note.isNotEmpty())
        {
            vaultMoveNotes.add (note);
            juce::Logger::writeToLog ("[VAULT MOVE] " + note);
        }
    }
    vaultService = std::make_unique<VaultService> (vault, startupRecovery);
    vaultMoveService = std::make_unique<VaultMoveService> (settings);
    installService = std::make_unique<InstallService> (InstallService::Locations::standard(), startupRecovery, vault);
    installedCare = std::make_unique<InstalledCare> (*this, InstallService::Locations::standard(), vault);
    // Needs the preview-draft service made in the constructor, which the broker is given.
    createAiServices();

    // Set before listeners hear hubStarted, so a listener that calls start again returns at once.
    started = true;
    tellListeners ([] (Listener& l) { l.hubStarted(); });

    // Reads the recovery notes of the services made above, so it must follow them.
    raiseStartupNotices();

    // A finished download or install is announced on the desktop while the hub is behind other windows; activating
    // the notice brings the hub back on its library.
    notifier = std::make_unique<DesktopNotifier> ("example.orven.Hub", "example.orven.Hub");
    notifier->onActivated = [this] { tellListeners ([] (Listener& l) { l.libraryRequested(); }); };

    // The library is built from the catalogue read above; the manifest refresh comes last and
    // answers later, through refreshed.
    refreshLibrary();
    showCatalogueNotices();
    tellPausedDownloads();
    refreshManifest();
}

void HubModel::createAiServices()
{
    // The store is shared with the key controller, while the client and the broker hold it by
    // reference. The order of creation therefore follows what each one needs: store, client,
    // controller, broker.
    credentialStore = HubCredentialStore::create();
    openAiClient = std::make_unique<HubOpenAiClient> (*credentialStore);
    apiKeys = std::make_unique<ApiKeyController> (credentialStore, *openAiClient);
    aiBroker = std::make_unique<HubAiBrokerService> (*credentialStore, *openAiClient, *publishingJobService);

    // The reason may name local paths; the line alone says what matters. The hub works on without the broker, and
    // the DAW's requests find none.
    juce::String error;
    // The error text is not logged; brokerRunning records only whether the start worked.
    brokerRunning = aiBroker->start (error);
    if (!brokerRunning)
        juce::Logger::writeToLog ("[HUB.AI] broker startup failed");
}

void HubModel::raiseStartupNotices()
{
    // The move notes gathered in start and the Vault service's own notes make one list; the
    // install notes are given apart.
    auto vaultNotes = vaultMoveNotes;
    vaultNotes.addArray (vaultService->getRecoveryNotes());
    const auto recovery = hub::makeStartupRecoveryWarning (vaultNotes, installService->getRecoveryNotes());

    juce::WeakReference<HubModel> weakThis (this);
    // The status is set at once and the box is posted to the message loop; the weak reference
    // drops the box when the model is gone by then.
    if (recovery.visible)
    {
        setStatus (recovery.statusText);
        // Shown once the window is up, not from inside the start.
        juce::MessageManager::callAsync (
            [weakThis, recovery]
            {
                if (weakThis != nullptr)
                    weakThis->showWarning (recovery.title, recovery.body);
            });
    }

    // A missing Vault sets its own status after the recovery one, so this line is the one left
    // showing.
    if (vaultService->isMissing())
    {
        const auto message = vaultMissingMessage (vaultService->getVaultDirectory());
        juce::Logger::writeToLog ("[HUB][VAULT] not available: " + vaultService->getVaultDirectory().getFullPathName());
        setStatus (message);
        juce::MessageManager::callAsync (
            [weakThis, message]
            {
                if (weakThis != nullptr)
                    weakThis->showWarning ("Vault Not Available", message);
            });
    }
}

//==============================================================================
void HubModel::setStatus (const juce::String& text)
{
    // Each status gets a new number, which setTransientStatus uses to tell whether another status
    // came since.
    ++statusNumber;
    tellListeners ([&text] (Listener& l) { l.statusMessageChanged (text); });
}

void HubModel::setTransientStatus (const juce::String& text)
{
    setStatus (text);
    // Example: a transient text shown as number 7 is cleared when the timer fires only if no other
    // status has made the number 8 by then; clearing is itself a new status.
    transientStatusClearer.clear = [this, shown = statusNumber]
    {
        if (statusNumber == shown)
            setStatus ({});
    };
    // Starting the timer again for a newer transient text restarts its count.
    transientStatusClearer.startTimer (transientStatusMs);
}

void HubModel::tell (const hub::WarningNotice& notice)
{
    // An invisible notice changes neither the status nor the dialogs.
    if (!notice.visible)
        return;
    setStatus (notice.statusText);
    showWarning (notice.title, notice.body);
}

void HubModel::showWarning (const juce::String& title, const juce::String& message)
{
    // Without a message function, as on a command line, nothing is shown.
    if (dialogs.showMessage != nullptr)
        dialogs.showMessage (HubDialogs::Icon::warning, title, message);
}

void HubModel::showInformation (const juce::String& title, const juce::String& message)
{
    if (dialogs.showMessage != nullptr)
        dialogs.showMessage (HubDialogs::Icon::info, title, message);
}

void HubModel::announceOnDesktop (const juce::String& summary, const juce::String& body)
{
    // With no function to ask, the window counts as active and nothing is announced.
    const bool active = isWindowActive == nullptr || isWindowActive();
    // Announced only when the setting is on, the window is not active and the notifier exists,
    // which it does only after start.
    if (settings.areDesktopNotificationsOn() && !active && notifier != nullptr)
    {
        juce::Logger::writeToLog ("[HUB][NOTIFY] " + summary);
        notifier->notify (summary, body);
    }
}

//==============================================================================
void HubModel::refreshManifest (RefreshDone done)
{
    // Later refreshes keep the URL that the last result reported.
    if (appliedManifestUrl.isEmpty())
        appliedManifestUrl = settings.getManifestUrl(); // the first refresh's URL is in force while it runs

    juce::WeakReference<HubModel> weakThis (this);
    // The completion is dropped if the model is gone when it arrives; done travels inside it.
    manifestService->refreshManifestAsync (
        [weakThis, done = std::move (done)] (const ManifestService::RefreshResult& result)
        {
            if (weakThis != nullptr)
                weakThis->refreshed (result, done);
        });
}

// The result replaces the catalogue, the connection state and the origin. A result with no server
// or no URL keeps the last known one, and a failure is kept only while offline.
void HubModel::refreshed (const ManifestService::RefreshResult& result, const RefreshDone& done)
{
    // The service's catalogue is this result's: the instances are built from it, not pulled again.
    catalogue = result.products;
    online = result.online;
    origin = result.origin;
    if (result.servedBy.isNotEmpty())
        catalogueSource = result.servedBy;
    refreshFailure = online ? juce::String() : result.failure;
    if (result.url.isNotEmpty())
        appliedManifestUrl = result.url;
    // Listeners hear of the connection change before the library is rebuilt and announced.
    tellListeners ([this] (Listener& l) { l.connectionChanged (online); });
    refreshLibrary();

    // A refused catalogue is told once, not at every refresh.
    if (result.refusal.isNotEmpty() && !refusalTold)
    {
        // refusalTold stays set for the model's life, so only the first refused catalogue reaches
        // showCatalogueNotices.
        refusalTold = true;
        refusedHost = result.refusal;
    }
    showCatalogueNotices();

    // done is called last, after every listener has been told.
    if (done != nullptr)
        done (online, refreshFailure);
}

void HubModel::showCatalogueNotices()
{
    // Listeners hear of the catalogue first; the status lines follow in order, so a later one
    // replaces an earlier one.
    tellListeners ([] (Listener& l) { l.catalogueChanged(); });

    const auto stale = hub::getStaleCatalogueText (origin);
    if (stale.isNotEmpty())
        setStatus (stale);

    // A newer hub is told once in the status bar (About keeps saying it); a stale catalogue's line goes first.
    const auto newerHub = getNewerHubVersion();
    // hubVersionAnnounced holds the last version told, so a different newer version is told again;
    // none is told while the stale text stands.
    if (newerHub.isNotEmpty() && stale.isEmpty() && newerHub != hubVersionAnnounced)
    {
        hubVersionAnnounced = newerHub;
        juce::Logger::writeToLog ("[HUB][SYSTEM] a newer hub is available: " + newerHub);
        setStatus (hubSelfUpdate::noticeText (newerHub));
    }

    // std::exchange empties refusedHost as it is read, so the signature warning is shown once.
    if (refusedHost.isNotEmpty())
        tell (hub::makeCatalogueSignatureWarning (std::exchange (refusedHost, {})));

    // The service gives its sentence about a broken record once; it stays empty afterwards.
    tell (hub::makeCatalogueRecordWarning (manifestService->takeTrustStateNotice()));
}

juce::String HubModel::getNewerHubVersion() const
{
    return hubSelfUpdate::newerVersion (origin.hubLatestVersion, hubSelfUpdate::runningVersion());
}

void HubModel::clearManifestCache()
{
    // What is in force stays until the next successful refresh: the catalogue shown does not change.
    manifestService->clearCachedManifest();
    // The rebuild uses the catalogue already in memory, so only the Vault and download state can
    // change what is shown.
    refreshLibrary();
    showInformation ("Cache Cleared", "The cached manifest was deleted. The library now shows the bundled fallback "
                                      "until the next successful refresh. Your Vault was not touched.");
}

//==============================================================================
void HubModel::rebuildProductInstances()
{
    // The builder gets the catalogue, the vaulted products, the running downloads' fractions, the
    // active installs and the installed versions. The loops below then lay the hub's own knowledge
    // over its result.
    instances = ProductInstanceBuilder::build (catalogue, vaultService->getVaultedProducts(), downloads.getFractions(),
                                               activeInstalls, &installedVersions);

    // What the running downloads have done so far is the hub's own knowledge, not the disk's.
    for (auto& instance : instances)
        if (instance.state == ProductInstance::State::downloading)
            if (const auto* figures = downloads.findFigures (instance.product.id))
            {
                instance.downloadFigures = *figures;
                // Set after the copy, which would otherwise overwrite it.
                instance.downloadFigures.updateSize = hub::getUpdateSizeText (instance);
            }

    // A failure stays on its product until that product's download starts again or succeeds.
    for (auto& instance : instances)
        if (const auto failure = downloadFailures.find (instance.product.id); failure != downloadFailures.end())
            instance.lastDownloadFailure = failure->second;

    // A paused download is the Vault's partial file of the offered installer, kept across runs of the hub.
    for (auto& instance : instances)
    {
        VaultService::PartialDownload paused;
        // A running download or install shows no paused size, even when the partial file is there.
        if (instance.state != ProductInstance::State::downloading &&
            instance.state != ProductInstance::State::installing &&
            DownloadService::findPausedDownload (vault, instance.product, paused))
        {
            instance.pausedBytes = paused.bytesWritten;
            instance.pausedTotal = paused.sizeBytes;
        }
    }
}

void HubModel::refreshLibrary()
{
    rebuildProductInstances();
    tellListeners ([] (Listener& l) { l.libraryChanged(); });
}

// A linear search; the pointer is valid only until the next rebuild replaces the list.
const ProductInstance* HubModel::findInstance (const juce::String& productId) const
{
    for (const auto& instance : instances)
        if (instance.product.id == productId)
            return &instance;
    return nullptr;
}

ProductInstance* HubModel::findMutableInstance (const juce::String& productId)
{
    // The same lookup, with write access to the model's own list, for patching an instance in
    // place.
    return const_cast<ProductInstance*> (findInstance (productId));
}

juce::String HubModel::nameOf (const juce::String& productId) const
{
    const auto* instance = findInstance (productId);
    // An unknown product is named by its id.
    return instance != nullptr ? instance->product.name : productId;
}

//==============================================================================
void HubModel::handleProductAction (const juce::String& productId, const juce::String& actionId)
{
    // An unknown product or an unknown action does nothing.
    const auto* found = findInstance (productId);
    if (found == nullptr)
        return;

    // A copy: the actions below rebuild the list the pointer points into.
    const auto instance = *found;

    // "download-installer": an installed product fetches its installer into the Vault, for offline reinstalls.
    if (actionId == "download" || actionId == "update" || actionId == "download-installer" || actionId == "resume")
    {
        startDownload (instance);
    }
    else if (actionId == "pause")
    {
        pauseDownload (productId);
    }
    else if (actionId == "install" || actionId == "reinstall")
    {
        startInstall (instance, actionId == "reinstall");
    }
    else if (actionId == "open")
    {
        // A false answer leads to one of two boxes: a path to copy when an installed location
        // exists, else a warning.
        if (!installService->openInstalledProduct (productId))
        {
            // Installed but not started (a bundle whose program cannot run): where it is, to look at or start by hand.
            const auto location = InstallService::findInstalledLocation (instance.product);
            if (location.exists())
                dialogs.tellCannotOpen ("Could Not Open " + instance.product.name,
                                        instance.product.name + " did not start. Where it is installed, to copy:",
                                        location.getFullPathName());
            else
                showWarning ("Open Failed", "No installed copy of " + instance.product.name +
                                                " could be found. Use Install (or Reinstall from the Vault) first.");
        }
    }
    else if (actionId == "cancel")
    {
        // The cancelled job ends through its completion callback, in handleDownloadComplete. A paused download has
        // no job: its bytes go here.
        if (!downloads.isActive (productId) && instance.isDownloadPaused())
        {
            // The status is cleared, since it may still say where the download was paused.
            DownloadService::discardPausedDownload (vault, instance.product);
            juce::Logger::writeToLog ("[HUB][DOWNLOAD] id=" + productId + " paused download cancelled");
            setStatus ({});
            refreshLibrary();
            return;
        }
        // The same cancel is also passed to the installed-product care, for a verify of this
        // product.
        downloadService->cancelDownload (productId);
        installedCare->cancelVerify (productId);
    }
    else if (actionId == "reveal")
    {
        revealProduct (instance);
    }
    else if (actionId == "delete-vault")
    {
        // A refused delete does nothing here; when the question is answered, an install started
        // meanwhile refuses it again.
        if (hub::getDeleteFromVaultRefusal (instance).isNotEmpty())
            return;
        confirmDeleteFromVault (productId, instance.product.name);
    }
    else if (actionId == "verify-installed")
    {
        installedCare->verify (productId);
    }
    else if (actionId == "repair")
    {
        installedCare->repair (productId);
    }
    else if (actionId == "uninstall")
    {
        installedCare->confirmUninstall (productId);
    }
}

void HubModel::startDownload (const ProductInstance& instance)
{
    if (refuseVaultWork())
        return;

    // Copied before refreshLibrary below replaces the list that instance may point into.
    const auto id = instance.product.id;
    const auto name = instance.product.name;
    const auto product = instance.product;

    // Resumed: the status line no longer says where it was paused.
    if (instance.isDownloadPaused())
        setStatus ({});
    // With no download running a new run begins, so its counts start from zero.
    if (downloads.isEmpty())
        downloadRun = {};
    // A download that the update run is already downloading is not counted here among the run's
    // started downloads.
    if (updateRun == nullptr || updateRun->downloading.count (id) == 0)
        ++downloadRun.started;
    // Starts the wait clock now, on the same steady clock that the reports and the watch use.
    downloads.start (id, steadySeconds());
    downloadFailures.erase (id);
    // Starts the once-a-second watch if this is the first running download.
    updateWaitingWatch();
    refreshLibrary();
    // The first progress is told at zero with empty figures, before the service has reported
    // anything.
    tellListeners ([&name] (Listener& l) { l.downloadProgressChanged (name, 0.0, {}); });

    juce::WeakReference<HubModel> weakThis (this);
    // Each callback holds only a weak reference, so reports arriving after the model is gone are
    // dropped; byte reports are stamped with the time they arrive.
    downloadService->downloadProduct (
        product,
        [weakThis] (const juce::String& productId, double fraction)
        {
            if (weakThis != nullptr)
                weakThis->handleDownloadProgress (productId, fraction);
        },
        [weakThis] (const juce::String& productId, bool ok, const juce::String& message)
        {
            if (weakThis != nullptr)
                weakThis->handleDownloadComplete (productId, ok, message);
        },
        [weakThis] (const juce::String& productId, const DownloadService::TransferProgress& bytes)
        {
            if (weakThis != nullptr)
                weakThis->handleDownloadTransfer (productId, bytes, steadySeconds());
        });
}

void HubModel::handleDownloadProgress (const juce::String& productId, double fraction)
{
    // Recorded first, so a rebuild also sees the fraction; a download that is not running is
    // ignored.
    downloads.setFraction (productId, fraction);

    auto* found = findMutableInstance (productId);
    if (found == nullptr)
        return;

    // Patched in place: a rebuild reads the disk, and reports arrive every 0.2 %.
    found->state = ProductInstance::State::downloading;
    found->downloadProgress = fraction;
    reportDownloadChange (*found);
}

void HubModel::handleDownloadTransfer (const juce::String& productId, const DownloadService::TransferProgress& bytes,
                                       double seconds)
{
    const auto* figures =
        downloads.addTransfer (productId, bytes.bytesDone, bytes.bytesTotal, bytes.resumedAt, seconds);
    // Null means the download is not running, so nothing is patched or told.
    if (figures == nullptr)
        return;

    auto* found = findMutableInstance (productId);
    // Only an instance still shown as downloading takes the figures.
    if (found == nullptr || found->state != ProductInstance::State::downloading)
        return;

    // Remembered so that one line is logged when a waiting download gets bytes again.
    const auto wasWaiting = found->downloadFigures.waitingForServer;
    found->downloadFigures = *figures;
    found->downloadFigures.updateSize = hub::getUpdateSizeText (*found);
    if (wasWaiting && !figures->waitingForServer)
        juce::Logger::writeToLog ("[HUB][DOWNLOAD] id=" + productId + " bytes arrive again");
    reportDownloadChange (*found);
}

void HubModel::reportDownloadChange (const ProductInstance& instance)
{
    const auto changed = instance; // a copy: a listener may rebuild the list the instance lives in
    tellListeners (
        [&changed] (Listener& l)
        {
            l.productChanged (changed);
            l.downloadProgressChanged (changed.product.name, changed.downloadProgress, changed.downloadFigures);
        });
}

void HubModel::checkForWaitingDownloads (double seconds)
{
    // markWaiting returns only the downloads that have just begun to wait, so each wait is logged
    // and told once.
    for (const auto& productId : downloads.markWaiting (seconds))
    {
        juce::Logger::writeToLog ("[HUB][DOWNLOAD][WARN] id=" + productId + " waiting for the server: no bytes for " +
                                  juce::String ((int)DownloadWork::waitingAfterSeconds) + " s");

        auto* found = findMutableInstance (productId);
        const auto* figures = downloads.findFigures (productId);
        // The log line above is written even when no instance shows the download.
        if (found == nullptr || figures == nullptr || found->state != ProductInstance::State::downloading)
            continue;

        found->downloadFigures = *figures;
        found->downloadFigures.updateSize = hub::getUpdateSizeText (*found);
        reportDownloadChange (*found);
    }
}

double HubModel::steadySeconds()
{
    // A steady high-resolution millisecond counter, given in seconds; the one clock for starts,
    // byte reports and the watch.
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

void HubModel::updateWaitingWatch()
{
    // A timer that checks the running downloads for a stalled byte count each second. Example:
    // last bytes at 100 s, and the tick at 105.2 s marks the download as waiting.
    struct Watch : juce::Timer
    {
        explicit Watch (HubModel& m)
            : model (m)
        {
        }
        void timerCallback() override { model.checkForWaitingDownloads (steadySeconds()); }
        HubModel& model;
    };

    // No running downloads: the watch is destroyed, which stops its timer.
    if (downloads.isEmpty())
    {
        waitingWatch.reset();
        return;
    }
    // Created only once while downloads run, so a new download does not restart the second count.
    if (waitingWatch == nullptr)
    {
        waitingWatch = std::make_unique<Watch> (*this);
        waitingWatch->startTimer (1000);
    }
}

void HubModel::handleDownloadComplete (const juce::String& productId, bool ok, const juce::String& message)
{
    // Finished first, so the rebuild below shows the product as not downloading, and the watch
    // stops after the last one.
    downloads.finish (productId);
    updateWaitingWatch();

    const bool paused = !ok && message == "Paused";
    // A pause counts as a cancel: neither is announced on the desktop nor warned about.
    const bool cancelled = !ok && (message == "Cancelled" || paused);
    // True when the download belongs to a run that is told in one summary.
    const bool inRun = countDownloadInRun (productId, ok, message);

    if (ok)
        downloadFailures.erase (productId);
    else if (paused)
        juce::Logger::writeToLog ("[HUB][DOWNLOAD] id=" + productId + " paused");
    else if (message != "Cancelled")
    {
        // Only a real failure is kept, trimmed, for the instance to show.
        downloadFailures[productId] = message.trim();
        juce::Logger::writeToLog ("[HUB][DOWNLOAD][WARN] id=" + productId + " failed: " + message.trim());
    }
    else
        juce::Logger::writeToLog ("[HUB][DOWNLOAD] id=" + productId + " cancelled");

    // With nothing left in the download queue, listeners are told that progress is cleared.
    if (downloadService->getQueueSize() <= 0)
        tellListeners ([] (Listener& l) { l.progressCleared(); });

    // Rebuilt before the paused status below, which reads the new instance's paused sizes.
    refreshLibrary();

    const auto name = nameOf (productId);
    tell (hub::makeDownloadCleanupWarning (name, ok, message));

    if (paused)
        if (const auto* instance = findInstance (productId); instance != nullptr && instance->isDownloadPaused())
            setStatus (name + ": " + hub::formatPausedAt (instance->pausedBytes, instance->pausedTotal));

    // A download of a run of several is told in the run's one summary.
    if (!inRun && ok)
        announceOnDesktop (name + " downloaded", "The verified installer is in the Vault, ready to install.");
    else if (!inRun && !cancelled)
        announceOnDesktop (name + " could not be downloaded", message);

    // A cancel or a pause is the user's own doing: the card going back is answer enough.
    if (!ok && !cancelled)
        showWarning ("Download Failed", name + " could not be downloaded.\n\n" + message +
                                            "\n\nAlready-vaulted installers are unaffected.");

    tellListeners ([&] (Listener& l) { l.downloadFinished (productId, ok, message); });

    // During an update run each finished download moves the run on.
    if (updateRun != nullptr)
        installNextUpdate();
}

//==============================================================================
juce::String HubModel::getQuitQuestion() const
{
    // Asked in this order, so a running download is the one named when several kinds of work run.
    if (!downloads.isEmpty())
        return "A download is in progress. Quit anyway? It continues from where it stopped next time.";
    if (!activeInstalls.empty())
        return "An install is in progress. Quit anyway? What it had not finished is put right at the next start.";
    if (isVaultMoveRunning())
        return "The Vault is being moved. Quit anyway? The next start finishes or undoes the move.";
    return {};
}

void HubModel::requestQuit (std::function<void()> quit)
{
    const auto question = getQuitQuestion();
    // With nothing running, or no way to ask, the hub quits at once.
    if (question.isEmpty() || dialogs.askOkCancel == nullptr)
    {
        quit();
        return;
    }
    // A second request while the question is open is ignored.
    if (quitQuestionOpen)
        return;

    quitQuestionOpen = true;
    juce::WeakReference<HubModel> weakThis (this);
    dialogs.askOkCancel ("Quit ORVEN Hub?", question, "Quit", "Cancel",
                         [weakThis, quit = std::move (quit)] (bool confirmed)
                         {
                             // If the model is gone by the answer, quit is not called.
                             if (weakThis == nullptr)
                                 return;
                             weakThis->quitQuestionOpen = false;
                             if (!confirmed)
                                 return;
                             // The question is read again at the answer, so the log names the work
                             // still running then.
                             juce::Logger::writeToLog (
                                 "[HUB][SYSTEM] quit while work was running: " +
                                 weakThis->getQuitQuestion().upToFirstOccurrenceOf (".", false, false));
                             // Not cancelled here: a cancel throws the partial download away. The download service
                             // stops the transfer as it goes, without waiting for the server, and keeps the partial.
                             quit();
                         });
}

//==============================================================================
void HubModel::startInstall (const ProductInstance& instance, bool reinstall)
{
    if (refuseVaultWork())
        return;

    const auto id = instance.product.id;
    const auto name = instance.product.name;
    const auto product = instance.product;

    // Without the installer in the Vault nothing starts.
    const auto installer = VaultService::getVaultedInstallerPath (vault, id);
    if (!installer.existsAsFile())
    {
        showWarning ("Not in Vault", "There is no cached installer for " + name +
                                         " in the Vault. Download it once, and reinstalls will work offline "
                                         "forever after.");
        return;
    }

    // Marked active before the rebuild, so the card shows the install.
    activeInstalls.insert (id);
    refreshLibrary();
    setStatus ("Installing " + name + juce::String::charToString (0x2026));

    juce::WeakReference<HubModel> weakThis (this);
    // Captures the id by value and the model weakly, so an answer that arrives after the model is
    // gone is dropped.
    auto onDone = [weakThis, id] (bool ok, const juce::String& message)
    {
        if (weakThis != nullptr)
            weakThis->handleInstallComplete (id, ok, message);
    };

    if (reinstall)
        installService->reinstallProduct (product, installer, std::move (onDone));
    else
        installService->installProduct (product, installer, std::move (onDone));
}

void HubModel::handleInstallComplete (const juce::String& productId, bool ok, const juce::String& message)
{
    // Ended first, so the rebuild shows the product as no longer installing.
    activeInstalls.erase (productId);
    setStatus ({});
    refreshLibrary();

    const auto name = nameOf (productId);
    // Counted after the rebuild; true when this install is told in the update run's one summary.
    const bool inRun = countInstallInRun (productId, ok);

    // An install of update all is told in its one summary.
    if (!inRun && ok)
        announceOnDesktop (name + " installed", "Installed from the Vault and ready to open.");
    else if (!inRun)
        announceOnDesktop (name + " could not be installed", message);

    if (ok)
    {
        // A success is shown in a box only when the install service gave a message.
        if (message.isNotEmpty())
            showInformation ("Install Complete", message);
    }
    else
    {
        juce::Logger::writeToLog ("[HUB][INSTALL][WARN] id=" + productId + " failed: " + message.trim());
        showWarning ("Install Failed", name + " could not be installed.\n\n" + message);
    }

    tellListeners ([&] (Listener& l) { l.installFinished (productId, ok, message); });

    // During an update run each finished install moves the run on.
    if (updateRun != nullptr)
        installNextUpdate();
}

//==============================================================================
void HubModel::revealProduct (const ProductInstance& instance)
{
    // The vaulted installer is preferred, then the installed location; when neither exists, the
    // Vault folder is opened instead.
    auto item = instance.vaultedInstallerPath;
    if (!item.existsAsFile())
        item = InstallService::findInstalledLocation (instance.product);
    if (!item.exists())
    {
        openVault();
        return;
    }

    // A false answer is a failure known at once; one found later arrives through the callback made
    // by cannotOpenLater.
    if (revealInFileBrowser != nullptr && !revealInFileBrowser (item))
        tellCannotOpenFolder (item.getParentDirectory());
}

void HubModel::openVault()
{
    openFolder (getVaultDirectory());
}

void HubModel::openFolder (const juce::File& folder)
{
    // Without a browser function nothing is opened and nothing is told.
    if (openFolderInFileBrowser != nullptr && !openFolderInFileBrowser (folder))
        tellCannotOpenFolder (folder);
}

void HubModel::tellCannotOpenFolder (const juce::File& folder)
{
    dialogs.tellCannotOpen (
        "Could Not Open the Folder",
        "No file browser on this system opened the folder. Its path, to copy:", folder.getFullPathName());
}

// For a failure found after the browser call returned; the weak reference keeps a late failure
// from reaching a model that is gone.
std::function<void()> HubModel::cannotOpenLater (const juce::File& folder)
{
    juce::WeakReference<HubModel> weakThis (this);
    return [weakThis, folder]
    {
        if (weakThis != nullptr)
            weakThis->tellCannotOpenFolder (folder);
    };
}

void HubModel::confirmDeleteFromVault (const juce::String& productId, const juce::String& productName)
{
    // Without a question function nothing is deleted, since deleting needs a confirmation.
    if (dialogs.askOkCancel == nullptr)
        return;

    juce::WeakReference<HubModel> weakThis (this);
    dialogs.askOkCancel ("Delete from Vault",
                         "Remove the cached installer for " + productName +
                             " from the Vault?\n\nInstalled copies are not affected, but you will need to download "
                             "the installer again before you can reinstall offline.",
                         "Delete", "Cancel",
                         [weakThis, productId] (bool confirmed)
                         {
                             if (!confirmed || weakThis == nullptr)
                                 return;
                             // The question may have been open when an install of this product started.
                             if (weakThis->activeInstalls.count (productId) > 0)
                             {
                                 if (const auto* instance = weakThis->findInstance (productId))
                                     weakThis->showWarning ("Delete from Vault",
                                                            hub::getDeleteFromVaultRefusal (*instance) + ".");
                                 return;
                             }
                             // Deleted only when no install of the product runs at the time of the
                             // answer; the library is rebuilt after.
                             weakThis->vaultService->deleteFromVault (productId);
                             weakThis->refreshLibrary();
                         });
}
