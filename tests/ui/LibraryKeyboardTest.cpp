// Keyboard focus through the library views: it needs windows on a (private) display.

#include "LibraryViewFixtures.h"
#include "support/UiDriving.h"

#include "support/ComponentRender.h"
#include "ui/ProductGrid.h"
#include "ui/Sidebar.h"

namespace
{
using namespace libraryViews;

std::vector<ProductInstance> makeList (std::initializer_list<const char*> ids)
{
    std::vector<ProductInstance> list;
    for (const auto* id : ids)
        list.push_back (makeInstance (id, State::notInstalled, juce::String ("Product ") + id));
    return list;
}

using LibraryKeyboardTest = LibraryViewTest;
} // namespace

namespace
{
TEST_F (LibraryKeyboardTest, ArrowKeysMoveBetweenCardsAndTheFocusedCardIsReported)
{
    // Four cards at 800 wide: three in the first row, one in the second.
    ProductGrid grid;
    grid.setProducts (makeList ({"a", "b", "c", "d"}));
    grid.setBounds (0, 0, 800, 816);
    ASSERT_TRUE (orvenTest::showFocusedOnDesktop (grid));

    std::vector<juce::Rectangle<int>> focusedAreas;
    grid.onCardFocused = [&focusedAreas] (juce::Rectangle<int> area) { focusedAreas.push_back (area); };

    const auto focusedCard = [&grid]() -> juce::String
    {
        for (const auto* id : {"a", "b", "c", "d"})
            if (grid.findCard (id)->hasKeyboardFocus (true))
                return id;
        return {};
    };

    grid.findCard ("a")->grabKeyboardFocus();
    ASSERT_EQ (focusedCard(), "a");

    struct Step
    {
        int from;
        int key;
        const char* focusedAfter;
    };
    const Step steps[] = {
        {0, juce::KeyPress::rightKey, "b"}, {1, juce::KeyPress::rightKey, "c"}, {2, juce::KeyPress::rightKey, "d"},
        {3, juce::KeyPress::upKey, "a"},    {0, juce::KeyPress::downKey, "d"},  {3, juce::KeyPress::downKey, "d"},
        {3, juce::KeyPress::leftKey, "c"},  {2, juce::KeyPress::upKey, "c"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.focusedAfter);
        EXPECT_TRUE (grid.moveFocus (step.from, juce::KeyPress (step.key)));
        EXPECT_EQ (focusedCard(), step.focusedAfter);
    }
    EXPECT_FALSE (grid.moveFocus (0, juce::KeyPress (juce::KeyPress::returnKey))) << "not an arrow: not the grid's";

    // The card in the second row was reported with its area, for the library to scroll to.
    ASSERT_FALSE (focusedAreas.empty());
    EXPECT_NE (std::find (focusedAreas.begin(), focusedAreas.end(), grid.findCard ("d")->getBounds()),
               focusedAreas.end());
    grid.removeFromDesktop();
}

// One highlight for the current page: a tab the keyboard focused shows its ring until the pointer presses in the
// sidebar (the press selects another tab without taking the focus), and the keyboard moving the focus shows it again.
TEST_F (LibraryKeyboardTest, APointerPressInTheSidebarHidesTheKeyboardRing)
{
    Sidebar sidebar;
    sidebar.setBounds (0, 0, 200, 400);
    ASSERT_TRUE (orvenTest::showFocusedOnDesktop (sidebar));

    const auto ringPixels = [] (Sidebar::TabButton& tab)
    {
        const auto image = orvenTest::renderComponent (tab);
        int cyan = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < 4; ++x)
                if (image.getPixelAt (x, y) == HubLookAndFeel::accentCyan)
                    ++cyan;
        return cyan;
    };

    auto& library = sidebar.getTabButton (Sidebar::Tab::library);
    auto& settings = sidebar.getTabButton (Sidebar::Tab::settings);
    library.grabKeyboardFocus();
    ASSERT_TRUE (library.hasKeyboardFocus (false));
    EXPECT_GT (ringPixels (library), 10) << "the keyboard's ring";

    // A real press and release of the pointer on Settings, through the window.
    auto* peer = sidebar.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = settings.getBounds().getCentre().toFloat();
    const auto now = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                            1.0f, 0.0f, now);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(), 0.0f, 0.0f,
                            now + 50);
    orvenTest::flushMessages();
    EXPECT_EQ (sidebar.getCurrentTab(), Sidebar::Tab::settings);
    EXPECT_TRUE (library.hasKeyboardFocus (false)) << "a click leaves the focus where it was";
    EXPECT_EQ (ringPixels (library), 0) << "but not its ring beside the new page's bar";

    settings.grabKeyboardFocus();
    EXPECT_GT (ringPixels (settings), 10) << "the keyboard moving the focus shows the ring again";
    sidebar.removeFromDesktop();
}
} // namespace
