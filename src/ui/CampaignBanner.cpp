/*
 * Paints a photograph centred on a dark rounded card, inset 20 pixels from each side, with a
 * translucent caption strip over its bottom. The constructor asks the loader for the photograph,
 * or has it decoded at once when there is no loader, and keepIn stores it in image and repaints.
 * resized tells the loader the card's size, so the photograph is kept no larger than it is shown.
 * Until the photograph arrives, paint draws only the card, its border and the caption.
 */
#include "ui/CampaignBanner.h"

#include "ui/HubLookAndFeel.h"

#include <BinaryData.h>

namespace
{
// request and showIn must name the same embedded data, because the loader keys its images by the
// data pointer.
ArtworkLoader::Source bannerImage()
{
    return {BinaryData::orvendawcommandcenterhubbannerv1_jpg, BinaryData::orvendawcommandcenterhubbannerv1_jpgSize};
}
} // namespace

CampaignBanner::CampaignBanner (ArtworkLoader* artworkToUse)
    : artwork (artworkToUse)
{
    setInterceptsMouseClicks (false, false);
    setTitle ("ORVEN DAW and ORVEN Command Center");
    setDescription ("ORVEN DAW mixer and ORVEN Command Center shown on two studio displays. Display hardware not "
                    "included.");

    ArtworkLoader::request (artwork, bannerImage(), *this, ArtworkLoader::keepIn (image, *this));
}

juce::Rectangle<float> CampaignBanner::getCardArea() const
{
    return getLocalBounds().reduced (20, 0).toFloat();
}

void CampaignBanner::resized()
{
    ArtworkLoader::showIn (artwork, bannerImage(), getCardArea().toNearestInt(), ArtworkLoader::Fit::within);
}

void CampaignBanner::paint (juce::Graphics& g)
{
    const auto card = getCardArea();

    {
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path shape;
        shape.addRoundedRectangle (card, 12.0f);
        g.reduceClipRegion (shape);
        g.setColour (juce::Colour (0xff080b0f));
        g.fillRect (card);
        // With onlyReduceInSize, a card larger than the kept picture shows the picture centred at
        // its own size, never enlarged.
        image.drawWithin (g, card.toNearestInt(),
                          juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid |
                              juce::RectanglePlacement::onlyReduceInSize);
    }

    g.setColour (HubLookAndFeel::border);
    g.drawRoundedRectangle (card, 12.0f, 1.0f);

    // The strip sits 8 pixels above the bottom and 10 inside each side of the card (30 against the
    // card's 20).
    auto strip = getLocalBounds().reduced (30, 8);
    strip = strip.removeFromBottom (18);
    g.setColour (juce::Colour (0xb8000000));
    g.fillRoundedRectangle (strip.toFloat(), 4.0f);

    g.setColour (juce::Colour (0xffc1cad6));
    g.setFont (juce::Font (9.5f));
    g.drawText ("ORVEN software shown on user-supplied displays. Display hardware not included.", strip.reduced (7, 0),
                juce::Justification::centredRight, true);
}
