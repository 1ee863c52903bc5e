/*
 * The macOS source: the system's default random generator, true only on errSecSuccess.
 */
#include "platform/SecureRandom.h"

#include <Security/SecRandom.h>

namespace secureRandom
{
bool fillFromSystem (void* buffer, size_t numBytes) noexcept
{
    return SecRandomCopyBytes (kSecRandomDefault, numBytes, buffer) == errSecSuccess;
}
} // namespace secureRandom
