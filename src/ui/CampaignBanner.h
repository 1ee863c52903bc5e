#pragma once

#include "ui/ArtworkLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The library's campaign banner: a product photograph on a dark rounded card with a caption strip. It only paints;
    clicks pass through to the library behind it. */
class CampaignBanner : public juce::Component
{
public:
    /** With a loader the photograph arrives from it (the card stays plain until then); without one it is decoded
        at once. */
    explicit CampaignBanner (ArtworkLoader* artwork = nullptr);

    bool hasImage() const noexcept { return image.isValid(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    /** The rounded card the photograph fills, fitted and never enlarged. */
    juce::Rectangle<float> getCardArea() const;

    ArtworkLoader* artwork = nullptr; // outlives the banner
    Artwork image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CampaignBanner)
};
