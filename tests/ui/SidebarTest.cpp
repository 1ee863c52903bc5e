/*
 * Checks the sidebar's four tab buttons. It covers where they sit below the logo area, their
 * names, titles and focus rules, that a click reports only a change of tab, and how the selected,
 * badged, hovered and pressed rows are painted. Each test builds its own Sidebar, sizes or renders
 * it through the test support helpers, and reads back bounds, flags or pixels. Renders are kept as
 * images under a name so they can be looked at.
 */
#include "LibraryViewFixtures.h"
#include "support/ComponentProbes.h"
#include "support/ComponentRender.h"
#include "support/UiDriving.h"

#include "ui/Sidebar.h"

namespace
{
using namespace libraryViews;
using L = HubLookAndFeel;
using Tab = Sidebar::Tab;

// Listed in stacking order. The first test indexes this array with the same i that sets each row's
// y. The paint test's rowTop casts the enum to int, so this order must also match the enum's
// numeric order.
constexpr Tab allTabs[] = {Tab::community, Tab::library, Tab::settings, Tab::about};

using SidebarTest = LibraryViewTest;

TEST_F (SidebarTest, TabsInOrderUnderTheLogo)
{
    Sidebar sidebar;
    sidebar.setSize (160, 680);

    const char* names[] = {"Community", "Library", "Settings", "About"};
    const char* titles[] = {"ORVEN Community", "ORVEN DAW Library", "ORVEN Hub Settings", "About ORVEN Hub"};
    for (int i = 0; i < 4; ++i)
    {
        auto& button = sidebar.getTabButton (allTabs[i]);
        // Rows start at y 84 and are 34 high, so the library tab (i = 1) sits at 0, 118, 160, 34
        // and about (i = 3) at y 186.
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (0, 84 + 34 * i, 160, 34)) << i;
        EXPECT_EQ (button.getName(), names[i]);
        EXPECT_EQ (button.getTitle(), titles[i]);
        // The tooltip shows the same text as the accessibility description, checked in full for
        // settings below.
        EXPECT_EQ (button.getTooltip(), button.getDescription());
        EXPECT_TRUE (button.getWantsKeyboardFocus());
        EXPECT_FALSE (button.getMouseClickGrabsKeyboardFocus()) << "a click would leave the keyboard ring on the tab";
        // Only the library tab carries a badge.
        EXPECT_EQ (button.showsBadge(), allTabs[i] == Tab::library);
    }
    EXPECT_EQ (sidebar.getTabButton (Tab::settings).getDescription(), "Open Hub, Vault, and private AI-key settings.");

    // At 150 high the rows can no longer get 34 each. The library row keeps y 118 but is cut to
    // 32, ending at the sidebar's bottom, and the about row gets no height at all.
    sidebar.setSize (160, 150);
    EXPECT_EQ (sidebar.getTabButton (Tab::library).getBounds(), juce::Rectangle<int> (0, 118, 160, 32))
        << "rows shrink when the height runs out";
    EXPECT_EQ (sidebar.getTabButton (Tab::about).getHeight(), 0);
}

TEST_F (SidebarTest, ClicksReportOnlyANewTab)
{
    Sidebar sidebar;
    sidebar.setSize (160, 680);
    std::vector<Tab> reported;
    // Records every report so that both the count and the order can be checked.
    sidebar.onTabSelected = [&reported] (Tab tab) { reported.push_back (tab); };

    EXPECT_EQ (sidebar.getCurrentTab(), Tab::community);
    EXPECT_TRUE (sidebar.getTabButton (Tab::community).isSelected());

    // Clicking the tab that is already current must not call onTabSelected.
    orvenTest::click (sidebar.getTabButton (Tab::community));
    EXPECT_TRUE (reported.empty()) << "the current tab's click calls nothing";
    orvenTest::click (sidebar.getTabButton (Tab::library));
    EXPECT_EQ (reported, std::vector<Tab>{Tab::library});
    EXPECT_TRUE (sidebar.getTabButton (Tab::library).isSelected());
    EXPECT_FALSE (sidebar.getTabButton (Tab::community).isSelected());
    // The selection shows through isSelected, not the toggle state, so the button's toggle stays
    // off after a click.
    EXPECT_FALSE (sidebar.getTabButton (Tab::library).getToggleState()) << "clicking does not toggle";

    // Selecting in code moves the selection without calling onTabSelected, so reported still holds
    // only the library click.
    sidebar.setCurrentTab (Tab::about);
    EXPECT_EQ (reported.size(), 1u) << "selection by program is not reported";
    EXPECT_TRUE (sidebar.getTabButton (Tab::about).isSelected());
}

TEST_F (SidebarTest, SelectionBarBadgeAndLabelBrightness)
{
    Sidebar sidebar;
    sidebar.setCurrentTab (Tab::settings);
    // The render is given the 160 x 680 size, so no setSize is needed here.
    const auto image = orvenTest::renderComponent (sidebar, 160, 680);
    orvenTest::keepRender (image, "sidebar-test-settings");

    // Same row geometry as the first test. Settings (2) starts at 84 + 68 = 152, so its bar is
    // probed at y 184, one of the row's last pixels.
    const auto rowTop = [] (Tab tab) { return 84 + 34 * (int)tab; };
    EXPECT_EQ (image.getPixelAt (80, rowTop (Tab::settings) + 32), L::accentCyan) << "the selected tab's bar";
    EXPECT_EQ (image.getPixelAt (7, rowTop (Tab::settings) + 32), L::bgSunken) << "bar starts at x 8";
    EXPECT_EQ (image.getPixelAt (80, rowTop (Tab::about) + 32), L::bgSunken) << "no bar elsewhere";
    EXPECT_EQ (image.getPixelAt (159, 300), L::border) << "the right edge line";
    // The library row's marker at x 3 and badge at x 120 are each a tint of the orange accent,
    // brighter and darker by different amounts.
    EXPECT_EQ (image.getPixelAt (3, rowTop (Tab::library) + 17), L::accentOrange.brighter (0.4f)) << "DAW marker";
    EXPECT_EQ (image.getPixelAt (120, rowTop (Tab::library) + 16), L::accentOrange.darker (0.42f)) << "DAW badge";

    // Finds the highest red channel in an area. The counting lambda always returns false, so
    // countPixels serves only to visit every pixel.
    const auto brightest = [&image] (juce::Rectangle<int> area)
    {
        int best = 0;
        orvenTest::countPixels (image, area,
                                [&best] (juce::Colour c)
                                {
                                    best = juce::jmax (best, (int)c.getRed());
                                    return false;
                                });
        return best;
    };
    // The label is looked for in a 100 x 22 box starting 8 in and 6 below the row's top.
    const auto labelArea = [&] (Tab tab) { return juce::Rectangle<int> (8, rowTop (tab) + 6, 100, 22); };
    // Thresholds on red: the selected and library labels exceed 0xe8, while about lies between
    // 0x90 and 0xc8, as a dimmed label.
    EXPECT_GT (brightest (labelArea (Tab::settings)), 0xe8) << "selected: full brightness";
    EXPECT_GT (brightest (labelArea (Tab::library)), 0xe8) << "the library tab always at full brightness";
    EXPECT_LT (brightest (labelArea (Tab::about)), 0xc8) << "other tabs at 70 %";
    EXPECT_GT (brightest (labelArea (Tab::about)), 0x90);
}

TEST_F (SidebarTest, HoverAndPressBackgrounds)
{
    Sidebar sidebar;
    sidebar.setSize (160, 680);
    auto& about = sidebar.getTabButton (Tab::about);

    // setState forces the hover look without a mouse. Pixel x 150, near the row's right end, is
    // away from the label and badge.
    about.setState (juce::Button::buttonOver);
    auto image = orvenTest::renderComponent (sidebar);
    orvenTest::keepRender (image, "sidebar-test-about-hovered");
    EXPECT_EQ (image.getPixelAt (150, about.getY() + 3), L::bgPanel);

    // Pressed paints a darker shade of the sunken background rather than the hover's panel colour.
    about.setState (juce::Button::buttonDown);
    image = orvenTest::renderComponent (sidebar);
    EXPECT_EQ (image.getPixelAt (150, about.getY() + 3), L::bgSunken.darker (0.15f));
}
} // namespace
