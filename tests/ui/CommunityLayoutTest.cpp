// The community views' geometry, checked on the functions that compute it: the figures the layout is drawn to, and
// over a range of sizes that nothing overlaps and nothing leaves its parent.
#include "community/CommunityFeaturedTrack.h"
#include "community/CommunityHero.h"
#include "community/CommunityParticipation.h"
#include "community/CommunityResource.h"
#include "community/CommunitySpotlight.h"
#include "community/CreatorProfileWizard.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using juce::Rectangle;

// A rectangle paired with a name, so that a failed containment or overlap check reports which part
// of the layout broke.
struct Placed
{
    juce::String name;
    Rectangle<int> area;
};

/** Every area lies inside the parent and shares no pixel with another. */
void expectDisjointInside (const std::vector<Placed>& placed, Rectangle<int> parent, const juce::String& where)
{
    // Each pair is compared once, since j starts after i; four areas, for example, give six
    // intersection checks.
    for (size_t i = 0; i < placed.size(); ++i)
    {
        // Checked first because in JUCE an empty rectangle never intersects anything, so a part
        // collapsed to zero size would otherwise pass the overlap checks below.
        EXPECT_FALSE (placed[i].area.isEmpty()) << placed[i].name << " at " << where;
        // Containment is inclusive at the edges, so an area may reach exactly to the parent's
        // right or bottom edge.
        EXPECT_TRUE (parent.contains (placed[i].area))
            << placed[i].name << " " << placed[i].area.toString() << " leaves " << parent.toString() << " at " << where;
        // Rectangles that only touch, with one's right edge equal to the other's x, do not
        // intersect, so neighbouring parts may abut.
        for (size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE (placed[i].area.intersects (placed[j].area))
                << placed[i].name << " overlaps " << placed[j].name << " at " << where;
    }
}

// Collects every section of the experience layout with a name, and the cards in order as "card 0",
// "card 1" and so on. The footer is left out, and callers add it where they want it checked.
std::vector<Placed> sectionsOf (const CommunityExperience::Layout& layout)
{
    std::vector<Placed> placed{{"hero", layout.hero},
                               {"featured track", layout.featuredTrack},
                               {"spotlights heading", layout.spotlightsHeading},
                               {"producer spotlight", layout.producerSpotlight},
                               {"artist spotlight", layout.artistSpotlight},
                               {"participation", layout.participation},
                               {"resources heading", layout.resourcesHeading}};
    for (size_t i = 0; i < layout.resources.size(); ++i)
        placed.push_back ({"card " + juce::String ((int)i), layout.resources[i]});
    return placed;
}

// The experience has two arrangements. Widths up to 807 give the single-column one, 3947 high, and
// widths from 808 give the two-column one, 2224 high; the cases sit on both sides of that
// boundary.
TEST (CommunityLayout, ExperienceStacksItsSectionsInOneOrTwoColumns)
{
    struct Case
    {
        int width, preferredHeight;
        bool wide;
    };
    for (const auto& c : {Case{320, 3947, false}, Case{807, 3947, false}, Case{808, 2224, true}, Case{1094, 2224, true},
                          Case{1600, 2224, true}})
    {
        const auto where = "width " + juce::String (c.width);
        // The expected preferred height is passed in as the height, so the layout is checked at
        // exactly the size it asks for.
        const auto layout = CommunityExperience::getLayout (c.width, c.preferredHeight);
        EXPECT_EQ (layout.preferredHeight, c.preferredHeight) << where;
        // The height from the width alone must agree with the height the layout reports.
        EXPECT_EQ (CommunityExperience::getPreferredHeight (c.width), c.preferredHeight) << where;
        // Fatal, so that a wrong card count stops the case before cards are indexed below.
        ASSERT_EQ (layout.resources.size(), (size_t)CommunityExperience::resourceCount);

        // Every full-width section spans the content column, 24 from each side.
        for (const auto& area : {layout.hero, layout.featuredTrack, layout.spotlightsHeading, layout.participation,
                                 layout.resourcesHeading})
        {
            EXPECT_EQ (area.getX(), 24) << where;
            EXPECT_EQ (area.getRight(), c.width - 24) << where;
        }

        // Side by side when wide, one under the other when narrow; the same for the cards.
        EXPECT_EQ (layout.producerSpotlight.getY() == layout.artistSpotlight.getY(), c.wide) << where;
        // Only the first pair of cards is compared; in the narrow arrangement the second card
        // starts below the first.
        EXPECT_EQ (layout.resources[0].getY() == layout.resources[1].getY(), c.wide) << where;
        // The second item of each pair ends at the right margin in both arrangements, whether
        // beside the first item or stacked under it.
        EXPECT_EQ (layout.artistSpotlight.getRight(), c.width - 24) << where;
        EXPECT_EQ (layout.resources[1].getRight(), c.width - 24) << where;

        // The last card ends 64 above the page bottom, leaving room for the footer. At height 2224
        // the card ends at 2160 and the footer spans 2182 to 2200.
        EXPECT_EQ (layout.preferredHeight - layout.resources.back().getBottom(), 64) << where;
        // 48 is the two 24-pixel margins, so the footer's right edge is at width − 24; at width
        // 320 it runs from 24 to 296.
        EXPECT_EQ (layout.footer, Rectangle<int> (24, c.preferredHeight - 42, c.width - 48, 18)) << where;

        auto placed = sectionsOf (layout);
        placed.push_back ({"footer", layout.footer});
        // The whole page at its preferred height is the parent, so no section or card may reach
        // below it.
        expectDisjointInside (placed, {0, 0, c.width, c.preferredHeight}, where);
    }
}

// Each section's own layout function is checked at widths on both sides of 760. That value is 808,
// the experience's first wide width, less its two 24-pixel margins.
TEST (CommunityLayout, SectionsKeepTheirButtonsAndTextApart)
{
    for (const int width : {330, 759, 760, 1052})
    {
        const auto where = "width " + juce::String (width);
        const bool wide = width >= 760;

        // A wide hero gets 330 pixels of height and a narrow one 530, so the stacked content has
        // room.
        const Rectangle<int> heroBounds (0, 0, width, wide ? 330 : 530);
        const auto hero = CommunityExperience::Hero::getLayout (heroBounds);
        EXPECT_EQ (hero.wide, wide);
        // The hero card is in float coordinates, so it is rounded to ints before it serves as the
        // parent.
        expectDisjointInside ({{"create profile", hero.createProfileButton},
                               {"submit music", hero.submitMusicButton},
                               {"library", hero.libraryButton}},
                              hero.card.toNearestInt(), "hero at " + where);
        // The copy lies on the photograph's faded side when wide, and between the photograph and the buttons when
        // narrow.
        EXPECT_TRUE (hero.card.toNearestInt().contains (hero.copy)) << where;
        // Only the narrow layout puts the copy above the buttons; in the wide one no vertical
        // order between them is required.
        if (!wide)
        {
            EXPECT_LE (hero.copy.getBottom(), hero.createProfileButton.getY()) << where;
        }
        // The label sits 2 above the library button, as wide as it.
        EXPECT_EQ (hero.libraryLabel.getBottom(), hero.libraryButton.getY() - 2) << where;
        EXPECT_EQ (hero.libraryLabel.getWidth(), hero.libraryButton.getWidth()) << where;

        const Rectangle<int> trackBounds (0, 0, width, wide ? 280 : 455);
        const auto track = CommunityExperience::FeaturedTrack::getLayout (trackBounds);
        // reduced (5) keeps every control at least 5 pixels from the section's edge.
        expectDisjointInside (
            {{"play", track.playButton}, {"submit", track.submitButton}, {"album art", track.albumArt.toNearestInt()}},
            trackBounds.reduced (5), "featured track at " + where);

        // Each spotlight height the experience gives it: the short card beside the other, the tall one alone.
        for (const int height : {430, 550})
        {
            const Rectangle<int> bounds (0, 0, width, height);
            const auto spotlight = CommunityExperience::Spotlight::getLayout (bounds);
            // The image is 250 high except in the narrow layout at 550, where it is 370. At width
            // 330 and height 550 that gives 370; at width 760 and height 550 it gives 250.
            EXPECT_EQ (spotlight.image.getHeight(), wide || height < 550 ? 250.0f : 370.0f) << where;
            expectDisjointInside ({{"text", spotlight.textColumn}, {"button", spotlight.button}},
                                  spotlight.card.toNearestInt(), "spotlight at " + where);
            // The image bottom is a float cast down to int, so text starting on that row passes.
            EXPECT_GE (spotlight.textColumn.getY(), (int)spotlight.image.getBottom()) << where << " " << height;
        }

        const Rectangle<int> panelBounds (0, 0, width, wide ? 178 : 260);
        const auto panel = CommunityExperience::Participation::getLayout (panelBounds);
        expectDisjointInside (
            {{"profile", panel.profileButton}, {"drafts", panel.draftsButton}, {"submit", panel.submitButton}},
            panelBounds.reduced (5), "participation at " + where);
    }

    // A card keeps its button inside its surface at every width it gets, and the tag only where the text has room.
    for (const int width : {240, 241, 280, 300, 373, 759})
    {
        const Rectangle<int> bounds (0, 0, width, 180);
        const auto card = CommunityExperience::Resource::getLayout (bounds);
        // The button is checked on its own first, because the tag may be empty and the helper
        // refuses empty areas.
        expectDisjointInside ({{"button", card.button}}, bounds.reduced (5), "card at " + juce::String (width));
        EXPECT_EQ (card.tag.isEmpty(), card.textColumn.getWidth() <= 250) << width;
        if (!card.tag.isEmpty())
        {
            // At the card's top right, level with the category.
            EXPECT_EQ (card.tag.getRight(), width - 24) << width;
            expectDisjointInside ({{"button", card.button}, {"tag", card.tag}}, bounds.reduced (5),
                                  "card at " + juce::String (width));
        }
    }
}

TEST (CommunityLayout, WizardKeepsItsColumnAndButtonRowsInsideTheCard)
{
    struct Case
    {
        int width, height;
        bool tall;
    };
    // 1094x720 is run both without and with tall, so the only expected difference is the main
    // field's height.
    for (const auto& c : {Case{1094, 720, false}, Case{1094, 720, true}, Case{1000, 600, false}, Case{760, 560, true}})
    {
        const auto where = juce::String (c.width) + "x" + juce::String (c.height) + (c.tall ? " tall" : "");
        const auto layout = CreatorProfileWizard::getLayout ({0, 0, c.width, c.height}, c.tall);
        // The card is inset 26 from each side and 18 from the top and bottom. At 1094x720 that
        // gives 26, 18, 1042, 684.
        EXPECT_EQ (layout.card, Rectangle<float> (26.0f, 18.0f, (float)c.width - 52.0f, (float)c.height - 36.0f));

        // The column: 50 from each side, the main field 34 high or 90 on a step that takes lines.
        EXPECT_EQ (layout.header, Rectangle<int> (50, 34, c.width - 100, 22)) << where;
        EXPECT_EQ (layout.mainField.getHeight(), c.tall ? 90 : 34) << where;
        // The image chooser keeps the main field's position and height, cut to 180 wide.
        EXPECT_EQ (layout.chooseImage, layout.mainField.withWidth (180)) << where;
        EXPECT_EQ (layout.themeCombo, layout.secondEditor.withHeight (34)) << where;

        // The rows at the bottom, from the edges of the column.
        EXPECT_EQ (layout.exportDraft, Rectangle<int> (c.width - 50 - 108, c.height - 96, 108, 30)) << where;
        // Back and Next share the bottom row at height − 58. At 720 that is y 662, ending at 694,
        // inside a card that ends at 702.
        EXPECT_EQ (layout.back, Rectangle<int> (50, c.height - 58, 72, 32)) << where;
        EXPECT_EQ (layout.next, Rectangle<int> (c.width - 50 - 96, c.height - 58, 96, 32)) << where;

        // All sixteen parts must be non-empty as well as disjoint and inside the card, including
        // those a given step may not show.
        expectDisjointInside ({{"header", layout.header},
                               {"step title", layout.stepTitle},
                               {"question", layout.question},
                               {"explanation", layout.explanation},
                               {"caption", layout.fieldCaption},
                               {"main field", layout.mainField},
                               {"second caption", layout.secondCaption},
                               {"second editor", layout.secondEditor},
                               {"export", layout.exportDraft},
                               {"delete", layout.deleteDraft},
                               {"back", layout.back},
                               {"skip", layout.skip},
                               {"save draft", layout.saveDraft},
                               {"preview", layout.preview},
                               {"edit later", layout.editLater},
                               {"next", layout.next}},
                              layout.card.toNearestInt(), where);
    }
}
} // namespace
