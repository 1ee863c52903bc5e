/*
 * Keeps the product list and one card per entry, laid out in a grid of up to maxColumns columns.
 * setProducts either refreshes the existing cards in place or calls rebuildCards, which connects
 * each card's callbacks to the grid's own, with the product id captured. layoutCards positions the
 * cards whenever the width changes. Arrow keys pressed in a card reach the grid through its key
 * listener, and moveFocus passes the focus to a neighbouring card.
 */
#include "ui/ProductGrid.h"

#include "ui/HubLookAndFeel.h"

ProductGrid::ProductGrid (ArtworkLoader* artworkToUse)
    : artwork (artworkToUse)
{
    setOpaque (true); // paint() fills every pixel: nothing behind needs painting
}

ProductGrid::~ProductGrid()
{
    while (!cards.empty())
        cards.pop_back();
}

void ProductGrid::setProducts (const std::vector<ProductInstance>& list)
{
    // The ids must match position by position, so a reordered list counts as different: cards [a,
    // b] given the list [b, a] are rebuilt.
    auto sameIds = list.size() == cards.size();
    for (size_t i = 0; sameIds && i < list.size(); ++i)
        sameIds = list[i].product.id == cards[i]->getProductInstance().product.id;

    // The new list is stored before either path runs, because rebuildCards builds from it and the
    // in-place loop reads from it.
    products = list;

    if (!sameIds)
    {
        rebuildCards();
        return;
    }

    // Count and order are unchanged, so the bounds stay as they are and only each card's state
    // changes.
    for (size_t i = 0; i < cards.size(); ++i)
        cards[i]->setProductInstance (products[i]);
    repaint();
}

void ProductGrid::updateProduct (const ProductInstance& instance)
{
    // Every stored entry with that id is replaced, while findCard updates only the first card that
    // shows it.
    for (auto& stored : products)
        if (stored.product.id == instance.product.id)
            stored = instance;

    if (auto* card = findCard (instance.product.id))
        card->setProductInstance (instance);
}

void ProductGrid::setOnlineState (bool isOnline)
{
    online = isOnline;
    for (auto& card : cards)
        card->setOnlineState (online);
}

ProductCard* ProductGrid::findCard (const juce::String& productId) const
{
    for (const auto& card : cards)
        if (card->getProductInstance().product.id == productId)
            return card.get();
    return nullptr;
}

int ProductGrid::getNumColumns (int width)
{
    // Example: width 800 gives 776 / 256 = 3 columns and width 500 gives 1. Any width under 280,
    // zero included, is clamped up to 1 column.
    return juce::jlimit (1, maxColumns, (width - 24) / columnUnit);
}

int ProductGrid::getCardWidth (int width)
{
    const auto columns = getNumColumns (width);
    // Example: width 800 has 3 columns, so each card is (800 - 48 - 24) / 3 = 242 wide.
    return (width - gap * columns - 24) / columns;
}

int ProductGrid::getPreferredContentHeight (int width) const
{
    if (cards.empty())
        return 0;

    const auto columns = getNumColumns (width);
    // This rounds up so a partly filled last row still counts. Example: 7 cards in 3 columns make
    // 3 rows, so the height is 3 * 396 + 24 = 1212.
    const auto rows = ((int)cards.size() + columns - 1) / columns;
    return rows * rowPitch + 24;
}

int ProductGrid::getLayoutHeight (int width) const
{
    return products.empty() ? emptyMessageHeight : getPreferredContentHeight (width);
}

bool ProductGrid::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // Only keys that come from one of the cards are handled. Any other key returns false and goes
    // on to other listeners.
    for (size_t i = 0; i < cards.size(); ++i)
        if (cards[i].get() == originatingComponent)
            return moveFocus ((int)i, key);
    return false;
}

bool ProductGrid::moveFocus (int from, const juce::KeyPress& key)
{
    // Up and down step by the number of columns on screen now, while left and right follow list
    // order. With 3 columns, left from index 3 goes to 2, at the end of the row above, and up from
    // 4 goes to 1.
    const auto columns = getNumColumns (getWidth());
    int to = from;
    if (key == juce::KeyPress::leftKey)
        to = from - 1;
    else if (key == juce::KeyPress::rightKey)
        to = from + 1;
    else if (key == juce::KeyPress::upKey)
        to = from - columns;
    else if (key == juce::KeyPress::downKey)
        to = from + columns;
    else
        return false;

    if (to < 0 || to >= (int)cards.size() || from < 0 || from >= (int)cards.size())
        return true; // at the edge: the focus stays, and the page does not scroll under it

    cards[(size_t)to]->grabKeyboardFocus();
    return true;
}

void ProductGrid::rebuildCards()
{
    while (!cards.empty())
        cards.pop_back();

    for (const auto& instance : products)
    {
        // Each new card gets the grid's loader and its current online flag, so a rebuild keeps the
        // online state already set.
        auto card = std::make_unique<ProductCard> (instance, artwork);
        card->setOnlineState (online);

        const auto productId = instance.product.id;
        card->onAction = [this, productId] (const juce::String& actionId)
        {
            if (onProductAction)
                onProductAction (productId, actionId);
        };
        card->onSelected = [this, productId]
        {
            if (onProductSelected)
                onProductSelected (productId);
        };
        // The captured card pointer stays valid because the card owns this callback. getLocalArea
        // turns the card's bounds into grid coordinates for the owner.
        card->onKeyboardFocus = [this, c = card.get()]
        {
            if (onCardFocused)
                onCardFocused (getLocalArea (c, c->getLocalBounds()));
        };
        // Arrow keys reach the grid from the card before the library's viewport would scroll with them.
        card->addKeyListener (this);

        addAndMakeVisible (*card);
        cards.push_back (std::move (card));
    }

    layoutCards();
    repaint();
}

void ProductGrid::layoutCards()
{
    // The owner sizes the grid to its content height (getLayoutHeight), so every card is in view.
    const auto width = getWidth();
    // Before the first resize there is nothing to lay out; resized runs this again once the width
    // is known.
    if (width <= 0)
        return;

    const auto columns = getNumColumns (width);
    const auto cardWidth = getCardWidth (width);
    for (size_t i = 0; i < cards.size(); ++i)
    {
        // Example with 3 columns and 242-wide cards: index 4 is column 1, row 1, at x = 20 + 258 =
        // 278 and y = 20 + 396 = 416.
        const auto column = (int)i % columns;
        const auto row = (int)i / columns;
        cards[i]->setBounds (margin + column * (cardWidth + gap), margin + row * rowPitch, cardWidth, cardHeight);
    }
}

void ProductGrid::resized()
{
    layoutCards();
}

void ProductGrid::paint (juce::Graphics& g)
{
    g.fillAll (HubLookAndFeel::bgMain);

    // The message shows only for an empty list, so cards never have text painted behind them.
    if (products.empty())
    {
        g.setColour (HubLookAndFeel::textDim);
        g.setFont (juce::Font (13.0f));
        g.drawText ("No products available.", getLocalBounds(), juce::Justification::centred, true);
    }
}
