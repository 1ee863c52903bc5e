#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** Small media files for the creator tests, made on the spot. */
namespace creatorFixtures
{
/** A PCM WAV of 8-bit mono at the given rate, written sample by sample (a slow ramp). */
juce::File writePcmWav (const juce::File& file, int sampleRate, juce::int64 frames);

/** The bytes of a "fmt " chunk body for PCM. */
juce::MemoryBlock fmtChunk (int formatTag, int channels, int sampleRate, int bitsPerSample);

/** A RIFF/WAVE file made of the given chunks in order (a pad byte after each odd-sized chunk). */
juce::MemoryBlock riffWave (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& chunks);

/** A chunk body of `size` zero bytes. */
juce::MemoryBlock zeros (size_t size);

/** A PNG or JPEG of the given size, encoded by JUCE. The picture is a plain colour with one dot. */
juce::MemoryBlock encodePng (int width, int height);
juce::MemoryBlock encodeJpeg (int width, int height);

/** Writes bytes to a file, creating its folder. */
juce::File writeBytes (const juce::File& file, const juce::MemoryBlock& bytes);
} // namespace creatorFixtures
