/*
 * Checks three library views, a campaign banner, a sound-packs notice and a gallery header, that
 * only paint and let every mouse click through. Each is rendered offscreen at a set size with the
 * hub's look and feel from the shared fixture, and kept as an image. The tests then probe single
 * pixels, or count pixels in a rectangle that pass a colour test. The pack tile layout is also
 * checked through its static function, with a wide area and a too-narrow one.
 */
#include "LibraryViewFixtures.h"
#include "support/ComponentProbes.h"
#include "support/ComponentRender.h"

#include "ui/CampaignBanner.h"
#include "ui/GalleryHeader.h"
#include "ui/SoundPacksNotice.h"

namespace
{
using namespace libraryViews;
using L = HubLookAndFeel;

using LibraryNoticesTest = LibraryViewTest;

bool passesClicksThrough (juce::Component& c)
{
    // Counts as passing clicks through only when the component intercepts them neither itself nor
    // for its children.
    bool clicksHere = true, clicksOnChildren = true;
    c.getInterceptsMouseClicks (clicksHere, clicksOnChildren);
    return !clicksHere && !clicksOnChildren;
}

TEST_F (LibraryNoticesTest, AllThreeOnlyPaint)
{
    CampaignBanner banner;
    SoundPacksNotice notice;
    GalleryHeader header;
    EXPECT_TRUE (passesClicksThrough (banner));
    EXPECT_TRUE (passesClicksThrough (notice));
    EXPECT_TRUE (passesClicksThrough (header));

    EXPECT_TRUE (banner.hasImage());
    EXPECT_EQ (banner.getTitle(), "ORVEN DAW and ORVEN Command Center");
    EXPECT_EQ (notice.getTitle(), "ORVEN Factory Essentials");
    // The expected text is written with UTF-8 byte escapes so its punctuation survives the source
    // encoding.
    EXPECT_EQ (GalleryHeader::getText(),
               juce::String (juce::CharPointer_UTF8 ("EVERYTHING INCLUDED IN ORVEN DAW \xe2\x80\x94 9 Instrument "
                                                     "Modules \xc2\xb7 8 Effects")));
}

TEST_F (LibraryNoticesTest, BannerCardCaptionAndPhoto)
{
    CampaignBanner banner;
    const auto image = orvenTest::renderComponent (banner, 940, 335);
    orvenTest::keepRender (image, "banner-test-940");

    EXPECT_EQ (image.getPixelAt (10, 150).getAlpha(), 0) << "20 pixels clear on each side";
    // The photo (1600 x 720) is shrunk to the card's height and centred, leaving the dark card at the sides.
    EXPECT_EQ (image.getPixelAt (40, 150), juce::Colour (0xff080b0f));
    // Pixels in a 340 x 200 area at (300, 50) that differ from the card colour. Over 10,000 shows
    // the photo covers the card's middle.
    const auto photoPixels = orvenTest::countPixels (image, {300, 50, 340, 200},
                                                     [] (juce::Colour c) { return c != juce::Colour (0xff080b0f); });
    EXPECT_GT (photoPixels, 10000);
    // Caption strip: 18 pixels above an 8-pixel margin, black at 72 % over the photo; the caption is right-aligned.
    EXPECT_EQ (orvenTest::countPixels (image, {40, 335 - 8 - 18, 300, 18},
                                       [] (juce::Colour c) { return c.getBrightness() > 0.3f; }),
               0);
    // At least 50 pixels brighter than 0.5 in the strip's right part mark the right-aligned
    // caption. The left part, checked above, held none brighter than 0.3.
    EXPECT_GT (orvenTest::countPixels (image, {600, 335 - 8 - 18, 300, 18},
                                       [] (juce::Colour c) { return c.getBrightness() > 0.5f; }),
               50)
        << "the caption";
}

TEST_F (LibraryNoticesTest, PackTilesAreCutFromTheLeft)
{
    using R = juce::Rectangle<int>;

    // 700 wide from x 38 gives four 167-wide tiles with 10-pixel gaps, at 38, 215, 392 and 569. 4
    // x 167 + 3 x 10 = 698, two short of the width.
    const auto wide = SoundPacksNotice::layoutTiles ({38, 72, 700, 200});
    EXPECT_EQ (wide[0], R (38, 72, 167, 200));
    EXPECT_EQ (wide[1], R (215, 72, 167, 200));
    EXPECT_EQ (wide[3], R (569, 72, 167, 200));

    // Narrower than four minimum tiles: 70 each while it lasts, the later ones get what is left.
    const auto narrow = SoundPacksNotice::layoutTiles ({0, 0, 200, 100});
    // 200 wide: 70 at 0, a 10 gap, 70 at 80, another gap, then only 40 remain at 160, and the
    // fourth tile gets none.
    EXPECT_EQ (narrow[0], R (0, 0, 70, 100));
    EXPECT_EQ (narrow[1], R (80, 0, 70, 100));
    EXPECT_EQ (narrow[2], R (160, 0, 40, 100));
    EXPECT_EQ (narrow[3].getWidth(), 0);
}

TEST_F (LibraryNoticesTest, NoticeCardAndTiles)
{
    SoundPacksNotice notice;
    const auto image = orvenTest::renderComponent (notice, 940, 320);
    orvenTest::keepRender (image, "notice-test-940");

    EXPECT_EQ (image.getPixelAt (10, 160).getAlpha(), 0);
    // x 24 and x 915 sample near both ends of the card's horizontal gradient.
    const auto left = image.getPixelAt (24, 160);
    const auto right = image.getPixelAt (915, 160);
    EXPECT_GT (left.getBlue(), left.getRed()) << "the gradient starts blue-green";
    EXPECT_GT (right.getRed(), right.getBlue()) << "and ends red-brown";

    // Tile images sit in the row under title and subtitle: content top 14, row top 14 + 24 + 34 + 6 = 78.
    const auto tiles = SoundPacksNotice::layoutTiles ({38, 78, 940 - 40 - 36, 320 - 8 - 20 - 64});
    for (const auto& tile : tiles)
    {
        // Dropping each tile's bottom 26 pixels and insetting by 10 counts only the artwork, not
        // the caption or the tile's edge.
        const auto imageArea = tile.withTrimmedBottom (26);
        EXPECT_GT (orvenTest::countPixels (image, imageArea.reduced (10),
                                           [] (juce::Colour c) { return c.getBrightness() > 0.3f; }),
                   200)
            << "pack artwork drawn in " << tile.toString();
    }
}

TEST_F (LibraryNoticesTest, HeaderLine)
{
    GalleryHeader header;
    const auto image = orvenTest::renderComponent (header, 940, 28);
    orvenTest::keepRender (image, "gallery-header-test-940");
    // The first 20 columns stay fully transparent, the same left margin as the other notices. Text
    // in the next 400 gives over 100 drawn pixels.
    EXPECT_EQ (orvenTest::countPixels (image, {0, 0, 20, 28}, [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
    EXPECT_GT (orvenTest::countPixels (image, {20, 0, 400, 28}, [] (juce::Colour c) { return c.getAlpha() > 0; }), 100);
}
} // namespace
