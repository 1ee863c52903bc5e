/*
 * Checks the arguments of a random fill, lets an installed test hook stand in for the platform's
 * source, and otherwise passes the request to that source; wipe zeros memory through volatile
 * writes, one byte at a time.
 */
#include "platform/SecureRandom.h"

namespace secureRandom
{
// The platform's source, in SecureRandom_linux.cpp or SecureRandom_mac.cpp.
bool fillFromSystem (void* buffer, size_t numBytes) noexcept;

bool fill (void* buffer, size_t numBytes) noexcept
{
    // An empty request succeeds even with a null buffer, since nothing is written.
    if (numBytes == 0)
        return true;
    if (buffer == nullptr)
        return false;

#if ORVEN_TEST_HOOKS
    if (const auto hook = ScopedFillHook::current())
        return (*hook) (buffer, numBytes);
#endif

    return fillFromSystem (buffer, numBytes);
}

void wipe (void* buffer, size_t numBytes) noexcept
{
    auto* bytes = static_cast<volatile unsigned char*> (buffer);
    for (size_t i = 0; i < numBytes; ++i)
        bytes[i] = 0;
}
} // namespace secureRandom
