#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

/** Reads a byte range of the archive front to back through one large buffer. */
class ZipSequentialReader
{
public:
    ZipSequentialReader (int fdToRead, juce::uint64 start, juce::uint64 end);

    /** The next `size` bytes (at most 64 KiB), valid until the next call; null past the range or on a read error. */
    const unsigned char* next (size_t size);

private:
    int fd;
    juce::uint64 filePosition;
    juce::uint64 rangeEnd;
    std::vector<unsigned char> buffer;
    size_t head = 0;
    size_t tail = 0;
};
