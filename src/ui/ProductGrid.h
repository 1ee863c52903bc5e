#pragma once

#include "ui/ProductCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The library's product cards, one per instance in list order, in one to three columns. A new list with the same
    product ids in the same order updates the existing cards in place, so download progress never destroys a
    component under the mouse. Card clicks and card actions reach the owner tagged with the product id. */
class ProductGrid : public juce::Component
{
public:
    static constexpr int margin = 20;
    static constexpr int gap = 16;
    static constexpr int cardHeight = 380;
    static constexpr int rowPitch = cardHeight + gap;
    static constexpr int columnUnit = 256;
    static constexpr int maxColumns = 3;

    /** New cards take the logo from the loader when there is one, else they decode it at once. */
    explicit ProductGrid (ArtworkLoader* artwork = nullptr);
    ~ProductGrid() override;

    /** Shows the list: in place when its product ids match the cards' in order, else with new cards. */
    void setProducts (const std::vector<ProductInstance>& list);

    /** Gives new state to the product with that id, without any re-layout. An unknown id changes nothing. */
    void updateProduct (const ProductInstance& instance);

    void setOnlineState (bool isOnline);

    /** The first card showing that product id (exact comparison), or null. Not to be kept across setProducts. */
    ProductCard* findCard (const juce::String& productId) const;

    int getNumCards() const noexcept { return (int)cards.size(); }

    /** The content height needed at that width; 0 without cards. */
    int getPreferredContentHeight (int width) const;

    /** How many columns fit in the width: 1 to 3. */
    static int getNumColumns (int width);

    /** The width of each card at that width. */
    static int getCardWidth (int width);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (const juce::String& productId)> onProductSelected;
    std::function<void (const juce::String& productId, const juce::String& actionId)> onProductAction;

private:
    void rebuildCards();
    void layoutCards();

    ArtworkLoader* artwork = nullptr; // owned by whoever owns the grid, and outlives it
    std::vector<ProductInstance> products;
    std::vector<std::unique_ptr<ProductCard>> cards;
    juce::Component content;
    juce::Viewport viewport;
    bool online = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductGrid)
};
