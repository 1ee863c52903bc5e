/*
 * Builds the community page's content. The constructor creates the sections and gives them
 * callbacks that either open e-mail drafts from a fixed template table or show local guides in
 * message boxes. One static function, getLayout, places everything from the size alone, so paint,
 * resized and getPreferredHeight each recompute the same rectangles and can run in any order. The
 * sections are owned members. resized relies on addResourceCards having made exactly resourceCount
 * cards, one for each rectangle getLayout returns.
 */
#include "community/CommunityExperience.h"
#include "ui/HubAlertDialogs.h"

#include "community/CommunityFeaturedTrack.h"
#include "community/CommunityHero.h"
#include "community/CommunityParticipation.h"
#include "community/CommunityResource.h"
#include "community/CommunitySpotlight.h"
#include "ui/ExternalLinks.h"
#include "ui/HubLookAndFeel.h"

#include <BinaryData.h>

#include <limits>

using namespace communitySections;
using juce::Rectangle;

namespace
{
// A subject and body pair, passed to onContactEmail as they stand.
struct MailTemplate
{
    const char* subject;
    const char* body;
};

// Indices into mailTemplates: sendTemplate indexes the array with these values directly, so the
// enumerator order must match the array's entry order.
enum TemplateIndex
{
    musicTemplate,
    producerTemplate,
    artistTemplate,
    soundTemplate,
    bugTemplate,
    featureTemplate,
    teamTemplate
};

// Seven entries, one per TemplateIndex value and in the same order; each body is a set of prompts
// the user fills in inside their own mail program.
const MailTemplate mailTemplates[] = {
    {"Made with ORVEN Submission",
     "Artist / producer name:\n\nTrack title:\n\nPrivate listening link:\n\nPortrait or cover-art link (optional):\n\n"
     "I confirm I own or control the submitted music and artwork: Yes / No\n"
     "I grant ORVEN DAW permission to review this material for a possible community feature: Yes / No\n"},
    {"Made with ORVEN Producer Premiere Submission",
     "Producer / artist name:\n\nShort bio:\n\nORVEN-made track title:\n\nPrivate listening link:\n\n"
     "Portrait / press-photo link:\n\n"
     "I own or control the music and image and grant ORVEN DAW permission to review this material: Yes / No\n"},
    {"Made with ORVEN Artist Story Submission",
     "Producer / artist name:\n\nYour story:\n\nORVEN-made track title:\n\nPrivate listening link:\n\n"
     "Portrait / press-photo link:\n\n"
     "I own or control the music and image and approve review for a ORVEN community feature: Yes / No\n"},
    {"ORVEN Sound Suggestion", "Sound or preset idea:\n\nGenre / production context:\n"},
    {"ORVEN Bug / Issue Report",
     "ORVEN version:\n\nComputer and operating system:\n\nSteps to reproduce:\n\nExpected result:\n\nActual result:\n"},
    {"ORVEN Feature Request", "Feature request:\n\nProduction workflow it would improve:\n\nWhy it matters:\n"},
    {"ORVEN Team Application", "Name:\n\nLocation / time zone:\n\nRole or discipline:\n\nPortfolio / work samples:\n\n"
                               "How you use music technology:\n\nWhy you want to help build ORVEN:\n\nAvailability:\n\n"
                               "Note: This is an expression of interest, not an offer of employment.\n"},
};

// Guide texts shown word for word in an info message box by showTemplateGuide, showScriptGuide and
// showMixingTip.
const char* const templateGuideText =
    "ORVEN starter workflow\n\n"
    "1. Choose Add Track > Multitimbral MIDI Group.\n"
    "2. Load the ORVEN instrument, AU, or VST3 on the parent group track.\n"
    "3. Select a child track; channels 1-16 map to the matching module parts.\n"
    "4. Arm the child tracks you want to capture.\n"
    "5. Record. Each child retains its own MIDI notes and channel assignment, and its MIDI activity indicator "
    "follows the addressed part.\n\n"
    "Audio meters and per-part audio effects require the instrument to expose separate stereo output pairs and "
    "those returns to be assigned. Instruments with one stereo output remain correctly metered and processed on the "
    "parent return.\n\n"
    "This bundled guide is local content; it does not download or install files.";

const char* const scriptGuideText =
    "Open the ORVEN Script Engine, paste or type JavaScript, then Run. ORVEN uses ES3, so use var instead of "
    "let/const and function() instead of arrow functions.\n\n"
    "// Read session state without changing it\n"
    "var bpm = ORVEN.getBpm();\n"
    "var tracks = ORVEN.getTrackCount();\n"
    "ORVEN.print('BPM: ' + bpm);\n"
    "ORVEN.print('Tracks: ' + tracks);\n\n"
    "Supported starters include ORVEN.play(), ORVEN.stop(), ORVEN.record(), ORVEN.setBpm(bpm), "
    "ORVEN.setVolume(track, dB), ORVEN.setPan(track, -1..1), ORVEN.setMute(track, bool), ORVEN.getMeter(track), "
    "and ORVEN.wait(ms).";

const char* const mixingTipText =
    "Set input gain before reaching for processors. Keep individual tracks out of the red and leave comfortable "
    "headroom on the master bus. Make level decisions at a consistent monitoring volume, then add processing only "
    "when each move supports the music.";

// Draws a one-row heading: the kicker in a left strip at most 205 pixels wide, and the larger
// title in whatever remains to its right.
void drawSectionHeading (juce::Graphics& g, const juce::String& kicker, const juce::String& title, Rectangle<int> area)
{
    // removeFromLeft shrinks area, so the title starts where the kicker strip ends; jmin keeps the
    // strip inside areas narrower than 205.
    const auto kickerArea = area.removeFromLeft (juce::jmin (area.getWidth(), 205));
    g.setColour (HubLookAndFeel::accentCyan);
    g.setFont (boldFont (10.5f));
    g.drawText (kicker, kickerArea, juce::Justification::centredLeft, true);
    g.setColour (HubLookAndFeel::textPrimary);
    g.setFont (boldFont (17.0f));
    g.drawText (title, area, juce::Justification::centredLeft, true);
}

// The column's vertical rhythm: sections 24 apart, a heading 4 above what it introduces, cards and side-by-side
// spotlights 14 apart.
constexpr int twoColumnWidth = 808;
constexpr int topMargin = 20, sideMargin = 24, sectionGap = 24, headingHeight = 28, headingGap = 4, cardGap = 14;
// bottomMargin is the 64 pixels the header promises below the last resource card.
constexpr int cardHeight = 180, bottomMargin = 64;
// The footer is placed up from the bottom of the height passed to getLayout, not taken from the
// stacked column.
constexpr int footerHeight = 18, footerBottomOffset = 42;

// Heights of the sections that differ between the one-column and the two-column arrangement.
struct SectionHeights
{
    int hero, featuredTrack, spotlight, participation;
};
// One column gives taller sections because their contents stack; the spotlight height comes from
// Spotlight's own constant.
constexpr SectionHeights narrowHeights{530, 455, CommunityExperience::Spotlight::tallHeight, 260};
constexpr SectionHeights wideHeights{330, 280, 430, 178};
} // namespace

//==============================================================================
CommunityExperience::CommunityExperience (ContactEmail contactEmail, std::function<void()> onOpenWizard,
                                          std::function<void()> onReviewDrafts, std::function<void()> onOpenLibrary,
                                          ArtworkLoader* artwork)
    : onContactEmail (std::move (contactEmail))
    , dialogs (HubAlertDialogs::over (*this))
{
    setOpaque (true); // paint() fills every pixel: nothing behind needs painting
    // The hero, the featured track and the participation panel all open the same music submission
    // draft through submitMusic.
    hero = std::make_unique<Hero> (
        artwork, onOpenWizard, [this] { submitMusic(); }, std::move (onOpenLibrary));
    featuredTrack = std::make_unique<FeaturedTrack> ([this] { submitMusic(); });

    const juce::String spotlightDescription (
        "Open an email draft to submit an owned portrait, story, and track for consideration.");
    producerSpotlight = std::make_unique<Spotlight> (
        artwork,
        ArtworkLoader::Source{BinaryData::fictional_black_male_producer_preview_png,
                              BinaryData::fictional_black_male_producer_preview_pngSize},
        "Future producer spotlight", "Submit for a Premiere", spotlightDescription, [this] { submitProducerProfile(); },
        0.66f);
    artistSpotlight = std::make_unique<Spotlight> (
        artwork,
        ArtworkLoader::Source{BinaryData::fictional_black_female_producer_preview_png,
                              BinaryData::fictional_black_female_producer_preview_pngSize},
        "Future artist spotlight", "Send Your Story + Track", spotlightDescription, [this] { submitArtistProfile(); },
        0.52f);
    // onOpenWizard was copied into the hero above, so it can only be moved here, after that copy
    // has been made.
    participation = std::make_unique<Participation> (std::move (onOpenWizard), std::move (onReviewDrafts),
                                                     [this] { submitMusic(); });

    // Adds the five sections as children; the resource cards are added afterwards by
    // addResourceCards.
    for (auto* section : std::initializer_list<juce::Component*>{
             hero.get(), featuredTrack.get(), producerSpotlight.get(), artistSpotlight.get(), participation.get()})
        addAndMakeVisible (section);

    // Must run in the constructor, before any resized, because resized indexes layout.resources
    // with the cards made here.
    addResourceCards();

    setTitle ("ORVEN Community and Resources");
    setDescription (
        "Offline-first creator profiles, private drafts, community previews, local guides, and direct contact.");
}

// Defined here, where the section classes are complete types, so that the unique_ptr members can
// destroy them.
CommunityExperience::~CommunityExperience() = default;

void CommunityExperience::addResourceCards()
{
    // One resource card's texts, plus the action its button runs.
    struct CardSpec
    {
        const char *category, *title, *description, *tag, *button, *buttonDescription;
        std::function<void()> click;
    };

    // Cards in display order: getLayout fills rows left to right, so with two columns the first
    // two cards share the top row.
    const CardSpec cards[] = {
        {"Templates", "16-Channel Multitimbral Recording",
         "Assign MIDI channels 1-16 and capture each part as editable MIDI.", "ORVEN Starter", "View Setup Guide",
         "Open the local multitimbral setup guide.", [this] { showTemplateGuide(); }},
        {"Scripts", "Purpose-Built ORVEN Workflows",
         "A safe JavaScript starter for transport, track, mixer, and console calls.", "Built-in Guide",
         "Open Script Guide", "Open the local ORVEN Script Engine starter guide.", [this] { showScriptGuide(); }},
        {"Sounds", "Shape Future Community Packs",
         "Suggest professional drums, keys, basses, pads, textures, and presets.", "Community Preview",
         "Suggest a Sound", "Open an email draft with a sound suggestion template.",
         [this] { sendTemplate (soundTemplate); }},
        {"Tips + Mixing", "A Clean Starting Point",
         "Start with healthy gain and headroom; add processing only when it supports the music.", "ORVEN Tip 001",
         "Read Starter Tip", "Open the local headroom and gain-staging tip.", [this] { showMixingTip(); }},
        {"Issues + Bugs", "Report a Problem Directly",
         "Send a reproducible DAW, Hub, installation, or accessibility issue straight to ORVEN.", "Direct Contact",
         "Report a Bug / Issue", "Open a structured ORVEN issue-report email draft.",
         [this] { sendTemplate (bugTemplate); }},
        {"Feature Requests", "Help Shape the Next Release",
         "Describe a focused music-production workflow improvement directly to the creator.", "Direct Contact",
         "Request a Feature", "Open a structured ORVEN feature-request email draft.",
         [this] { sendTemplate (featureTemplate); }},
        {"Build With Us", "Help Build the ORVEN Team",
         "Introduce yourself across DSP, engineering, QA, accessibility, sound design, or community.", "Interest Call",
         "Join the Interest List", "Open a ORVEN Team introduction email draft.",
         [this] { sendTemplate (teamTemplate); }},
    };

    // Ties the table's length to resourceCount, which getLayout uses to make exactly one rectangle
    // per card.
    static_assert (sizeof (cards) / sizeof (cards[0]) == resourceCount);

    for (const auto& card : cards)
    {
        // The order of push_back fixes each card's index, which resized pairs with
        // layout.resources.
        resources.push_back (std::make_unique<Resource> (card.category, card.title, card.description, card.tag,
                                                         card.button, card.buttonDescription, card.click));
        addAndMakeVisible (*resources.back());
    }
}

// Forwarded to the hero, which owns the library button.
void CommunityExperience::setLibraryActionState (const juce::String& label, const juce::String& description)
{
    hero->setLibraryActionState (label, description);
}

// Example at width 1000 (wide): the inner width is 952, so each spotlight and card is (952 − 14) /
// 2 = 469 wide, and the seven cards fill four rows, the last holding a single card.
CommunityExperience::Layout CommunityExperience::getLayout (int width, int height)
{
    // w never goes below 48, so the inner width (w − 48) is never negative; the wide test still
    // uses the raw width.
    const int w = juce::jmax (width, 48);
    const bool wide = width >= twoColumnWidth;
    const auto& heights = wide ? wideHeights : narrowHeights;
    Layout layout;

    // One column stacked from the top; its height is open, the cards say where it ends.
    auto column = Rectangle<int> (sideMargin, topMargin, w - 2 * sideMargin, std::numeric_limits<int>::max() / 2);
    // take cuts h pixels off the top of the column and then skips gapAfter. The column is half of
    // int's maximum high, so it never runs out, and adding the top margin to it cannot overflow.
    const auto take = [&column] (int h, int gapAfter)
    {
        const auto r = column.removeFromTop (h);
        column.removeFromTop (gapAfter);
        return r;
    };

    // The order of these calls fixes the vertical order of the sections.
    layout.hero = take (heights.hero, sectionGap);
    layout.featuredTrack = take (heights.featuredTrack, sectionGap);
    layout.spotlightsHeading = take (headingHeight, headingGap);

    // Wide: one row of spotlight height is split into two equal halves with cardGap between them;
    // the artist spotlight takes the remainder, which absorbs an odd pixel.
    if (wide)
    {
        auto row = take (heights.spotlight, sectionGap);
        layout.producerSpotlight = row.removeFromLeft ((w - 2 * sideMargin - cardGap) / 2);
        row.removeFromLeft (cardGap);
        layout.artistSpotlight = row;
    }
    else
    {
        // Narrow: the two spotlights are stacked cardGap apart.
        layout.producerSpotlight = take (heights.spotlight, cardGap);
        layout.artistSpotlight = take (heights.spotlight, sectionGap);
    }

    layout.participation = take (heights.participation, sectionGap);
    layout.resourcesHeading = take (headingHeight, headingGap);

    const int columns = wide ? 2 : 1;
    const int cardWidth = (w - 2 * sideMargin - cardGap * (columns - 1)) / columns;
    // Each pass takes one card row and places up to `columns` cards in it; jmin stops at
    // resourceCount, so with 7 cards and 2 columns the fourth row holds one card on the left.
    for (int first = 0; first < resourceCount; first += columns)
    {
        auto row = take (cardHeight, cardGap);
        for (int i = first; i < juce::jmin (first + columns, resourceCount); ++i)
        {
            layout.resources.push_back (row.removeFromLeft (cardWidth));
            // The gap removed after a row's last card only trims leftover space.
            row.removeFromLeft (cardGap);
        }
    }

    // resourceCount is 7, so resources is never empty here and back() is valid.
    layout.preferredHeight = layout.resources.back().getBottom() + bottomMargin;
    // Uses the raw width and height rather than w; with the height of 0 that getPreferredHeight
    // passes, the footer lands above the top, which is harmless because only preferredHeight is
    // read there.
    layout.footer = Rectangle<int> (sideMargin, height - footerBottomOffset, width - 2 * sideMargin, footerHeight);
    return layout;
}

int CommunityExperience::getPreferredHeight (int width)
{
    // Only the footer depends on height, and it isn't read here, so 0 is passed.
    return getLayout (width, 0).preferredHeight;
}

// templateIndex must be a TemplateIndex value. Nothing happens if no e-mail callback is set.
void CommunityExperience::sendTemplate (int templateIndex)
{
    if (onContactEmail != nullptr)
        onContactEmail (mailTemplates[templateIndex].subject, mailTemplates[templateIndex].body);
}

void CommunityExperience::submitMusic()
{
    sendTemplate (musicTemplate);
}

void CommunityExperience::submitProducerProfile()
{
    sendTemplate (producerTemplate);
}

void CommunityExperience::submitArtistProfile()
{
    sendTemplate (artistTemplate);
}

// An empty showMessage means the guide is not shown at all.
void CommunityExperience::showGuide (const juce::String& title, const juce::String& text)
{
    if (dialogs.showMessage != nullptr)
        dialogs.showMessage (HubDialogs::Icon::info, title, text);
}

void CommunityExperience::showTemplateGuide()
{
    showGuide ("16-Channel Multitimbral Recording", templateGuideText);
}

void CommunityExperience::showScriptGuide()
{
    showGuide ("ORVEN Script Starter", scriptGuideText);
}

void CommunityExperience::showMixingTip()
{
    showGuide ("ORVEN Tip 001 - Preserve Headroom", mixingTipText);
}

// Example: a 1200×600 source drawn into a 300×300 area with focus 0.66 gives an area aspect of 1
// and an image aspect of 2, so the slice is 600 wide. x = 0.66 × 1200 − 300 = 492, which is inside
// 0..600, so the slice runs from 492 to 1092 and is scaled by 0.5 onto the area.
void CommunityExperience::drawImageCover (juce::Graphics& g, const Artwork& image, Rectangle<float> area, float focus,
                                          Rectangle<float> source)
{
    if (!image.isValid() || area.isEmpty())
        return;

    // Only the source part of the file (in its own coordinates) is used when one is given.
    if (source.isEmpty())
        source = image.getFileBounds();
    const auto imageWidth = source.getWidth(), imageHeight = source.getHeight();
    // area was checked for emptiness above, so its height is not zero here.
    const auto areaAspect = area.getWidth() / area.getHeight();
    Rectangle<float> slice;

    // The image is wider than the area: keep its full height and pick a horizontal slice centred
    // at focus, clamped so it stays inside the image.
    if (imageWidth / imageHeight > areaAspect)
    {
        const auto sliceWidth = imageHeight * areaAspect;
        const auto x = juce::jlimit (0.0f, imageWidth - sliceWidth, focus * imageWidth - sliceWidth / 2.0f);
        slice = {x, 0.0f, sliceWidth, imageHeight};
    }
    else
    {
        // Otherwise keep the full width; the vertical slice is always centred, so focus has no
        // effect in this branch.
        const auto sliceHeight = imageWidth / areaAspect;
        slice = {0.0f, (imageHeight - sliceHeight) / 2.0f, imageWidth, sliceHeight};
    }

    // Restores the clip and the resampling quality when this scope ends.
    juce::Graphics::ScopedSaveState state (g);
    // The clip keeps the scaled image from spilling outside the area when it is rounded or scaled.
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The slice was computed relative to source; this shift puts it in the file's own coordinates.
    slice = slice.translated (source.getX(), source.getY());
    // Moves the slice's corner to the origin, scales the slice to the area's size, then moves it
    // to the area's corner.
    image.drawTransformed (g, juce::AffineTransform::translation (-slice.getX(), -slice.getY())
                                  .scaled (area.getWidth() / slice.getWidth(), area.getHeight() / slice.getHeight())
                                  .translated (area.getX(), area.getY()));
}

void CommunityExperience::paint (juce::Graphics& g)
{
    // The same layout that resized applies, so the headings sit where the sections were placed.
    const auto layout = getLayout (getWidth(), getHeight());
    // Covers every pixel, which the setOpaque call in the constructor relies on.
    g.fillAll (HubLookAndFeel::bgMain);
    drawSectionHeading (g, "CREATOR SPOTLIGHTS", "The next feature could be yours", layout.spotlightsHeading);
    drawSectionHeading (g, "RESOURCES + CONNECTION", "Tools for the work behind the music", layout.resourcesHeading);

    g.setColour (HubLookAndFeel::textPrimary.withAlpha (0.72f));
    g.setFont (plainFont (10.5f));
    g.drawText (juce::String ("Private drafts stay local  /  Contact: ") + externalLinks::contactEmailAddress,
                layout.footer, juce::Justification::centredLeft, true);
}

void CommunityExperience::resized()
{
    const auto layout = getLayout (getWidth(), getHeight());
    hero->setBounds (layout.hero);
    featuredTrack->setBounds (layout.featuredTrack);
    producerSpotlight->setBounds (layout.producerSpotlight);
    artistSpotlight->setBounds (layout.artistSpotlight);
    participation->setBounds (layout.participation);

    // Relies on resources and layout.resources both holding resourceCount entries.
    for (size_t i = 0; i < resources.size(); ++i)
        resources[i]->setBounds (layout.resources[i]);
}
