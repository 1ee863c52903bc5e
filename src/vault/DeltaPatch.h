#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#if ORVEN_TEST_HOOKS
#include "platform/ScopedTestHook.h"
#endif

/** Applying a delta patch: one zstd frame compressed with an earlier installer as its reference prefix (what
    `zstd --patch-from` and scripts/make-delta write), decoded into the new installer. The earlier installer is mapped,
    not read into memory; the output is written in order, hashed as it goes, and never allowed past its expected size.
*/
namespace deltaPatch
{
/** The largest window a patch may ask for: the whole of an installer up to 2 GiB, as --long=31 makes it. */
inline constexpr int maxWindowLog = 31;

/** How an application ended. On failure `reason` says why in a few words for the log. */
struct Outcome
{
    bool ok = false;
    juce::String reason;
    juce::int64 bytesWritten = 0;
    juce::String sha256;         // ok only: the output's digest, 64 lower-case hex digits
    juce::uint64 fileDevice = 0; // ok only: the file the bytes went into
    juce::uint64 fileInode = 0;
};

/** Decodes `patch` against `reference` into `output`, which must not exist yet (created owner-only). The whole of
    `expectedSize` is reserved on the disk first, so that a volume without room fails before any work. keepGoing is
    asked between blocks; false stops the application. The output is left in place either way: the caller removes
    it on failure. Safe on any thread. */
#if ORVEN_TEST_HOOKS
struct BlockWrittenTag;
/** Test builds only: told the output's length after each block reaches the file. */
using ScopedBlockWrittenHook = platformHooks::ScopedTestHook<void (juce::int64), BlockWrittenTag>;
#endif

Outcome apply (const juce::File& reference, const juce::File& patch, const juce::File& output, juce::int64 expectedSize,
               const std::function<bool()>& keepGoing = {});
} // namespace deltaPatch
