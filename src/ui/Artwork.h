#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One picture as the views draw it: the pixels the artwork loader keeps (no larger than the largest size a view shows
    it at, at the display's scale factor) together with the size of the image file they came from.

    Views lay their pictures out in the file's own pixel space, exactly as they would lay out the file's image, and
    draw through this class, which maps that geometry onto the kept pixels. A picture kept smaller than its file is
    therefore drawn in the same place and at the same size as the file's image would be.
*/
class Artwork
{
public:
    Artwork() = default;

    /** The file's image itself, kept at full size (any image drawn as it is). */
    Artwork (juce::Image fullSize); // NOLINT: implicit on purpose, an image is a picture at its own size

    /** Pixels kept at another size than the file's, which was fileWidth by fileHeight. */
    Artwork (juce::Image pixels, int fileWidth, int fileHeight);

    bool isValid() const noexcept { return pixels.isValid(); }

    /** The image file's size: the geometry the views work in. */
    int getWidth() const noexcept { return fileWidth; }
    int getHeight() const noexcept { return fileHeight; }
    juce::Rectangle<float> getFileBounds() const noexcept { return {0.0f, 0.0f, (float)fileWidth, (float)fileHeight}; }

    /** The pixels kept, at their own size. */
    const juce::Image& getPixels() const noexcept { return pixels; }

    /** As Graphics::drawImageWithin with the file's image. */
    void drawWithin (juce::Graphics& g, juce::Rectangle<int> area, juce::RectanglePlacement placement) const;

    /** As Graphics::drawImage of the file's whole image into the rectangle. */
    void drawInto (juce::Graphics& g, juce::Rectangle<float> destination) const;

    /** As Graphics::drawImageTransformed with the file's image; the transform works on the file's pixel space. */
    void drawTransformed (juce::Graphics& g, const juce::AffineTransform& fileToDestination) const;

private:
    juce::Image pixels;
    int fileWidth = 0, fileHeight = 0;
};
