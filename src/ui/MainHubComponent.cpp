#include "ui/MainHubComponent.h"

#include "ui/HubAlertDialogs.h"
#include "ui/HubDisplayRules.h"
#include "ui/HubLookAndFeel.h"

namespace
{
const juce::String
    releaseNoticeText ("ORVEN FOR WINDOWS   |   VERSION 13 AVAILABLE NOW   |   INSTALL THROUGH ORVEN HUB");
const juce::Colour releaseNoticeColour (0xfff5fbff);
} // namespace

MainHubComponent::MainHubComponent (HubModel& hubModel, const CommunityPageFactory& makeCommunityPage, StartUp startUp)
    : dialogs (hubModel.dialogs)
    , revealInFileBrowser (hubModel.revealInFileBrowser)
    , openFolderInFileBrowser (hubModel.openFolderInFileBrowser)
    , model (hubModel)
{
    setOpaque (true); // paint() fills every pixel: nothing behind needs painting
    dialogs = HubAlertDialogs::over (*this);
    model.isWindowActive = [this] { return isHubWindowActive(); };

    // The first paint keeps its peak memory to itself: the images are decoded from the loop's next turn on,
    // beside the rest of the start-up.
    if (startUp == StartUp::afterFirstPaint)
        artwork.pause();

    // The window's frame and its first page, the community page, which needs nothing but the creator's two stores
    // (each of them only a folder's name until it is used). Everything that reads the disk or starts threads comes
    // when the model starts, so that the first page can be painted without waiting for it.

    sidebar = std::make_unique<Sidebar> (&artwork);
    sidebar->onTabSelected = [this] (Sidebar::Tab tab) { onSidebarNavigation (tab); };
    addAndMakeVisible (*sidebar);

    connectionPill = std::make_unique<ConnectionPill>();
    connectionPill->setOnline (false);
    addAndMakeVisible (*connectionPill);

    searchBox = std::make_unique<juce::TextEditor>();
    searchBox->setReadOnly (true);
    searchBox->setCaretVisible (false);
    searchBox->setTextToShowWhenEmpty ("Search products" + juce::String::charToString (0x2026) + "  (planned)",
                                       HubLookAndFeel::textDim);
    searchBox->setTooltip ("Product search is not available in this release");
    searchBox->setFont (juce::Font (12.0f));
    searchBox->setIndents (8, 6);
    // It takes no input, so the keyboard passes it by on its way from the sidebar to the library.
    searchBox->setWantsKeyboardFocus (false);
    addChildComponent (*searchBox);

    releaseNotice = std::make_unique<juce::Label>();
    releaseNotice->setText (releaseNoticeText, juce::dontSendNotification);
    releaseNotice->setJustificationType (juce::Justification::centred);
    releaseNotice->setFont (juce::Font (12.0f, juce::Font::bold));
    releaseNotice->setColour (juce::Label::textColourId, releaseNoticeColour);
    releaseNotice->setInterceptsMouseClicks (false, false);
    releaseNotice->setTitle ("ORVEN for Windows release notice");
    releaseNotice->setDescription (
        "ORVEN for Windows version 13 is available now through the verified ORVEN Hub download.");
    addAndMakeVisible (*releaseNotice);

    statusBar = std::make_unique<StatusBar>();
    statusBarFeed = std::make_unique<StatusBarFeed> (model, *statusBar);
    addAndMakeVisible (*statusBar);

    communityPage = makeCommunityPage (model, artwork, [this] { navigateToLibrary(); });
    addChildComponent (*communityPage);

    updatePageVisibility();
    setSize (1100, 720);

    model.addListener (this);
    if (model.isStarted())
    {
        hubStarted();
        libraryChanged();
        catalogueChanged();
    }
}

void MainHubComponent::hubStarted()
{
    if (ready)
        return;

    library = std::make_unique<LibraryView> (model, artwork);
    addChildComponent (*library);
    createPages();

    tooltips = std::make_unique<HoverTooltips> (*this, 400);
    ready = true;
    connectionPill->setOnline (model.isOnline());
    updatePageVisibility();
    resized();
}

MainHubComponent::~MainHubComponent()
{
    model.removeListener (this);
    model.isWindowActive = nullptr;
}

void MainHubComponent::libraryRequested()
{
    if (auto* window = getTopLevelComponent(); window != nullptr && window->isOnDesktop())
        window->toFront (true);
    navigateToLibrary();
}

void MainHubComponent::libraryChanged()
{
    // The library view and the status bar refresh themselves.
    if (!ready)
        return;

    // A page chosen while it was being built is shown now, with the library it shows.
    if (const auto wanted = pendingTab; wanted.has_value())
    {
        pendingTab.reset();
        if (wanted == Sidebar::Tab::library)
            navigateToLibrary();
        else
            onSidebarNavigation (*wanted);
    }
}

void MainHubComponent::refreshLibraryUI()
{
    library->refresh();
    statusBarFeed->refreshVaultInfo();
}

//==============================================================================
juce::Component* MainHubComponent::getPage (Sidebar::Tab tab) const noexcept
{
    switch (tab)
    {
        case Sidebar::Tab::about:
            return aboutPage.get();
        case Sidebar::Tab::community:
            return communityPage.get();
        case Sidebar::Tab::settings:
            return settingsPage.get();
        case Sidebar::Tab::library:
            break;
    }
    return nullptr;
}

void MainHubComponent::onSidebarNavigation (Sidebar::Tab tab)
{
    // Until the services are built, only the community page exists: a choice of another page is kept (the sidebar
    // already shows it chosen) and carried out as soon as that page is there.
    if (!ready && tab != Sidebar::Tab::community)
    {
        pendingTab = tab;
        return;
    }
    pendingTab.reset();

    currentTab = tab;
    updatePageVisibility();
    resized();
}

bool MainHubComponent::isHubWindowActive() const
{
    // Only a hub on the desktop has a window to be behind others (a hub built for a test has none).
    auto* top = getTopLevelComponent();
    if (top == nullptr || !top->isOnDesktop())
        return true;
    return juce::TopLevelWindow::getActiveTopLevelWindow() != nullptr;
}

void MainHubComponent::navigateToLibrary()
{
    sidebar->setCurrentTab (Sidebar::Tab::library);
    if (!ready)
    {
        pendingTab = Sidebar::Tab::library;
        return;
    }
    currentTab = Sidebar::Tab::library;
    updatePageVisibility();
    resized();
    if (library->getViewport().isShowing())
        library->getViewport().grabKeyboardFocus();
}

void MainHubComponent::updatePageVisibility()
{
    const bool onLibrary = currentTab == Sidebar::Tab::library;
    searchBox->setVisible (onLibrary);
    if (ready)
        library->setVisible (onLibrary);

    for (auto tab : {Sidebar::Tab::community, Sidebar::Tab::settings, Sidebar::Tab::about})
        if (auto* page = getPage (tab))
            page->setVisible (currentTab == tab);

    // The artwork of the page now shown is decoded before that of the hidden ones, and the sidebar's logo first.
    if (auto* shown = onLibrary ? &library->getViewport() : getPage (currentTab))
        artwork.decodeFirstFor (*shown);
    artwork.decodeFirstFor (*sidebar);

    repaint();
}

juce::String MainHubComponent::getPageTitle() const
{
    switch (currentTab)
    {
        case Sidebar::Tab::community:
            return "COMMUNITY";
        case Sidebar::Tab::library:
            return "LIBRARY";
        case Sidebar::Tab::settings:
            return "SETTINGS";
        case Sidebar::Tab::about:
            return "ABOUT";
    }
    return {};
}

//==============================================================================
bool MainHubComponent::keyPressed (const juce::KeyPress& key)
{
    // With the focus nowhere yet, Tab starts at the first control (Shift+Tab at the last).
    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr || !isParentOf (focused))
        {
            const auto all = createKeyboardFocusTraverser()->getAllComponents (this);
            if (!all.empty())
            {
                (key.getModifiers().isShiftDown() ? all.back() : all.front())->grabKeyboardFocus();
                return true;
            }
        }
    }

    // Escape closes the details; the focus goes back to the product's card, where it came from.
    if (key == juce::KeyPress::escapeKey && currentTab == Sidebar::Tab::library && library->isDetailOpen())
    {
        library->closeDetailToCard();
        return true;
    }

    // Space presses the focused button as Return does (JUCE buttons answer Return only).
    if (key == juce::KeyPress::spaceKey)
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (auto* button = dynamic_cast<juce::Button*> (focused); button != nullptr && isParentOf (button))
        {
            if (button->isEnabled())
                button->triggerClick();
            return true;
        }
    }

    return false;
}

//==============================================================================
void MainHubComponent::connectionChanged (bool online)
{
    connectionPill->setOnline (online);
    connectionPill->setTooltip (hub::getConnectionTooltip (online, model.getRefreshFailure()));
    layOutHeader(); // the pill's width follows its text
    if (settingsPage != nullptr)
        settingsPage->setAppliedManifestUrl (model.getAppliedManifestUrl());
}

void MainHubComponent::catalogueChanged()
{
    if (settingsPage != nullptr)
        settingsPage->setCatalogueOrigin (hub::getCatalogueOriginText (model.getCatalogueOrigin()));
    if (aboutPage != nullptr)
        aboutPage->setNewerHubVersion (model.getNewerHubVersion());
}

//==============================================================================
void MainHubComponent::paint (juce::Graphics& g)
{
    const auto layout = currentLayout();

    g.fillAll (HubLookAndFeel::bgMain);

    g.setColour (HubLookAndFeel::bgPanel);
    g.fillRect (layout.header);
    g.setColour (HubLookAndFeel::border);
    g.fillRect (layout.header.withTrimmedTop (layout.header.getHeight() - 1));

    const auto band = layout.notice;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0b2532), (float)band.getX(), (float)band.getCentreY(),
                                             juce::Colour (0xff241208), (float)band.getRight(),
                                             (float)band.getCentreY(), false));
    g.fillRect (band);
    g.setColour (juce::Colour (0x5546d7ff));
    g.fillRect (band.withTrimmedTop (band.getHeight() - 1));

    g.setColour (HubLookAndFeel::textPrimary);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (getPageTitle(), layout.title, juce::Justification::centredLeft, true);

    if (!painted)
    {
        painted = true;
        juce::Component::SafePointer<MainHubComponent> safeThis (this);
        // The artwork is decoded from the loop's next turn on, beside the rest of the start-up.
        juce::MessageManager::callAsync (
            [safeThis]
            {
                if (safeThis != nullptr)
                    safeThis->artwork.resume();
            });
        if (onFirstPaint != nullptr)
        {
            // Told after this paint has finished, so that what is measured is a painted window (the application
            // starts the model from there).
            juce::MessageManager::callAsync (
                [safeThis]
                {
                    if (safeThis != nullptr && safeThis->onFirstPaint != nullptr)
                        safeThis->onFirstPaint();
                });
        }
    }
}
