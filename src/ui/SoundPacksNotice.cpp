/*
 * Paints a card about the factory content with a row of four pack tiles, each an image above a
 * label. computeLayout is the one source of geometry. paint draws with it, and resized uses it to
 * tell the artwork loader each image's area, so the two agree. Neither the component nor its
 * children take clicks, so presses fall through to whatever lies behind.
 */
#include "ui/SoundPacksNotice.h"

#include "ui/HubLookAndFeel.h"

#include <BinaryData.h>

namespace
{
const juce::Colour titleColour (0xff46d7ff);
} // namespace

SoundPacksNotice::SoundPacksNotice (ArtworkLoader* artworkToUse)
    : artwork (artworkToUse)
{
    setInterceptsMouseClicks (false, false);
    setTitle ("ORVEN Factory Essentials");
    setDescription ("Optional instrument libraries installed securely by ORVEN Hub.");

    sources = {ArtworkLoader::Source{BinaryData::orvensynthspack_png, BinaryData::orvensynthspack_pngSize},
               ArtworkLoader::Source{BinaryData::orvenhiphoppack_png, BinaryData::orvenhiphoppack_pngSize},
               ArtworkLoader::Source{BinaryData::orvendrumpack_png, BinaryData::orvendrumpack_pngSize},
               ArtworkLoader::Source{BinaryData::orvenafrobeatspack_png, BinaryData::orvenafrobeatspack_pngSize}};

    // images and sources share indexes: tile i draws images[i], which is loaded from sources[i].
    for (size_t i = 0; i < images.size(); ++i)
        ArtworkLoader::request (artwork, sources[i], *this, ArtworkLoader::keepIn (images[i], *this));
}

SoundPacksNotice::Layout SoundPacksNotice::computeLayout (int width, int height)
{
    Layout layout;
    // The card is inset 20 px at the sides and 4 px at the top and bottom; jmax keeps it from
    // going negative.
    layout.card = {20, 4, juce::jmax (0, width - 40), juce::jmax (0, height - 8)};

    // The content steps down as a 24 px title, a 34 px description, a 6 px gap, and then the
    // tiles. On a 200-high notice the card is 192 high, the content 172, and 108 is left for the
    // tiles.
    auto content = layout.card.reduced (18, 10);
    layout.title = content.removeFromTop (24);
    layout.description = content.removeFromTop (34);
    content.removeFromTop (6);
    layout.tiles = layoutTiles (content);
    return layout;
}

void SoundPacksNotice::resized()
{
    // Each image area leaves off the bottom 26 px of its tile, as paint does, because the label is
    // drawn there.
    const auto tiles = computeLayout (getWidth(), getHeight()).tiles;
    for (size_t i = 0; i < tiles.size(); ++i)
        ArtworkLoader::showIn (artwork, sources[i], tiles[i].withTrimmedBottom (26), ArtworkLoader::Fit::within);
}

std::array<juce::Rectangle<int>, SoundPacksNotice::numPacks> SoundPacksNotice::layoutTiles (juce::Rectangle<int> row)
{
    // Three 10 px gaps take 30 px and the rest is split evenly, never below minTileWidth. A
    // 430-wide row gives 100 px tiles. A 250-wide row would give 55, so 70 is used and the last
    // tile gets only the 10 px that remain.
    const auto tileWidth = juce::jmax (minTileWidth, (row.getWidth() - 30) / numPacks);

    std::array<juce::Rectangle<int>, numPacks> tiles;
    for (int i = 0; i < numPacks; ++i)
    {
        tiles[(size_t)i] = row.removeFromLeft (tileWidth);
        // There is no gap after the last tile, so an exact fit fills the whole row.
        if (i < numPacks - 1)
            row.removeFromLeft (10);
    }
    return tiles;
}

void SoundPacksNotice::paint (juce::Graphics& g)
{
    const auto layout = computeLayout (getWidth(), getHeight());
    const auto card = layout.card.toFloat();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff102631), card.getX(), card.getCentreY(),
                                             juce::Colour (0xff28130d), card.getRight(), card.getCentreY(), false));
    g.fillRoundedRectangle (card, 10.0f);

    g.setColour (titleColour);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText ("ORVEN FACTORY ESSENTIALS + ORIGINAL PACKS", layout.title, juce::Justification::centredLeft, true);

    g.setColour (HubLookAndFeel::textPrimary.withAlpha (0.82f));
    g.setFont (juce::Font (11.0f));
    g.drawText ("Factory Essentials remain the verified Hub-installed instrument libraries. Original free and premium "
                "ORVEN packs begin arriving August 2026.",
                layout.description, juce::Justification::centredLeft, true);

    static const char* const labels[numPacks] = {"SYNTHS", "HIP HOP", "DRUM PACK", "AFRO BEATS"};
    for (int i = 0; i < numPacks; ++i)
    {
        const auto tile = layout.tiles[(size_t)i];
        const auto imageArea = tile.withTrimmedBottom (26);

        g.setColour (juce::Colour (0xff080b0f));
        g.fillRoundedRectangle (imageArea.toFloat(), 7.0f);
        // Images are centred and only ever shrunk, so a small image keeps its size on the dark
        // backing.
        images[(size_t)i].drawWithin (g, imageArea,
                                      juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid |
                                          juce::RectanglePlacement::onlyReduceInSize);
        g.setColour (HubLookAndFeel::border);
        g.drawRoundedRectangle (imageArea.toFloat(), 7.0f, 1.0f);

        // The label takes the bottom 22 px of the tile, inside the 26 px left free below the
        // image.
        auto labelArea = tile;
        g.setColour (titleColour);
        g.setFont (juce::Font (9.5f, juce::Font::bold));
        g.drawText (juce::String (labels[i]) + "  " + juce::String::charToString ((juce::juce_wchar)0x00b7) +
                        "  COMING SOON",
                    labelArea.removeFromBottom (22), juce::Justification::centred, true);
    }

    g.setColour (HubLookAndFeel::border);
    // The outline is drawn last, so it sits above the gradient fill and the tiles.
    g.drawRoundedRectangle (card, 10.0f, 1.0f);
}
