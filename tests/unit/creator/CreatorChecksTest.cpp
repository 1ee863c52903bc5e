/*
 * Tests the creatorChecks helpers. WAV inspection runs on RIFF files the fixtures assemble from
 * chunk lists; the tests check the measured length in seconds and a refusal for each malformed
 * shape. The image checks cover the header scan for PNG and JPEG dimensions, the full decode, and
 * the decoder's own size bounds. Seed files from the fuzz corpus and the HTTPS link check complete
 * the tests.
 */
#include "creator/CreatorChecks.h"

#include "CreatorFixtures.h"

#include <gtest/gtest.h>

using namespace creatorFixtures;

namespace
{
using Chunks = std::vector<std::pair<juce::String, juce::MemoryBlock>>;

bool inspect (const juce::MemoryBlock& bytes, double& seconds)
{
    // false: the stream reads the block in place instead of keeping its own copy.
    juce::MemoryInputStream stream (bytes, false);
    return creatorChecks::inspectWav (stream, seconds);
}

// Takes the block by value, so each row changes its own copy and the original stays intact.
juce::MemoryBlock withByte (juce::MemoryBlock bytes, size_t index, juce::uint8 value)
{
    static_cast<juce::uint8*> (bytes.getData())[index] = value;
    return bytes;
}

juce::MemoryBlock extensibleFmt()
{
    // 40-byte WAVE_FORMAT_EXTENSIBLE chunk: the 16 common bytes, then 24 bytes the inspection skips.
    auto fmt = fmtChunk (0xFFFE, 2, 48000, 24);
    // The appended zeros make the chunk 40 bytes; the length still comes from the common fields:
    // 288000 / (48000 × 2 × 3) = 1 second.
    fmt.append (zeros (24).getData(), 24);
    return fmt;
}

TEST (CreatorChecksWav, AcceptsPlausibleWavesAndMeasuresThem)
{
    struct Case
    {
        const char* name;
        Chunks chunks;
        double seconds;
    };
    // Seconds are data bytes over rate × channels × bytes per sample: float stereo gives 176400 /
    // (44100 × 2 × 4) = 0.5. The 3-byte LIST chunk is padded to 4, so the fmt chunk after it is
    // still found.
    const Case cases[] = {
        {"pcm", {{"fmt ", fmtChunk (1, 1, 8000, 8)}, {"data", zeros (8000)}}, 1.0},
        {"float stereo", {{"fmt ", fmtChunk (3, 2, 44100, 32)}, {"data", zeros (44100 * 8 / 2)}}, 0.5},
        {"extensible, long fmt", {{"fmt ", extensibleFmt()}, {"data", zeros (288000)}}, 1.0},
        {"odd chunk padded", {{"LIST", zeros (3)}, {"fmt ", fmtChunk (1, 1, 8000, 8)}, {"data", zeros (4000)}}, 0.5},
        {"data before fmt", {{"data", zeros (16000)}, {"fmt ", fmtChunk (1, 1, 8000, 8)}}, 2.0},
    };

    for (const auto& c : cases)
    {
        // Starts at -1, so a success that never wrote seconds would show.
        double seconds = -1.0;
        EXPECT_TRUE (inspect (riffWave (c.chunks), seconds)) << c.name;
        EXPECT_DOUBLE_EQ (seconds, c.seconds) << c.name;
    }
}

TEST (CreatorChecksWav, RefusesMalformedWaves)
{
    // A 12-byte RIFF header, the fmt header with its 16-byte body, then the data header whose size
    // sits at bytes 40 to 43.
    const auto good = riffWave ({{"fmt ", fmtChunk (1, 1, 8000, 8)}, {"data", zeros (100)}});
    auto shortFmt = fmtChunk (1, 1, 8000, 8);
    // Fourteen bytes, two short of the 16 that hold the common fields.
    shortFmt.setSize (14);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    // Byte 7 is the top byte of the little-endian RIFF size and byte 42 the third byte of the data
    // size, so 0x01 in either claims far more than the file holds. Other rows refuse 43 bytes,
    // format 2, zero or 65 channels, 7999 or 384001 Hz, 4-bit samples, fmt bodies of 14 or 4097
    // bytes, an empty data chunk, or a missing fmt or data chunk.
    const Case cases[] = {
        {"under 44 bytes", juce::MemoryBlock (good.getData(), 43)},
        {"not RIFF", withByte (good, 0, 'X')},
        {"not WAVE", withByte (good, 8, 'X')},
        {"RIFF size beyond the file", withByte (good, 7, 0x01)},
        {"chunk size beyond the file", withByte (good, 16 + 24 + 2, 0x01)},
        {"fmt too short", riffWave ({{"fmt ", shortFmt}, {"data", zeros (100)}})},
        {"fmt too long", riffWave ({{"fmt ", zeros (4097)}, {"data", zeros (100)}})},
        {"ADPCM", riffWave ({{"fmt ", fmtChunk (2, 1, 8000, 8)}, {"data", zeros (100)}})},
        {"no channels", riffWave ({{"fmt ", fmtChunk (1, 0, 8000, 8)}, {"data", zeros (100)}})},
        {"65 channels", riffWave ({{"fmt ", fmtChunk (1, 65, 8000, 8)}, {"data", zeros (100)}})},
        {"7999 Hz", riffWave ({{"fmt ", fmtChunk (1, 1, 7999, 8)}, {"data", zeros (100)}})},
        {"384001 Hz", riffWave ({{"fmt ", fmtChunk (1, 1, 384001, 8)}, {"data", zeros (100)}})},
        {"4-bit", riffWave ({{"fmt ", fmtChunk (1, 2, 8000, 4)}, {"data", zeros (100)}})},
        {"no data chunk", riffWave ({{"fmt ", fmtChunk (1, 1, 8000, 8)}, {"LIST", zeros (100)}})},
        {"no fmt chunk", riffWave ({{"data", zeros (100)}, {"LIST", zeros (100)}})},
        {"empty data", riffWave ({{"fmt ", fmtChunk (1, 1, 8000, 8)}, {"data", {}}, {"LIST", zeros (40)}})},
    };

    for (const auto& c : cases)
    {
        double seconds = -1.0;
        EXPECT_FALSE (inspect (c.bytes, seconds)) << c.name;
        // A refusal resets seconds to 0 instead of leaving the -1 set above.
        EXPECT_EQ (seconds, 0.0) << c.name;
    }
}

TEST (CreatorChecksWav, ChunkHeadersAreOnlySoughtBelowOneMebibyte)
{
    // data (8000 bytes) ends at 8020; a filler chunk then decides where "fmt " starts.
    const auto fmtStartingAt = [] (juce::int64 offset)
    {
        // The RIFF header (12), data header (8) and 8000 data bytes end at 8020; subtracting the
        // junk chunk's 8-byte header makes its body end exactly at offset. For 0xFFFFE that is
        // 1048574 − 8028 = 1040546 filler bytes.
        const auto filler = (size_t)(offset - 8020 - 8);
        return riffWave ({{"data", zeros (8000)}, {"junk", zeros (filler)}, {"fmt ", fmtChunk (1, 1, 8000, 8)}});
    };

    double seconds = 0.0;
    // fmt starting two bytes below 0x100000 is found, and 8000 bytes at 8000 Hz give 1 second;
    // starting at 0x100000 it is not sought, so the file counts as lacking fmt.
    EXPECT_TRUE (inspect (fmtStartingAt (0xFFFFE), seconds));
    EXPECT_DOUBLE_EQ (seconds, 1.0);
    EXPECT_FALSE (inspect (fmtStartingAt (0x100000), seconds));
}

//==============================================================================
juce::MemoryBlock bytesOf (std::initializer_list<int> values, size_t padding = 16)
{
    juce::MemoryBlock block;
    // Appends the first byte of each int, which is its value on a little-endian machine, then zero
    // padding so the scan has bytes past the last marker.
    for (auto v : values)
        block.append (&v, 1);
    block.append (zeros (padding).getData(), padding);
    return block;
}

juce::MemoryBlock pngHeader (juce::uint32 width, juce::uint32 height)
{
    // Only the signature, the IHDR length 13, the chunk type and the two big-endian sides: enough
    // for the header scan, with no CRC or pixel data.
    juce::MemoryOutputStream out;
    const juce::uint8 signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    out.write (signature, 8);
    out.writeIntBigEndian (13);
    out.write ("IHDR", 4);
    out.writeIntBigEndian ((int)width);
    out.writeIntBigEndian ((int)height);
    return out.getMemoryBlock();
}

TEST (CreatorChecksImage, HeaderDimensionsFromPngAndJpeg)
{
    // SOF0 segment: length 17, precision 8, height 0x0100, width 0x0200, three components.
#define SOF0 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0x00, 0x02, 0x00, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int width, height;
    };
    // The JPEG rows walk markers. An APP0 segment of length 4 is skipped by its length, runs of
    // 0xFF fill bytes and stray bytes are passed over, RST0 (0xD0) has no length, and an SOF1 too
    // short for dimensions is skipped. SOF0 then gives 512 × 256.
    const Case cases[] = {
        {"PNG 8192x4096", pngHeader (8192, 4096), 8192, 4096},
        {"PNG 1x1", pngHeader (1, 1), 1, 1},
        {"JPEG after APP0", bytesOf ({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46, SOF0}), 512, 256},
        {"JPEG fill bytes", bytesOf ({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, SOF0}), 512, 256},
        {"JPEG stray bytes and RST", bytesOf ({0xFF, 0xD8, 0x12, 0x34, 0xFF, 0xD0, SOF0}), 512, 256},
        {"JPEG short SOF skipped", bytesOf ({0xFF, 0xD8, 0xFF, 0xC1, 0x00, 0x04, 0x08, 0x00, SOF0}), 512, 256},
    };

    for (const auto& c : cases)
    {
        int width = 0, height = 0;
        EXPECT_TRUE (creatorChecks::readImageHeaderDimensions (c.bytes.getData(), c.bytes.getSize(), width, height))
            << c.name;
        EXPECT_EQ (width, c.width) << c.name;
        EXPECT_EQ (height, c.height) << c.name;
    }
}

TEST (CreatorChecksImage, HeaderRefusals)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    // PNG refuses a width above 8192, a height above 4096, a zero side, and 0x80000000, which as
    // an int would be negative. The JPEG rows refuse a segment length of 1, a length of 0x4000
    // running past the data, no SOF, a zero height, and an SOF2 width of 0x2001 (8193).
    const Case cases[] = {
        {"PNG 8193x1", pngHeader (8193, 1)},
        {"PNG 8192x4097", pngHeader (8192, 4097)},
        {"PNG 0 wide", pngHeader (0, 10)},
        {"PNG with a huge side", pngHeader (0x80000000u, 1)},
        {"GIF", bytesOf ({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0})},
        {"JPEG too short", bytesOf ({0xFF, 0xD8, 0xFF, 0xC0}, 4)},
        {"JPEG segment length 1", bytesOf ({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, SOF0})},
        {"JPEG segment past the end", bytesOf ({0xFF, 0xD8, 0xFF, 0xE0, 0x40, 0x00, SOF0})},
        {"JPEG only fill bytes", bytesOf ({0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0)},
        {"JPEG without SOF", bytesOf ({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00}, 40)},
        {"JPEG 0 high", bytesOf ({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x00, 0x00, 0x10})},
        {"JPEG 8193 wide", bytesOf ({0xFF, 0xD8, 0xFF, 0xC2, 0x00, 0x11, 0x08, 0x00, 0x01, 0x20, 0x01})},
    };
#undef SOF0

    for (const auto& c : cases)
    {
        int width = 0, height = 0;
        EXPECT_FALSE (creatorChecks::readImageHeaderDimensions (c.bytes.getData(), c.bytes.getSize(), width, height))
            << c.name;
    }
}

TEST (CreatorChecksImage, FullCheckDecodesTheImage)
{
    const auto png = encodePng (40, 30);
    const auto jpeg = encodeJpeg (40, 30);
    EXPECT_TRUE (creatorChecks::isValidImageData (png.getData(), png.getSize()));
    EXPECT_TRUE (creatorChecks::isValidImageData (jpeg.getData(), jpeg.getSize()));

    // A sound header over broken pixel data: the header check passes, the decode does not.
    auto brokenPng = png;
    // Keeping 40 bytes keeps the signature and IHDR fields the header scan reads; zeros then
    // replace the compressed data.
    brokenPng.setSize (40);
    brokenPng.append (zeros (64).getData(), 64);
    int width = 0, height = 0;
    ASSERT_TRUE (creatorChecks::readImageHeaderDimensions (brokenPng.getData(), brokenPng.getSize(), width, height));
    EXPECT_FALSE (creatorChecks::isValidImageData (brokenPng.getData(), brokenPng.getSize()));

    // A third of a real JPEG keeps its headers but cuts the scan data.
    const auto brokenJpeg = juce::MemoryBlock (jpeg.getData(), jpeg.getSize() / 3);
    EXPECT_FALSE (creatorChecks::isValidImageData (brokenJpeg.getData(), brokenJpeg.getSize()));
}

TEST (CreatorChecksImage, DecoderHoldsItsOwnDimensionsToTheBounds)
{
    // The decoder must not rely on the header scan having run first.
    struct Case
    {
        int width, height;
        bool ok;
    };
    // 8192 × 1 decodes, while 8193 in either direction is refused; each size is tried as PNG and
    // as JPEG.
    for (auto c : {Case{8192, 1, true}, Case{8193, 1, false}, Case{1, 8193, false}})
    {
        for (const auto& bytes : {encodePng (c.width, c.height), encodeJpeg (c.width, c.height)})
            EXPECT_EQ (creatorChecks::decodeImageWithinBounds (bytes.getData(), bytes.getSize()), c.ok)
                << c.width << "x" << c.height;
    }
}

TEST (CreatorChecksImage, SeedFilesOfEveryKindDecode)
{
    // Grey, palette and interlaced PNGs and baseline JPEGs; files named "regression-" are inputs that once cost too
    // much and must be refused cheaply.
    const juce::File corpus (ORVEN_FUZZ_CORPUS_DIR);
    int checked = 0;
    // ORVEN_FUZZ_CORPUS_DIR is a compile definition. Each cover seed must be accepted unless its
    // name starts with regression-, and at least five must be checked, so an empty folder cannot
    // pass.
    for (const auto& entry : juce::RangedDirectoryIterator (corpus.getChildFile ("fuzz_cover_validation"), false))
    {
        const auto file = entry.getFile();
        EXPECT_EQ (creatorChecks::isValidImageFile (file), !file.getFileName().startsWith ("regression-"))
            << file.getFileName();
        ++checked;
    }
    EXPECT_GE (checked, 5);

    for (const auto& entry : juce::RangedDirectoryIterator (corpus.getChildFile ("fuzz_wav_inspection"), false))
    {
        double seconds = 0.0;
        // Every seed in the WAV corpus must inspect successfully.
        EXPECT_TRUE (creatorChecks::inspectWavFile (entry.getFile(), seconds)) << entry.getFile().getFileName();
    }
}

TEST (CreatorChecksLinks, HttpsOnly)
{
    EXPECT_TRUE (creatorChecks::isValidHttpsLink ("https://example.com/me"));
    EXPECT_FALSE (creatorChecks::isValidHttpsLink ("http://example.com/me"));
    // The scheme match is case-sensitive.
    EXPECT_FALSE (creatorChecks::isValidHttpsLink ("HTTPS://example.com/me"));
    EXPECT_FALSE (creatorChecks::isValidHttpsLink ("example.com/me"));
    EXPECT_FALSE (creatorChecks::isValidHttpsLink (""));
    // The prefix is 20 characters, so 2028 more makes 2048 (accepted) and 2029 makes 2049
    // (refused).
    EXPECT_TRUE (creatorChecks::isValidHttpsLink ("https://example.com/" + juce::String::repeatedString ("a", 2028)));
    EXPECT_FALSE (creatorChecks::isValidHttpsLink ("https://example.com/" + juce::String::repeatedString ("a", 2029)));
}
} // namespace
