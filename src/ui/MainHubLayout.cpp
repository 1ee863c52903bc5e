// The window's geometry: the sidebar and status bar frame a header, the notice band and one content area, which holds
// either a page or the library (its scrolling content and, when open, the detail pane on the right). Both are
// computed from the sizes alone (computeLayout, computeLibraryLayout); resized() and paint() only apply them.

#include "ui/MainHubComponent.h"

#include "ui/RowCursor.h"

namespace
{
constexpr int headerPadding = 16;
constexpr int searchSlotWidth = 200;
constexpr int searchHeight = 30;
constexpr int searchGap = 12;
constexpr int pillHeight = 26;

constexpr int libraryGap = 8; // between the pieces of the library, one under another
constexpr int bannerMinHeight = 180;
constexpr int bannerMaxHeight = 360;
constexpr int soundPacksNoticeHeight = 320;
constexpr int galleryHeaderHeight = 28;

/** Trims up to `amount` from the left and from the right, never below a width of 0. */
juce::Rectangle<int> trimSides (juce::Rectangle<int> area, int amount)
{
    area.removeFromLeft (juce::jmin (amount, area.getWidth()));
    area.removeFromRight (juce::jmin (amount, area.getWidth()));
    return area;
}
} // namespace

MainHubComponent::Layout MainHubComponent::computeLayout (int width, int height, int pillIdealWidth, bool detailShown)
{
    Layout layout;
    auto area = juce::Rectangle<int> (juce::jmax (0, width), juce::jmax (0, height));

    layout.statusBar = area.removeFromBottom (statusBarHeight);
    layout.sidebar = area.removeFromLeft (sidebarWidth);
    layout.header = area.removeFromTop (headerHeight);
    layout.notice = area.removeFromTop (noticeHeight);
    layout.content = area;

    // The header's right end: the search box in its slot, a gap, then the connection pill at its ideal width.
    auto header = trimSides (layout.header, headerPadding);
    layout.title = header;
    const auto searchSlot = header.removeFromRight (juce::jmin (searchSlotWidth, header.getWidth()));
    layout.searchBox = searchSlot.withSizeKeepingCentre (searchSlotWidth, searchHeight);
    header.removeFromRight (juce::jmin (searchGap, header.getWidth()));
    const auto pillSlot = header.removeFromRight (juce::jmin (pillIdealWidth, header.getWidth()));
    layout.connectionPill = pillSlot.withSizeKeepingCentre (pillIdealWidth, pillHeight);

    layout.library = layout.content;
    if (detailShown)
        layout.detailPane = layout.library.removeFromRight (juce::jmin (layout.content.getWidth(), detailPaneMaxWidth));
    return layout;
}

int MainHubComponent::getLibraryContentWidth (int viewportWidth)
{
    return juce::jmax (0, viewportWidth - libraryScrollBarThickness);
}

MainHubComponent::LibraryLayout MainHubComponent::computeLibraryLayout (int viewportWidth, int viewportHeight,
                                                                        int gridHeight, int galleryHeight)
{
    LibraryLayout layout;
    const auto width = getLibraryContentWidth (viewportWidth);
    const auto bannerHeight =
        juce::jlimit (bannerMinHeight, bannerMaxHeight, juce::roundToInt (juce::jmax (0, viewportWidth - 46) * 0.375));

    auto rows = RowCursor::downFrom (0, 0, width);
    layout.grid = rows.take (gridHeight, libraryGap);
    layout.banner = rows.take (bannerHeight, libraryGap);
    layout.soundPacksNotice = rows.take (soundPacksNoticeHeight, libraryGap);
    layout.galleryHeader = rows.take (galleryHeaderHeight, libraryGap);
    layout.gallery = rows.take (galleryHeight);
    layout.content = {width, juce::jmax (viewportHeight, layout.gallery.getBottom())};
    return layout;
}

MainHubComponent::Layout MainHubComponent::currentLayout() const
{
    const bool detailShown = detailPane != nullptr && detailPane->isVisible();
    const int pillWidth = connectionPill != nullptr ? connectionPill->getIdealWidth() : 0;
    return computeLayout (getWidth(), getHeight(), pillWidth, detailShown);
}

juce::Rectangle<int> MainHubComponent::getHeaderArea() const
{
    return currentLayout().header;
}

juce::Rectangle<int> MainHubComponent::getContentArea() const
{
    return currentLayout().content;
}

void MainHubComponent::resized()
{
    if (sidebar == nullptr)
        return; // still being built

    const auto layout = currentLayout();
    statusBar->setBounds (layout.statusBar);
    sidebar->setBounds (layout.sidebar);
    layOutHeader();
    releaseNotice->setBounds (layout.notice);

    for (auto tab : {Sidebar::Tab::community, Sidebar::Tab::settings, Sidebar::Tab::about})
        if (auto* page = getPage (tab))
            page->setBounds (layout.content);

    if (!ready)
        return; // the library comes with the services

    if (detailPane->isVisible())
        detailPane->setBounds (layout.detailPane);
    layOutLibrary (layout.library);
}

void MainHubComponent::layOutHeader()
{
    const auto layout = currentLayout();
    searchBox->setBounds (layout.searchBox);
    connectionPill->setBounds (layout.connectionPill);
}

void MainHubComponent::layOutLibrary (juce::Rectangle<int> libraryArea)
{
    libraryViewport->setBounds (libraryArea);

    const auto width = getLibraryContentWidth (libraryArea.getWidth());
    const auto layout = computeLibraryLayout (libraryArea.getWidth(), libraryArea.getHeight(),
                                              productGrid->getLayoutHeight (width), gallery->getContentHeight (width));
    productGrid->setBounds (layout.grid);
    campaignBanner->setBounds (layout.banner);
    soundPacksNotice->setBounds (layout.soundPacksNotice);
    galleryHeader->setBounds (layout.galleryHeader);
    gallery->setBounds (layout.gallery);
    libraryContent->setSize (layout.content.getWidth(), layout.content.getHeight());
}
