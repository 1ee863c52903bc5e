/*
 * Serves consecutive slices of a file range from one buffer. It refills from the descriptor only
 * when fewer than the requested bytes remain between head and tail.
 */
#include "install/ZipSequentialReader.h"

#include "install/ZipBytes.h"

#include <algorithm>
#include <cstring>

ZipSequentialReader::ZipSequentialReader (int fdToRead, juce::uint64 start, juce::uint64 end)
    : fd (fdToRead)
    , filePosition (start)
    , rangeEnd (end)
    , buffer (zipBytes::ioBufferSize)
{
}

const unsigned char* ZipSequentialReader::next (size_t size)
{
    if (tail - head < size)
    {
        // Unread bytes move to the front so the refill appends after them and every slice stays
        // contiguous.
        std::memmove (buffer.data(), buffer.data() + head, tail - head);
        tail -= head;
        head = 0;

        const auto wanted =
            static_cast<size_t> (std::min<juce::uint64> (buffer.size() - tail, rangeEnd - filePosition));
        if (wanted > 0 && !zipBytes::readAt (fd, buffer.data() + tail, wanted, filePosition))
            return nullptr;

        tail += wanted;
        filePosition += wanted;
        if (tail - head < size)
            return nullptr;
    }

    const auto* result = buffer.data() + head;
    head += size;
    return result;
}
