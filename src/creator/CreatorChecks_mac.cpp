#include "creator/CreatorChecks.h"

#include <juce_graphics/juce_graphics.h>

namespace creatorChecks
{
bool decodeImageWithinBounds (const void* data, size_t size)
{
    // On macOS the framework decodes through Core Image (JUCE_USE_COREIMAGE_LOADER is on by default), which reports
    // errors as an invalid image.
    const auto image = juce::ImageFileFormat::loadFrom (data, size);
    return image.isValid() && areImageDimensionsWithinBounds (image.getWidth(), image.getHeight());
}
} // namespace creatorChecks
