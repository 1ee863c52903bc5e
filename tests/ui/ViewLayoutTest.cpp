// The layout functions of the window, the library page and the detail pane, over tables of sizes: the figures their
// layouts are specified with, and what must hold at every size (nothing overlaps, nothing leaves its parent).

#include "ui/DetailPane.h"
#include "ui/MainHubComponent.h"
#include "ui/SoundPacksNotice.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <utility>
#include <vector>

namespace
{
using R = juce::Rectangle<int>;
using Named = std::vector<std::pair<const char*, R>>;

/** No two of the named areas share a pixel. */
void expectDisjoint (const Named& areas, const juce::String& context)
{
    // Each unordered pair is checked once: j starts after i, so an area is never compared with
    // itself or checked twice.
    for (size_t i = 0; i < areas.size(); ++i)
        for (size_t j = i + 1; j < areas.size(); ++j)
            EXPECT_FALSE (areas[i].second.intersects (areas[j].second))
                << areas[i].first << " and " << areas[j].first << " overlap at " << context;
}

/** Every named area that is not empty lies within the parent. */
void expectInside (const Named& areas, R parent, const juce::String& context)
{
    // Empty areas are skipped, because a hidden part can sit anywhere, such as an empty default
    // rectangle or a library 0 wide.
    for (const auto& [name, area] : areas)
        if (!area.isEmpty())
        {
            EXPECT_TRUE (parent.contains (area))
                << name << " " << area.toString() << " leaves " << parent.toString() << " at " << context;
        }
}

//==============================================================================
TEST (WindowLayout, FrameHeaderAndDetailPaneAtTheWindowsSizes)
{
    struct Row
    {
        int width, height, pillWidth;
        bool detail;
        R content, library, detailPane, searchBox, pill;
    };
    // The opening size, the minimum, a large window; the pane at most 320 wide on the right of the content area.
    const Row rows[] = {
        {1100, 720, 120, false, {160, 106, 940, 574}, {160, 106, 940, 574}, {}, {884, 15, 200, 30}, {752, 17, 120, 26}},
        {1100,
         720,
         200,
         true,
         {160, 106, 940, 574},
         {160, 106, 620, 574},
         {780, 106, 320, 574},
         {884, 15, 200, 30},
         {672, 17, 200, 26}},
        {900,
         600,
         120,
         true,
         {160, 106, 740, 454},
         {160, 106, 420, 454},
         {580, 106, 320, 454},
         {684, 15, 200, 30},
         {552, 17, 120, 26}},
        {1920,
         1080,
         96,
         false,
         {160, 106, 1760, 934},
         {160, 106, 1760, 934},
         {},
         {1704, 15, 200, 30},
         {1596, 17, 96, 26}},
        // Too narrow for the header's slots: the pill keeps its size, centred where its slot ran out.
        {400,
         300,
         120,
         true,
         {160, 106, 240, 154},
         {160, 106, 0, 154},
         {160, 106, 240, 154},
         {184, 15, 200, 30},
         {116, 17, 120, 26}},
    };

    for (const auto& row : rows)
    {
        const auto context = juce::String (row.width) + "x" + juce::String (row.height);
        // Called statically with the window size and the pill's width; no component is built.
        const auto layout = MainHubComponent::computeLayout (row.width, row.height, row.pillWidth);
        // The library lays out its detail pane inside the content area.
        auto library = layout.content;
        // takeDetailPane cuts the pane's part off library in place and returns it. With detail
        // false it returns an empty rectangle and leaves library equal to the content.
        const auto detailPane = LibraryView::takeDetailPane (library, row.detail);

        // Fixed bands: a 40-high status bar at the bottom, a 160-wide sidebar above it, and right
        // of the sidebar a 60-high header over a 46-high notice. The content therefore starts at y
        // 106.
        EXPECT_EQ (layout.statusBar, R (0, row.height - 40, row.width, 40)) << context;
        EXPECT_EQ (layout.sidebar, R (0, 0, 160, row.height - 40)) << context;
        EXPECT_EQ (layout.header, R (160, 0, row.width - 160, 60)) << context;
        EXPECT_EQ (layout.notice, R (160, 60, row.width - 160, 46)) << context;
        // The title is inset 16 on each side of the header: x 176, width - 192.
        EXPECT_EQ (layout.title, R (176, 0, row.width - 192, 60)) << context;
        // For example, 1100 x 720 gives content 940 x 574, from 1100 - 160 and 720 - 40 - 106.
        EXPECT_EQ (layout.content, row.content) << context;
        // With the pane, the 940 content splits into a 620 library and a 320 pane on the right. At
        // 400 wide the 240 content all goes to the pane, leaving the library 0 wide.
        EXPECT_EQ (library, row.library) << context;
        EXPECT_EQ (detailPane, row.detailPane) << context;
        // The search box is 200 x 30, 16 from the right (884 at 1100), and the pill ends 12 left
        // of it at y 17: 752 + 120 = 872.
        EXPECT_EQ (layout.searchBox, row.searchBox) << context;
        EXPECT_EQ (layout.connectionPill, row.pill) << context;

        const R window (row.width, row.height);
        expectDisjoint ({{"status bar", layout.statusBar},
                         {"sidebar", layout.sidebar},
                         {"header", layout.header},
                         {"notice", layout.notice},
                         {"content", layout.content}},
                        context);
        expectInside ({{"status bar", layout.statusBar},
                       {"sidebar", layout.sidebar},
                       {"header", layout.header},
                       {"notice", layout.notice},
                       {"content", layout.content}},
                      window, context);
        expectDisjoint ({{"library", library}, {"detail pane", detailPane}}, context);
        expectInside ({{"library", library}, {"detail pane", detailPane}}, layout.content, context);
        // The union must equal the content area, so library and pane leave no gap. With no pane
        // the library alone must fill it.
        EXPECT_EQ (library.getUnion (detailPane.isEmpty() ? library : detailPane), layout.content)
            << "the library and the pane share the content area at " << context;
        // In the 400 row the pill sits at x 116, left of the header's 160, so the header checks
        // run only from 900 wide, where the slots fit.
        if (row.width >= 900)
        {
            expectInside ({{"search box", layout.searchBox}, {"pill", layout.connectionPill}}, layout.header, context);
            expectDisjoint ({{"search box", layout.searchBox}, {"pill", layout.connectionPill}}, context);
        }
    }
}

TEST (WindowLayout, LibraryPiecesStackUnderTheGridWithTheBannerFollowingTheWidth)
{
    struct Row
    {
        int viewportWidth, viewportHeight, gridHeight, galleryHeight, bannerHeight;
    };
    const Row rows[] = {
        {940, 574, 420, 1200, 335},  // (940 - 46) * 0.375 = 335.25
        {740, 454, 420, 900, 260},   // (740 - 46) * 0.375 = 260.25
        {620, 574, 816, 800, 215},   // the opening size with the detail pane
        {420, 454, 1212, 500, 180},  // the minimum size with the pane: the banner's lower bound
        {1760, 934, 420, 2000, 360}, // a wide window: its upper bound
        {2000, 4000, 96, 100, 360},  // a tall viewport: the content fills it
    };

    for (const auto& row : rows)
    {
        const auto context = juce::String (row.viewportWidth) + "x" + juce::String (row.viewportHeight);
        const auto layout =
            LibraryView::computeLayout (row.viewportWidth, row.viewportHeight, row.gridHeight, row.galleryHeight);
        // The content is 6 narrower than the viewport: 934 at 940.
        const int g = row.viewportWidth - 6;
        EXPECT_EQ (LibraryView::getContentWidth (row.viewportWidth), g);

        EXPECT_EQ (layout.grid, R (0, 0, g, row.gridHeight)) << context;
        // The expected banner heights follow the (width - 46) x 0.375 rule within 180 to 360,
        // worked in each row's comment.
        EXPECT_EQ (layout.banner.getHeight(), row.bannerHeight) << context;
        EXPECT_EQ (layout.soundPacksNotice.getHeight(), 320) << context;
        EXPECT_EQ (layout.galleryHeader.getHeight(), 28) << context;
        EXPECT_EQ (layout.gallery.getHeight(), row.galleryHeight) << context;
        // Below the grid come the banner, the 320 notice and the 28 header, with four 8-pixel
        // gaps: 320 + 28 + 32 = 380, plus the banner.
        EXPECT_EQ (layout.gallery.getY(), row.gridHeight + row.bannerHeight + 380) << context;
        // The content is at least as tall as the viewport. The 2000 x 4000 row stacks only 96 +
        // 360 + 380 + 100 = 936, so its content is 4000 high.
        EXPECT_EQ (layout.content,
                   R (g, juce::jmax (row.viewportHeight, row.gridHeight + row.bannerHeight + 380 + row.galleryHeight)))
            << context;

        // Top to bottom in this order, 8 pixels apart, all as wide as the content.
        const Named pieces{{"grid", layout.grid},
                           {"banner", layout.banner},
                           {"sound packs notice", layout.soundPacksNotice},
                           {"gallery header", layout.galleryHeader},
                           {"gallery", layout.gallery}};
        // Each piece starts 8 below the bottom of the one before it, in the listed order.
        for (size_t i = 1; i < pieces.size(); ++i)
            EXPECT_EQ (pieces[i].second.getY(), pieces[i - 1].second.getBottom() + 8) << pieces[i].first << context;
        for (const auto& [name, area] : pieces)
            EXPECT_EQ (area.getWidth(), g) << name << context;
        expectDisjoint (pieces, context);
        expectInside (pieces, layout.content, context);
    }
}

TEST (WindowLayout, TheUpdateAllRowGoesAboveTheGridAndMovesEverythingDown)
{
    const auto without = LibraryView::computeLayout (940, 574, 420, 1200);
    // The same call with true as a fifth argument adds the update-all row; with four arguments
    // there is none.
    const auto with = LibraryView::computeLayout (940, 574, 420, 1200, true);
    EXPECT_TRUE (without.updateRow.isEmpty());
    // The row sits at y 0 and is as wide as the content: 934 = 940 - 6.
    EXPECT_EQ (with.updateRow, R (0, 0, 934, LibraryView::updateRowHeight));
    // Everything below moves down by exactly the row's height, and the content grows by the same
    // amount.
    EXPECT_EQ (with.grid, without.grid.translated (0, LibraryView::updateRowHeight));
    EXPECT_EQ (with.gallery, without.gallery.translated (0, LibraryView::updateRowHeight));
    EXPECT_EQ (with.content.getHeight(), without.content.getHeight() + LibraryView::updateRowHeight);
}

//==============================================================================
TEST (DetailPaneLayout, TextFromTheTopButtonsFromTheBottomAndTheScrolledBodyAboveThem)
{
    using Input = DetailPane::LayoutInput;
    struct Row
    {
        const char* what;
        int width, height;
        Input input;
        int factsTop, contentTop, primaryY;
        bool gallery;
    };
    // contentTop: one below the divider over "What's Included": 250, + 72 with a description, + 17 per fact, + 10 and
    // the notes box (n × 62 + 42) with notes, + 7.
    const Row rows[] = {
        {"nothing shown", 320, 800, {}, 250, 257, 720, false},
        {"bare product", 320, 800, {false, 2}, 250, 291, 720, false},
        {"the DAW installed", 320, 800, {true, 4, 2, true, 0, true}, 322, 573, 676, true},
        {"the DAW downloading", 320, 800, {true, 4, 2, false, 3, true, true}, 322, 573, 720, true},
        {"a pack downloading, narrow", 100, 600, {false, 1, 0, false, 2, false, true}, 250, 274, 520, false},
        {"eight notes", 320, 800, {true, 3, 8, false, 0, false}, 322, 928, 720, false},
        // The gallery is there for the DAW however little room is left: the body scrolls to it.
        {"the DAW at the minimum window", 320, 454, {true, 4, 2, true, 0, true}, 322, 573, 330, true},
        {"the DAW, 41 pixels free", 280, 429, {false, 1, 0, false, 0, true}, 250, 274, 349, true},
        {"the DAW, 40 pixels free", 280, 428, {false, 1, 0, false, 0, true}, 250, 274, 348, true},
    };

    for (const auto& row : rows)
    {
        const auto& in = row.input;
        const auto layout = DetailPane::computeLayout (row.width, row.height, in);
        // c is the column width, 16-pixel margins off each side: 288 at width 320, 68 at width
        // 100.
        const int c = row.width - 32;
        const juce::String context (row.what);

        // The buttons from the bottom up: the link, REINSTALL when shown, the primary button, the download detail.
        EXPECT_EQ (layout.closeButton, R (row.width - 40, 16, 24, 24)) << context;
        EXPECT_EQ (layout.showInFinderLink, R (16, row.height - 36, c, 20)) << context;
        // REINSTALL's 36-high row ends 8 above the link. At 800 high it spans 720 to 756, and the
        // link spans 764 to 784.
        EXPECT_EQ (layout.reinstallButton, in.showsReinstall ? R (16, row.height - 80, c, 36) : R()) << context;
        // While downloading, CANCEL sits right of the primary button's progress: at most 92 wide, half the column.
        const int cancelWidth = in.showsCancel ? std::min (92, c / 2) : 0;
        // For example, c = 288 gives cancel min (92, 144) = 92 and primary 288 - 92 - 8 = 188. At
        // width 100, c = 68 gives cancel 34 and primary 26.
        const int primaryWidth = in.showsCancel ? c - cancelWidth - 8 : c;
        // primaryY is height - 80 without REINSTALL and 44 higher with it: 720 or 676 at 800, and
        // 330 at 454.
        EXPECT_EQ (layout.primaryButton, R (16, row.primaryY, primaryWidth, 36)) << context;
        EXPECT_EQ (layout.cancelButton, in.showsCancel ? R (16 + c - cancelWidth, row.primaryY, cancelWidth, 36) : R())
            << context;
        // The download detail takes 15 per line and ends 6 above the primary button. Three lines
        // over y 720 start at 669, 45 high.
        EXPECT_EQ (layout.downloadDetail,
                   in.numDownloadDetailLines > 0
                       ? R (16, row.primaryY - 6 - 15 * in.numDownloadDetailLines, c, 15 * in.numDownloadDetailLines)
                       : R())
            << context;
        // contentBottom is the top of whatever sits highest in the bottom stack, the download
        // detail when it has lines.
        EXPECT_EQ (layout.contentBottom,
                   in.numDownloadDetailLines > 0 ? layout.downloadDetail.getY() : layout.primaryButton.getY());

        // The text from the top down.
        EXPECT_EQ (layout.artworkWell, R (16, 48, c, 140)) << context;
        // The logo is inset 12 inside the artwork well on every side.
        EXPECT_EQ (layout.logo, R (28, 60, row.width - 56, 116)) << context;
        EXPECT_EQ (layout.name, R (16, 198, c, 20)) << context;
        EXPECT_EQ (layout.vendor, R (16, 220, c, 14)) << context;
        EXPECT_EQ (layout.topDivider, R (16, 240, c, 1)) << context;
        EXPECT_EQ (layout.description, in.hasDescription ? R (16, 250, c, 64) : R()) << context;
        // ASSERT rather than EXPECT, so a wrong count stops the row before facts is indexed below.
        ASSERT_EQ ((int)layout.facts.size(), in.numFacts) << context;
        for (int i = 0; i < in.numFacts; ++i)
            EXPECT_EQ (layout.facts[(size_t)i], R (16, row.factsTop + 17 * i, c, 15)) << context;

        ASSERT_EQ ((int)layout.notes.size(), in.numReleaseNotes) << context;
        if (in.numReleaseNotes > 0)
        {
            // b is the notes box's top, 10 below the last fact's 17-pixel step. For the installed
            // DAW: 322 + 68 + 10 = 400.
            const int b = row.factsTop + 17 * in.numFacts + 10;
            // The box is 42 high plus 62 per note: 166 for two notes, 538 for eight.
            EXPECT_EQ (layout.releaseNotes, R (16, b, c, in.numReleaseNotes * 62 + 42)) << context;
            EXPECT_EQ (layout.releaseNotesHeading, R (26, b + 9, row.width - 52, 16)) << context;
            for (int k = 0; k < in.numReleaseNotes; ++k)
            {
                // Each note's title and summary are inset 14 inside the column on each side, with
                // the summary 16 below its title.
                EXPECT_EQ (layout.notes[(size_t)k].title, R (30, b + 34 + 62 * k, row.width - 60, 15)) << context;
                EXPECT_EQ (layout.notes[(size_t)k].summary, R (30, b + 50 + 62 * k, row.width - 60, 38)) << context;
            }
        }

        // The bottom divider lies one pixel above contentTop, over the gallery heading.
        EXPECT_EQ (layout.bottomDivider, R (16, row.contentTop - 1, c, 1)) << context;
        EXPECT_EQ (layout.galleryHeading, R (16, row.contentTop + 8, c, 18)) << context;
        EXPECT_EQ (layout.showsGallery, row.gallery) << context;
        if (row.gallery)
        {
            // In every row that shows it, the gallery starts 26 below contentTop and is 41 high.
            EXPECT_EQ (layout.gallery, R (16, row.contentTop + 26, c, 41)) << context << ": at least its minimum";
        }

        // The body is the room between the close button and the buttons; its content holds everything down to the
        // gallery's end.
        EXPECT_EQ (layout.body, R (0, 44, row.width, layout.contentBottom - 8 - 44)) << context;
        // The scrolled height is the body's unless the text is taller. For the DAW at 454: gallery
        // bottom 573 + 67 = 640, so 640 + 8 - 44 = 604 against a body of 330 - 52 = 278.
        EXPECT_EQ (layout.contentHeight,
                   std::max (layout.body.getHeight(),
                             (row.gallery ? layout.gallery.getBottom() : layout.bottomDivider.getBottom()) + 8 - 44))
            << context;

        // Nothing overlaps; the buttons stay inside the pane.
        Named parts{{"close", layout.closeButton},         {"link", layout.showInFinderLink},
                    {"reinstall", layout.reinstallButton}, {"primary", layout.primaryButton},
                    {"cancel", layout.cancelButton},       {"download detail", layout.downloadDetail}};
        // The buttons must stay inside the pane; empty ones, such as a hidden REINSTALL, are
        // skipped.
        expectInside (parts, R (row.width, row.height), context);
        Named text{{"artwork", layout.artworkWell},
                   {"name", layout.name},
                   {"vendor", layout.vendor},
                   {"divider", layout.topDivider},
                   {"description", layout.description},
                   {"notes", layout.releaseNotes},
                   {"bottom divider", layout.bottomDivider},
                   {"heading", layout.galleryHeading}};
        // Every fact joins the text parts, so facts must not overlap each other or the notes.
        for (size_t i = 0; i < layout.facts.size(); ++i)
            text.push_back ({"fact", layout.facts[i]});
        // The gallery is added even when it is not shown. An empty JUCE rectangle intersects
        // nothing, so it passes.
        text.push_back ({"gallery", layout.gallery});
        expectDisjoint (text, context);
        // The body starts at or above the artwork well at 48, so scrolling the body reaches all of
        // the text.
        EXPECT_LE (layout.body.getY(), layout.artworkWell.getY()) << context;
        // The body joins the buttons in the overlap check. It ends 8 above contentBottom, the top
        // of the download detail or the primary button.
        parts.push_back ({"body", layout.body});
        expectDisjoint (parts, context);
    }
}
} // namespace

namespace
{
TEST (SoundPacksNoticeLayout, CardLinesAndTilesFromTheTop)
{
    // The library's width at the opening size, a narrow one where the tiles run out, and none.
    for (const int width : {934, 200, 0})
    {
        const auto context = "width " + juce::String (width);
        // The notice is always laid out 320 high, the height the library gives it.
        const auto layout = SoundPacksNotice::computeLayout (width, 320);
        // The card is inset 20 on each side and 4 from the top, 312 high. jmax keeps its width at
        // 0 below 40 wide, as with width 0.
        const auto card = R (20, 4, juce::jmax (0, width - 40), 312);
        EXPECT_EQ (layout.card, card) << context;
        // The title is inset 18 inside the card (38 = 20 + 18) and is 36 narrower than it.
        EXPECT_EQ (layout.title, R (38, 14, juce::jmax (0, card.getWidth() - 36), 24)) << context;
        // The description starts 24 below the title's top and is 34 high: y 38 to 72, so tiles
        // start at 78.
        EXPECT_EQ (layout.description, layout.title.translated (0, 24).withHeight (34)) << context;
        // All of the tiles, including any left empty when the width runs out, sit 6 below the
        // description.
        for (const auto& tile : layout.tiles)
            EXPECT_EQ (tile.getY(), layout.description.getBottom() + 6) << context;
        if (width == 934)
        {
            // At 934 the card is 894 wide. Four 207-wide tiles 10 apart from x 38 fill 38 to 896,
            // the title's span.
            EXPECT_EQ (layout.tiles, (std::array<R, 4>{R (38, 78, 207, 228), R (255, 78, 207, 228),
                                                       R (472, 78, 207, 228), R (689, 78, 207, 228)}));
        }

        Named parts{{"title", layout.title}, {"description", layout.description}};
        for (const auto& tile : layout.tiles)
            parts.push_back ({"tile", tile});
        expectDisjoint (parts, context);
        // expectInside skips empty tiles, so only tiles that got room must lie within the card.
        expectInside (parts, card, context);
    }
}
} // namespace
