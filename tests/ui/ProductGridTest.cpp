/*
 * Tests ProductGrid: how many columns and how wide the cards are for each width, where the cards
 * are placed, and the content height. It also checks whether setProducts reuses or rebuilds cards,
 * how updateProduct touches one card, how card callbacks reach the owner with their product id,
 * and how the empty state is drawn. SafePointer is used to detect rebuilds, because it becomes
 * null when a card is deleted.
 */
#include "LibraryViewFixtures.h"
#include "support/ComponentProbes.h"
#include "support/ComponentRender.h"
#include "support/UiDriving.h"

#include "ui/ProductGrid.h"

namespace
{
using namespace libraryViews;
using L = HubLookAndFeel;

// Builds not-installed instances named "Product " plus the id, one per id and in order.
std::vector<ProductInstance> makeList (std::initializer_list<const char*> ids)
{
    std::vector<ProductInstance> list;
    for (const auto* id : ids)
        list.push_back (makeInstance (id, State::notInstalled, juce::String ("Product ") + id));
    return list;
}

using ProductGridTest = LibraryViewTest;

TEST_F (ProductGridTest, ColumnsAndCardWidths)
{
    struct Row
    {
        int width, columns, cardWidth;
    };
    // The cards follow (width - 40 - 16 × (columns - 1)) / columns, truncated. For example, 800
    // gives 728 / 3 = 242 and 600 gives 544 / 2 = 272. Two columns start at 536 = 2 × 240 + 16 +
    // 40, and 4000 still has three columns.
    for (const auto& row : {Row{100, 1, 60}, Row{279, 1, 239}, Row{280, 1, 240}, Row{535, 1, 495}, Row{536, 2, 240},
                            Row{600, 2, 272}, Row{800, 3, 242}, Row{1200, 3, 376}, Row{4000, 3, 1309}})
    {
        EXPECT_EQ (ProductGrid::getNumColumns (row.width), row.columns) << row.width;
        EXPECT_EQ (ProductGrid::getCardWidth (row.width), row.cardWidth) << row.width;
    }
}

TEST_F (ProductGridTest, CardsFillRowsAndThePreferredHeightFollows)
{
    ProductGrid grid;
    EXPECT_EQ (grid.getPreferredContentHeight (800), 0);

    grid.setProducts (makeList ({"a", "b", "c", "d"}));
    // Four cards in three columns make two rows: 20 + 380 + 16 + 380 + 20 = 816. At 600 there are
    // also two rows, but at 279 one column needs four rows: 40 + 4 × 380 + 3 × 16 = 1608.
    EXPECT_EQ (grid.getPreferredContentHeight (800), 816);
    EXPECT_EQ (grid.getPreferredContentHeight (600), 816);
    EXPECT_EQ (grid.getPreferredContentHeight (279), 1608);

    grid.setSize (800, 816);
    EXPECT_EQ (grid.findCard ("a")->getBounds(), juce::Rectangle<int> (20, 20, 242, 380));
    // The third card is at x 20 + 2 × (242 + 16) = 536. The fourth wraps to y 20 + 380 + 16 = 416.
    EXPECT_EQ (grid.findCard ("c")->getBounds(), juce::Rectangle<int> (536, 20, 242, 380));
    EXPECT_EQ (grid.findCard ("d")->getBounds(), juce::Rectangle<int> (20, 416, 242, 380));

    orvenTest::keepRender (orvenTest::renderComponent (grid), "grid-test-four-at-800");
}

TEST_F (ProductGridTest, SameIdsUpdateCardsInPlaceOtherwiseRebuild)
{
    ProductGrid grid;
    grid.setSize (800, 900);
    auto list = makeList ({"a", "b", "c"});
    grid.setProducts (list);

    // Becomes null if setProducts deletes this card. That tells an update in place from a rebuild.
    juce::Component::SafePointer<ProductCard> first (grid.findCard ("a"));
    auto* firstAddress = first.getComponent();

    list[0].state = State::downloading;
    list[0].downloadProgress = 0.3;
    grid.setProducts (list);
    EXPECT_EQ (first.getComponent(), firstAddress) << "same ids, same order: the same card objects";
    EXPECT_EQ (first->getProductInstance().state, State::downloading);
    EXPECT_EQ (first->getPrimaryButton().getButtonText(), "30%");

    // The same ids in a new order still rebuild every card.
    std::swap (list[0], list[1]);
    grid.setProducts (list);
    EXPECT_EQ (first.getComponent(), nullptr) << "a new order rebuilds every card";
    ASSERT_EQ (grid.getNumCards(), 3);

    juce::Component::SafePointer<ProductCard> lower (grid.findCard ("a"));
    auto caseChanged = list;
    // Only the case of one id changes. Expecting a rebuild shows that ids are compared
    // case-sensitively.
    caseChanged[1].product.id = "A";
    grid.setProducts (caseChanged);
    EXPECT_EQ (lower.getComponent(), nullptr) << "ids differing in case are different products";
    EXPECT_EQ (grid.findCard ("a"), nullptr);
    EXPECT_NE (grid.findCard ("A"), nullptr);
}

TEST_F (ProductGridTest, UpdateProductTouchesOnlyThatCard)
{
    ProductGrid grid;
    grid.setSize (800, 900);
    grid.setProducts (makeList ({"a", "b"}));
    juce::Component::SafePointer<ProductCard> a (grid.findCard ("a"));

    // An id with no card is ignored: no card is added and the others are untouched.
    auto stranger = makeInstance ("zz", State::installed);
    grid.updateProduct (stranger);
    EXPECT_EQ (grid.getNumCards(), 2);
    EXPECT_EQ (grid.findCard ("zz"), nullptr);
    EXPECT_EQ (grid.findCard ("a")->getProductInstance().state, State::notInstalled);
    EXPECT_EQ (grid.findCard ("b")->getProductInstance().state, State::notInstalled);

    auto progress = makeInstance ("b", State::downloading);
    progress.downloadProgress = 0.5;
    grid.updateProduct (progress);
    EXPECT_EQ (grid.findCard ("b")->getPrimaryButton().getButtonText(), "50%");
    EXPECT_EQ (a.getComponent(), grid.findCard ("a")) << "no rebuild";

    // The stored list took the update too: an unchanged list later keeps it.
    grid.setOnlineState (true);
    EXPECT_TRUE (grid.findCard ("a")->isOnline());
    EXPECT_EQ (grid.findCard ("b")->getProductInstance().downloadProgress, 0.5);
}

TEST_F (ProductGridTest, CardChoicesReachTheOwnerWithTheProductId)
{
    ProductGrid grid;
    grid.setSize (800, 900);
    grid.setOnlineState (true);
    grid.setProducts (makeList ({"a", "b"}));

    std::vector<std::pair<juce::String, juce::String>> actions;
    juce::StringArray selected;
    grid.onProductAction = [&] (const juce::String& id, const juce::String& action)
    { actions.emplace_back (id, action); };
    grid.onProductSelected = [&] (const juce::String& id) { selected.add (id); };

    auto* b = grid.findCard ("b");
    // The grid was put online before the products were set, and the new card must carry that flag.
    EXPECT_TRUE (b->isOnline()) << "new cards take the grid's online flag";
    orvenTest::click (b->getPrimaryButton());
    ASSERT_EQ (actions.size(), 1u);
    EXPECT_EQ (actions[0], std::make_pair (juce::String ("b"), juce::String ("download")));

    b->mouseUp (orvenTest::mouseEventAt (*b, {50, 50}));
    EXPECT_EQ (selected, juce::StringArray ({"b"}));
}

TEST_F (ProductGridTest, EmptyListSaysSo)
{
    ProductGrid grid;
    grid.setProducts ({});
    const auto image = orvenTest::renderComponent (grid, 600, 300);
    orvenTest::keepRender (image, "grid-test-empty");

    EXPECT_EQ (image.getPixelAt (5, 5), L::bgMain);
    const auto textPixels =
        orvenTest::countPixels (image, {200, 140, 200, 20}, [] (juce::Colour c) { return c != L::bgMain; });
    EXPECT_GT (textPixels, 20) << "\"No products available.\" in the middle";
    EXPECT_EQ (orvenTest::countPixels (image, {0, 0, 600, 120}, [] (juce::Colour c) { return c != L::bgMain; }), 0);

    // On its page the empty grid still takes room for that line; with products it takes its content height.
    EXPECT_EQ (grid.getPreferredContentHeight (600), 0);
    // The content height stays 0 with no products, but the layout height reserves
    // emptyMessageHeight so that the message has room on its page.
    EXPECT_EQ (grid.getLayoutHeight (600), ProductGrid::emptyMessageHeight);
    const auto shown = orvenTest::renderComponent (grid, 600, grid.getLayoutHeight (600));
    EXPECT_GT (orvenTest::countPixels (shown, shown.getBounds(), [] (juce::Colour c) { return c != L::bgMain; }), 20);
}
} // namespace
