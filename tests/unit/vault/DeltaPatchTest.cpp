/*
 * Checks deltaPatch::apply by building a zstd patch from a 3 MiB synthetic installer to a copy
 * with 70000 bytes inserted at 1 MiB, then applying it against the old file on disk. One table
 * drives the good case and six malformed ones (an expected size off by one either way, a doubled
 * frame, non-zstd bytes, half a patch, an empty file), each judged by the prefix of its failure
 * reason. Three more calls then reuse the good case's p0 and out0: an output that already exists,
 * a missing reference, and a stop callback.
 */
#include "vault/DeltaPatch.h"

#include "support/TempHome.h"
#include "support/VaultFixtures.h"

#include <gtest/gtest.h>
#include <zstd.h>

// A patch applied against its reference prefix, and the ways a patch can be wrong. Patches are made here with libzstd
// the way scripts/make-delta makes them (the old installer as the prefix, long-distance matching).
namespace
{
using namespace orvenTest;

// Compresses next with old referenced as a raw prefix, so only a decoder given the same old bytes
// can rebuild next. Any zstd error yields an empty block instead of a throw, which the caller's
// size assertion then rejects.
juce::MemoryBlock makePatch (const juce::MemoryBlock& old, const juce::MemoryBlock& next)
{
    auto* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter (context, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter (context, ZSTD_c_enableLongDistanceMatching, 1);
    // A window log of 27 is a 128 MiB window, well beyond the 3 MiB prefix the matches reach back
    // into.
    ZSTD_CCtx_setParameter (context, ZSTD_c_windowLog, 27);
    // A referenced prefix lasts for a single compression, so it is set after the parameters and
    // used by the one ZSTD_compress2 call below.
    ZSTD_CCtx_refPrefix (context, old.getData(), old.getSize());
    // ZSTD_compressBound is the worst-case output size, so the single call cannot run out of room;
    // the block is cut to the real size afterwards.
    juce::MemoryBlock patch (ZSTD_compressBound (next.getSize()));
    const auto size = ZSTD_compress2 (context, patch.getData(), patch.getSize(), next.getData(), next.getSize());
    ZSTD_freeCCtx (context);
    patch.setSize (ZSTD_isError (size) ? 0 : size);
    return patch;
}

class DeltaPatchTest : public TempHomeTest
{
};

TEST_F (DeltaPatchTest, AppliesAgainstTheReferenceAndRefusesWhatIsWrong)
{
    const auto old = makeInstallerBytes (3 << 20, 1);
    auto next = old;
    // next is old with 70000 further bytes inserted at offset 1048576, so expected below is
    // 3145728 + 70000 = 3215728.
    next.insert (makeInstallerBytes (70000, 2).getData(), 70000, 1 << 20);
    const auto patch = makePatch (old, next);
    ASSERT_GT (patch.getSize(), 0u);
    // The 100000 ceiling leaves room for the 70000 new bytes plus frame overhead while staying far
    // below the 3.2 MB result.
    ASSERT_LT (patch.getSize(), 100000u) << "a patch, not the whole file";

    const auto dir = tempRoot();
    const auto oldFile = dir.getChildFile ("old.dmg");
    ASSERT_TRUE (oldFile.replaceWithData (old.getData(), old.getSize()));
    const auto expected = (juce::int64)next.getSize();

    // The same frame twice in a row; that case's expected size is doubled, so the size check
    // cannot be what refuses it and only the trailing-data check can.
    juce::MemoryBlock twoFrames (patch);
    twoFrames.append (patch.getData(), patch.getSize());

    // Each reason is matched as a prefix, so an entry such as "the patch is corrupt (" accepts any
    // detail after it.
    const struct
    {
        const char* name;
        juce::MemoryBlock patchBytes;
        juce::int64 expectedSize;
        juce::String reason; // empty: applies
    } cases[] = {
        {"the patch", patch, expected, {}},
        {"a result longer than the installer", patch, expected - 1,
         "the patch gives more bytes than the installer has"},
        {"a result shorter than the installer", patch, expected + 1, "the patched installer has "},
        {"two frames", twoFrames, expected * 2, "the patch is corrupt (data after its frame)"},
        {"not a zstd frame", makeInstallerBytes (5000, 3), expected, "the patch is corrupt ("},
        {"cut short", juce::MemoryBlock (patch.getData(), patch.getSize() / 2), expected, "the patch is truncated"},
        {"empty", {}, expected, "the patch is truncated"},
    };

    // n rises once per case, while naming the output, so case 0 writes p0 and out0, the files the
    // calls after the loop reuse.
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto patchFile = dir.getChildFile ("p" + juce::String (n));
        const auto out = dir.getChildFile ("out" + juce::String (n++));
        // replaceWithData deletes the file for no bytes.
        ASSERT_TRUE (c.patchBytes.isEmpty()
                         ? patchFile.deleteFile() && patchFile.create().wasOk()
                         : patchFile.replaceWithData (c.patchBytes.getData(), c.patchBytes.getSize()));

        // The size passed is what the result must come to: expected - 1 makes the patch produce
        // one byte too many, expected + 1 leaves the result one byte short.
        const auto outcome = deltaPatch::apply (oldFile, patchFile, out, c.expectedSize);
        if (c.reason.isEmpty())
        {
            ASSERT_TRUE (outcome.ok) << outcome.reason;
            EXPECT_EQ (outcome.sha256, referenceSha256 (next));
            EXPECT_EQ (outcome.bytesWritten, expected);
            juce::MemoryBlock written;
            ASSERT_TRUE (out.loadFileAsData (written));
            EXPECT_EQ (written, next);
        }
        else
        {
            EXPECT_FALSE (outcome.ok);
            EXPECT_TRUE (outcome.reason.startsWith (c.reason)) << outcome.reason;
        }
    }

    // An output already there is never written over, and a missing reference is no patch at all.
    const auto existing = dir.getChildFile ("out0");
    // out0 was written by the good case, so this output exists; only the text before " (" is
    // compared, leaving the detail free.
    EXPECT_EQ (deltaPatch::apply (oldFile, dir.getChildFile ("p0"), existing, expected)
                   .reason.upToFirstOccurrenceOf (" (", false, false),
               "the patched installer cannot be created");
    // missing.dmg is never created under dir.
    EXPECT_EQ (
        deltaPatch::apply (dir.getChildFile ("missing.dmg"), dir.getChildFile ("p0"), dir.getChildFile ("o"), expected)
            .reason,
        "the vaulted installer cannot be read");

    // A stop asked for between blocks.
    const auto stopped = deltaPatch::apply (oldFile, dir.getChildFile ("p0"), dir.getChildFile ("stopped"), expected,
                                            [] { return false; });
    // The callback returns false, which apply takes as a request to stop.
    EXPECT_EQ (stopped.reason, "stopped");
}
} // namespace
