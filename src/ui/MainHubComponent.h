#pragma once

#include "hub/HubModel.h"

#include "ui/AboutPage.h"
#include "ui/ArtworkLoader.h"
#include "ui/CampaignBanner.h"
#include "ui/ConnectionPill.h"
#include "ui/DetailPane.h"
#include "ui/GalleryHeader.h"
#include "ui/HoverTooltips.h"
#include "ui/ProductGrid.h"
#include "ui/SettingsPage.h"
#include "ui/Sidebar.h"
#include "ui/SoundPacksNotice.h"
#include "ui/StatusBar.h"
#include "ui/WhatsIncludedGallery.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The content of the main window: a view of the hub model.

    It lays out the window, switches pages when the sidebar is used, listens to the model and puts what it reports
    into the views, and forwards the views' clicks to the model as commands. It holds no service, no path of the disk
    and no file chooser: the model owns the services, the catalogue, the instances and the work in progress.

    Everything runs on the message thread. The sources are split by concern: MainHubComponent.cpp (construction,
    pages, detail, painting), MainHubLayout.cpp (geometry, computed from the sizes alone), MainHubInstances.cpp (what
    the model reports, into the library views) and MainHubPages.cpp (the settings, community and about pages with
    their callbacks).
*/
class MainHubComponent : public juce::Component, private HubModel::Listener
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

    /** When the artwork is decoded: from the start, or from the message loop's turn after the component has first
        painted (the application: the first paint keeps its peak memory to itself). */
    enum class StartUp
    {
        now,
        afterFirstPaint
    };

    /** Builds the window's frame and its first page; the library and the other pages follow when the model has
        started (at once when it already has). The model must outlive the component. */
    /** Builds the community page for the hub (the community folder's CommunityPage::forHub): the model, the
        window's artwork loader, and what its library button does. */
    using CommunityPageFactory =
        std::function<std::unique_ptr<juce::Component> (HubModel&, ArtworkLoader&, std::function<void()>)>;

    MainHubComponent (HubModel& model, const CommunityPageFactory& makeCommunityPage, StartUp startUp = StartUp::now);
    ~MainHubComponent() override;

    /** The model this window shows. */
    HubModel& getModel() noexcept { return model; }

    /** True once the model has started and every view and page exists. */
    bool isReady() const noexcept { return ready; }

    //==============================================================================
    /** Pushes the instances and the online state into the grid, the detail pane and the status bar. */
    void refreshLibraryUI();

    /** Shows the page of the current tab, and the library's search box and detail pane with it. */
    void updatePageVisibility();

    /** Asks the model for a catalogue refresh. */
    void refreshManifest() { model.refreshManifest(); }

    /** What a sidebar tab choice does: that page becomes the current one. */
    void onSidebarNavigation (Sidebar::Tab tab);

    /** Selects the library in the sidebar, shows it and gives it keyboard focus. */
    void navigateToLibrary();

    /** Opens the detail pane for the product. */
    void showDetail (const juce::String& productId);

    /** Closes the detail pane. */
    void hideDetail();

    /** The model's first instance with exactly that product id, or null. Not to be kept across a rebuild. */
    const ProductInstance* findInstance (const juce::String& productId) const { return model.findInstance (productId); }

    /** The Vault path and its volume's free space into the status bar. */
    void refreshFooterInfo();

    //==============================================================================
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
    /** Forwards a view's action id ("download", "install", "cancel", ...) for a listed product to the model. */
    void handleProductAction (const juce::String& productId, const juce::String& actionId)
    {
        model.handleProductAction (productId, actionId);
    }

    //==============================================================================
    Sidebar::Tab getCurrentTab() const noexcept { return currentTab; }
    const std::vector<ProductInstance>& getInstances() const noexcept { return model.getInstances(); }
    const std::map<juce::String, double>& getActiveDownloads() const noexcept { return model.getActiveDownloads(); }
    const std::set<juce::String>& getActiveInstalls() const noexcept { return model.getActiveInstalls(); }
    const juce::String& getSelectedProductId() const noexcept { return selectedProductId; }
    bool isDetailOpen() const noexcept { return detailOpen; }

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
    juce::Component& getCommunityPage() noexcept { return *communityPage; }

    /** The loader the views take their artwork from. */
    ArtworkLoader& getArtworkLoader() noexcept { return artwork; }

    /** The page shown for a tab other than the library, or null while that page does not exist. */
    juce::Component* getPage (Sidebar::Tab tab) const noexcept;

    //==============================================================================
    /** The model's dialogs and file browser seams, which this component fills with alert windows and the system's
        file browser (a test replaces them with recorders). */
    HubDialogs& dialogs;
    std::function<bool (const juce::File&)>& revealInFileBrowser;
    std::function<bool (const juce::File&)>& openFolderInFileBrowser;

    /** Called once, after the component has painted for the first time. */
    std::function<void()> onFirstPaint;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** True unless the hub is on the desktop behind another program's window (none of its windows active). */
    bool isHubWindowActive() const;

    /** Escape closes the detail pane; Space presses the focused button. */
    bool keyPressed (const juce::KeyPress&) override;

    /** Scrolls the library so that an area of the grid (a focused card) is in view. */
    void scrollLibraryTo (juce::Rectangle<int> areaInGrid);

private:
    // What the model reports.
    void hubStarted() override;
    void libraryChanged() override;
    void productChanged (const ProductInstance&) override;
    void connectionChanged (bool online) override;
    void catalogueChanged() override;
    void statusMessageChanged (const juce::String& text) override;
    void downloadProgressChanged (const juce::String& name, double fraction,
                                  const ProductInstance::DownloadFigures& figures) override;
    void progressCleared() override;
    void vaultMoveProgressChanged (juce::int64 bytesDone, juce::int64 bytesTotal) override;
    void vaultStateChanged (const juce::String& status) override;
    void libraryRequested() override;

    void refreshVaultRow (const juce::String& status = {});
    Layout currentLayout() const;
    void layOutHeader();
    void layOutLibrary (juce::Rectangle<int> libraryArea);
    void createPages();
    /** The library's views: the grid, the pieces under it, the scrolling page that holds them and the detail pane. */
    void createLibraryViews();

    //==============================================================================
    HubModel& model;
    Sidebar::Tab currentTab = Sidebar::Tab::community;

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
    std::unique_ptr<juce::Component> communityPage;
    std::unique_ptr<HoverTooltips> tooltips;

    juce::String selectedProductId;
    bool detailOpen = false;
    bool painted = false;
    bool ready = false;
    std::optional<Sidebar::Tab> pendingTab; // a page chosen before it was built

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainHubComponent)
};
