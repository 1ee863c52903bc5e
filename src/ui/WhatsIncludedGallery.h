#pragma once

#include "ui/ArtworkLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** What comes with the DAW: a titled grid of instrument engines and one of effects, three tiles a row. Seven tiles
    show artwork; the samplers and every effect are drawn from code, so they need no artwork. A passive picture:
    it takes no input, and its owner sizes it to getContentHeight of its width. */
class WhatsIncludedGallery : public juce::Component
{
public:
    struct Tile
    {
        juce::String name;
        ArtworkLoader::Source artwork; // none for the procedural tiles
        Artwork image;                 // the decoded artwork once it has arrived; invalid for the procedural tiles
        bool drumSampler = false;      // a 4 x 4 pad grid
        bool sampler = false;          // a waveform
        int effectIndex = -1;          // 0 to 7 selects an effect glyph; -1 for the others
    };

    struct Section
    {
        juce::String title;
        std::vector<Tile> tiles;
    };

    struct Metrics
    {
        int tileWidth = 0;
        int imageHeight = 0;
        int tileHeight = 0;
    };

    static constexpr int columns = 3;
    static constexpr int columnGap = 8;
    static constexpr int titleHeight = 22;
    static constexpr int sectionGap = 14;

    /** With a loader the artwork arrives from it (the tiles stay plain until then); without one it is decoded at
        once. */
    explicit WhatsIncludedGallery (ArtworkLoader* artwork = nullptr);

    /** Tile metrics at a width: three columns with gaps of 8, images at 0.62 of the tile width. */
    static Metrics metricsFor (int width);

    /** The height the gallery needs at that width. */
    int getContentHeight (int width) const;

    const std::vector<Section>& getSections() const noexcept { return sections; }

    /** Decodes a compiled-in image through the image cache; an invalid image when it cannot be decoded. */
    static juce::Image loadImage (const void* data, int size);

    /** Appends a tile with artwork; the gallery decodes the artwork when it is built. */
    static void addTile (Section& section, const juce::String& name, const void* imageData, int imageSize);
    static void addProceduralSamplerTile (Section& section, const juce::String& name, bool drumSampler);
    static void addProceduralEffectTile (Section& section, const juce::String& name, int effectIndex);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Where a tile's artwork is drawn, fitted and never enlarged, relative to the tile. */
    static juce::Rectangle<int> imageAreaIn (const Metrics& m);

private:
    void paintTile (juce::Graphics&, const Tile&, juce::Rectangle<int> tileArea, const Metrics&) const;
    static void paintSamplerArt (juce::Graphics&, const Tile&, juce::Rectangle<int> area);
    static void paintEffectArt (juce::Graphics&, int effectIndex, juce::Rectangle<int> iconArea);

    ArtworkLoader* artwork = nullptr; // outlives the gallery
    std::vector<Section> sections;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WhatsIncludedGallery)
};
