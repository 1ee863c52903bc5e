/*
 * Shows the library as one scrolling column in a viewport, with a product detail pane taking the
 * right side while it is open. Model notifications feed it in three ways: a full refresh resets
 * the grid and the update row, a single product change updates one card and the pane, and status
 * messages become the update-all progress. Card and pane actions go straight back to the model.
 * resized measures the grid and the gallery at the content width and hands the placing to
 * computeLayout.
 */
#include "ui/LibraryView.h"

#include "ui/HubLookAndFeel.h"
#include "ui/RowCursor.h"

namespace
{
constexpr int gap = 8; // between the pieces of the library, one under another
constexpr int bannerMinHeight = 180;
constexpr int bannerMaxHeight = 360;
constexpr int soundPacksNoticeHeight = 320;
constexpr int galleryHeaderHeight = 28;
constexpr int updateAllButtonWidth = 140;
constexpr int updateRowInset = 20; // the row's button and text, from the content's left edge
} // namespace

LibraryView::LibraryView (HubModel& hubModel, ArtworkLoader& artwork)
    : model (hubModel)
    , productGrid (&artwork)
    , campaignBanner (&artwork)
    , soundPacksNotice (&artwork)
    , gallery (&artwork)
    , detailPane (&artwork)
{
    productGrid.onProductSelected = [this] (const juce::String& id) { showDetail (id); };
    productGrid.onProductAction = [this] (const juce::String& id, const juce::String& action)
    { model.handleProductAction (id, action); };
    productGrid.onCardFocused = [this] (juce::Rectangle<int> cardArea) { scrollTo (cardArea); };

    // The header takes no clicks, so they reach the content behind it.
    galleryHeader.setInterceptsMouseClicks (false, false);
    for (auto* child : std::initializer_list<juce::Component*>{&productGrid, &campaignBanner, &soundPacksNotice,
                                                               &galleryHeader, &gallery})
        content.addAndMakeVisible (child);

    updateAllButton.setColour (juce::TextButton::buttonColourId, HubLookAndFeel::accentOrange);
    updateAllButton.setColour (juce::TextButton::textColourOffId, HubLookAndFeel::textPrimary);
    updateAllButton.setTooltip ("Download every offered update, then install each from the Vault, one at a time");
    updateAllButton.onClick = [this] { model.updateAll(); };
    updateAllProgress.setColour (juce::Label::textColourId, HubLookAndFeel::textDim);
    updateAllProgress.setFont (juce::Font (11.0f));
    updateAllProgress.setMinimumHorizontalScale (0.8f);
    updateAllProgress.setTitle ("Update all progress");
    // Added hidden; refreshUpdateRow decides when they show.
    content.addChildComponent (updateAllButton);
    content.addChildComponent (updateAllProgress);

    // false: the viewport does not delete content, which is a member of this view.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.setWantsKeyboardFocus (true);
    addAndMakeVisible (viewport);

    detailPane.onClose = [this] { hideDetail(); };
    detailPane.onAction = [this] (const juce::String& action)
    { model.handleProductAction (detailPane.getProductId(), action); };
    addChildComponent (detailPane);

    // The view itself takes no clicks, but its children do.
    setInterceptsMouseClicks (false, true);
    model.addListener (this);
    if (model.isStarted())
        refresh();
}

LibraryView::~LibraryView()
{
    // Without this the model would go on calling a destroyed view.
    model.removeListener (this);
}

//==============================================================================
void LibraryView::refresh()
{
    const bool online = model.isOnline();
    productGrid.setOnlineState (online);
    productGrid.setProducts (model.getInstances());
    refreshUpdateRow();

    // Layout runs only while visible; visibilityChanged catches up when the view is shown.
    if (isVisible())
        resized(); // the grid's height may have changed

    if (detailOpen)
    {
        // A selected product that is no longer in the model closes the pane.
        if (const auto* instance = model.findInstance (selectedProductId))
        {
            detailPane.setOnlineState (online);
            detailPane.setProduct (*instance);
        }
        else
        {
            hideDetail();
        }
    }
}

void LibraryView::productChanged (const ProductInstance& instance)
{
    productGrid.updateProduct (instance);
    if (detailOpen && selectedProductId == instance.product.id)
        detailPane.setProduct (instance);
}

void LibraryView::statusMessageChanged (const juce::String& text)
{
    // The status line of an update run is its progress; the row keeps the last one until the next run.
    if (model.isUpdatingAll() || text.startsWith ("Update all:"))
        updateAllProgress.setText (text, juce::dontSendNotification);
    refreshUpdateRow();
}

void LibraryView::refreshUpdateRow()
{
    const auto offered = (int)model.getUpdatesOffered().size();
    const auto running = model.isUpdatingAll();
    // One offer alone hides the row, while three show "Update all (3)"; a running update shows it
    // with the button disabled.
    const auto shown = offered >= 2 || running;
    updateAllButton.setButtonText ("Update all (" + juce::String (offered) + ")");
    updateAllButton.setEnabled (!running && offered > 0);
    updateAllProgress.setVisible (shown && updateAllProgress.getText().isNotEmpty());
    // Only a change of visibility needs a new layout, since the row's height moves everything
    // below it.
    if (shown != updateAllButton.isVisible())
    {
        updateAllButton.setVisible (shown);
        if (isVisible())
            resized();
    }
}

void LibraryView::showDetail (const juce::String& productId)
{
    selectedProductId = productId;
    detailOpen = true;
    if (const auto* instance = model.findInstance (productId))
    {
        detailPane.setOnlineState (model.isOnline());
        detailPane.setProduct (*instance);
    }
    detailPane.setVisible (true);
    resized();
}

void LibraryView::hideDetail()
{
    detailOpen = false;
    selectedProductId.clear();
    detailPane.clearProduct();
    detailPane.setVisible (false);
    resized();
}

void LibraryView::closeDetailToCard()
{
    // Copied first, because hideDetail clears selectedProductId.
    const auto productId = selectedProductId;
    hideDetail();
    if (auto* card = productGrid.findCard (productId))
        card->grabKeyboardFocus();
}

void LibraryView::scrollTo (juce::Rectangle<int> areaInGrid)
{
    // The grid sits at the top of the content, so its areas are the content's.
    const auto area = content.getLocalArea (&productGrid, areaInGrid);
    const auto view = viewport.getViewArea();
    constexpr int breathingRoom = 8;

    // Moves only as far as needed. With the view at y 100 and 400 high, a card spanning 480 to 600
    // moves it to 600 + 8 - 400 = 208, and a card from 60 moves it to 52, never above 0.
    if (area.getY() < view.getY())
        viewport.setViewPosition (view.getX(), juce::jmax (0, area.getY() - breathingRoom));
    else if (area.getBottom() > view.getBottom())
        viewport.setViewPosition (view.getX(), area.getBottom() + breathingRoom - view.getHeight());
}

//==============================================================================
juce::Rectangle<int> LibraryView::takeDetailPane (juce::Rectangle<int>& area, bool detailShown)
{
    // When the pane is closed, returns an empty rectangle and leaves the area whole; otherwise the
    // pane takes up to detailPaneMaxWidth from the right.
    if (!detailShown)
        return {};
    return area.removeFromRight (juce::jmin (area.getWidth(), detailPaneMaxWidth));
}

int LibraryView::getContentWidth (int viewportWidth)
{
    return juce::jmax (0, viewportWidth - scrollBarThickness);
}

LibraryView::Layout LibraryView::computeLayout (int viewportWidth, int viewportHeight, int gridHeight,
                                                int galleryHeight, bool showsUpdateRow)
{
    Layout layout;
    const auto width = getContentWidth (viewportWidth);
    // (846 - 46) × 0.375 = 300 for an 846-pixel viewport, inside the range; a 400-pixel one gives
    // 133, raised to 180.
    const auto bannerHeight =
        juce::jlimit (bannerMinHeight, bannerMaxHeight, juce::roundToInt (juce::jmax (0, viewportWidth - 46) * 0.375));

    auto rows = RowCursor::downFrom (0, 0, width);
    if (showsUpdateRow)
        layout.updateRow = rows.take (updateRowHeight, 0);
    layout.grid = rows.take (gridHeight, gap);
    layout.banner = rows.take (bannerHeight, gap);
    layout.soundPacksNotice = rows.take (soundPacksNoticeHeight, gap);
    layout.galleryHeader = rows.take (galleryHeaderHeight, gap);
    layout.gallery = rows.take (galleryHeight);
    // At least as tall as the viewport, so the content fills it even when the pieces are short.
    layout.content = {width, juce::jmax (viewportHeight, layout.gallery.getBottom())};
    return layout;
}

void LibraryView::resized()
{
    auto area = getLocalBounds();
    const auto pane = takeDetailPane (area, detailOpen);
    if (detailOpen)
        detailPane.setBounds (pane);
    viewport.setBounds (area);

    const auto width = getContentWidth (area.getWidth());
    const auto layout = computeLayout (area.getWidth(), area.getHeight(), productGrid.getLayoutHeight (width),
                                       gallery.getContentHeight (width), showsUpdateRow());
    // Each cut is capped by what is left, so a zero-height row gives the button and the text empty
    // bounds.
    auto updateRow = layout.updateRow.withTrimmedTop (juce::jmin (8, layout.updateRow.getHeight()));
    updateRow.removeFromLeft (juce::jmin (updateRowInset, updateRow.getWidth()));
    updateAllButton.setBounds (updateRow.removeFromLeft (juce::jmin (updateAllButtonWidth, updateRow.getWidth())));
    updateRow.removeFromLeft (juce::jmin (12, updateRow.getWidth()));
    updateAllProgress.setBounds (updateRow);
    productGrid.setBounds (layout.grid);
    campaignBanner.setBounds (layout.banner);
    soundPacksNotice.setBounds (layout.soundPacksNotice);
    galleryHeader.setBounds (layout.galleryHeader);
    gallery.setBounds (layout.gallery);
    content.setSize (layout.content.getWidth(), layout.content.getHeight());
}

void LibraryView::visibilityChanged()
{
    // Hidden, it was not laid out as its instances changed.
    if (isVisible())
        resized();
}
