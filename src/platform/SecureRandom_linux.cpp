#include "platform/SecureRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace secureRandom
{
bool fillFromSystem (void* buffer, size_t numBytes) noexcept
{
    auto* out = static_cast<unsigned char*> (buffer);

    // Large requests may come back in parts, and a signal may interrupt a wait for the pool to be ready.
    while (numBytes > 0)
    {
        const auto got = ::getrandom (out, numBytes, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        numBytes -= (size_t)got;
    }
    return true;
}
} // namespace secureRandom
