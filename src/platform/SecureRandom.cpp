#include "platform/SecureRandom.h"

#if ORVEN_TEST_HOOKS
#include <mutex>
#endif

namespace secureRandom
{
// The platform's source, in SecureRandom_linux.cpp or SecureRandom_mac.cpp.
bool fillFromSystem (void* buffer, size_t numBytes) noexcept;

namespace
{
#if ORVEN_TEST_HOOKS
std::mutex hookLock;
std::shared_ptr<const ScopedFillHook::Hook> installedHook;

std::shared_ptr<const ScopedFillHook::Hook> currentHook()
{
    const std::lock_guard<std::mutex> lock (hookLock);
    return installedHook;
}
#endif
} // namespace

bool fill (void* buffer, size_t numBytes) noexcept
{
    if (numBytes == 0)
        return true;
    if (buffer == nullptr)
        return false;

#if ORVEN_TEST_HOOKS
    if (const auto hook = currentHook())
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

#if ORVEN_TEST_HOOKS
ScopedFillHook::ScopedFillHook (Hook hook)
{
    auto replacement = std::make_shared<const Hook> (std::move (hook));
    const std::lock_guard<std::mutex> lock (hookLock);
    previous = std::move (installedHook);
    installedHook = std::move (replacement);
}

ScopedFillHook::~ScopedFillHook()
{
    const std::lock_guard<std::mutex> lock (hookLock);
    installedHook = std::move (previous);
}
#endif
} // namespace secureRandom
