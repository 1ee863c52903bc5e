/*
 * Draws the pixels it keeps as though they were the file's own image. Callers give geometry in the
 * file's pixel space, and when the kept pixels differ in size from the file, drawing first scales
 * the pixels up to the file's size.
 */
#include "ui/Artwork.h"

Artwork::Artwork (juce::Image fullSize)
    : Artwork (fullSize, fullSize.getWidth(), fullSize.getHeight())
{
}

// Invalid pixels set the file size to 0 by 0, so an empty artwork reports no size.
Artwork::Artwork (juce::Image keptPixels, int width, int height)
    : pixels (std::move (keptPixels))
    , fileWidth (pixels.isValid() ? width : 0)
    , fileHeight (pixels.isValid() ? height : 0)
{
}

void Artwork::drawWithin (juce::Graphics& g, juce::Rectangle<int> area, juce::RectanglePlacement placement) const
{
    if (isValid())
        drawTransformed (g, placement.getTransformToFit (getFileBounds(), area.toFloat()));
}

void Artwork::drawInto (juce::Graphics& g, juce::Rectangle<float> destination) const
{
    if (isValid())
        drawTransformed (g, juce::AffineTransform::scale (destination.getWidth() / (float)fileWidth,
                                                          destination.getHeight() / (float)fileHeight)
                                .translated (destination.getX(), destination.getY()));
}

void Artwork::drawTransformed (juce::Graphics& g, const juce::AffineTransform& fileToDestination) const
{
    if (!isValid())
        return;

    // Kept at the file's size, the pixels are the file's: no extra step, and the very same drawing as before.
    if (pixels.getWidth() == fileWidth && pixels.getHeight() == fileHeight)
    {
        g.drawImageTransformed (pixels, fileToDestination);
        return;
    }

    // Example: pixels kept at 100 by 62 for a 400 by 250 file are first scaled by 4 across and
    // about 4.03 down.
    g.drawImageTransformed (pixels, juce::AffineTransform::scale ((float)fileWidth / (float)pixels.getWidth(),
                                                                  (float)fileHeight / (float)pixels.getHeight())
                                        .followedBy (fileToDestination));
}
