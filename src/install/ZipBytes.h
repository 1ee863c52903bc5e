#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** The byte-level pieces shared by the zip reader and its extraction: little-endian fields, and whole reads and writes
    on a descriptor that go on after a short count or an interrupted call. */
namespace zipBytes
{
/** Large reads and writes: a pack is hundreds of megabytes, and per-call overhead is what separates a slow extraction
    from a fast one. */
constexpr size_t ioBufferSize = 1 << 20;

inline juce::uint16 read16 (const unsigned char* p)
{
    return static_cast<juce::uint16> (p[0] | (p[1] << 8));
}

inline juce::uint32 read32 (const unsigned char* p)
{
    return static_cast<juce::uint32> (p[0]) | (static_cast<juce::uint32> (p[1]) << 8) |
           (static_cast<juce::uint32> (p[2]) << 16) | (static_cast<juce::uint32> (p[3]) << 24);
}

inline juce::uint64 read64 (const unsigned char* p)
{
    return static_cast<juce::uint64> (read32 (p)) | (static_cast<juce::uint64> (read32 (p + 4)) << 32);
}

/** Reads exactly `size` bytes at the offset; false on an error or at the end of the file. */
bool readAt (int fd, void* destination, size_t size, juce::uint64 offset);

/** Writes every byte; false on an error. */
bool writeAll (int fd, const unsigned char* data, size_t size);
} // namespace zipBytes
