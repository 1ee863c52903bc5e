#pragma once

#include "community/CommunityExperience.h"
#include "community/CommunitySectionKit.h"

/** A mock of the player an approved community track could be featured in. It plays nothing: its play button is
    decorative; its one action is a track submission. */
class CommunityExperience::FeaturedTrack : public juce::Component
{
public:
    explicit FeaturedTrack (std::function<void()> submit);

    /** Where everything goes in a featured track of this size. */
    struct Layout
    {
        bool wide = false;
        juce::Rectangle<int> playButton, submitButton, textColumn;
        juce::Rectangle<float> albumArt;
        int waveformHeight = 0;
    };
    static Layout getLayout (juce::Rectangle<int> bounds);

    void resized() override;
    void paint (juce::Graphics& g) override;

private:
    static void paintWaveform (juce::Graphics& g, juce::Rectangle<int> row);
    static void paintAlbumArt (juce::Graphics& g, juce::Rectangle<float> square);

    juce::TextButton playButton;
    communitySections::ActionButton submitButton;
};
