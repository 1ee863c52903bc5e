#pragma once

#include "community/CommunityExperience.h"
#include "community/CommunitySectionKit.h"

/** The community content's opening card: the hero photograph, the invitation and three actions (the profile wizard,
    a music submission and the library, whose button follows the DAW's state). */
class CommunityExperience::Hero : public juce::Component
{
public:
    Hero (ArtworkLoader* artworkToUse, std::function<void()> openWizard, std::function<void()> submitMusic,
          std::function<void()> openLibrary);

    void setLibraryActionState (const juce::String& label, const juce::String& description);

    /** Where everything goes in a hero of this size. */
    struct Layout
    {
        bool wide = false;
        juce::Rectangle<float> card, image;
        juce::Rectangle<int> createProfileButton, submitMusicButton, libraryButton, libraryLabel, copy;
        float titleSize = 0.0f;
    };
    static Layout getLayout (juce::Rectangle<int> bounds);

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    void paintCopy (juce::Graphics& g, juce::Rectangle<int> area, float titleSize);
    static ArtworkLoader::Source heroImage();

    ArtworkLoader* artwork = nullptr; // outlives the page
    Artwork image;
    communitySections::ActionButton createProfileButton, submitMusicButton, libraryButton;
};
