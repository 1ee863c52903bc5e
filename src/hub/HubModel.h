#pragma once

#include "ai/HubAiBrokerService.h"
#include "ai/HubCredentialStore.h"
#include "ai/HubOpenAiClient.h"
#include "app/HubSettings.h"
#include "catalogue/ManifestService.h"
#include "catalogue/ProductInstance.h"
#include "creator/CreatorProfileStore.h"
#include "creator/PublishingJobService.h"
#include "hub/ApiKeyController.h"
#include "hub/CreatorDrafts.h"
#include "hub/DownloadWork.h"
#include "hub/HubDialogs.h"
#include "hub/HubNotices.h"
#include "hub/InstalledCare.h"
#include "install/InstallService.h"
#include "install/InstalledVersionCache.h"
#include "net/MirrorSources.h"
#include "platform/DesktopNotifier.h"
#include "security/StartupRecovery.h"
#include "vault/DownloadService.h"
#include "vault/VaultMoveService.h"
#include "vault/VaultService.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

/** The hub apart from its window: it owns the services, the catalogue and the product instances, the work in progress
    (downloads with their figures, installs, a Vault move) and the connection state.

    Views and the command line drive it with commands (refresh, download, install, open, reveal, cancel, delete from
    the Vault, move the Vault, clear the cache) and learn what changed through its listeners, always on the message
    thread. What the user must be told goes through `dialogs`, the one seam to whoever answers, and questions come back
    through it; the model never opens a window, so it runs without a display.

    Built in two steps: the constructor names the creator's stores (only folders until used); start() builds the
    services in their order and the library, then refreshes the catalogue. */
class HubModel
{
public:
    /** The services recover their folders at start unless told to skip that (a copy of the hub that does not hold
        the single-instance lock). */
    explicit HubModel (StartupRecovery recovery = StartupRecovery::run);
    ~HubModel();

    /** What the model reports, on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** start() has built the services; the instances follow with libraryChanged. */
        virtual void hubStarted() {}
        /** The instances were rebuilt from the catalogue, the Vault, the disk and the work in progress. */
        virtual void libraryChanged() {}
        /** One instance changed in place (a download's progress): a copy of it. */
        virtual void productChanged (const ProductInstance&) {}
        /** A catalogue refresh came back, online or not; the catalogue's origin may have changed. */
        virtual void connectionChanged (bool /*online*/) {}
        /** Where the catalogue came from changed (a refresh, a cleared cache). */
        virtual void catalogueChanged() {}
        /** The status line's text; empty clears it. */
        virtual void statusMessageChanged (const juce::String& /*text*/) {}
        /** The download shown in the status bar: its name, fraction and figures. */
        virtual void downloadProgressChanged (const juce::String& /*name*/, double /*fraction*/,
                                              const ProductInstance::DownloadFigures& /*figures*/)
        {
        }
        /** The bar of a download or the Vault move ends. */
        virtual void progressCleared() {}
        /** A Vault move's bytes so far. */
        virtual void vaultMoveProgressChanged (juce::int64 /*bytesDone*/, juce::int64 /*bytesTotal*/) {}
        /** The Vault's place or its move changed; `status` says what happened, or is empty. */
        virtual void vaultStateChanged (const juce::String& /*status*/) {}
        /** A desktop notification of the hub was activated: the user wants the library. */
        virtual void libraryRequested() {}
        /** A download ended: verified into the Vault, or not with the reason ("Cancelled" for a cancel). */
        virtual void downloadFinished (const juce::String& /*productId*/, bool /*ok*/, const juce::String& /*message*/)
        {
        }
        /** An install ended, with the install service's message. */
        virtual void installFinished (const juce::String& /*productId*/, bool /*ok*/, const juce::String& /*message*/)
        {
        }
        /** A Vault move ended: `moved` when the Vault is now in its new place; `text` says what happened. */
        virtual void vaultMoveEnded (bool /*moved*/, const juce::String& /*text*/) {}
        /** A check of an installed product's files ended: `intact` when every file is; `text` is the sentence, or why
            it could not check. */
        virtual void installedCheckFinished (const juce::String& /*productId*/, bool /*intact*/,
                                             const juce::String& /*text*/)
        {
        }
        virtual void uninstallFinished (const juce::String& /*productId*/, bool /*ok*/, const juce::String& /*message*/)
        {
        }
        virtual void repairFinished (const juce::String& /*productId*/, bool /*ok*/, const juce::String& /*message*/) {}
    };

    /** Listeners are told in the order they were added; one removed during a report is not told again. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Builds the services (catalogue, downloads, the Vault move's recovery, the Vault and install with their
        recovery, then the AI services and the broker), tells the listeners, raises the recovery notices, rebuilds
        the instances and starts the catalogue refresh. Runs once. */
    void start();
    bool isStarted() const noexcept { return started; }

    //==============================================================================
    /** Why a refresh did not reach the vendor's catalogue ("name not found", "HTTP status 404", …), and the URL the
        latest refresh fetched. */
    using RefreshDone = std::function<void (bool online, const juce::String& failure)>;

    /** Starts a catalogue refresh; its result updates the connection state and rebuilds the library, then `done` (when
        set) hears how it ended, while the model exists. */
    void refreshManifest (RefreshDone done = {});

    /** Why the latest refresh did not reach the vendor's catalogue; empty while online or before the first ends. */
    const juce::String& getRefreshFailure() const noexcept { return refreshFailure; }

    /** The catalogue URL in force: the one the latest refresh fetched (or, until it ends, is fetching). A stored URL
        that differs waits for the next refresh. */
    const juce::String& getAppliedManifestUrl() const noexcept { return appliedManifestUrl; }

    /** Rebuilds the instances and tells the listeners. */
    void refreshLibrary();

    /** Replaces the instances from the catalogue, the Vault and the disk without telling anyone. */
    void rebuildProductInstances();

    /** Carries out an action id ("download", "update", "download-installer", "install", "reinstall", "open", "cancel",
        "reveal", "delete-vault", "verify-installed", "repair", "uninstall") for a listed product; anything else, or an
       unlisted product, does nothing. */
    void handleProductAction (const juce::String& productId, const juce::String& actionId);

    void startDownload (const ProductInstance& instance);

    /** Pauses the product's download: its bytes stay in the Vault and the product shows "Paused at …" with RESUME,
        also after the hub is started again. Resuming is a download of the same product ("resume"). */
    void pauseDownload (const juce::String& productId);
    /** Pauses every running and queued download (the command line's Ctrl-C). */
    void pauseAllDownloads();

    /** The download speed limit in bytes a second (0: none), applied at once to every transfer, the running one
        included, and stored in the settings. False when the machine policy sets it. */
    bool setDownloadSpeedLimit (juce::int64 bytesPerSecond);

    /** The products with an update offered, in the library's order. */
    std::vector<ProductInstance> getUpdatesOffered() const;
    /** Queues every offered update: each is downloaded (unless the Vault holds it already), then installed from the
        Vault, one install at a time. One line of overall progress is the status meanwhile, and one summary
        notification ends it. Does nothing while such a run is still going. */
    void updateAll();
    bool isUpdatingAll() const noexcept { return updateRun != nullptr; }
    void startInstall (const ProductInstance& instance, bool reinstall);
    void revealProduct (const ProductInstance& instance);
    /** Asks first; only a "Delete" answer, while the model exists, removes the product's Vault copy. */
    void confirmDeleteFromVault (const juce::String& productId, const juce::String& productName);

    /** Clears the cached manifest, rebuilds the library from what is still in force and says so. The catalogue shown
        does not change until the next successful refresh. */
    void clearManifestCache();

    /** Opens the Vault folder in the system's file browser. */
    void openVault();

    /** Opens a folder in the system's file browser; when that cannot start, or the browser gives up at once, says so
        with the folder's path to copy. */
    void openFolder (const juce::File& folder);

    //==============================================================================
    /** Moves the Vault to the folder. A refusal, or downloads and installs still running, leave the Vault where it is
        and say why through vaultStateChanged. */
    void startVaultMove (const juce::File& destination);
    /** Asks for a folder through the dialogs' chooser, then moves the Vault there. */
    void chooseVaultFolder();
    /** Moves the Vault back to its default place. */
    void resetVaultFolder();
    void cancelVaultMove();
    bool isVaultMoveRunning() const noexcept;
    /** True, after telling the user why, when no download or install may use the Vault now: a move runs, or the
        chosen Vault folder was missing at start. */
    bool refuseVaultWork();
    /** What the hub says about a chosen Vault folder that is missing at start. */
    static juce::String vaultMissingMessage (const juce::File& vaultFolder);

    /** How long a transient status line ("Vault moved to …") stays before it clears. */
    static constexpr int transientStatusMs = 6000;

    /** Whether the Vault holds no installer with its record. */
    bool isVaultEmpty() const;
    /** Checks every Vault copy against its record; `done` is called on the message thread. */
    void verifyVault (std::function<void (bool allOk, const std::vector<juce::String>& failed)> done);
    /** Asks whether to delete a Vault copy that failed its check: `deleted` learns whether it went, `kept` is called
        when the user keeps it. */
    void confirmDeleteVaultCopy (const juce::String& productId, std::function<void (bool deleted)> deleted,
                                 std::function<void()> kept);

    //==============================================================================
    /** What a Vault export or import did: the products whose installers went across, and those refused with why. */
    struct VaultExchangeReport
    {
        bool ok = false;
        juce::String message;
        juce::StringArray products;
        std::vector<std::pair<juce::String, juce::String>> refused; // (product id, reason)
    };
    using VaultExchangeDone = std::function<void (const VaultExchangeReport&)>;

    /** Writes the signed catalogue, the Vault's installers that still match it, and a README into the folder (created
        when missing). `done` is called on the message thread while the model exists. */
    void exportVault (const juce::File& folder, VaultExchangeDone done);
    /** Takes in a folder an export wrote: its catalogue under the rules of a refresh, then each installer in it under
        the rules of a download. */
    void importVaultFolder (const juce::File& folder, VaultExchangeDone done);
    /** Settings' "Import from folder…": asks for the folder, imports it and tells the outcome in a message box. */
    void chooseVaultImportFolder();

    //==============================================================================
    /** What quitting now would cut short, as the question to ask before it; empty when nothing runs. */
    juce::String getQuitQuestion() const;
    /** Quits through `quit` at once when nothing runs. Otherwise asks first; only a "Quit" answer, while the model
        exists, quits. A request while the question is open adds nothing. The work itself ends as the model goes: a
        download's transfer is stopped, not waited for, and what it fetched is kept for the next download. */
    void requestQuit (std::function<void()> quit);

    //==============================================================================
    const std::vector<ProductInstance>& getInstances() const noexcept { return instances; }
    /** The first instance with exactly that product id (letter case counts), or null. Not to be kept across a
        rebuild. */
    const ProductInstance* findInstance (const juce::String& productId) const;
    /** The product's name, or its id when it is not listed. */
    juce::String nameOf (const juce::String& productId) const;

    /** Whether the last refresh got the catalogue from the vendor's server. */
    bool isOnline() const noexcept { return online; }
    /** Where the catalogue in force came from. */
    const ManifestService::Origin& getCatalogueOrigin() const noexcept { return origin; }
    /** The hub's own newer version the signed catalogue names, or empty while this one is the newest known. */
    juce::String getNewerHubVersion() const;

    /** The URL (a mirror's or the vendor's) that served the catalogue taken in during this run; empty when none was. */
    const juce::String& getCatalogueSource() const noexcept { return catalogueSource; }
    const std::map<juce::String, double>& getActiveDownloads() const noexcept { return downloads.getFractions(); }
    const std::set<juce::String>& getActiveInstalls() const noexcept { return activeInstalls; }
    /** Where the Vault is, and whether that is a place the user chose. */
    juce::File getVaultDirectory() const;
    bool isVaultDirectoryChosen() const;
    /** Where the Vault is, as the model decided it at start (and after a move). */
    const VaultLocation& getVaultLocation() const noexcept { return vault; }
    juce::int64 getVaultFreeSpace() const;
    /** Whether the AI broker started with the hub (false when it could not, the rest of the hub working on). */
    bool isBrokerRunning() const noexcept { return brokerRunning; }

    HubSettings& getSettings() noexcept { return settings; }
    ManifestService& getManifestService() noexcept { return *manifestService; }
    DownloadService& getDownloadService() noexcept { return *downloadService; }
    VaultService& getVaultService() noexcept { return *vaultService; }
    VaultMoveService& getVaultMoveService() noexcept { return *vaultMoveService; }
    InstallService& getInstallService() noexcept { return *installService; }
    /** Verify, repair and uninstall of installed products. */
    InstalledCare& getInstalledCare() noexcept { return *installedCare; }
    HubCredentialStore& getCredentialStore() noexcept { return *credentialStore; }
    HubOpenAiClient& getOpenAiClient() noexcept { return *openAiClient; }
    /** The API key as the settings page saves, tests and deletes it. */
    ApiKeyController& getApiKeys() noexcept { return *apiKeys; }
    CreatorProfileStore& getCreatorProfileStore() noexcept { return *creatorProfileStore; }
    PublishingJobService& getPublishingJobService() noexcept { return *publishingJobService; }
    /** The creator's local drafts, as the community page and the wizard work with them. */
    CreatorDrafts& getCreatorDrafts() noexcept { return *creatorDrafts; }
    HubAiBrokerService& getBroker() noexcept { return *aiBroker; }

    //==============================================================================
    /** Message boxes, questions and the folder chooser: nothing is shown until someone fills these in. */
    HubDialogs dialogs;

    /** Shows a file where it lies in the system's file browser (the reveal action). False when it could not start;
        the default tells the user itself when the browser gives up afterwards. */
    std::function<bool (const juce::File&)> revealInFileBrowser;

    /** Opens a folder in the system's file browser (the Vault link and the reveal fallback). */
    std::function<bool (const juce::File&)> openFolderInFileBrowser;

    /** Whether the hub's window is the active one: a finished download or install is announced on the desktop only
        when it is not. Without an answer the hub counts as active. */
    std::function<bool()> isWindowActive;

    /** Handles a download's reports as the service gives them (public for tests that play a course of reports). */
    void handleDownloadProgress (const juce::String& productId, double fraction);
    void handleDownloadTransfer (const juce::String& productId, const DownloadService::TransferProgress& bytes,
                                 double seconds);
    void handleDownloadComplete (const juce::String& productId, bool ok, const juce::String& message);
    void handleInstallComplete (const juce::String& productId, bool ok, const juce::String& message);
    /** Looks at the running downloads at `seconds` (the reports' clock): one that has had no bytes for a while is
        reported as waiting for the server, its speed 0 and no time left. A timer calls it while downloads run. */
    void checkForWaitingDownloads (double seconds);

private:
    void createAiServices();
    void raiseStartupNotices();
    void refreshed (const ManifestService::RefreshResult& result, const RefreshDone& done);
    void showCatalogueNotices();
    void tell (const hub::WarningNotice& notice);
    void showWarning (const juce::String& title, const juce::String& message);
    void showInformation (const juce::String& title, const juce::String& message);
    void announceOnDesktop (const juce::String& summary, const juce::String& body);
    void tellCannotOpenFolder (const juce::File& folder);
    /** What to call when the file browser gives up at once on the folder: tells, while the model exists. */
    std::function<void()> cannotOpenLater (const juce::File& folder);
    void setStatus (const juce::String& text);
    /** A status that reports a moment rather than a state: cleared after transientStatusMs unless replaced. */
    void setTransientStatus (const juce::String& text);
    void vaultStateChanged (const juce::String& status);
    void handleVaultMoveEnded (VaultMove::Outcome outcome, const juce::String& message);
    /** Points every service that uses the Vault at its new place, after a move. */
    void reopenVaultAfterMove();
    ProductInstance* findMutableInstance (const juce::String& productId);
    void reportDownloadChange (const ProductInstance& changed);
    /** The run of several downloads (or of update all) that a finished download or install belongs to: counts it and,
        when the run is over, posts its one summary. True when the single notification is to be left out. */
    bool countDownloadInRun (const juce::String& productId, bool ok, const juce::String& message);
    bool countInstallInRun (const juce::String& productId, bool ok);
    void installNextUpdate();
    void sayUpdateProgress();
    /** How much room the product's install takes on the Vault's volume (0 when it goes to another disk). */
    juce::int64 installRoomOnVaultDisk (const Product& product, const juce::File& vaultFolder) const;
    void tellPausedDownloads();
    void updateWaitingWatch();
    static double steadySeconds();

    HubSettings settings;
    StartupRecovery startupRecovery;
    // Where the Vault is: decided once from the settings, handed to every service that reads or writes it, and
    // handed on again when a move has finished.
    VaultLocation vault;

    std::unique_ptr<ManifestService> manifestService;
    std::unique_ptr<DownloadService> downloadService;
    std::unique_ptr<VaultService> vaultService;
    std::unique_ptr<VaultMoveService> vaultMoveService;
    juce::StringArray vaultMoveNotes; // what the start-up did with a move a previous run left unfinished
    std::unique_ptr<InstallService> installService;
    std::unique_ptr<InstalledCare> installedCare;
    friend class InstalledCare; // shares the work in progress, the status line and the dialogs
    // After the install service so that they go before it; the broker last, so that it is stopped (by its
    // destructor) before the services it uses go.
    std::shared_ptr<HubCredentialStore> credentialStore; // shared with the settings page's background checks
    std::unique_ptr<HubOpenAiClient> openAiClient;
    std::unique_ptr<ApiKeyController> apiKeys;
    std::unique_ptr<CreatorProfileStore> creatorProfileStore;
    std::unique_ptr<PublishingJobService> publishingJobService;
    std::unique_ptr<CreatorDrafts> creatorDrafts;
    std::unique_ptr<HubAiBrokerService> aiBroker;
    std::unique_ptr<DesktopNotifier> notifier;

    // The catalogue in force, as the service's construction or the last refresh gave it.
    std::vector<Product> catalogue;
    ManifestService::Origin origin;
    juce::String hubVersionAnnounced; // the newer hub the status bar has told of, once
    juce::String catalogueSource;
    std::shared_ptr<MirrorSources> mirrors; // shared with the services that fetch
    bool online = false;
    juce::String refreshFailure;
    juce::String appliedManifestUrl;
    juce::String refusedHost; // a refused catalogue's host, still to be told
    bool refusalTold = false;

    std::vector<ProductInstance> instances;
    InstalledVersionCache installedVersions; // a rebuild with no bundle changed starts no process
    DownloadWork downloads;
    std::map<juce::String, juce::String> downloadFailures; // this session's last failure of each product's download
    std::unique_ptr<juce::Timer> waitingWatch;             // runs only while downloads do
    std::set<juce::String> activeInstalls;

    /** Downloads started since the queue was last empty, and how they ended: several end with one summary. */
    struct DownloadRun
    {
        int started = 0, succeeded = 0, failed = 0;
    } downloadRun;

    /** Update all, while it runs: what is still to download and to install, and how the installs went. */
    struct UpdateRun
    {
        std::set<juce::String> downloading;
        std::vector<juce::String> toInstall;
        juce::String installing;
        int total = 0, installed = 0, failed = 0;
    };
    std::unique_ptr<UpdateRun> updateRun;
    bool started = false;
    bool brokerRunning = false;
    bool quitQuestionOpen = false;
    int statusNumber = 0; // counts the statuses set, so that a transient one's clearing spares a later status

    /** Clears a transient status when its time is up; owned, so that it goes (and never fires) with the model. */
    struct TransientStatusClearer : juce::Timer
    {
        std::function<void()> clear;
        void timerCallback() override
        {
            stopTimer();
            if (clear)
                clear();
        }
    } transientStatusClearer;

    /** Tells every listener, each still registered when its turn comes. */
    template <typename Report>
    void tellListeners (Report&& report)
    {
        const auto current = listeners;
        for (auto* listener : current)
            if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
                report (*listener);
    }

    std::vector<Listener*> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (HubModel)
    JUCE_DECLARE_NON_COPYABLE (HubModel)
};
