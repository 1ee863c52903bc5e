/*
 * Checks content from outside before the creator stores accept it. inspectWav walks the RIFF chunk
 * headers from offset 12 until it has both a valid "fmt " body and a "data" size. It then divides
 * the data size by the declared byte rate to get seconds. Image checks run in two stages. First,
 * readImageHeaderDimensions takes the size that a PNG's IHDR or a JPEG's first start-of-frame
 * segment declares within the first imageHeaderWindow bytes and tests it against the bounds. Only
 * then does decodeImageWithinBounds decode the whole image. isValidHttpsLink leaves the parsing to
 * juce::URL.
 */
#include "creator/CreatorChecks.h"

#include <cmath>
#include <cstring>

namespace
{
using Byte = juce::uint8;

// Little-endian readers serve the RIFF fields, and big-endian readers serve the PNG and JPEG
// fields. Each reads 2 or 4 bytes at p without a bounds check, so callers make sure those bytes
// exist.
juce::uint32 readLE16 (const Byte* p)
{
    return (juce::uint32)p[0] | ((juce::uint32)p[1] << 8);
}

juce::uint32 readLE32 (const Byte* p)
{
    return (juce::uint32)p[0] | ((juce::uint32)p[1] << 8) | ((juce::uint32)p[2] << 16) | ((juce::uint32)p[3] << 24);
}

juce::uint32 readBE16 (const Byte* p)
{
    return ((juce::uint32)p[0] << 8) | (juce::uint32)p[1];
}

juce::uint32 readBE32 (const Byte* p)
{
    return ((juce::uint32)p[0] << 24) | ((juce::uint32)p[1] << 16) | ((juce::uint32)p[2] << 8) | (juce::uint32)p[3];
}

// Reads the first 16 bytes of a fmt chunk body from the stream's current position, which
// inspectWav leaves just after the chunk header. Only the byte rate at offset 8 is returned; the
// other fields only gate plausibility.
bool readFormatChunk (juce::InputStream& stream, juce::uint32& byteRate)
{
    Byte fmt[16];
    if (stream.read (fmt, (int)sizeof (fmt)) != (int)sizeof (fmt))
        return false;

    const auto formatTag = readLE16 (fmt);
    const auto channels = readLE16 (fmt + 2);
    const auto sampleRate = readLE32 (fmt + 4);
    const auto rate = readLE32 (fmt + 8);
    const auto blockAlign = readLE16 (fmt + 12);
    const auto bitsPerSample = readLE16 (fmt + 14);

    // Only the three format tags of the PCM, float and extensible kinds pass.
    if (formatTag != 1 && formatTag != 3 && formatTag != 0xFFFE)
        return false;
    if (channels < 1 || channels > 64)
        return false;
    if (sampleRate < 8000 || sampleRate > 384000)
        return false;
    // The byte rate is taken as declared, not recomputed from channels and bits; zero would make
    // the length a division by zero.
    if (rate == 0 || blockAlign == 0)
        return false;
    if (bitsPerSample < 8 || bitsPerSample > 64)
        return false;

    byteRate = rate;
    return true;
}

// Accepts C0 to CF except C4, C8 and CC.
bool isStartOfFrameMarker (Byte marker)
{
    return (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
           (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF);
}

/** Walks the JPEG marker segments up to the first start-of-frame segment. */
bool scanJpegDimensions (const Byte* data, size_t n, juce::int64& width, juce::int64& height)
{
    // The data must begin with FF D8 and hold at least 12 bytes.
    if (n < 12 || data[0] != 0xFF || data[1] != 0xD8)
        return false;

    size_t p = 2;

    for (;;)
    {
        // A byte other than FF between segments is stepped over one at a time.
        if (data[p] != 0xFF)
        {
            ++p;
        }
        else
        {
            auto m = p + 1;
            // Runs of FF are fill bytes; the marker is the first non-FF byte after them.
            while (m < n && data[m] == 0xFF)
                ++m;
            if (m >= n)
                return false;

            const auto marker = data[m];

            // Markers D0 to D9 are treated as carrying no length, so the scan resumes right after
            // them.
            if (marker >= 0xD0 && marker <= 0xD9)
            {
                p = m + 1;
            }
            else
            {
                // Two length bytes must follow the marker.
                if (m + 3 > n)
                    return false;

                const size_t length = readBE16 (data + m + 1);
                // The length counts its own two bytes, so the segment spans m+1 to m+length and
                // must end inside the data.
                if (length < 2 || m + 1 + length > n)
                    return false;

                // The start-of-frame body is a precision byte, then the height, then the width.
                // With length 7, bytes m+1 to m+7 cover the length, the precision at m+3, the
                // height at m+4 and m+5, and the width at m+6 and m+7.
                if (isStartOfFrameMarker (marker) && length >= 7)
                {
                    height = readBE16 (data + m + 4);
                    width = readBE16 (data + m + 6);
                    return true;
                }

                p = m + 1 + length;
            }
        }

        // Gives up once fewer than ten bytes remain from p; this is also what ends a scan that
        // never meets a start-of-frame.
        if (!(p + 9 < n))
            return false;
    }
}
} // namespace

namespace creatorChecks
{
// Both sides are capped before the product is taken. So 8192 x 4096 = 33,554,432 passes exactly,
// while 8192 x 8192 is refused by the pixel count.
bool areImageDimensionsWithinBounds (juce::int64 width, juce::int64 height)
{
    return width >= 1 && width <= maxImageSide && height >= 1 && height <= maxImageSide &&
           width * height <= maxImagePixels;
}

bool inspectWav (juce::InputStream& stream, double& lengthSeconds)
{
    lengthSeconds = 0.0;

    const auto fileSize = stream.getTotalLength();
    // 44 bytes is the least a header-only WAV takes: 12 for RIFF, 24 for the fmt chunk and 8 for
    // the data header.
    if (fileSize < 44 || !stream.setPosition (0))
        return false;

    Byte header[12];
    if (stream.read (header, (int)sizeof (header)) != (int)sizeof (header))
        return false;
    if (std::memcmp (header, "RIFF", 4) != 0 || std::memcmp (header + 8, "WAVE", 4) != 0)
        return false;
    // The RIFF size plus its 8 header bytes may be less than the file size, but never more.
    if ((juce::int64)readLE32 (header + 4) + 8 > fileSize)
        return false;

    bool fmtFound = false, dataFound = false;
    juce::uint32 byteRate = 0;
    juce::int64 dataSize = 0;
    juce::int64 position = 12;

    while (!(fmtFound && dataFound))
    {
        // A chunk header must fit in the file and start at or before wavChunkHorizon. Otherwise
        // the walk stops, and the missing chunk makes the result false.
        if (position + 8 > fileSize || position > wavChunkHorizon)
            break;

        Byte chunk[8];
        // Each header is read at its absolute position, because readFormatChunk leaves the stream
        // in the middle of a chunk.
        if (!stream.setPosition (position) || stream.read (chunk, (int)sizeof (chunk)) != (int)sizeof (chunk))
            return false;

        const juce::int64 size = readLE32 (chunk + 4);
        const auto body = position + 8;
        // A chunk body may not reach past the end of the file.
        if (size > fileSize - body)
            return false;

        if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            // A fmt body shorter than 16 bytes lacks the fields read, and one over 4096 bytes is
            // refused.
            if (size < 16 || size > 4096 || !readFormatChunk (stream, byteRate))
                return false;
            fmtFound = true;
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            // Only the data size is kept; the samples themselves are never read.
            dataSize = size;
            dataFound = true;
        }

        position = body + size;
        // An odd-sized chunk is followed by one pad byte, which is skipped unless the chunk ends
        // the file. A 5-byte chunk at 12 puts the next header at 12 + 8 + 5 + 1 = 26.
        if ((size & 1) != 0 && position < fileSize)
            ++position;
    }

    if (!fmtFound || !dataFound || byteRate == 0 || dataSize == 0)
        return false;

    // Bytes divided by bytes per second: 176,400 data bytes of 44,100 Hz stereo 16-bit audio, at
    // 176,400 bytes/s, give 1.0 s.
    const auto seconds = (double)dataSize / (double)byteRate;
    if (!std::isfinite (seconds) || seconds <= 0.0)
        return false;

    lengthSeconds = seconds;
    return true;
}

bool inspectWavFile (const juce::File& file, double& lengthSeconds)
{
    lengthSeconds = 0.0;
    juce::FileInputStream stream (file);
    return stream.openedOk() && inspectWav (stream, lengthSeconds);
}

bool readImageHeaderDimensions (const void* data, size_t size, int& width, int& height)
{
    static const Byte pngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

    if (data == nullptr)
        return false;

    const auto* bytes = static_cast<const Byte*> (data);
    // Only the first imageHeaderWindow bytes are searched, so a long file cannot stretch the scan.
    const auto n = std::min (size, imageHeaderWindow);
    juce::int64 w = 0, h = 0;

    // A PNG is recognised only when IHDR is its first chunk; its width and height are the
    // big-endian words at 16 and 20. Anything else is tried as a JPEG.
    if (n >= 24 && std::memcmp (bytes, pngSignature, 8) == 0 && std::memcmp (bytes + 12, "IHDR", 4) == 0)
    {
        w = readBE32 (bytes + 16);
        h = readBE32 (bytes + 20);
    }
    else if (!scanJpegDimensions (bytes, n, w, h))
    {
        return false;
    }

    if (!areImageDimensionsWithinBounds (w, h))
        return false;

    // Fits in int, since each side is at most 8192 after the bounds check.
    width = (int)w;
    height = (int)h;
    return true;
}

bool isValidImageData (const void* data, size_t size)
{
    int headerWidth = 0, headerHeight = 0;
    if (!readImageHeaderDimensions (data, size, headerWidth, headerHeight))
        return false;

    // The header check runs first, so an image that declares oversized dimensions is refused
    // before any decoder sees it.
    return decodeImageWithinBounds (data, size);
}

bool isValidImageFile (const juce::File& file)
{
    const auto size = file.getSize();
    // The 20 MiB cap keeps the int cast of size in the read below exact.
    if (!file.existsAsFile() || size < 1 || size > maxImageFileBytes)
        return false;

    juce::FileInputStream stream (file);
    if (!stream.openedOk())
        return false;

    // The file is read into memory once, so the bytes checked are the bytes decoded, with no
    // second open.
    juce::MemoryBlock bytes ((size_t)size);
    if (stream.read (bytes.getData(), (int)size) != (int)size)
        return false;

    return isValidImageData (bytes.getData(), bytes.getSize());
}

bool isValidHttpsLink (const juce::String& url)
{
    // The 2048-character cap is tested before any parsing.
    if (url.isEmpty() || url.length() > 2048)
        return false;

    const juce::URL parsed (url);
    return parsed.isWellFormed() && parsed.getScheme() == "https";
}
} // namespace creatorChecks
