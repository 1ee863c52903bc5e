/*
 * Checks the status bar's drawing and mouse handling at 1100 x 40. It covers the free-space text
 * turning orange below five GiB, the top border and the vault path link, clicks and hover limited
 * to the path, the download bar with its clamped progress hiding the status message, and the
 * patch-size detail. A fixture owns one StatusBar that each test drives through its setters. Each
 * test then renders it and inspects the image by colour counts and by comparing two renders pixel
 * by pixel.
 */
#include "LibraryViewFixtures.h"
#include "support/ComponentProbes.h"
#include "support/ComponentRender.h"

#include "ui/StatusBar.h"

#include <cstdlib>

namespace
{
using namespace libraryViews;
using L = HubLookAndFeel;

constexpr int barWidth = 1100;
constexpr int barHeight = 40;
// 2^30 bytes; the thresholds and disk sizes below are multiples of it.
constexpr juce::int64 gib = 1073741824;

class StatusBarTest : public LibraryViewTest
{
protected:
    // Renders the fixture's bar at the fixed size. An empty keepAs skips saving the image.
    juce::Image render (const juce::String& keepAs)
    {
        auto image = orvenTest::renderComponent (bar, barWidth, barHeight);
        if (keepAs.isNotEmpty())
            orvenTest::keepRender (image, "statusbar-test-" + keepAs);
        return image;
    }

    /** Text pixels in the area, orange (the warning colour) or grey (textDim): told apart by hue, since
        anti-aliased glyphs seldom reach their exact colour. */
    static int textPixels (const juce::Image& image, juce::Rectangle<int> area, bool orange)
    {
        return orvenTest::countPixels (image, area,
                                       [orange] (juce::Colour c)
                                       {
                                           // Pixels that are not at least 0.1 brighter than the
                                           // sunken background are skipped, so only glyph pixels
                                           // count.
                                           if (c.getBrightness() < L::bgSunken.getBrightness() + 0.1f)
                                               return false;
                                           // Orange means red exceeds blue by more than 60; grey
                                           // means red and blue within 10 of each other. A pixel
                                           // can be neither, such as the cyan link text.
                                           const auto warm = c.getRed() > c.getBlue() + 60;
                                           return orange ? warm : std::abs (c.getRed() - c.getBlue()) < 10;
                                       });
    }

    static int freeTextPixels (const juce::Image& image, bool orange)
    {
        // The free-space text is looked for in a 160-wide strip centred on the bar: x 470 to 630
        // at width 1100.
        return textPixels (image, {barWidth / 2 - 80, 0, 160, barHeight}, orange);
    }

    StatusBar bar;
};

TEST_F (StatusBarTest, FreeSpaceWarnsBelowFiveGigabytes)
{
    struct Row
    {
        juce::int64 bytes;
        bool warns;
    };
    // Boundary rows: 0 bytes does not warn, 1 byte and 5 GiB - 1 do, and exactly 5 GiB does not.
    // So the warning holds only for 0 < bytes < 5 GiB.
    for (const auto& row :
         {Row{0, false}, Row{1, true}, Row{5 * gib - 1, true}, Row{5 * gib, false}, Row{200 * gib, false}})
    {
        bar.setFreeDisk (row.bytes);
        const auto image = render ("free-" + juce::String (row.bytes));
        // More than 20 pixels in a colour counts as text drawn in it. Each row expects exactly one
        // of the two colours, never both.
        EXPECT_EQ (freeTextPixels (image, true) > 20, row.warns) << row.bytes;
        EXPECT_EQ (freeTextPixels (image, false) > 20, !row.warns) << row.bytes;
    }
}

TEST_F (StatusBarTest, FrameAndVaultPath)
{
    const auto path = "/home/someone/.local/share/ORVEN Hub/Vault/with/a/long/tail/to/shorten";
    bar.setVaultPath (path);
    EXPECT_EQ (bar.getTooltip(), juce::String ("Vault: ") + path);

    const auto image = render ("path");
    // Row 0 is the top border line; row 5 already shows the sunken background.
    EXPECT_EQ (image.getPixelAt (500, 0), L::border);
    EXPECT_EQ (image.getPixelAt (500, 5), L::bgSunken);

    const auto area = bar.getVaultPathArea();
    EXPECT_GT (area.getX(), 12);
    // The path stays inside the left half of the bar's 12-pixel inset: at 1100 wide its right edge
    // is at most 12 + 538 = 550.
    EXPECT_LE (area.getRight(), 12 + (barWidth - 24) / 2);
    // Cyan is counted as blue exceeding red by more than 80.
    EXPECT_GT (orvenTest::countPixels (image, area, [] (juce::Colour c) { return c.getBlue() > c.getRed() + 80; }), 50)
        << "the path is drawn as a cyan link";
}

TEST_F (StatusBarTest, ClicksAndHoverOnlyOnThePath)
{
    bar.setVaultPath ("/data/Vault");
    // The render gives the bar its 1100 x 40 size before the path area is read and mouse events
    // are placed against it.
    render ({});
    const auto area = bar.getVaultPathArea();
    int clicks = 0;
    bar.onVaultPathClicked = [&clicks] { ++clicks; };

    // A point 20 pixels right of the path's area must not count as a click on the path.
    bar.mouseUp (orvenTest::mouseEventAt (bar, {area.getRight() + 20, 20}));
    EXPECT_EQ (clicks, 0) << "outside the drawn path";
    bar.mouseUp (orvenTest::mouseEventAt (bar, area.getCentre()));
    EXPECT_EQ (clicks, 1);

    bar.mouseMove (orvenTest::mouseEventAt (bar, area.getCentre()));
    EXPECT_TRUE (bar.isVaultPathHovered());
    const auto hovered = render ("path-hovered");
    // The underline is probed two pixels into the path, 8 below the bar's middle, at y 28.
    EXPECT_EQ (hovered.getPixelAt (area.getX() + 2, barHeight / 2 + 8), L::accentCyan) << "underlined";

    bar.mouseExit (orvenTest::mouseEventAt (bar, {0, 0}));
    EXPECT_FALSE (bar.isVaultPathHovered());
}

TEST_F (StatusBarTest, DownloadProgressClampsAndHidesTheMessage)
{
    // The download bar's left edge is 162 from the bar's right end: x 938 at width 1100.
    const auto x0 = barWidth - 162;

    // 1.7 is clamped to 1.0 and -0.5 to 0.0, as getDownloadProgress reports.
    bar.setDownloadProgress (1.7, "ORVEN DAW");
    EXPECT_EQ (bar.getDownloadProgress(), 1.0);
    auto image = render ("download-full");
    EXPECT_EQ (image.getPixelAt (x0 + 146, 17), L::accentOrange) << "a full bar";

    bar.setDownloadProgress (-0.5, "ORVEN DAW");
    EXPECT_EQ (bar.getDownloadProgress(), 0.0);
    image = render ("download-empty");
    EXPECT_EQ (image.getPixelAt (x0 + 10, 17), L::bgRaised) << "an empty track";

    bar.setDownloadProgress (0.42, "ORVEN DAW");
    const auto withoutMessage = render ("download-42");
    // At 0.42 the fill reaches past x0 + 50 but not x0 + 80, so the fill's end lies between them.
    EXPECT_EQ (withoutMessage.getPixelAt (x0 + 50, 17), L::accentOrange);
    EXPECT_EQ (withoutMessage.getPixelAt (x0 + 80, 17), L::bgRaised);

    bar.setStatusMessage ("Installing ORVEN Synths");
    const auto withMessage = render ("download-with-message");
    // Identical pixels prove that a message set during a download draws nothing.
    EXPECT_EQ (orvenTest::countDifferentPixels (withMessage, withoutMessage), 0)
        << "the message stays hidden while a download is shown";

    bar.clearDownloadProgress();
    const auto messageOnly = render ("message");
    // After clearing, the message is looked for in the right 300 pixels, short of a 12-pixel
    // margin.
    EXPECT_GT (textPixels (messageOnly, {barWidth - 300, 0, 288, barHeight}, false), 20) << "the message";
    // x0 + 5 shows the background again, so clearing removes the bar as well as revealing the
    // message.
    EXPECT_EQ (messageOnly.getPixelAt (x0 + 5, 17), L::bgSunken) << "no bar any more";
}
// An update through a patch says its size beside the bytes that have come; the rest of the bar stays where it was.
TEST_F (StatusBarTest, AnUpdateThroughAPatchSaysItsSizeBesideTheBytes)
{
    bar.setVaultPath ("/home/user/.local/share/ORVEN Hub/Vault");
    bar.setFreeDisk (40 * gib);
    bar.setDownloadProgress (0.4, "ORVEN DAW");
    // About 3.5 MB of 8.67 MB at 12.5 MB/s. The first render has no updateSize.
    ProductInstance::DownloadFigures figures;
    figures.bytesDone = 3500000;
    figures.bytesTotal = 8665551;
    figures.bytesPerSecond = 12.5e6;
    figures.secondsLeft = 0.4;
    bar.setDownloadFigures (figures);
    const auto plain = render ("download-plain");
    // Only updateSize changes between the two renders, so any difference comes from it.
    figures.updateSize = "Update 8.3 MB instead of 128.3 MB";
    bar.setDownloadFigures (figures);
    const auto patched = render ("download-through-patch");

    // The upper half of the bar's right half, short of its last 170 pixels: x 550 to 930, y 0 to
    // 20.
    const juce::Rectangle<int> detail (barWidth / 2, 0, barWidth / 2 - 170, barHeight / 2);
    EXPECT_GT (orvenTest::countDifferentPixels (plain.getClippedImage (detail), patched.getClippedImage (detail)), 50)
        << "the bytes line says more";
    // withX (0) takes the same strip on the left half, where the vault path is drawn.
    EXPECT_EQ (orvenTest::countDifferentPixels (plain.getClippedImage (detail.withX (0)),
                                                patched.getClippedImage (detail.withX (0))),
               0)
        << "the Vault's path is untouched";
    // The whole lower half of the bar, from x 0 to 1100 and y 20 to 40.
    EXPECT_EQ (orvenTest::countDifferentPixels (plain.getClippedImage ({0, barHeight / 2, barWidth, barHeight / 2}),
                                                patched.getClippedImage ({0, barHeight / 2, barWidth, barHeight / 2})),
               0)
        << "the rate line and the label are untouched";
}
} // namespace
