#pragma once

#include "hub/HubModel.h"

#include "ui/AboutPage.h"
#include "ui/ArtworkLoader.h"
#include "ui/ConnectionPill.h"
#include "ui/HoverTooltips.h"
#include "ui/LibraryView.h"
#include "ui/SettingsPage.h"
#include "ui/Sidebar.h"
#include "ui/StatusBar.h"
#include "ui/StatusBarFeed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The content of the main window: a view of the hub model.

    It lays out the window, switches pages when the sidebar is used, listens to the model and puts what it reports
    into the views, and forwards the views' clicks to the model as commands. It holds no service, no path of the disk
    and no file chooser: the model owns the services, the catalogue, the instances and the work in progress.

    Everything runs on the message thread. The library is a view of its own (LibraryView), and the status bar is fed
    by one (StatusBarFeed). The sources are split by concern: MainHubComponent.cpp (construction, pages, painting, what
   the model reports), MainHubLayout.cpp (geometry, computed from the sizes alone) and MainHubPages.cpp (the settings
   and about pages with their callbacks).
*/
class MainHubComponent : public juce::Component, private HubModel::Listener
{
public:
    static constexpr int sidebarWidth = 160;
    static constexpr int headerHeight = 60;
    static constexpr int noticeHeight = 46;
    static constexpr int statusBarHeight = 40;

    /** When the artwork is decoded: from the start, or from the message loop's turn after the component has first
        painted (the application: the first paint keeps its peak memory to itself). */
    enum class StartUp
    {
        now,
        afterFirstPaint
    };

    /** Builds the community page for the hub (the community folder's CommunityPage::forHub): the model, the
        window's artwork loader, and what its library button does. */
    using CommunityPageFactory =
        std::function<std::unique_ptr<juce::Component> (HubModel&, ArtworkLoader&, std::function<void()>)>;

    /** Builds the window's frame and its first page; the library and the other pages follow when the model has
        started (at once when it already has). The model must outlive the component. */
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

    /** What a sidebar tab choice does: that page becomes the current one. */
    void onSidebarNavigation (Sidebar::Tab tab);

    /** Selects the library in the sidebar, shows it and gives it keyboard focus. */
    void navigateToLibrary();

    //==============================================================================
    /** Where the window's parts go, for a window of that size. */
    struct Layout
    {
        juce::Rectangle<int> statusBar, sidebar;
        juce::Rectangle<int> header; // its background; the page title and controls inside it
        juce::Rectangle<int> title, searchBox, connectionPill;
        juce::Rectangle<int> notice;  // the release notice band under the header
        juce::Rectangle<int> content; // the page, or the library (which lays out its detail pane itself)
    };

    /** The window's layout for its size and the connection pill's ideal width. */
    static Layout computeLayout (int width, int height, int pillIdealWidth);

    juce::Rectangle<int> getHeaderArea() const;
    juce::Rectangle<int> getContentArea() const;
    juce::String getPageTitle() const;

    //==============================================================================
    Sidebar::Tab getCurrentTab() const noexcept { return currentTab; }

    Sidebar& getSidebar() noexcept { return *sidebar; }
    ConnectionPill& getConnectionPill() noexcept { return *connectionPill; }
    juce::TextEditor& getSearchBox() noexcept { return *searchBox; }
    juce::Label& getReleaseNotice() noexcept { return *releaseNotice; }
    /** The library page (it exists once the model has started). */
    LibraryView& getLibrary() noexcept { return *library; }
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

private:
    // What the model reports.
    void hubStarted() override;
    void libraryChanged() override;
    void connectionChanged (bool online) override;
    void catalogueChanged() override;
    void vaultStateChanged (const juce::String& status) override;
    void libraryRequested() override;

    void refreshVaultRow (const juce::String& status = {});
    Layout currentLayout() const;
    void layOutHeader();
    void createPages();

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
    std::unique_ptr<LibraryView> library;
    std::unique_ptr<StatusBar> statusBar;
    std::unique_ptr<StatusBarFeed> statusBarFeed;
    // The pages go before the broker and the services they were given.
    std::unique_ptr<SettingsPage> settingsPage;
    std::unique_ptr<AboutPage> aboutPage;
    std::unique_ptr<juce::Component> communityPage;
    std::unique_ptr<HoverTooltips> tooltips;

    bool painted = false;
    bool ready = false;
    std::optional<Sidebar::Tab> pendingTab; // a page chosen before it was built

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainHubComponent)
};
