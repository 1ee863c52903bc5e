#pragma once

#include "ai/HubAiBrokerService.h"
#include "ai/HubCredentialStore.h"
#include "ai/HubOpenAiClient.h"
#include "app/HubSettings.h"
#include "catalogue/ManifestService.h"
#include "catalogue/ProductInstance.h"
#include "community/CommunityPage.h"
#include "creator/CreatorProfileStore.h"
#include "creator/PublishingJobService.h"
#include "install/InstallService.h"
#include "install/InstalledVersionCache.h"
#include "platform/DesktopNotifier.h"
#include "security/StartupRecovery.h"
#include "vault/DownloadService.h"
#include "vault/VaultMoveService.h"
#include "vault/VaultService.h"

#include "ui/AboutPage.h"
#include "ui/ArtworkLoader.h"
#include "ui/CampaignBanner.h"
#include "ui/ConnectionPill.h"
#include "ui/DetailPane.h"
#include "ui/DownloadRateMeter.h"
#include "ui/GalleryHeader.h"
#include "ui/HubDialogs.h"
#include "ui/ProductGrid.h"
#include "ui/SettingsPage.h"
#include "ui/Sidebar.h"
#include "ui/SoundPacksNotice.h"
#include "ui/StatusBar.h"
#include "ui/WhatsIncludedGallery.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

/** The content of the main window and the controller of the whole hub.

    It builds and owns the services and every view, keeps the list of product instances (rebuilt whole from the
    catalogue, the Vault and the disk), lays out the window, switches pages when the sidebar is used, runs the
    manifest refresh, shows the start-up recovery notice and carries out the product actions the views report
    (download, install, open, reveal, cancel, delete from the Vault) with their dialogs.

    Everything runs on the message thread. Service callbacks hold a safe pointer to this component and do nothing once
    it has gone. Views never call services: they are fed through setters and report through their callbacks, which
    land here.

    The sources are split by concern: MainHubComponent.cpp (construction, pages, detail, refresh, painting),
    MainHubLayout.cpp (geometry, computed from the sizes alone), MainHubInstances.cpp (the instance rebuild and library
   refresh), MainHubProductActions.cpp (the product actions and their dialogs) and MainHubPages.cpp (the AI and creator
    services, the broker, and the settings, community and about pages with their callbacks).
*/
class MainHubComponent : public juce::Component
{
public:
    using CampaignBanner = ::CampaignBanner;
    using SoundPacksNotice = ::SoundPacksNotice;
    using GalleryHeader = ::GalleryHeader;

    static constexpr int sidebarWidth = 160;
    static constexpr int headerHeight = 60;
    static constexpr int noticeHeight = 46;
    static constexpr int statusBarHeight = 40;
    static constexpr int detailPaneMaxWidth = 320;
    static constexpr int libraryScrollBarThickness = 6;

    /** When the services and the library are built: within the constructor, or on the message loop's turn after the
        component has first painted (the application: its first page is up before the disk is read). */
    enum class StartUp
    {
        now,
        afterFirstPaint
    };

    /** Builds the services and the views; the services recover their folders unless told to skip that (a copy of the
        hub that does not hold the single-instance lock). */
    explicit MainHubComponent (StartUp startUp = StartUp::now, StartupRecovery recovery = StartupRecovery::run);
    ~MainHubComponent() override;

    /** Builds the services (in their order: catalogue, downloads, Vault and install with their recovery, then the AI
        and creator services and the broker), the library views and the other pages, shows the recovery notice when
        there is one, rebuilds the instances and starts the manifest refresh. Runs once; what the constructor has not
        done is done here. */
    void buildServicesAndLibrary();

    /** True once buildServicesAndLibrary has run: every service, view and page exists. */
    bool isReady() const noexcept { return ready; }

    //==============================================================================
    /** Replaces the instance list from the manifest, the Vault and the disk, writing one "[HUB][CATALOG]" line per
        offered product. Does not touch the views: refreshLibraryUI() does. */
    void rebuildProductInstances();

    /** The rebuild's rules, on their own: one instance per offered product in order, its state from the work in
        progress, the Vault and the disk (downloading, installing, installed or updateAvailable, cached,
        notInstalled; the first that applies), each with its "[HUB][CATALOG]" log line; then the Vault's products
        that are not offered (exact id comparison), installed when found on disk, without a log line.
        `vaultedProducts` is the Vault's list (VaultService::getVaultedProducts): an offered product's installer is
        the one listed under exactly its id. Installed applications' versions come from `versions` when given, else
        they are read afresh. */
    static std::vector<ProductInstance> buildProductInstances (const std::vector<Product>& offered,
                                                               std::vector<ProductInstance> vaultedProducts,
                                                               const std::map<juce::String, double>& downloads,
                                                               const std::set<juce::String>& installs,
                                                               InstalledVersionCache* versions = nullptr);

    /** Pushes the instances and the online state into the grid, the detail pane and the status bar. */
    void refreshLibraryUI();

    /** Rebuilds the instances and pushes them into the views: how every change of the catalogue, the Vault, the disk
        or the work in progress reaches the library. */
    void refreshLibrary();

    /** Shows the page of the current tab, and the library's search box and detail pane with it. */
    void updatePageVisibility();

    /** Starts a manifest refresh; its result updates the connection pill and rebuilds the library. */
    void refreshManifest();
    /** The settings page's catalogue line, a stale catalogue's status line, and a refused catalogue's notice. */
    void showCatalogueState();

    /** What a sidebar tab choice does: that page becomes the current one. */
    void onSidebarNavigation (Sidebar::Tab tab);

    /** Selects the library in the sidebar, shows it and gives it keyboard focus. */
    void navigateToLibrary();

    /** Opens the detail pane for the product. */
    void showDetail (const juce::String& productId);

    /** Closes the detail pane. */
    void hideDetail();

    /** The first instance with exactly that product id (letter case counts), or null. Not to be kept across a
        rebuild. */
    const ProductInstance* findInstance (const juce::String& productId) const;

    /** The Vault path and its volume's free space into the status bar. */
    void refreshFooterInfo();

    /** Opens the Vault folder in the system's file browser. */
    void openVaultInFileBrowser();

    //==============================================================================
    /** Moves the Vault to the folder (the settings page's Change… and Reset to default end here). A refusal, or
        downloads and installs still running, leave the Vault where it is and say why on the settings page. */
    void startVaultMove (const juce::File& destination);

    /** Asks for a folder through the dialogs' chooser, then moves the Vault there. */
    void chooseVaultFolder();

    /** True, after telling the user why, when no download or install may use the Vault now: a move runs, or the
        chosen Vault folder was missing at start. */
    bool refuseVaultWork();

    /** What the hub says about a chosen Vault folder that is missing at start. */
    static juce::String vaultMissingMessage (const juce::File& vaultFolder);

    /** Where the window's parts go, for a window of that size. */
    struct Layout
    {
        juce::Rectangle<int> statusBar, sidebar;
        juce::Rectangle<int> header; // its background; the page title and controls inside it
        juce::Rectangle<int> title, searchBox, connectionPill;
        juce::Rectangle<int> notice;     // the release notice band under the header
        juce::Rectangle<int> content;    // the page, or the library with its detail pane
        juce::Rectangle<int> library;    // the library viewport: the content less the detail pane
        juce::Rectangle<int> detailPane; // empty while the pane is not shown
    };

    /** The window's layout for its size, the connection pill's ideal width and whether the detail pane shows. */
    static Layout computeLayout (int width, int height, int pillIdealWidth, bool detailShown);

    /** Where the library's pieces go inside its scrolled content, one under another. */
    struct LibraryLayout
    {
        juce::Rectangle<int> grid, banner, soundPacksNotice, galleryHeader, gallery;
        juce::Rectangle<int> content; // the scrolled content's size: at least the viewport's height
    };

    /** The width of the library's content in a viewport of that width: room is left for the scroll bar. */
    static int getLibraryContentWidth (int viewportWidth);

    /** The library's layout for a viewport of that size, with the grid's and the gallery's heights at the content
        width (ProductGrid::getLayoutHeight, WhatsIncludedGallery::getContentHeight). */
    static LibraryLayout computeLibraryLayout (int viewportWidth, int viewportHeight, int gridHeight,
                                               int galleryHeight);

    juce::Rectangle<int> getHeaderArea() const;
    juce::Rectangle<int> getContentArea() const;
    juce::String getPageTitle() const;

    //==============================================================================
    /** Carries out an action id ("download", "update", "install", "reinstall", "open", "cancel", "reveal",
        "delete-vault") for a listed product; anything else, or an unlisted product, does nothing. */
    void handleProductAction (const juce::String& productId, const juce::String& actionId);

    void startDownload (const ProductInstance& instance);
    void startInstall (const ProductInstance& instance, bool reinstall);
    void revealProduct (const ProductInstance& instance);
    /** Asks first; only a "Delete" answer, while this component exists, removes the product's Vault copy. */
    void confirmDeleteFromVault (const juce::String& productId, const juce::String& productName);

    //==============================================================================
    /** Clears the cached manifest, rebuilds the library from what is still in force and says so in a dialog. The
        catalogue shown does not change until the next successful refresh. */
    void clearManifestCache();

    /** Feeds the community page's library button from the DAW's instance (the first "orven-daw", letter case
        ignored), or from none. */
    void refreshCommunityLibraryAction();

    /** Whether the AI broker started with the hub (false when it could not, the rest of the hub working on). */
    bool isBrokerRunning() const noexcept { return brokerRunning; }

    void handleDownloadProgress (const juce::String& productId, double fraction);

    /** A download's bytes at a progress step: measured for speed and time left, then shown on its card, in the
        status bar and in the detail pane. `seconds` is when the report arrived, on a steady clock. */
    void handleDownloadTransfer (const juce::String& productId, const DownloadService::TransferProgress& bytes,
                                 double seconds);
    void handleDownloadComplete (const juce::String& productId, bool ok, const juce::String& message);
    void handleInstallComplete (const juce::String& productId, bool ok, const juce::String& message);

    //==============================================================================
    Sidebar::Tab getCurrentTab() const noexcept { return currentTab; }
    const std::vector<ProductInstance>& getInstances() const noexcept { return instances; }
    const std::map<juce::String, double>& getActiveDownloads() const noexcept { return activeDownloads; }
    const std::set<juce::String>& getActiveInstalls() const noexcept { return activeInstalls; }
    const juce::String& getSelectedProductId() const noexcept { return selectedProductId; }
    bool isDetailOpen() const noexcept { return detailOpen; }

    HubSettings& getSettings() noexcept { return settings; }
    ManifestService& getManifestService() noexcept { return *manifestService; }
    DownloadService& getDownloadService() noexcept { return *downloadService; }
    VaultService& getVaultService() noexcept { return *vaultService; }
    VaultMoveService& getVaultMoveService() noexcept { return *vaultMoveService; }
    InstallService& getInstallService() noexcept { return *installService; }
    HubCredentialStore& getCredentialStore() noexcept { return *credentialStore; }
    HubOpenAiClient& getOpenAiClient() noexcept { return *openAiClient; }
    CreatorProfileStore& getCreatorProfileStore() noexcept { return *creatorProfileStore; }
    PublishingJobService& getPublishingJobService() noexcept { return *publishingJobService; }
    HubAiBrokerService& getBroker() noexcept { return *aiBroker; }

    Sidebar& getSidebar() noexcept { return *sidebar; }
    ConnectionPill& getConnectionPill() noexcept { return *connectionPill; }
    juce::TextEditor& getSearchBox() noexcept { return *searchBox; }
    juce::Label& getReleaseNotice() noexcept { return *releaseNotice; }
    ProductGrid& getProductGrid() noexcept { return *productGrid; }
    DetailPane& getDetailPane() noexcept { return *detailPane; }
    juce::Viewport& getLibraryViewport() noexcept { return *libraryViewport; }
    juce::Component& getLibraryContent() noexcept { return *libraryContent; }
    CampaignBanner& getCampaignBanner() noexcept { return *campaignBanner; }
    SoundPacksNotice& getSoundPacksNotice() noexcept { return *soundPacksNotice; }
    GalleryHeader& getGalleryHeader() noexcept { return *galleryHeader; }
    WhatsIncludedGallery& getGallery() noexcept { return *gallery; }
    StatusBar& getStatusBar() noexcept { return *statusBar; }
    SettingsPage& getSettingsPage() noexcept { return *settingsPage; }
    AboutPage& getAboutPage() noexcept { return *aboutPage; }
    CommunityPage& getCommunityPage() noexcept { return *communityPage; }

    /** The loader the views take their artwork from. */
    ArtworkLoader& getArtworkLoader() noexcept { return artwork; }

    /** The page shown for a tab other than the library, or null while that page does not exist. */
    juce::Component* getPage (Sidebar::Tab tab) const noexcept;

    //==============================================================================
    /** Message boxes and questions: asynchronous alert windows over this component unless replaced. */
    HubDialogs dialogs;

    /** Shows a file where it lies in the system's file browser (the reveal action). */
    std::function<bool (const juce::File&)> revealInFileBrowser;

    /** Opens a folder in the system's file browser (the Vault link and the reveal fallback). */
    std::function<bool (const juce::File&)> openFolderInFileBrowser;

    /** Called once, after the component has painted for the first time. */
    std::function<void()> onFirstPaint;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** True unless the hub is on the desktop behind another program's window (none of its windows active). */
    bool isHubWindowActive() const;

    /** Posts a desktop notification when they are switched on and the hub's window is not the active one. */
    void announceOnDesktop (const juce::String& summary, const juce::String& body);

    /** Escape closes the detail pane; Space presses the focused button. */
    bool keyPressed (const juce::KeyPress&) override;

    /** Scrolls the library so that an area of the grid (a focused card) is in view. */
    void scrollLibraryTo (juce::Rectangle<int> areaInGrid);

private:
    void showRecoveryNoticeIfNeeded();
    void showVaultMissingNoticeIfNeeded();
    void handleVaultMoveProgress (juce::int64 bytesDone, juce::int64 bytesTotal);
    void handleVaultMoveEnded (VaultMove::Outcome outcome, const juce::String& message);
    void refreshVaultRow (const juce::String& status = {});
    Layout currentLayout() const;
    void layOutHeader();
    void layOutLibrary (juce::Rectangle<int> libraryArea);
    juce::String nameOf (const juce::String& productId) const;
    void showWarning (const juce::String& title, const juce::String& message);
    void createCreatorStores();
    void createAiServices();
    void createCommunityPage();
    void createPages();
    /** The library's views: the grid, the pieces under it, the scrolling page that holds them and the detail pane. */
    void createLibraryViews();
    void createNotifier();
    void verifyVault (SettingsPage::VaultCheckDone done);
    void confirmDeleteVaultCopy (const juce::String& productId, SettingsPage::VaultCopyDeleted done);

    //==============================================================================
    Sidebar::Tab currentTab = Sidebar::Tab::community;
    HubSettings settings;

    std::unique_ptr<ManifestService> manifestService;
    std::unique_ptr<DownloadService> downloadService;
    std::unique_ptr<VaultService> vaultService;
    std::unique_ptr<VaultMoveService> vaultMoveService;
    juce::StringArray vaultMoveNotes; // what the start-up did with a move a previous run left unfinished
    std::unique_ptr<InstallService> installService;
    // After the install service so that they go before it; the broker last, so that it is stopped (by its
    // destructor) before the services it uses go.
    std::shared_ptr<HubCredentialStore> credentialStore; // shared with the settings page's background checks
    std::unique_ptr<HubOpenAiClient> openAiClient;
    std::unique_ptr<CreatorProfileStore> creatorProfileStore;
    std::unique_ptr<PublishingJobService> publishingJobService;
    std::unique_ptr<HubAiBrokerService> aiBroker;

    // Before the views, which ask it for their artwork; their requests die with them. The pixels are kept for the
    // scale factor of the desktop's displays.
    ArtworkLoader artwork{ArtworkLoader::desktopScaleFactor()};

    std::unique_ptr<Sidebar> sidebar;
    std::unique_ptr<ConnectionPill> connectionPill;
    std::unique_ptr<juce::TextEditor> searchBox;
    std::unique_ptr<juce::Label> releaseNotice;
    std::unique_ptr<ProductGrid> productGrid;
    std::unique_ptr<DetailPane> detailPane;
    std::unique_ptr<juce::Viewport> libraryViewport;
    std::unique_ptr<juce::Component> libraryContent;
    std::unique_ptr<CampaignBanner> campaignBanner;
    std::unique_ptr<SoundPacksNotice> soundPacksNotice;
    std::unique_ptr<GalleryHeader> galleryHeader;
    std::unique_ptr<WhatsIncludedGallery> gallery;
    std::unique_ptr<StatusBar> statusBar;
    // The pages go before the broker and the services they were given.
    std::unique_ptr<SettingsPage> settingsPage;
    std::unique_ptr<AboutPage> aboutPage;
    std::unique_ptr<CommunityPage> communityPage;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<DesktopNotifier> notifier;

    std::vector<ProductInstance> instances;
    InstalledVersionCache installedVersions; // a rebuild with no bundle changed starts no process
    std::map<juce::String, double> activeDownloads;
    // Per running download: its rate meter, and the figures last shown (kept across rebuilds).
    std::map<juce::String, DownloadRateMeter> downloadMeters;
    std::map<juce::String, ProductInstance::DownloadFigures> downloadFigures;
    std::set<juce::String> activeInstalls;
    juce::String selectedProductId;
    bool detailOpen = false;
    bool painted = false;
    bool ready = false;
    StartupRecovery startupRecovery = StartupRecovery::run;
    std::optional<Sidebar::Tab> pendingTab; // a page chosen before it was built
    bool brokerRunning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainHubComponent)
};
