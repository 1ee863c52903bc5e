/*
 * Tests the community page: its one- and two-column layouts, its rendering, which callback each
 * button reaches, its guide message boxes and its image-cover drawing helper. The fixture builds
 * the experience with four callbacks. The first records each mail draft (subject and body) in
 * order, and the others count opens of the wizard, the drafts review and the library. section and
 * button find children by accessibility title and record a failure when one is missing. TearDown
 * dismisses any alert a test left open before it clears the default look-and-feel.
 */
#include "community/CommunityExperience.h"
#include "community/CommunityHero.h"
#include "ui/HubLookAndFeel.h"

#include "support/ComponentRender.h"
#include "support/MessagePump.h"
#include "support/UiDriving.h"

#include <gtest/gtest.h>

namespace
{
using juce::Rectangle;

// One draft handed to the mail callback, kept in the order of the clicks.
struct SentMail
{
    juce::String subject, body;
};

class CommunityExperienceTest : public ::testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override
    {
        // The guide cards open alert windows. They are closed here before the look-and-feel they
        // were drawn with stops being the default.
        orvenTest::dismissAllAlerts();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::Component& section (const juce::String& title)
    {
        auto* c = orvenTest::findTitled (experience, title);
        EXPECT_NE (c, nullptr) << title;
        // If the section is missing, the whole experience is returned instead, so the test records
        // its failure and continues without a null reference.
        return c != nullptr ? *c : experience;
    }

    juce::Button& button (juce::Component& root, const juce::String& title)
    {
        auto* b = orvenTest::findTitledButton (root, title);
        EXPECT_NE (b, nullptr) << title;
        return *b;
    }

    void click (juce::Button& b) { orvenTest::click (b); }

    HubLookAndFeel lookAndFeel;
    std::vector<SentMail> mails;
    int wizardOpened = 0, draftsReviewed = 0, libraryOpened = 0;
    // The callbacks capture this and only touch mails and the three counters. Those members are
    // declared above, so they exist before experience is built and outlive it.
    CommunityExperience experience{[this] (const juce::String& s, const juce::String& b) {
                                       mails.push_back ({s, b});
                                   },
                                   [this] { ++wizardOpened; }, [this] { ++draftsReviewed; },
                                   [this] { ++libraryOpened; }};
};

// The seven resource cards in layout order. The tests index into this list: 0, 1 and 3 open
// guides, and 2, 4, 5 and 6 send drafts.
const char* const resourceTitles[] = {"16-Channel Multitimbral Recording", "Purpose-Built ORVEN Workflows",
                                      "Shape Future Community Packs",      "A Clean Starting Point",
                                      "Report a Problem Directly",         "Help Shape the Next Release",
                                      "Help Build the ORVEN Team"};

TEST_F (CommunityExperienceTest, OneColumnBelow808TwoColumnsFrom808)
{
    // Both heights are the last card's bottom plus 64. Narrow: 2539 + 194 x 6 + 180 = 3883, plus
    // 64 gives 3947. Wide: the cards sit in four rows, so 1398 + 194 x 3 + 180 = 2160, plus 64
    // gives 2224.
    EXPECT_EQ (CommunityExperience::getPreferredHeight (807), 3947);
    EXPECT_EQ (CommunityExperience::getPreferredHeight (808), 2224);

    // Narrow: every section full width, one card per row.
    experience.setSize (807, CommunityExperience::getPreferredHeight (807));
    // At 807 every section is 807 - 48 = 759 wide at x 24. The cards follow 194 apart, which is
    // 180 high plus a 14-pixel gap.
    EXPECT_EQ (section ("ORVEN Community preview").getBounds(), Rectangle<int> (24, 20, 759, 530));
    EXPECT_EQ (section ("Community player preview").getBounds(), Rectangle<int> (24, 574, 759, 455));
    EXPECT_EQ (section ("Future producer spotlight").getBounds(), Rectangle<int> (24, 1085, 759, 550));
    EXPECT_EQ (section ("Future artist spotlight").getBounds(), Rectangle<int> (24, 1649, 759, 550));
    EXPECT_EQ (section ("Build your place in ORVEN").getBounds(), Rectangle<int> (24, 2223, 759, 260));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (section (resourceTitles[i]).getBounds(), Rectangle<int> (24, 2539 + 194 * i, 759, 180)) << i;
    // 64 pixels below the last card.
    EXPECT_EQ (experience.getHeight() - section (resourceTitles[6]).getBottom(), 64);

    // Wide: the spotlights side by side, two cards per row.
    experience.setSize (808, CommunityExperience::getPreferredHeight (808));
    EXPECT_EQ (section ("ORVEN Community preview").getBounds(), Rectangle<int> (24, 20, 760, 330));
    EXPECT_EQ (section ("Community player preview").getBounds(), Rectangle<int> (24, 374, 760, 280));
    // At 808 a half is (760 - 14) / 2 = 373, so the second spotlight starts at 24 + 373 + 14 =
    // 411. Cards use the same 387-pixel step between columns.
    EXPECT_EQ (section ("Future producer spotlight").getBounds(), Rectangle<int> (24, 710, 373, 430));
    EXPECT_EQ (section ("Future artist spotlight").getBounds(), Rectangle<int> (411, 710, 373, 430));
    EXPECT_EQ (section ("Build your place in ORVEN").getBounds(), Rectangle<int> (24, 1164, 760, 178));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (section (resourceTitles[i]).getBounds(),
                   Rectangle<int> (24 + 387 * (i % 2), 1398 + 194 * (i / 2), 373, 180))
            << i;
    EXPECT_EQ (experience.getHeight() - section (resourceTitles[6]).getBottom(), 64);

    // The hero's buttons follow its own 760-pixel breakpoint.
    auto& hero = section ("ORVEN Community preview");
    // Button bounds are relative to the hero, and the hero reference stays valid across the resize
    // below. At 808 the hero is 760 wide and uses its wide layout.
    EXPECT_EQ (button (hero, "Create your ORVEN profile").getBounds(), Rectangle<int> (28, 268, 140, 40));
    EXPECT_EQ (button (hero, "Get ORVEN DAW").getBounds(), Rectangle<int> (313, 268, 158, 40));
    experience.setSize (807, CommunityExperience::getPreferredHeight (807));
    // At 807 the hero is 759 wide and takes the stacked layout. There, three 233-wide buttons sit
    // 10 apart from x 20: 20, 263 and 506, ending at 739, which is 20 inside the hero.
    EXPECT_EQ (button (hero, "Create your ORVEN profile").getBounds(), Rectangle<int> (20, 474, 233, 40));
    EXPECT_EQ (button (hero, "Submit your music").getBounds(), Rectangle<int> (263, 474, 233, 40));
    EXPECT_EQ (button (hero, "Get ORVEN DAW").getBounds(), Rectangle<int> (506, 474, 233, 40));
}

TEST_F (CommunityExperienceTest, RendersAtBothWidths)
{
    for (int width : {807, 808})
    {
        const auto image =
            orvenTest::renderComponent (experience, width, CommunityExperience::getPreferredHeight (width));
        orvenTest::keepRender (image, "community-experience-" + juce::String (width));

        // Page background between sections, the raised surface of a section.
        EXPECT_EQ (image.getPixelAt (8, 8), HubLookAndFeel::bgMain);
        const auto card = section (resourceTitles[0]).getBounds();
        // This point, 12 in from the first card's right edge and 10 up from its bottom, is
        // expected to be on the raised surface rather than on text.
        EXPECT_EQ (image.getPixelAt (card.getRight() - 12, card.getBottom() - 10), HubLookAndFeel::bgRaised);

        // Each spotlight's title is drawn between its artwork and its button, in both layouts.
        for (const auto* title : {"Future producer spotlight", "Future artist spotlight"})
        {
            // Below the artwork (250 high on the short two-column card, 370 on the tall one), 12 pixels of gap and
            // the 17-pixel kicker.
            const auto spotlight = section (title).getBounds();
            // The title starts 5 below the card's top, past the artwork, a 12-pixel gap and the
            // 17-pixel kicker. For example, in the wide layout: 710 + 5 + 250 + 12 + 17 = 994. The
            // check needs over 100 pixels brighter than 0.8 in a 27-row band.
            const int titleTop = spotlight.getY() + 5 + (width >= 808 ? 250 : 370) + 12 + 17;
            int bright = 0;
            for (int y = titleTop; y < titleTop + 27; ++y)
                for (int x = spotlight.getX() + 23; x < spotlight.getX() + 200; ++x)
                    if (image.getPixelAt (x, y).getBrightness() > 0.8f)
                        ++bright;
            EXPECT_GT (bright, 100) << title << " at " << width;
        }
    }
}

// The artwork carries the word "COMMUNITY" in large white letters. In the wide hero the copy lies over the card's
// left half, so the artwork is drawn from its part past the lettering: outside the copy and the buttons, no white
// letter shows, at the narrowest wide hero, the opening window's and a large one.
TEST_F (CommunityExperienceTest, TheHeroArtworksLetteringNeverRunsThroughItsCopy)
{
    CommunityExperience::Hero hero (
        nullptr, [] {}, [] {}, [] {});
    for (const int width : {808, 1000, 1600})
    {
        SCOPED_TRACE (width);
        const auto image = orvenTest::renderComponent (hero, width, 340);
        orvenTest::keepRender (image, "community-hero-" + juce::String (width) + "x340");
        // getLayout is the hero's static layout for an area, so the test can take the copy, card
        // and button rectangles without asking the component.
        const auto layout = CommunityExperience::Hero::getLayout ({0, 0, width, 340});
        ASSERT_TRUE (layout.wide);

        int white = 0;
        // This scans from 4 below the card's top to 20 above the create button, and from the
        // copy's right edge to 4 inside the card's right edge. Fewer than 20 pixels brighter than
        // 0.65 may appear there.
        for (int y = (int)layout.card.getY() + 4; y < layout.createProfileButton.getY() - 20; ++y)
            for (int x = layout.copy.getRight(); x < (int)layout.card.getRight() - 4; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.65f)
                    ++white;
        EXPECT_LT (white, 20) << "white lettering beside the copy";
    }
}

TEST_F (CommunityExperienceTest, ResourceCardDrawsItsTagOnlyWhenThereIsRoom)
{
    experience.setSize (808, CommunityExperience::getPreferredHeight (808));
    auto& card = section (resourceTitles[0]);

    // Bright text pixels where the right-aligned tag goes.
    const auto tagPixels = [&] (int width)
    {
        // Each call renders the card on its own at the given width and 180 high. It then counts
        // bright pixels in rows 17 to 32, across the 120 pixels ending 24 from the right, where
        // the tag would go.
        const auto image = orvenTest::renderComponent (card, width, 180);
        orvenTest::keepRender (image, "community-resource-card-" + juce::String (width));
        int count = 0;
        for (int y = 17; y < 33; ++y)
            for (int x = width - 144; x < width - 24; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                    ++count;
        return count;
    };

    // At 280 wide there is no room, so the tag is not drawn at all; at 300 it is.
    EXPECT_EQ (tagPixels (280), 0);
    EXPECT_GT (tagPixels (300), 20);

    // The button is full width below 241 pixels, else 205.
    card.setSize (240, 180);
    // At 240 the button spans the card less 18 on each side (240 - 36 = 204), 38 high at y 128.
    EXPECT_EQ (button (card, resourceTitles[0]).getBounds(), Rectangle<int> (18, 128, 204, 38));
    card.setSize (241, 180);
    EXPECT_EQ (button (card, resourceTitles[0]).getWidth(), 205);
}

TEST_F (CommunityExperienceTest, HeroLibraryButtonIsRelabelledWithItsAccessibilityTitle)
{
    experience.setSize (808, CommunityExperience::getPreferredHeight (808));
    auto& hero = section ("ORVEN Community preview");
    auto* library = orvenTest::findTextButton (hero, "GET ORVEN DAW");
    ASSERT_NE (library, nullptr);
    EXPECT_EQ (library->getTitle(), "Get ORVEN DAW");
    EXPECT_EQ (library->getTooltip(), "Open Library to download or install ORVEN DAW.");

    struct Case
    {
        const char *label, *title;
    };
    // The button shows the given label as is, while its title is one of three fixed phrasings.
    // Other labels map onto them, for example "Update now" to the update title and "Install" to
    // the get title. The description argument becomes both the accessibility description and the
    // tooltip.
    for (const auto& c : {Case{"MANAGE ORVEN DAW", "Manage ORVEN DAW"}, Case{"UPDATE ORVEN DAW", "Update ORVEN DAW"},
                          Case{"Update now", "Update ORVEN DAW"}, Case{"GET ORVEN DAW", "Get ORVEN DAW"},
                          Case{"Install", "Get ORVEN DAW"}})
    {
        const juce::String description = juce::String ("Open Library for ") + c.label;
        experience.setLibraryActionState (c.label, description);
        EXPECT_EQ (library->getButtonText(), c.label);
        EXPECT_EQ (library->getTitle(), c.title) << c.label;
        EXPECT_EQ (library->getDescription(), description);
        EXPECT_EQ (library->getTooltip(), description);
    }

    experience.setLibraryActionState ("MANAGE ORVEN DAW", "Open Library to manage the installed ORVEN DAW.");
    orvenTest::keepRender (orvenTest::renderComponent (hero), "community-hero-manage");

    // Whatever the label, a click reaches the library callback.
    click (*library);
    EXPECT_EQ (libraryOpened, 1);
}

TEST_F (CommunityExperienceTest, ButtonsReachTheirCallbacksAndTemplates)
{
    experience.setSize (808, CommunityExperience::getPreferredHeight (808));

    // The three music-submission buttons send the same draft.
    click (button (section ("ORVEN Community preview"), "Submit your music"));
    click (button (section ("Community player preview"), "Submit a track for review"));
    click (button (section ("Build your place in ORVEN"), "Submit owned music"));
    ASSERT_EQ (mails.size(), 3u);
    for (const auto& m : mails)
    {
        EXPECT_EQ (m.subject, "Made with ORVEN Submission");
        EXPECT_TRUE (m.body.startsWith ("Artist / producer name:\n\nTrack title:\n")) << m.body;
        EXPECT_TRUE (m.body.endsWith ("for a possible community feature: Yes / No\n")) << m.body;
    }
    mails.clear();

    click (button (section ("Future producer spotlight"), "Future producer spotlight"));
    click (button (section ("Future artist spotlight"), "Future artist spotlight"));
    for (const auto* title : {resourceTitles[2], resourceTitles[4], resourceTitles[5], resourceTitles[6]})
        click (button (section (title), title));

    // The expected subjects are in click order: the two spotlights, then cards 2, 4, 5 and 6. That
    // makes mails[2] the sound-suggestion draft checked below.
    const char* const subjects[] = {"Made with ORVEN Producer Premiere Submission",
                                    "Made with ORVEN Artist Story Submission",
                                    "ORVEN Sound Suggestion",
                                    "ORVEN Bug / Issue Report",
                                    "ORVEN Feature Request",
                                    "ORVEN Team Application"};
    ASSERT_EQ (mails.size(), std::size (subjects));
    for (size_t i = 0; i < mails.size(); ++i)
        EXPECT_EQ (mails[i].subject, subjects[i]);
    EXPECT_EQ (mails[2].body, "Sound or preset idea:\n\nGenre / production context:\n");

    click (button (section ("ORVEN Community preview"), "Create your ORVEN profile"));
    click (button (section ("Build your place in ORVEN"), "Create or edit your profile"));
    click (button (section ("Build your place in ORVEN"), "Review local preview drafts"));
    // Both profile buttons reach the wizard callback. The drafts review is reached only from its
    // own button.
    EXPECT_EQ (wizardOpened, 2);
    EXPECT_EQ (draftsReviewed, 1);

    // The featured track's play button is decorative: disabled, never focused, plays nothing.
    auto& play = button (section ("Community player preview"), "Demo player unavailable");
    EXPECT_FALSE (play.isEnabled());
    EXPECT_FALSE (play.getMouseClickGrabsKeyboardFocus());
    // The label is the single character U+25B6, a right-pointing triangle.
    EXPECT_EQ (play.getButtonText(), juce::String::charToString ((juce::juce_wchar)0x25B6));
    EXPECT_EQ (play.getTooltip(), "Demo player - no audio loaded");
}

TEST_F (CommunityExperienceTest, GuidesOpenLocalMessageBoxes)
{
    experience.setSize (808, CommunityExperience::getPreferredHeight (808));

    struct Case
    {
        const char *card, *title, *start, *end;
    };
    for (const auto& c :
         {Case{resourceTitles[0], "16-Channel Multitimbral Recording", "ORVEN starter workflow\n\n1. Choose Add Track",
               "it does not download or install files."},
          Case{resourceTitles[1], "ORVEN Script Starter", "Open the ORVEN Script Engine",
               "ORVEN.getMeter(track), and ORVEN.wait(ms)."},
          Case{resourceTitles[3], "ORVEN Tip 001 - Preserve Headroom", "Set input gain before reaching",
               "only when each move supports the music."}})
    {
        // Cards 0, 1 and 3 must open a local information box with a single OK button. No mail
        // draft is sent, which the final check confirms.
        click (button (section (c.card), c.card));
        auto* alert = orvenTest::waitForAlert();
        ASSERT_NE (alert, nullptr) << c.card;
        const auto content = orvenTest::readAlert (*alert);
        EXPECT_EQ (content.title, c.title);
        EXPECT_TRUE (content.message.startsWith (c.start)) << content.message;
        EXPECT_TRUE (content.message.endsWith (c.end)) << content.message;
        EXPECT_EQ (content.icon, juce::MessageBoxIconType::InfoIcon);
        EXPECT_EQ (content.buttons, juce::StringArray ("OK"));
        // Pressing OK closes the box before the next card is clicked, so waitForAlert always finds
        // the new one.
        EXPECT_TRUE (orvenTest::pressAlertButton (*alert, "OK"));
    }
    EXPECT_TRUE (mails.empty());
}

TEST_F (CommunityExperienceTest, ImageCoverKeepsTheAspectRatioAndFollowsTheFocus)
{
    // 1200 x 800: twelve 100-pixel columns, each its own red level; the top and bottom rows are marked green/blue.
    juce::Image source (juce::Image::RGB, 1200, 800, true);
    {
        juce::Graphics g (source);
        for (int column = 0; column < 12; ++column)
        {
            // Column c gets red 20c + 10, so columnAt's red / 20 recovers c. For example, column 6
            // is red 130, and 130 / 20 gives 6.
            g.setColour (juce::Colour ((juce::uint8) (20 * column + 10), 0, 0));
            g.fillRect (column * 100, 0, 100, 800);
        }
        g.setColour (juce::Colour (0, 255, 0));
        g.fillRect (0, 0, 1200, 4);
        g.setColour (juce::Colour (0, 0, 255));
        g.fillRect (0, 796, 1200, 4);
    }

    // This only identifies columns in the source image, where blue and green are zero away from
    // the marked rows.
    const auto columnAt = [] (juce::Colour c) { return c.getRed() / 20; };
    const auto draw = [&] (float focus)
    {
        juce::Image target (juce::Image::RGB, 500, 400, true);
        juce::Graphics g (target);
        // The target area is 400 x 370 at (50, 15) inside a black 500 x 400 image. Anything
        // outside the area must stay black.
        CommunityExperience::drawImageCover (g, source, {50.0f, 15.0f, 400.0f, 370.0f}, focus);
        return target;
    };

    // The slice is 800 high and 865 wide (400:370); focus 0.52 centres it on x = 624, the middle of column 6.
    const auto centred = draw (0.52f);
    EXPECT_EQ (columnAt (centred.getPixelAt (250, 200)), 6);
    EXPECT_GT (centred.getPixelAt (250, 16).getGreen(), 200);       // full height: the top row...
    EXPECT_GT (centred.getPixelAt (250, 384).getBlue(), 200);       // ...and the bottom row are inside
    EXPECT_EQ (centred.getPixelAt (49, 200), juce::Colours::black); // clipped to the area
    EXPECT_EQ (centred.getPixelAt (450, 200), juce::Colours::black);

    // Focus 0.9 would pass the right edge: the slice stops at it (x from 335 to 1200, centre 767: column 7).
    const auto right = draw (0.9f);
    EXPECT_EQ (columnAt (right.getPixelAt (250, 200)), 7);
    EXPECT_EQ (columnAt (right.getPixelAt (448, 200)), 11);

    // A taller image: full width, a vertically centred slice.
    juce::Image tall (juce::Image::RGB, 100, 1000, true);
    {
        juce::Graphics g (tall);
        g.fillAll (juce::Colour (0, 0, 200));
        g.setColour (juce::Colour (200, 0, 0));
        g.fillRect (0, 0, 100, 300); // cut off: the 100 x 400 slice runs from y 300 to 700
    }
    juce::Image target (juce::Image::RGB, 100, 400, true);
    {
        juce::Graphics g (target);
        // Here the image is narrower than the area's shape, so the slice is the full 100-pixel
        // width and 400 high. At focus 0.5 it runs from y 300 to 700, below the red band, so the
        // target's top row comes out blue.
        CommunityExperience::drawImageCover (g, tall, {0.0f, 0.0f, 100.0f, 400.0f}, 0.5f);
    }
    EXPECT_LT (target.getPixelAt (50, 2).getRed(), 40);
    EXPECT_GT (target.getPixelAt (50, 2).getBlue(), 150);

    // Nothing for an invalid image or an empty area.
    juce::Image untouched (juce::Image::RGB, 10, 10, true);
    {
        juce::Graphics g (untouched);
        // The first call gets an invalid image; the second gets an area of zero width. Neither may
        // draw, so the target stays black.
        CommunityExperience::drawImageCover (g, {}, {0.0f, 0.0f, 10.0f, 10.0f}, 0.5f);
        CommunityExperience::drawImageCover (g, source, {0.0f, 0.0f, 0.0f, 10.0f}, 0.5f);
    }
    EXPECT_EQ (untouched.getPixelAt (5, 5), juce::Colours::black);
}

TEST_F (CommunityExperienceTest, ActionButtonsShowKeyboardFocusWithACyanRing)
{
    experience.setSize (808, CommunityExperience::getPreferredHeight (808));
    auto& hero = section ("ORVEN Community preview");
    auto& create = button (hero, "Create your ORVEN profile");
    EXPECT_TRUE (create.getWantsKeyboardFocus());
    EXPECT_EQ (create.getTooltip(), "Open the optional private creator-profile editor.");
    // The button's fill is the cyan accent darkened by 0.52. The second button's text uses the
    // accent itself.
    EXPECT_EQ (create.findColour (juce::TextButton::buttonColourId), HubLookAndFeel::accentCyan.darker (0.52f));
    EXPECT_EQ (button (hero, "Submit your music").findColour (juce::TextButton::textColourOffId),
               HubLookAndFeel::accentCyan);

    // Focus needs a window: put the content on the desktop for a moment.
    experience.setBounds (0, 0, 808, 900);
    // Keyboard focus needs a peer: the experience is shown on the desktop, focus is requested, and
    // the message loop is pumped until the button reports focus.
    ASSERT_TRUE (orvenTest::showFocusedOnDesktop (experience));
    create.grabKeyboardFocus();
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return create.hasKeyboardFocus (false); }));

    const auto image = orvenTest::renderComponent (create);
    // The ring, 2 pixels wide, sits just inside the button's edge; the middle keeps the fill.
    EXPECT_EQ (image.getPixelAt (create.getWidth() / 2, 1), HubLookAndFeel::accentCyan);
    EXPECT_NE (image.getPixelAt (create.getWidth() / 2, create.getHeight() / 2), HubLookAndFeel::accentCyan);
    experience.removeFromDesktop();
}
} // namespace
