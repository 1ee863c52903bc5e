#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

#if ORVEN_TEST_HOOKS
#include "platform/ScopedTestHook.h"
#endif

/** Bytes from the operating system's cryptographic random source: getrandom(2) on Linux, SecRandomCopyBytes on
    macOS. juce::Random is not cryptographic and must never stand in for this. */
namespace secureRandom
{
/** Fills the buffer with random bytes. False when the source failed; the buffer's contents are then undefined and
    the caller wipes it. */
bool fill (void* buffer, size_t numBytes) noexcept;

/** Overwrites memory with zeros in a way the compiler cannot drop as a dead store. */
void wipe (void* buffer, size_t numBytes) noexcept;

#if ORVEN_TEST_HOOKS
/** Replaces the random source for the whole process while the object lives (the previous one comes back
    afterwards): the hook fills the buffer and says whether that succeeded. Lets a test fail the source, or know
    the bytes in advance. */
using ScopedFillHook = platformHooks::ScopedTestHook<bool (void* buffer, size_t numBytes), struct FillHookTag>;
#endif
} // namespace secureRandom
