/*
 * Builds the community's opening card: a photograph, the invitation copy and three action buttons.
 * One static getLayout serves both resized() and paint(), so the buttons and the painted parts
 * always agree. The constructor requests the embedded photograph into `image` and wires the three
 * callbacks into buttons, and setLibraryActionState later relabels the third one. Wide cards lay
 * the copy over a faded crop of the photograph, while narrow cards put the photograph above the
 * copy. In both, the buttons run along the bottom edge.
 */
#include "community/CommunityHero.h"

#include "ui/HubLookAndFeel.h"

#include <BinaryData.h>

using namespace communitySections;
using juce::Rectangle;

namespace
{
// Shared by the frame, the clip and the border stroke, so all three follow the same rounded
// corner.
constexpr float heroRadius = 14.0f;
constexpr float narrowImageHeight = 290.0f; // the photograph's share of the stacked hero
// In the narrow layout the copy starts at this y or higher, never lower; see the jmin in
// getLayout.
constexpr int narrowCopyTopLimit = 288;
constexpr int buttonHeight = 40, buttonGap = 10, copyGapAboveButtons = 8;
// Sizes of the small "OPENS LIBRARY" caption painted just above the library button.
constexpr int libraryLabelHeight = 13, libraryLabelGap = 2;
constexpr float wideArtworkSourceLeft = 0.6f; // where the artwork's lettering ends, as a share of its width
} // namespace

CommunityExperience::Hero::Hero (ArtworkLoader* artworkToUse, std::function<void()> openWizard,
                                 std::function<void()> submitMusic, std::function<void()> openLibrary)
    : artwork (artworkToUse)
{
    // The photograph is requested before any layout exists. resized() later tells the loader the
    // area to show it in, through showIn.
    ArtworkLoader::request (artwork, heroImage(), *this, ArtworkLoader::keepIn (image, *this));
    setTitle ("ORVEN Community preview");
    setDescription ("A demo community hero inviting creators to build a private profile or submit owned music.");

    // Each entry gives the button, its visible text, an accessible title, a description, its style
    // and the callback it runs. The order here matches the order of the buttons in the layout.
    addActionButtons (
        *this, {{createProfileButton, "Create Your Profile", "Create your ORVEN profile",
                 "Open the optional private creator-profile editor.", ButtonStyle::primary, std::move (openWizard)},
                {submitMusicButton, "Submit Your Music", "Submit your music",
                 "Open an email draft to submit music you own or control for review.", ButtonStyle::secondary,
                 std::move (submitMusic)},
                {libraryButton, "GET ORVEN DAW", "Get ORVEN DAW", "Open Library to download or install ORVEN DAW.",
                 ButtonStyle::secondary, std::move (openLibrary)}});

    // The library button fetches or installs the DAW, so it wears the orange of those actions.
    libraryButton.setColour (juce::TextButton::buttonColourId, HubLookAndFeel::accentOrange.darker (0.48f));
    libraryButton.setColour (juce::TextButton::buttonOnColourId, HubLookAndFeel::accentOrange.darker (0.62f));
    libraryButton.setColour (juce::TextButton::textColourOffId, HubLookAndFeel::textPrimary);
}

// The accessible title is picked from the visible label, with case ignored. For example, "Update
// now" gives "Update ORVEN DAW". "update" is tested before "manage", so a label containing both
// gets the update title, and any other label gets "Get ORVEN DAW". The description serves as both
// the accessible description and the tooltip.
void CommunityExperience::Hero::setLibraryActionState (const juce::String& label, const juce::String& description)
{
    const auto lower = label.toLowerCase();
    libraryButton.setButtonText (label);
    libraryButton.setTitle (lower.contains ("update")   ? "Update ORVEN DAW"
                            : lower.contains ("manage") ? "Manage ORVEN DAW"
                                                        : "Get ORVEN DAW");
    libraryButton.setDescription (description);
    libraryButton.setTooltip (description);
    repaint();
}

// The layout depends only on the bounds, so the same size always gives the same rectangles. The
// card counts as wide from wideSectionWidth up.
CommunityExperience::Hero::Layout CommunityExperience::Hero::getLayout (Rectangle<int> bounds)
{
    Layout layout;
    layout.wide = bounds.getWidth() >= wideSectionWidth;
    layout.card = frameArea (bounds);
    const auto& r = layout.card;

    if (layout.wide)
    {
        // Fixed widths from the left, above the card's bottom edge.
        auto row = bounds.withTrimmedLeft (28).withTrimmedTop (bounds.getHeight() - 62).withHeight (buttonHeight);
        // The row starts 28 in and 62 above the bottom, so the 40-tall buttons leave 22 below
        // them. The widths 140 + 10 + 125 + 10 + 158 end the row at x 471.
        layout.createProfileButton = row.removeFromLeft (140);
        row.removeFromLeft (buttonGap);
        layout.submitMusicButton = row.removeFromLeft (125);
        row.removeFromLeft (buttonGap);
        layout.libraryButton = row.removeFromLeft (158);

        // The photograph covers the card; the copy sits on its faded left half.
        layout.image = r;
        // The copy is inset 24 from the card's left and top edges and 24 from its bottom edge, and
        // takes half the card's width. That places it on the part of the photograph that the fade
        // darkens.
        layout.copy = Rectangle<float> (r.getX() + 24.0f, r.getY() + 24.0f, r.getWidth() / 2.0f, r.getHeight() - 48.0f)
                          .toNearestInt();
        layout.titleSize = 32.0f;
    }
    else
    {
        // Three buttons sharing the width, the last one taking what the division leaves.
        auto row = bounds.reduced (20, 0).withTrimmedTop (bounds.getHeight() - 56).withHeight (buttonHeight);
        // The 60 is the two 20 side margins plus the two 10 gaps. For example, at width 500 the
        // row is 460 wide, so third = 146 and the library button gets 460 - 146 - 10 - 146 - 10 =
        // 148.
        const int third = (bounds.getWidth() - 60) / 3;
        layout.createProfileButton = row.removeFromLeft (third);
        row.removeFromLeft (buttonGap);
        layout.submitMusicButton = row.removeFromLeft (third);
        row.removeFromLeft (buttonGap);
        layout.libraryButton = row;

        // The photograph covers the card's top; the copy fills what is left above the buttons.
        layout.image = r.withHeight (narrowImageHeight);
        const int copyBottom = layout.createProfileButton.getY() - copyGapAboveButtons;
        // For example, at height 640 the buttons sit at y 584, copyBottom is 576 and the copy
        // spans 288 to 576. At height 250 copyBottom is 186, which is below the limit, so copyTop
        // equals it and the copy area collapses to zero height instead of going negative.
        const int copyTop = juce::jmin (copyBottom, narrowCopyTopLimit);
        // The copy is inset 20 on each side of the card.
        layout.copy = Rectangle<int> ((int)r.getX() + 20, copyTop, (int)r.getWidth() - 40, copyBottom - copyTop);
        layout.titleSize = 29.0f;
    }

    // The caption sits 13 tall and ends 2 above the library button, which puts its top at the
    // button's y minus 15. It spans the button's width in both layouts.
    const auto& lib = layout.libraryButton;
    layout.libraryLabel = Rectangle<int> (lib.getX(), lib.getY() - libraryLabelGap - libraryLabelHeight, lib.getWidth(),
                                          libraryLabelHeight);
    return layout;
}

void CommunityExperience::Hero::resized()
{
    const auto layout = getLayout (getLocalBounds());
    // The loader receives the image area rounded to whole pixels, with the photograph covering
    // that area.
    ArtworkLoader::showIn (artwork, heroImage(), layout.image.toNearestInt(), ArtworkLoader::Fit::cover);
    createProfileButton.setBounds (layout.createProfileButton);
    submitMusicButton.setBounds (layout.submitMusicButton);
    libraryButton.setBounds (layout.libraryButton);
}

void CommunityExperience::Hero::paint (juce::Graphics& g)
{
    // Recomputed from the same bounds as in resized(), so the painted copy, image and caption line
    // up with the buttons' bounds.
    const auto layout = getLayout (getLocalBounds());
    const auto r = paintSectionFrame (g, getLocalBounds(), heroRadius);

    {
        // Restoring the state after this block lifts the rounded clip, so the border and caption
        // below are drawn outside it.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (roundedShape (r, heroRadius));

        if (layout.wide)
        {
            // Only the artwork's right part, past its "COMMUNITY" lettering: cropped to the card's shape, the word
            // would be cut and would run through the copy laid over it.
            const auto file = image.getFileBounds();
            // The source is the file's right 40%. For example, a 2000-wide file is read from x
            // 1200 across 800 pixels.
            drawImageCover (g, image, layout.image, 0.5f,
                            file.withTrimmedLeft (file.getWidth() * wideArtworkSourceLeft));
            const auto midY = r.getCentreY();
            // The gradient runs from 22% to 70% of the card's width. Its stops at 0.42 and 0.74
            // fall at about 42% and 57.5% of the width, so the copy's left half sits on a nearly
            // opaque background.
            juce::ColourGradient fade (HubLookAndFeel::bgRaised, r.getX() + 0.22f * r.getWidth(), midY,
                                       juce::Colours::transparentBlack, r.getX() + 0.7f * r.getWidth(), midY, false);
            fade.addColour (0.42, HubLookAndFeel::bgRaised.withAlpha (0.88f));
            fade.addColour (0.74, HubLookAndFeel::bgRaised.withAlpha (0.18f));
            g.setGradientFill (fade);
            g.fillRect (r);
        }
        else
        {
            drawImageCover (g, image, layout.image, 0.66f);
            // The fade stays transparent from 168 below the card top until 0.62 of its 122-pixel
            // span, about 244. It then reaches solid bgRaised at 290, the photograph's bottom
            // edge.
            juce::ColourGradient fade (juce::Colours::transparentBlack, 0.0f, r.getY() + 168.0f,
                                       HubLookAndFeel::bgRaised, 0.0f, r.getY() + narrowImageHeight, false);
            fade.addColour (0.62, juce::Colours::transparentBlack);
            g.setGradientFill (fade);
            g.fillRect (layout.image);
        }

        // Painted while the rounded clip is active, so the copy can't spill past the card's
        // corners.
        paintCopy (g, layout.copy, layout.titleSize);
    }

    g.setColour (HubLookAndFeel::border.brighter (0.14f));
    // Inset by half a pixel so the 1-pixel stroke falls fully inside the card.
    g.drawRoundedRectangle (r.reduced (0.5f), heroRadius, 1.0f);

    // Skipped when the layout leaves the library button no area, so the caption never floats above
    // nothing.
    if (!layout.libraryButton.isEmpty())
    {
        g.setColour (labelOrange());
        g.setFont (boldFont (8.5f));
        g.drawText ("OPENS LIBRARY", layout.libraryLabel, juce::Justification::centred, true);
    }
}

// Each row call takes its height off the top of `area`, with small gaps between rows. The stack
// therefore uses 20 + 3 + 73 + 4 + 48 + 20 = 168 pixels from the top.
void CommunityExperience::Hero::paintCopy (juce::Graphics& g, Rectangle<int> area, float titleSize)
{
    drawRow (g, area, 20, "ORVEN COMMUNITY  /  PREVIEW", boldFont (10.5f), HubLookAndFeel::accentCyan);
    area.removeFromTop (3);
    drawFittedRow (g, area, 73, "Your sound deserves a stage.", boldFont (titleSize), HubLookAndFeel::textPrimary,
                   juce::Justification::centredLeft, 2, 0.84f);
    area.removeFromTop (4);
    drawFittedRow (g, area, 48,
                   "A musician-led home for creators to share their work, shape the future, and build something "
                   "that stays independent.",
                   plainFont (12.5f), HubLookAndFeel::textPrimary.withAlpha (0.8f), juce::Justification::topLeft, 3,
                   0.86f);
    drawRow (g, area, 20, "DEMO ARTWORK  /  NO ENDORSEMENT IMPLIED", boldFont (10.0f),
             HubLookAndFeel::textPrimary.withAlpha (0.7f));
}

// The photograph is embedded in the binary. Both the constructor and resized() name this same
// source.
ArtworkLoader::Source CommunityExperience::Hero::heroImage()
{
    return {BinaryData::orven_community_hero_people_v1_png, BinaryData::orven_community_hero_people_v1_pngSize};
}
