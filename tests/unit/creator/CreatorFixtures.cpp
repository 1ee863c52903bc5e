/*
 * Builds small WAV, PNG and JPEG files in memory or on disk so the creator tests can feed the code
 * real media without shipping binary fixtures. `writePcmWav` streams a complete 8-bit mono WAV
 * straight to a file. `fmtChunk`, `zeros` and `riffWave` are used together: the first two make
 * chunk bodies, and `riffWave` wraps an ordered list of (id, body) pairs into one RIFF/WAVE block.
 * `encodePng`/`encodeJpeg` encode one shared test picture, and `writeBytes` puts any of these
 * blocks on disk.
 */
#include "CreatorFixtures.h"

#include <juce_graphics/juce_graphics.h>

namespace creatorFixtures
{
namespace
{
// OutputStream writes its integers little-endian, as RIFF wants them.
void appendLE16 (juce::OutputStream& out, int value)
{
    out.writeShort ((short)value);
}
void appendLE32 (juce::OutputStream& out, juce::uint32 value)
{
    out.writeInt ((int)value);
}

// The image is created cleared (black for RGB) with a single orange pixel at the centre, so the
// encoded file is small but not empty of detail.
juce::Image makePicture (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    image.setPixelAt (width / 2, height / 2, juce::Colours::orange);
    return image;
}
} // namespace

juce::File writePcmWav (const juce::File& file, int sampleRate, juce::int64 frames)
{
    file.getParentDirectory().createDirectory();
    // Deleting first matters because FileOutputStream appends to an existing file instead of
    // truncating it.
    file.deleteFile();

    juce::FileOutputStream out (file);
    out.write ("RIFF", 4);
    // RIFF size counts everything after this field: 4 ("WAVE") + 24 (fmt chunk with header) + 8
    // (data header) + frames, plus the pad byte when frames is odd; e.g. 101 frames gives 36 + 101
    // + 1 = 138.
    out.writeInt ((int)(36 + frames + (frames & 1)));
    out.write ("WAVE", 4);

    out.write ("fmt ", 4);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (1); // mono
    out.writeInt (sampleRate);
    out.writeInt (sampleRate); // byte rate: one byte per frame
    out.writeShort (1);        // block align
    out.writeShort (8);        // bits per sample

    out.write ("data", 4);
    out.writeInt ((int)frames);
    for (juce::int64 i = 0; i < frames; ++i)
        out.writeByte ((char)(128 + (i / 64) % 64));
    // RIFF chunks must have even length; the pad byte is not counted in the data size written
    // above.
    if ((frames & 1) != 0)
        out.writeByte (0);

    out.flush();
    return file;
}

juce::MemoryBlock fmtChunk (int formatTag, int channels, int sampleRate, int bitsPerSample)
{
    // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes per frame, and the byte rate below becomes
    // sampleRate * 4.
    const auto blockAlign = channels * bitsPerSample / 8;
    juce::MemoryOutputStream out;
    appendLE16 (out, formatTag);
    appendLE16 (out, channels);
    appendLE32 (out, (juce::uint32)sampleRate);
    appendLE32 (out, (juce::uint32) (sampleRate * blockAlign));
    appendLE16 (out, blockAlign);
    appendLE16 (out, bitsPerSample);
    return out.getMemoryBlock();
}

juce::MemoryBlock riffWave (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& chunks)
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    for (const auto& [id, bytes] : chunks)
    {
        // Exactly four bytes of the id are written, so each id must be at least four characters
        // long ("fmt " keeps its trailing space).
        body.write (id.toRawUTF8(), 4);
        // The size field holds the body size without the pad byte, while the RIFF total below
        // includes it.
        appendLE32 (body, (juce::uint32)bytes.getSize());
        body.write (bytes.getData(), bytes.getSize());
        if ((bytes.getSize() & 1) != 0)
            body.writeByte (0);
    }

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size is the whole body including "WAVE", every chunk header and every pad byte.
    appendLE32 (out, (juce::uint32)body.getDataSize());
    out.write (body.getData(), body.getDataSize());
    return out.getMemoryBlock();
}

juce::MemoryBlock zeros (size_t size)
{
    return juce::MemoryBlock (size, true);
}

juce::MemoryBlock encodePng (int width, int height)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (makePicture (width, height), out);
    return out.getMemoryBlock();
}

juce::MemoryBlock encodeJpeg (int width, int height)
{
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (makePicture (width, height), out);
    return out.getMemoryBlock();
}

juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace creatorFixtures
