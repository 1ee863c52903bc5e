#pragma once

#include "community/CommunityExperience.h"
#include "community/CommunitySectionKit.h"

/** A creator spotlight card: fictional demo artwork over the card's top, a title and an invitation to submit. */
class CommunityExperience::Spotlight : public juce::Component
{
public:
    Spotlight (ArtworkLoader* artworkToUse, ArtworkLoader::Source imageSource, const juce::String& spotlightTitle,
               const juce::String& buttonText, const juce::String& buttonDescription, std::function<void()> onClick,
               float imageFocus);

    /** The height of the one-column card, whose tall artwork needs it. */
    static constexpr int tallHeight = 550;

    /** Where everything goes in a spotlight of this size. The photograph covers the card's top: 250 pixels, or 370
        in the tall one-column card. */
    struct Layout
    {
        juce::Rectangle<float> card, image;
        juce::Rectangle<int> button, textColumn;
    };
    static Layout getLayout (juce::Rectangle<int> bounds);

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    ArtworkLoader* artwork = nullptr; // outlives the page
    ArtworkLoader::Source source;
    Artwork image;
    juce::String title;
    float focus;
    communitySections::ActionButton button;
};
