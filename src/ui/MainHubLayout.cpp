// The window's geometry: the sidebar and status bar frame a header, the notice band and one content area, which holds
// either a page or the library (its scrolling content and, when open, the detail pane on the right: LibraryView lays
// out its inside). Computed from the sizes alone (computeLayout); resized() and paint() only apply it.

#include "ui/MainHubComponent.h"

namespace
{
constexpr int headerPadding = 16;
constexpr int searchSlotWidth = 200;
constexpr int searchHeight = 30;
constexpr int searchGap = 12;
constexpr int pillHeight = 26;

/** Trims up to `amount` from the left and from the right, never below a width of 0. */
juce::Rectangle<int> trimSides (juce::Rectangle<int> area, int amount)
{
    area.removeFromLeft (juce::jmin (amount, area.getWidth()));
    area.removeFromRight (juce::jmin (amount, area.getWidth()));
    return area;
}
} // namespace

MainHubComponent::Layout MainHubComponent::computeLayout (int width, int height, int pillIdealWidth)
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
    return layout;
}

MainHubComponent::Layout MainHubComponent::currentLayout() const
{
    const int pillWidth = connectionPill != nullptr ? connectionPill->getIdealWidth() : 0;
    return computeLayout (getWidth(), getHeight(), pillWidth);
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

    if (library != nullptr)
        library->setBounds (layout.content);
}

void MainHubComponent::layOutHeader()
{
    const auto layout = currentLayout();
    searchBox->setBounds (layout.searchBox);
    connectionPill->setBounds (layout.connectionPill);
}
