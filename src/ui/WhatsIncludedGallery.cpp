/*
 * Shows two titled grids, instruments and effects, built once in the constructor. Seven instrument
 * tiles point at compiled-in images; the two samplers and the eight effects carry flags or an
 * index that select artwork drawn in code. Image requests go out only after both sections exist,
 * because they hold references into the tile vectors. metricsFor turns a width into tile sizes,
 * and getContentHeight, resized and paint all derive their layout from it, so the reported height
 * matches what is drawn.
 */
#include "ui/WhatsIncludedGallery.h"

#include "ui/HubLookAndFeel.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
// The glyphs are inset 10 pixels on each side, so a circle of this diameter leaves 48 pixels
// between their ends.
constexpr float minGlyphCircle = 68.0f;

bool isOrangeEffect (int effectIndex)
{
    // The time-based and tape-like effects (Tape, Delay, Groove) take the warm accent.
    return effectIndex == 1 || effectIndex == 4 || effectIndex == 7;
}

// Builds the glyph in absolute coordinates between the ends left and right about the centre line
// cy; most shapes use fixed offsets from left that assume a 48-pixel span. Any index not listed,
// including 1 and 7, gets the zig-zag.
juce::Path effectGlyph (int effectIndex, float left, float right, float cy)
{
    juce::Path p;
    switch (effectIndex)
    {
        case 0: // EQ: a bell
            p.startNewSubPath (left, cy + 8.0f);
            // The two curves meet at the peak, 26 pixels in and 15 above the centre, and both ends
            // sit 8 below it.
            p.cubicTo (left + 12.0f, cy + 8.0f, left + 14.0f, cy - 15.0f, left + 26.0f, cy - 15.0f);
            p.cubicTo (left + 38.0f, cy - 15.0f, left + 40.0f, cy + 8.0f, right, cy + 8.0f);
            break;

        case 2:
        case 3:
        case 5: // compressors and the limiter: a knee
            p.startNewSubPath (left, cy - 13.0f);
            p.lineTo (left + 18.0f, cy - 13.0f);
            // With a 48-pixel span the slope runs from 18 to 35 pixels in; a span under 31 would
            // put right - 13 to the left of left + 18.
            p.lineTo (right - 13.0f, cy + 11.0f);
            p.lineTo (right, cy + 11.0f);
            break;

        case 4: // Delay: three shrinking peaks
            // Three peaks 16 wide end exactly at left + 48; each top is 3 pixels lower than the
            // last, at cy - 10, cy - 7 and cy - 4.
            for (int n = 0; n < 3; ++n)
            {
                const auto x = left + 16.0f * (float)n;
                p.startNewSubPath (x, cy + 10.0f);
                p.lineTo (x + 8.0f, cy - 10.0f + 3.0f * (float)n);
                p.lineTo (x + 16.0f, cy + 10.0f);
            }
            break;

        case 6: // Reverb: four nested arcs over the top, each 5 pixels inside the last
            // Each arc is centred on (left + 22, cy): for n = 1 the box starts at 5 and is 34
            // wide, giving 5 + 17 = 22, and its top at cy - 14 plus half of 28 gives cy. The
            // angles sweep ±1.1 radians about twelve o'clock.
            for (int n = 0; n < 4; ++n)
                p.addArc (left + 5.0f * (float)n, cy - 18.0f + 4.0f * (float)n, 44.0f - 10.0f * (float)n,
                          36.0f - 8.0f * (float)n, -1.1f, 1.1f, true);
            break;

        default: // Tape and Groove: a zig-zag
            p.startNewSubPath (left, cy);
            // Eight equal segments; odd points go 10 above the centre and even ones 10 below, so
            // the last ends at right, cy + 10.
            for (int m = 1; m <= 8; ++m)
                p.lineTo (left + (float)m * (right - left) / 8.0f, (m % 2 == 1) ? cy - 10.0f : cy + 10.0f);
            break;
    }
    return p;
}
} // namespace

WhatsIncludedGallery::WhatsIncludedGallery (ArtworkLoader* artworkToUse)
    : artwork (artworkToUse)
{
    // Neither the gallery nor any child takes clicks; they reach whatever lies beneath.
    setInterceptsMouseClicks (false, false);

    Section instruments{"INSTRUMENT ENGINES", {}};
    addTile (instruments, "Drums", BinaryData::drums_bg_png, BinaryData::drums_bg_pngSize);
    addTile (instruments, "Electronic Drums", BinaryData::electronic_drums_bg_png,
             BinaryData::electronic_drums_bg_pngSize);
    addTile (instruments, "Bass", BinaryData::bass_bg_png, BinaryData::bass_bg_pngSize);
    addTile (instruments, "Keys", BinaryData::keys_bg_png, BinaryData::keys_bg_pngSize);
    addTile (instruments, "Guitar", BinaryData::guitar_bg_png, BinaryData::guitar_bg_pngSize);
    addTile (instruments, "Synth", BinaryData::synth_bg_png, BinaryData::synth_bg_pngSize);
    addTile (instruments, "Sound Generator", BinaryData::sound_designer_bg_png, BinaryData::sound_designer_bg_pngSize);
    // The flag picks the pad grid (true) or the waveform (false).
    addProceduralSamplerTile (instruments, "500 Drum Sampler", true);
    addProceduralSamplerTile (instruments, "500 Sampler", false);
    sections.push_back (std::move (instruments));

    Section effects{"PROFESSIONAL EFFECTS", {}};
    const char* const effectNames[] = {"EQ",    "Tape",    "Bus Comp", "Channel Comp",
                                       "Delay", "Limiter", "Reverb",   "Groove"};
    // The loop count matches the names; each index becomes the tile's effectIndex, which picks its
    // glyph and its colour.
    for (int i = 0; i < 8; ++i)
        addProceduralEffectTile (effects, effectNames[i], i);
    sections.push_back (std::move (effects));

    // The sections are complete, so the tiles stay where they are while their artwork arrives.
    for (auto& section : sections)
        for (auto& tile : section.tiles)
            if (tile.artwork.data != nullptr)
                ArtworkLoader::request (artwork, tile.artwork, *this, ArtworkLoader::keepIn (tile.image, *this));
}

juce::Image WhatsIncludedGallery::loadImage (const void* data, int size)
{
    return ArtworkLoader::decodeNow ({data, size});
}

void WhatsIncludedGallery::addTile (Section& section, const juce::String& name, const void* imageData, int imageSize)
{
    Tile tile;
    tile.name = name;
    // A non-null data pointer marks an artwork tile; the constructor and resized test it.
    tile.artwork = {imageData, imageSize};
    section.tiles.push_back (std::move (tile));
}

void WhatsIncludedGallery::addProceduralSamplerTile (Section& section, const juce::String& name, bool drumSampler)
{
    Tile tile;
    tile.name = name;
    tile.drumSampler = drumSampler;
    // Exactly one of the two flags is set, and paintTile checks both.
    tile.sampler = !drumSampler;
    section.tiles.push_back (std::move (tile));
}

void WhatsIncludedGallery::addProceduralEffectTile (Section& section, const juce::String& name, int effectIndex)
{
    Tile tile;
    tile.name = name;
    // paintTile draws effect art only for an index of 0 or more.
    tile.effectIndex = effectIndex;
    section.tiles.push_back (std::move (tile));
}

WhatsIncludedGallery::Metrics WhatsIncludedGallery::metricsFor (int width)
{
    Metrics m;
    // At a width of 300: (300 - 16) / 3 = 94, the image is lround(58.28) = 58 high and the tile
    // 80. At width 0 the tile width becomes (1 - 16) / 3 = -5, and paintTile then draws nothing.
    m.tileWidth = (juce::jmax (1, width) - 2 * columnGap) / columns;
    // std::lround rounds halves away from zero, also for the negative widths of a tiny component.
    m.imageHeight = juce::jmax (1, (int)std::lround ((double)m.tileWidth * 0.62));
    // Of the 22, the name row takes 14 and the rest is the gap before the next row.
    m.tileHeight = m.imageHeight + 22;
    return m;
}

juce::Rectangle<int> WhatsIncludedGallery::imageAreaIn (const Metrics& m)
{
    // Inset 3 pixels on the left, top and right, relative to the tile; at a tile width of 94 and
    // image height of 58 this is {3, 3, 88, 55}.
    return {3, 3, m.tileWidth - 6, m.imageHeight - 3};
}

// Every tile has the same size at a given width, so the same area goes to the loader for each
// artwork tile.
void WhatsIncludedGallery::resized()
{
    const auto area = imageAreaIn (metricsFor (getWidth()));
    for (const auto& section : sections)
        for (const auto& tile : section.tiles)
            if (tile.artwork.data != nullptr)
                ArtworkLoader::showIn (artwork, tile.artwork, area, ArtworkLoader::Fit::within);
}

int WhatsIncludedGallery::getContentHeight (int width) const
{
    const auto m = metricsFor (width);
    auto height = 0;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        // Rows round up: 9 instruments make 3 rows and 8 effects (8 + 2) / 3 = 3. At a width of
        // 300 the total is 262 + 14 + 262 = 538.
        const auto rows = ((int)sections[i].tiles.size() + columns - 1) / columns;
        height += titleHeight + m.tileHeight * rows;
        if (i + 1 < sections.size())
            height += sectionGap;
    }
    return height;
}

void WhatsIncludedGallery::paint (juce::Graphics& g)
{
    const auto m = metricsFor (getWidth());
    auto y = 0;

    // Walks the sections in the same steps as getContentHeight; a change to one must be made in
    // the other or the height and the drawing drift apart.
    for (size_t s = 0; s < sections.size(); ++s)
    {
        const auto& section = sections[s];

        g.setColour (HubLookAndFeel::accentCyan);
        g.setFont (juce::Font (10.0f, juce::Font::bold));
        g.drawText (section.title, 0, y, getWidth(), titleHeight, juce::Justification::centredLeft, false);
        y += titleHeight;

        for (size_t j = 0; j < section.tiles.size(); ++j)
        {
            // Tiles fill rows left to right; tile 7 lands in column 1, row 2, at x = 1 * (94 + 8)
            // = 102 when the tile width is 94.
            const auto column = (int)j % columns;
            const auto row = (int)j / columns;
            const juce::Rectangle<int> tileArea (column * (m.tileWidth + columnGap), y + row * m.tileHeight,
                                                 m.tileWidth, m.tileHeight);
            paintTile (g, section.tiles[j], tileArea, m);
        }

        const auto rows = ((int)section.tiles.size() + columns - 1) / columns;
        y += m.tileHeight * rows;
        if (s + 1 < sections.size())
            y += sectionGap;
    }
}

void WhatsIncludedGallery::paintTile (juce::Graphics& g, const Tile& tile, juce::Rectangle<int> tileArea,
                                      const Metrics& m) const
{
    // Guards the tiny widths for which metricsFor gives a non-positive tile width.
    if (m.tileWidth <= 0)
        return;

    const auto x = tileArea.getX();
    const auto y = tileArea.getY();
    const auto tw = m.tileWidth;
    const auto ih = m.imageHeight;

    g.setColour (HubLookAndFeel::bgSunken);
    // The sunken background spans the image and the 14-pixel name row.
    g.fillRoundedRectangle ((float)x, (float)y, (float)tw, (float)(ih + 14), 4.0f);

    // An artwork tile whose image has not arrived shows only the background, border and name.
    if (tile.image.isValid())
        tile.image.drawWithin (g, imageAreaIn (m) + tileArea.getPosition(),
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
    else if (tile.drumSampler || tile.sampler)
        paintSamplerArt (g, tile, {x + 9, y + 9, tw - 18, ih - 15});
    else if (tile.effectIndex >= 0)
        paintEffectArt (g, tile.effectIndex, {x + 12, y + 9, tw - 24, ih - 15});

    g.setColour (HubLookAndFeel::border);
    // Half-pixel offsets put the 1-pixel stroke on pixel centres; the height is one less than the
    // fill's to match.
    g.drawRoundedRectangle ((float)x + 0.5f, (float)y + 0.5f, (float)tw - 1.0f, (float)(ih + 13), 4.0f, 1.0f);

    g.setColour (HubLookAndFeel::textDim);
    g.setFont (juce::Font (10.0f));
    // The name fills the 14-pixel row under the image and gets an ellipsis when it is too long.
    g.drawText (tile.name, x, y + ih, tw, 14, juce::Justification::centred, true);
}

void WhatsIncludedGallery::paintSamplerArt (juce::Graphics& g, const Tile& tile, juce::Rectangle<int> area)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    g.setColour (HubLookAndFeel::accentCyan.withAlpha (0.1f));
    g.fillRoundedRectangle (area.toFloat(), 4.0f);
    g.setColour (HubLookAndFeel::accentCyan.withAlpha (0.55f));

    if (tile.drumSampler)
    {
        // Four pads with three 3-pixel gaps: a shorter side of 55 gives pads of (55 - 9) / 4 = 11
        // and a grid 53 square.
        const auto pad = (juce::jmin (area.getWidth(), area.getHeight()) - 9) / 4;
        // Below a shorter side of 13 the pads would be empty, so only the tinted panel is drawn.
        if (pad <= 0)
            return;

        const auto gridSide = 4 * pad + 9;
        const auto grid = area.withSizeKeepingCentre (gridSide, gridSide);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                g.drawRoundedRectangle (
                    juce::Rectangle<int> (grid.getX() + col * (pad + 3), grid.getY() + row * (pad + 3), pad, pad)
                        .toFloat(),
                    2.0f, 1.0f);
        return;
    }

    const auto a = area.toFloat();
    juce::Path wave;
    wave.startNewSubPath (a.getX(), a.getCentreY());
    // 48 segments trace a five-cycle carrier under a half-sine envelope, which is zero at both
    // ends, so the wave starts and ends on the centre line and swings at most 0.34 of the height.
    for (int i = 1; i <= 48; ++i)
    {
        const auto t = (float)i / 48.0f;
        const auto pi = juce::MathConstants<float>::pi;
        wave.lineTo (a.getX() + t * a.getWidth(),
                     a.getCentreY() + std::sin (pi * t) * std::sin (10.0f * pi * t) * a.getHeight() * 0.34f);
    }
    g.strokePath (wave, juce::PathStrokeType (1.5f));
}

void WhatsIncludedGallery::paintEffectArt (juce::Graphics& g, int effectIndex, juce::Rectangle<int> iconArea)
{
    // The circle takes the shorter side of the icon area.
    const auto diameter = juce::jmin (iconArea.getWidth(), iconArea.getHeight());
    if (diameter <= 0)
        return;

    const auto colour = isOrangeEffect (effectIndex) ? HubLookAndFeel::accentOrange : HubLookAndFeel::accentCyan;
    const auto circle =
        juce::Rectangle<float> ((float)diameter, (float)diameter).withCentre (iconArea.toFloat().getCentre());

    g.setColour (colour.withAlpha (0.08f));
    g.fillEllipse (circle);
    g.setColour (colour.withAlpha (0.42f));
    g.drawEllipse (circle, 1.0f);

    // The glyphs span 48 pixels between their ends, which a circle of 68 holds. A smaller circle (the detail
    // pane's gallery) gets the same drawing shrunk about its centre rather than a knee folded back on itself or
    // strokes crossing the circle.
    const auto drawnFor = circle.withSizeKeepingCentre (juce::jmax (circle.getWidth(), minGlyphCircle),
                                                        juce::jmax (circle.getHeight(), minGlyphCircle));
    auto glyph = effectGlyph (effectIndex, drawnFor.getX() + 10.0f, drawnFor.getRight() - 10.0f, drawnFor.getCentreY());
    // Circles of 68 or more draw the glyph at its own size.
    if (drawnFor != circle)
    {
        // A 34-pixel circle gives a scale of 0.5; since drawnFor shares the circle's centre,
        // scaling about that centre keeps the glyph inside.
        const auto scale = circle.getWidth() / drawnFor.getWidth();
        glyph.applyTransform (juce::AffineTransform::scale (scale, scale, circle.getCentreX(), circle.getCentreY()));
    }

    g.setColour (colour.withAlpha (0.82f));
    g.strokePath (glyph, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setFont (juce::Font (8.0f, juce::Font::bold));
    // The label takes the glyph's colour and sits at the bottom centre of the whole icon area, not
    // only of the circle.
    g.drawText ("ORVEN", iconArea, juce::Justification::centredBottom, false);
}
