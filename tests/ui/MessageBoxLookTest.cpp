// The hub's message boxes as its look-and-feel paints them. An alert window measures itself against the screen when
// it is built, so this suite runs on a private display.

#include "ui/HubLookAndFeel.h"

#include "support/ComponentRender.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Installs the hub look-and-feel as the process default before each test and clears it afterwards.
// AlertWindow takes its look from that default, so the box is painted by HubLookAndFeel. Resetting
// the default to nullptr in TearDown means no default pointer is left to the field once the
// fixture is destroyed.
class HubMessageBoxes : public ::testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    HubLookAndFeel lookAndFeel;
};
} // namespace

TEST_F (HubMessageBoxes, ShowTheirIconAsABadgeInsideTheBox)
{
    // Each case pairs an icon type with the colour its badge must show. Question and info share
    // the cyan accent; warning has its own colour.
    struct Case
    {
        juce::MessageBoxIconType type;
        const char* name;
        juce::Colour badge;
    };
    const Case cases[] = {{juce::MessageBoxIconType::QuestionIcon, "question", HubLookAndFeel::accentCyan},
                          {juce::MessageBoxIconType::InfoIcon, "info", HubLookAndFeel::accentCyan},
                          {juce::MessageBoxIconType::WarningIcon, "warning", HubLookAndFeel::warning}};

    // Colour match that tolerates antialiasing: the summed absolute RGB difference must be under
    // 40, and alpha is ignored. For example, (10,20,30) against (30,30,30) gives 20+10+0 = 30,
    // which matches.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
                   std::abs (a.getBlue() - b.getBlue()) <
               40;
    };
    // Scans the rectangle row by row and returns at the first pixel near the colour. An empty
    // rectangle finds nothing and returns false.
    const auto anyPixel = [&] (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (image.getPixelAt (x, y), colour))
                    return true;
        return false;
    };

    for (const auto& c : cases)
    {
        juce::AlertWindow box ("Delete from Vault",
                               "Remove the cached installer for ORVEN DAW from the Vault?\n\nInstalled copies are not "
                               "affected, but you will need to download the installer again before you can reinstall "
                               "offline.",
                               c.type);
        box.addButton ("Delete", 1);
        box.addButton ("Cancel", 0);
        const auto image = orvenTest::renderComponent (box);
        orvenTest::keepRender (image, juce::String ("alert-") + c.name);

        // The badge colour must appear in the 36-pixel square at (24,24) and nowhere in the left
        // 70-pixel strip below y 70. That puts the icon beside the title rather than in the box's
        // left column.
        EXPECT_EQ (image.getPixelAt (6, 6), HubLookAndFeel::bgSunken) << c.name << ": the corner is the box's surface";
        EXPECT_TRUE (anyPixel (image, {24, 24, 36, 36}, c.badge)) << c.name << ": the badge beside the title";
        EXPECT_FALSE (anyPixel (image, {0, 70, 70, image.getHeight() - 70}, c.badge))
            << c.name << ": nothing of the icon below the title line";
        EXPECT_TRUE (anyPixel (image, {80, 28, image.getWidth() - 90, 24}, HubLookAndFeel::textPrimary))
            << c.name << ": the title right of the badge";
    }
}
