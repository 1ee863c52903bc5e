/*
 * Reads and writes whole buffers on a raw descriptor, looping over short counts. A call
 * interrupted by a signal is retried; any other error fails, and so does a read that reaches end
 * of file.
 */
#include "install/ZipBytes.h"

#include <cerrno>
#include <unistd.h>

namespace zipBytes
{
bool readAt (int fd, void* destination, size_t size, juce::uint64 offset)
{
    auto* d = static_cast<char*> (destination);
    while (size > 0)
    {
        // pread leaves the descriptor's offset alone, so the offset is advanced here by each
        // partial count.
        const auto n = ::pread (fd, d, size, static_cast<off_t> (offset));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        d += n;
        size -= static_cast<size_t> (n);
        offset += static_cast<juce::uint64> (n);
    }
    return true;
}

bool writeAll (int fd, const unsigned char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t> (n);
    }
    return true;
}
} // namespace zipBytes
