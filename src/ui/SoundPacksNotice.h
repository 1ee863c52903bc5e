#pragma once

#include "ui/ArtworkLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/** The library's notice about the factory content and the coming sound packs, with four pack tiles. It only
    paints; clicks pass through to the library behind it. */
class SoundPacksNotice : public juce::Component
{
public:
    static constexpr int numPacks = 4;
    static constexpr int minTileWidth = 70;

    /** With a loader the pack images arrive from it (their tiles stay plain until then); without one they are
        decoded at once. */
    explicit SoundPacksNotice (ArtworkLoader* artwork = nullptr);

    /** The pack tiles' rectangles for a tile row: cut from the left in order, the later ones taking what is left. */
    static std::array<juce::Rectangle<int>, numPacks> layoutTiles (juce::Rectangle<int> row);

    /** Where the notice's parts go: the card inset in the component, its title and description lines, then the row
        of pack tiles. */
    struct Layout
    {
        juce::Rectangle<int> card, title, description;
        std::array<juce::Rectangle<int>, numPacks> tiles;
    };

    /** The layout of a notice of that size. */
    static Layout computeLayout (int width, int height);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    ArtworkLoader* artwork = nullptr; // outlives the notice
    std::array<ArtworkLoader::Source, numPacks> sources;
    std::array<Artwork, numPacks> images;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundPacksNotice)
};
