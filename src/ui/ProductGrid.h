#pragma once

#include "ui/ProductCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The library's product cards, one per instance in list order, in one to three columns. A new list with the same
    product ids in the same order updates the existing cards in place, so download progress never destroys a
    component under the mouse. Card clicks and card actions reach the owner tagged with the product id. */
class ProductGrid : public juce::Component, private juce::KeyListener
{
public:
    static constexpr int margin = 20;
    static constexpr int gap = 16;
    static constexpr int cardHeight = 380;
    static constexpr int rowPitch = cardHeight + gap;
    static constexpr int columnUnit = 256;
    static constexpr int maxColumns = 3;
    static constexpr int emptyMessageHeight = 96; // "No products available." and room around it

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

    /** The height the grid takes on its page: its content height, or, with nothing to show, room for the line that
        says so (an empty grid sized to its content height would draw that line into no space). */
    int getLayoutHeight (int width) const;

    /** How many columns fit in the width: 1 to 3. */
    static int getNumColumns (int width);

    /** The width of each card at that width. */
    static int getCardWidth (int width);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (const juce::String& productId)> onProductSelected;
    std::function<void (const juce::String& productId, const juce::String& actionId)> onProductAction;

    /** Called when the keyboard focus arrives in a card, with the card's area in the grid: the owner scrolls it into
        view. */
    std::function<void (juce::Rectangle<int> cardArea)> onCardFocused;

    /** Moves the keyboard focus from the card at index `from` by the arrow key's direction (left and right along the
        list, up and down by a row), onto that card. False, and nothing moves, at the edge or for another key. */
    bool moveFocus (int from, const juce::KeyPress& key);

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    void rebuildCards();
    void layoutCards();

    ArtworkLoader* artwork = nullptr; // owned by whoever owns the grid, and outlives it
    std::vector<ProductInstance> products;
    std::vector<std::unique_ptr<ProductCard>> cards; // children of the grid, which its owner sizes to fit them
    bool online = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProductGrid)
};
