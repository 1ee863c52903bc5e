#pragma once

#include "hub/HubModel.h"

#include "ui/ArtworkLoader.h"
#include "ui/CampaignBanner.h"
#include "ui/DetailPane.h"
#include "ui/GalleryHeader.h"
#include "ui/ProductGrid.h"
#include "ui/SoundPacksNotice.h"
#include "ui/WhatsIncludedGallery.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The library page: the grid of product cards with the banner, the sound packs notice and the gallery under it in one
    scrolling page, and the detail pane on the right while a product is open.

    A view of the hub model: it listens for the instances and puts them into the grid and the pane, and forwards the
    cards' and the pane's actions to the model. It paints nothing of its own; the window behind it shows through. */
class LibraryView : public juce::Component, private HubModel::Listener
{
public:
    static constexpr int detailPaneMaxWidth = 320;
    static constexpr int scrollBarThickness = 6;

    /** The model and the loader must outlive the view. */
    LibraryView (HubModel& model, ArtworkLoader& artwork);
    ~LibraryView() override;

    /** Pushes the instances and the online state into the grid and the open detail pane. */
    void refresh();

    /** Opens the detail pane for the product. */
    void showDetail (const juce::String& productId);

    /** Closes the detail pane. */
    void hideDetail();

    /** Closes the detail pane and gives the keyboard focus back to the product's card, where it came from. */
    void closeDetailToCard();

    bool isDetailOpen() const noexcept { return detailOpen; }
    const juce::String& getSelectedProductId() const noexcept { return selectedProductId; }

    /** Scrolls so that an area of the grid (a focused card) is in view. */
    void scrollTo (juce::Rectangle<int> areaInGrid);

    //==============================================================================
    /** Takes the detail pane's area from the right of the library's area (at most detailPaneMaxWidth wide) and returns
        it; empty, and the area left whole, while the pane is closed. The cards scroll in what is left. */
    static juce::Rectangle<int> takeDetailPane (juce::Rectangle<int>& area, bool detailShown);

    /** Where the pieces go inside the scrolled content, one under another. */
    struct Layout
    {
        juce::Rectangle<int> updateRow; // "Update all (N)" and the run's progress line; empty when not shown
        juce::Rectangle<int> grid, banner, soundPacksNotice, galleryHeader, gallery;
        juce::Rectangle<int> content; // the scrolled content's size: at least the viewport's height
    };

    /** The width of the content in a viewport of that width: room is left for the scroll bar. */
    static int getContentWidth (int viewportWidth);

    /** The layout for a viewport of that size, with the grid's and the gallery's heights at the content width
        (ProductGrid::getLayoutHeight, WhatsIncludedGallery::getContentHeight). */
    static Layout computeLayout (int viewportWidth, int viewportHeight, int gridHeight, int galleryHeight,
                                 bool showsUpdateRow = false);

    /** Height of the row over the grid that offers "Update all (N)". */
    static constexpr int updateRowHeight = 30;

    /** "Update all (N)": queues every offered update; shown while two or more are offered or a run goes on. */
    juce::TextButton& getUpdateAllButton() noexcept { return updateAllButton; }
    /** The update run's one line of overall progress, beside the button. */
    juce::Label& getUpdateAllProgress() noexcept { return updateAllProgress; }

    //==============================================================================
    ProductGrid& getProductGrid() noexcept { return productGrid; }
    DetailPane& getDetailPane() noexcept { return detailPane; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }
    CampaignBanner& getCampaignBanner() noexcept { return campaignBanner; }
    SoundPacksNotice& getSoundPacksNotice() noexcept { return soundPacksNotice; }
    GalleryHeader& getGalleryHeader() noexcept { return galleryHeader; }
    WhatsIncludedGallery& getGallery() noexcept { return gallery; }

    void resized() override;
    void visibilityChanged() override;

private:
    void libraryChanged() override { refresh(); }
    void productChanged (const ProductInstance&) override;
    void statusMessageChanged (const juce::String& text) override;
    void refreshUpdateRow();
    bool showsUpdateRow() const { return updateAllButton.isVisible(); }

    HubModel& model;

    ProductGrid productGrid;
    CampaignBanner campaignBanner;
    SoundPacksNotice soundPacksNotice;
    GalleryHeader galleryHeader;
    WhatsIncludedGallery gallery;
    juce::Component content;
    juce::Viewport viewport;
    DetailPane detailPane;
    juce::TextButton updateAllButton;
    juce::Label updateAllProgress;

    juce::String selectedProductId;
    bool detailOpen = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryView)
};
