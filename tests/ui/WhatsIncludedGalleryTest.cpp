/*
 * Checks the gallery of included instruments and effects through its static sizing function and
 * through pixels of off-screen renders. metricsFor turns a width into tile metrics, and
 * getContentHeight stacks them into two titled sections of three-column tile rows. The render
 * tests rebuild tile and icon rectangles from those same metrics, so any layout change in the
 * gallery must be matched by the offsets used here. LibraryViewTest supplies the shared fixture,
 * and the probes sample pixels of the rendered images or count those that pass a colour test.
 */
#include "LibraryViewFixtures.h"
#include "support/ComponentProbes.h"
#include "support/ComponentRender.h"

#include "ui/WhatsIncludedGallery.h"

#include <cstdlib>

namespace
{
using namespace libraryViews;
using L = HubLookAndFeel;

using WhatsIncludedGalleryTest = LibraryViewTest;

// Each row pairs a width with its expected metrics. In every row tileHeight is imageHeight plus
// 22, and three columns with two 8-pixel gaps fit the width (288 gives 3 × 90 + 16 = 286). Widths
// 1 and -40 give identical values, a tileWidth of -5 and a one-pixel image, so degenerate widths
// all land on the same result.
TEST_F (WhatsIncludedGalleryTest, Metrics)
{
    struct Row
    {
        int width, tileWidth, imageHeight, tileHeight;
    };
    for (const auto& row :
         {Row{288, 90, 56, 78}, Row{282, 88, 55, 77}, Row{600, 194, 120, 142}, Row{1, -5, 1, 23}, Row{-40, -5, 1, 23}})
    {
        const auto m = WhatsIncludedGallery::metricsFor (row.width);
        EXPECT_EQ (m.tileWidth, row.tileWidth) << row.width;
        EXPECT_EQ (m.imageHeight, row.imageHeight) << row.width;
        EXPECT_EQ (m.tileHeight, row.tileHeight) << row.width;
    }

    WhatsIncludedGallery gallery;
    // 526 is the 288-pixel layout summed. It is a 22-pixel title, three rows of 78-pixel tiles for
    // nine tiles, a 14-pixel gap, a second title, and three rows for eight tiles: 22 + 234 + 14 +
    // 22 + 234.
    EXPECT_EQ (gallery.getContentHeight (288), 526);
    EXPECT_EQ (gallery.getContentHeight (600), 22 + 3 * 142 + 14 + 22 + 3 * 142);
}

TEST_F (WhatsIncludedGalleryTest, ContentAndTileKinds)
{
    WhatsIncludedGallery gallery;
    bool clicksHere = true, clicksOnChildren = true;
    gallery.getInterceptsMouseClicks (clicksHere, clicksOnChildren);
    // Both flags are seeded true, so the check proves the gallery cleared them rather than leaving
    // them alone.
    EXPECT_FALSE (clicksHere || clicksOnChildren) << "a picture: clicks pass through";
    const auto& sections = gallery.getSections();
    ASSERT_EQ (sections.size(), 2u);
    EXPECT_EQ (sections[0].title, "INSTRUMENT ENGINES");
    EXPECT_EQ (sections[1].title, "PROFESSIONAL EFFECTS");
    ASSERT_EQ (sections[0].tiles.size(), 9u);
    ASSERT_EQ (sections[1].tiles.size(), 8u);

    // Only the first seven instrument tiles are expected to carry a loaded image. Tiles 7 and 8
    // are marked by the drumSampler and sampler flags instead.
    for (size_t i = 0; i < 7; ++i)
        EXPECT_TRUE (sections[0].tiles[i].image.isValid()) << sections[0].tiles[i].name;
    EXPECT_TRUE (sections[0].tiles[7].drumSampler);
    EXPECT_TRUE (sections[0].tiles[8].sampler);
    EXPECT_EQ (sections[0].tiles[8].name, "500 Sampler");
    // Each effect tile stores its position as effectIndex, which the colour test below relies on
    // when it picks warm indices by position.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (sections[1].tiles[i].effectIndex, (int)i);
    EXPECT_EQ (sections[1].tiles[7].name, "Groove");

    const char garbage[] = "not an image";
    // loadImage is expected to give an invalid image for bytes that are not an image. The size
    // passed includes the terminating zero.
    EXPECT_FALSE (WhatsIncludedGallery::loadImage (garbage, (int)sizeof (garbage)).isValid());
}

TEST_F (WhatsIncludedGalleryTest, WellsOutlinesAndEffectColours)
{
    WhatsIncludedGallery gallery;
    // Rendered at 288 × 526, the content height checked in Metrics, so both sections lie inside
    // the image.
    const auto image = orvenTest::renderComponent (gallery, 288, 526);
    orvenTest::keepRender (image, "gallery-test-288");

    const auto m = WhatsIncludedGallery::metricsFor (288);
    // The first instrument tile: well from y 22, outline on its left column, label row inside the well.
    EXPECT_EQ (image.getPixelAt (0, 22 + 30), L::border);
    // The point x 2, y 22 + 56 + 2 = 80 lies just below the first tile's image area, where the
    // label row shows the sunken background.
    EXPECT_EQ (image.getPixelAt (2, 22 + m.imageHeight + 2), L::bgSunken);
    // At 288 the first column ends at x 90 and the next starts at 98 after the 8-pixel gap, so x
    // 94 must be fully transparent.
    EXPECT_EQ (image.getPixelAt (m.tileWidth + 4, 22 + 30).getAlpha(), 0) << "the gap between columns is clear";

    // Effect tiles: Tape, Delay and Groove in orange, the others in cyan.
    const auto effectsTop = 22 + 3 * m.tileHeight + 14 + 22;
    // At this width effectsTop is 22 + 234 + 14 + 22 = 292. That is the first effect row, after
    // the instrument rows, the gap and the second title.
    for (int index = 0; index < 8; ++index)
    {
        // The icon box for a tile sits at column index % 3 (x = col × 98 + 12) and row index / 3
        // (y = 292 + row × 78 + 9). It is 66 × 41 pixels, inset 12 on each side and ending inside
        // the 56-pixel image area.
        const juce::Rectangle<int> icon ((index % 3) * (m.tileWidth + 8) + 12,
                                         effectsTop + (index / 3) * m.tileHeight + 9, m.tileWidth - 24,
                                         m.imageHeight - 15);
        const auto orange =
            orvenTest::countPixels (image, icon, [] (juce::Colour c) { return c.getRed() > c.getBlue() + 40; });
        const auto cyan =
            orvenTest::countPixels (image, icon, [] (juce::Colour c) { return c.getBlue() > c.getRed() + 40; });
        // Indices 1, 4 and 7 are the orange ones. Each tile needs more than 20 pixels of its own
        // hue and not one pixel of the other, so a wrong or blended tint fails.
        const auto warm = index == 1 || index == 4 || index == 7;
        EXPECT_GT (warm ? orange : cyan, 20) << index;
        EXPECT_EQ (warm ? cyan : orange, 0) << index;
    }
}

TEST_F (WhatsIncludedGalleryTest, EffectGlyphsStayInsideTheirCircleAtTheDetailPaneWidth)
{
    constexpr int width = 282; // the gallery in a 320-pixel detail pane
    WhatsIncludedGallery gallery;
    const auto image = orvenTest::renderComponent (gallery, width, gallery.getContentHeight (width));
    orvenTest::keepRender (image, "gallery-test-282");

    const auto m = WhatsIncludedGallery::metricsFor (width);
    // At 282 the metrics are 88, 55 and 77, so effectsTop is 22 + 231 + 14 + 22 = 289 and each
    // icon box is 64 × 40.
    const auto effectsTop = 22 + 3 * m.tileHeight + 14 + 22;
    for (int index = 0; index < 8; ++index)
    {
        const juce::Rectangle<int> icon ((index % 3) * (m.tileWidth + 8) + 12,
                                         effectsTop + (index / 3) * m.tileHeight + 9, m.tileWidth - 24,
                                         m.imageHeight - 15);
        // The circle is taken to span the shorter side of the box. At 282 that is 40 pixels, a
        // radius of 20, and the check below allows one extra pixel.
        const auto diameter = (float)juce::jmin (icon.getWidth(), icon.getHeight());
        const auto centre = icon.toFloat().getCentre();

        // Strongly coloured pixels (the glyph) more than a pixel outside the circle, above the "ORVEN" word.
        int outside = 0;
        // The bottom 10 rows of the box are left out of the scan.
        for (int y = icon.getY(); y < icon.getBottom() - 10; ++y)
            for (int x = icon.getX(); x < icon.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // A red–blue gap above 100 counts as glyph colour in either direction, so orange
                // and cyan glyphs are both caught while near-neutral pixels are not.
                const auto strong = std::abs ((int)c.getRed() - (int)c.getBlue()) > 100;
                // Distances are measured from pixel centres, hence the 0.5 offsets.
                if (strong && centre.getDistanceFrom ({(float)x + 0.5f, (float)y + 0.5f}) > diameter / 2.0f + 1.0f)
                    ++outside;
            }
        EXPECT_EQ (outside, 0) << "effect " << index;
    }
}

TEST_F (WhatsIncludedGalleryTest, TinyWidthDrawsNoTiles)
{
    WhatsIncludedGallery gallery;
    const auto image = orvenTest::renderComponent (gallery, 1, 200);
    const auto m = WhatsIncludedGallery::metricsFor (1);
    // At width 1 tileHeight is 23, so the probed one-pixel strip runs 69 rows down from y 22. That
    // covers the first section's three tile rows, and the 200-pixel render height contains it.
    EXPECT_EQ (
        orvenTest::countPixels (image, {0, 22, 1, 3 * m.tileHeight}, [] (juce::Colour c) { return c.getAlpha() > 0; }),
        0)
        << "the first section's tile rows stay empty";
}
} // namespace
