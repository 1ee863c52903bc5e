#pragma once

#include <juce_core/juce_core.h>

/** Content checks shared by the creator stores: WAV inspection of rendered previews, the image content check of
    covers and profile pictures, and the https link rule. Pure functions over bytes or files; they keep no state and
    are safe to call from any thread.
*/
namespace creatorChecks
{
/** Largest image file accepted, in bytes (20 MiB). */
constexpr juce::int64 maxImageFileBytes = 20971520;

/** Largest side of an accepted image, in pixels. */
constexpr int maxImageSide = 8192;

/** Largest pixel count of an accepted image. */
constexpr juce::int64 maxImagePixels = 33554432;

/** How many leading bytes of an image are searched for its dimensions (1 MiB). */
constexpr size_t imageHeaderWindow = 1048576;

/** Chunk headers are only looked for below this offset, so a file cannot make the inspection walk it whole. */
constexpr juce::int64 wavChunkHorizon = 0xFFFFF;

/** Reads a RIFF/WAVE stream's "fmt " and "data" chunks and gives the audio length in seconds. The stream must know
    its total length. False for anything that is not a plausible PCM, float or extensible WAV. */
bool inspectWav (juce::InputStream& stream, double& lengthSeconds);

/** inspectWav on a file. */
bool inspectWavFile (const juce::File& file, double& lengthSeconds);

/** The dimensions a PNG's IHDR or a JPEG's first start-of-frame segment declare, read from the leading bytes of the
    image only. False when neither header is found or the dimensions are outside the accepted bounds. */
bool readImageHeaderDimensions (const void* data, size_t size, int& width, int& height);

/** Each side 1..maxImageSide and at most maxImagePixels pixels. */
bool areImageDimensionsWithinBounds (juce::int64 width, juce::int64 height);

/** Decodes the whole PNG or JPEG and discards the pixels. The decoder's own idea of the dimensions is checked
    against the bounds before any row is decoded, and any decoding error means false. Implemented per platform:
    on Linux directly on libpng and libjpeg, because the framework's loaders there do not survive every decoding
    error of those libraries. */
bool decodeImageWithinBounds (const void* data, size_t size);

/** The full image content check on bytes in memory: the declared dimensions of the first imageHeaderWindow bytes
    are within bounds, then the whole image decodes within the same bounds. */
bool isValidImageData (const void* data, size_t size);

/** isValidImageData on a file of 1 byte to maxImageFileBytes. The file is read once and the very bytes that were
    checked are decoded. */
bool isValidImageFile (const juce::File& file);

/** A non-empty link of at most 2048 characters, well formed for juce::URL, whose scheme is exactly "https". */
bool isValidHttpsLink (const juce::String& url);
} // namespace creatorChecks
