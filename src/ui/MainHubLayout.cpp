// The window's geometry: the sidebar and status bar frame a header, the notice band and one content area, which holds
// either a page or the library (its scrolling content and, when open, the detail pane on the right).

#include "ui/MainHubComponent.h"

namespace
{
constexpr int headerPadding = 16;
constexpr int searchSlotWidth = 200;
constexpr int searchHeight = 30;
constexpr int searchGap = 12;
constexpr int pillHeight = 26;

constexpr int bannerMinHeight = 180;
constexpr int bannerMaxHeight = 360;
constexpr int soundPacksNoticeHeight = 320;
constexpr int galleryHeaderHeight = 28;
} // namespace

juce::Rectangle<int> MainHubComponent::getHeaderArea() const
{
    return {sidebarWidth, 0, juce::jmax (0, getWidth() - sidebarWidth), headerHeight};
}

juce::Rectangle<int> MainHubComponent::getContentArea() const
{
    const int top = headerHeight + noticeHeight;
    return {sidebarWidth, top, juce::jmax (0, getWidth() - sidebarWidth),
            juce::jmax (0, getHeight() - top - statusBarHeight)};
}

void MainHubComponent::resized()
{
    if (sidebar == nullptr)
        return; // still being built

    const int w = getWidth();
    const int h = getHeight();

    statusBar->setBounds (0, h - statusBarHeight, w, statusBarHeight);
    sidebar->setBounds (0, 0, sidebarWidth, juce::jmax (0, h - statusBarHeight));
    layOutHeader();
    releaseNotice->setBounds (sidebarWidth, headerHeight, juce::jmax (0, w - sidebarWidth), noticeHeight);

    const auto content = getContentArea();
    for (auto tab : {Sidebar::Tab::community, Sidebar::Tab::settings, Sidebar::Tab::about})
        if (auto* page = getPage (tab))
            page->setBounds (content);

    if (!ready)
        return; // the library comes with the services

    auto libraryArea = content;
    if (detailPane->isVisible())
        detailPane->setBounds (libraryArea.removeFromRight (juce::jmin (content.getWidth(), detailPaneMaxWidth)));

    layOutLibrary (libraryArea);
}

void MainHubComponent::layOutHeader()
{
    auto header = getHeaderArea();
    header = header.withTrimmedLeft (juce::jmin (headerPadding, header.getWidth()));
    header = header.withTrimmedRight (juce::jmin (headerPadding, header.getWidth()));

    const auto searchSlot = header.removeFromRight (juce::jmin (searchSlotWidth, header.getWidth()));
    searchBox->setBounds (searchSlot.withSizeKeepingCentre (searchSlotWidth, searchHeight));
    header.removeFromRight (juce::jmin (searchGap, header.getWidth()));

    const int pillWidth = connectionPill->getIdealWidth();
    const auto pillSlot = header.removeFromRight (juce::jmin (pillWidth, header.getWidth()));
    connectionPill->setBounds (pillSlot.withSizeKeepingCentre (pillWidth, pillHeight));
}

void MainHubComponent::layOutLibrary (juce::Rectangle<int> libraryArea)
{
    libraryViewport->setBounds (libraryArea);

    const int viewportWidth = libraryArea.getWidth();
    const int g = juce::jmax (0, viewportWidth - libraryScrollBarThickness);
    const int gridHeight = productGrid->getLayoutHeight (g);
    const int galleryHeight = gallery->getContentHeight (g);
    const int bannerHeight =
        juce::jlimit (bannerMinHeight, bannerMaxHeight, juce::roundToInt (juce::jmax (0, viewportWidth - 46) * 0.375));

    productGrid->setBounds (0, 0, g, gridHeight);
    campaignBanner->setBounds (0, gridHeight + 8, g, bannerHeight);
    soundPacksNotice->setBounds (0, gridHeight + bannerHeight + 16, g, soundPacksNoticeHeight);
    galleryHeader->setBounds (0, gridHeight + bannerHeight + 344, g, galleryHeaderHeight);
    gallery->setBounds (0, gridHeight + bannerHeight + 380, g, galleryHeight);

    libraryContent->setSize (g, juce::jmax (libraryArea.getHeight(), gridHeight + bannerHeight + 380 + galleryHeight));
}
