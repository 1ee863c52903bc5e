/*
 * Implements the spotlight card. The constructor asks the artwork loader for the image and wires
 * the single secondary action button. getLayout derives the card, image, button and text column
 * from the bounds alone, and both resized and paint call it, so the button, the loader's image
 * area and the painted copy agree. Painting draws the section frame, then the artwork clipped to
 * the card's rounded corners with a gradient that fades its foot into the card colour, then three
 * rows of copy stacked in the text column.
 */
#include "community/CommunitySpotlight.h"

#include "ui/HubLookAndFeel.h"

using namespace communitySections;
using juce::Rectangle;

namespace
{
// Shared by the frame and the artwork's clip path, so that the image's corners match the card's.
constexpr float spotlightRadius = 12.0f;
constexpr int copyGapAboveButton = 8;
} // namespace

CommunityExperience::Spotlight::Spotlight (ArtworkLoader* artworkToUse, ArtworkLoader::Source imageSource,
                                           const juce::String& spotlightTitle, const juce::String& buttonText,
                                           const juce::String& buttonDescription, std::function<void()> onClick,
                                           float imageFocus)
    : artwork (artworkToUse)
    , source (imageSource)
    , title (spotlightTitle)
    , focus (imageFocus)
{
    ArtworkLoader::request (artwork, imageSource, *this, ArtworkLoader::keepIn (image, *this));
    setTitle (title);
    setDescription ("Fictional demo artwork showing the future placement of an approved community creator feature.");
    configureActionButton (button, buttonText, title, buttonDescription, ButtonStyle::secondary, std::move (onClick));
    addAndMakeVisible (button);
}

CommunityExperience::Spotlight::Layout CommunityExperience::Spotlight::getLayout (Rectangle<int> bounds)
{
    Layout layout;
    layout.card = frameArea (bounds);
    const auto& r = layout.card;

    // The tall artwork needs the tall one-column card: under a 370-pixel image the short two-column card would have
    // no room left for its copy above the button.
    const bool shortArt = bounds.getWidth() >= wideSectionWidth || bounds.getHeight() < tallHeight;
    layout.image = r.withHeight (shortArt ? 250.0f : 370.0f);

    // The button sits 20 from the left and 15 above the bottom (53 less its 38 height), and is at
    // most 220 wide; a 200-wide section gives it 160.
    layout.button = Rectangle<int> (20, bounds.getHeight() - 53, juce::jmin (bounds.getWidth() - 40, 220), 38);

    // The copy starts 12 below the artwork, or higher when the button leaves no room for it there.
    const int copyBottom = layout.button.getY() - copyGapAboveButton;
    // At 500x550 the image ends at 375 and the button starts at 497, so top is min(489, 387) = 387
    // and the column is 102 high; at a height of 300, top is the copy bottom 239 and the column
    // height is clamped to 0.
    const int top = juce::jmin (copyBottom, (int)layout.image.getBottom() + 12);
    layout.textColumn =
        Rectangle<int> ((int)r.getX() + 18, top, (int)r.getWidth() - 36, juce::jmax (0, copyBottom - top));
    return layout;
}

void CommunityExperience::Spotlight::resized()
{
    const auto layout = getLayout (getLocalBounds());
    button.setBounds (layout.button);
    // Sent again on every resize, because the image area depends on the bounds.
    ArtworkLoader::showIn (artwork, source, layout.image.toNearestInt(), ArtworkLoader::Fit::cover);
}

void CommunityExperience::Spotlight::paint (juce::Graphics& g)
{
    // The layout is recomputed from the current bounds rather than stored, so paint always matches
    // what resized placed.
    const auto layout = getLayout (getLocalBounds());
    const auto r = paintSectionFrame (g, getLocalBounds(), spotlightRadius);
    const float imageHeight = layout.image.getHeight();

    {
        // The artwork stays inside the card's rounded corners.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (roundedShape (r, spotlightRadius));
        drawImageCover (g, image, layout.image, focus);
        // The gradient runs from transparent 120 below the card top to the card colour at the
        // image's bottom, but only the image's last 66 pixels are filled; with the 250-pixel image
        // that band is 184..250 and starts about half tinted, so the artwork fades into the card
        // where the copy begins.
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, r.getY() + 120.0f,
                                                 HubLookAndFeel::bgRaised, 0.0f, r.getY() + imageHeight, false));
        g.fillRect (Rectangle<float> (r.getX(), r.getY() + imageHeight - 66.0f, r.getWidth(), 66.0f));
    }

    auto column = layout.textColumn;
    // The rows take 17, 27 and 47 pixels, 91 in all; in a shorter column the later rows get less
    // height or none.
    drawRow (g, column, 17, "FICTIONAL DEMO ARTWORK", boldFont (9.5f), labelOrange());
    drawRow (g, column, 27, title, boldFont (18.0f), HubLookAndFeel::textPrimary);
    // Up to three lines, squashed to no less than 0.84 of their width before the text is cut.
    drawFittedRow (g, column, 47,
                   "Real ORVEN creators can submit their story, portrait, and music for review. Nothing appears "
                   "publicly without explicit approval.",
                   plainFont (11.5f), HubLookAndFeel::textPrimary.withAlpha (0.76f), juce::Justification::topLeft, 3,
                   0.84f);
}
