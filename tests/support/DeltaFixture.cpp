/*
 * Fixtures for delta updates: derives a follow-up installer from an old one, runs the make-delta
 * script and turns its JSON output into a patch entry, and counts GET requests for a path in the
 * access log under the test world's root.
 */
#include "support/DeltaFixture.h"

#include "support/TestWorld.h"
#include "support/VaultFixtures.h"

namespace orvenTest
{
juce::MemoryBlock makeNextRelease (const juce::MemoryBlock& old, juce::uint32 seed, size_t changedBytes)
{
    // Three rewritten regions and one insertion, spread over the file.
    const auto fresh = makeInstallerBytes (changedBytes, seed);
    const auto* newBytes = static_cast<const char*> (fresh.getData());
    // Three quarter-sized regions are overwritten and the rest is inserted; e.g. an old size of
    // 1,000,000 with 4,003 changed bytes overwrites 1,000 bytes at 200,000, 400,000 and 600,000,
    // then inserts 1,003 at 812,345.
    const auto part = changedBytes / 4;
    juce::MemoryBlock next (old);

    for (size_t i = 0; i < 3; ++i)
    {
        const auto at = old.getSize() / 5 * (i + 1);
        // A region that would run past the end is skipped, so small files get fewer rewrites.
        if (at + part <= next.getSize())
            next.copyFrom (newBytes + i * part, (int)at, part);
    }
    next.insert (newBytes + 3 * part, changedBytes - 3 * part, old.getSize() / 5 * 4 + 12345);
    return next;
}

Product::DeltaPatch makeDelta (const juce::File& oldFile, const juce::File& newFile, const juce::File& patchFile,
                               const juce::String& url)
{
    const auto script = juce::File (ORVEN_TEST_SUPPORT_DIR).getChildFile ("../../scripts/make-delta");
    juce::ChildProcess child;
    if (!child.start (juce::StringArray{script.getFullPathName(), "--url", url, oldFile.getFullPathName(),
                                        newFile.getFullPathName(), patchFile.getFullPathName()},
                      juce::ChildProcess::wantStdOut))
        return {};

    const auto output = child.readAllProcessOutput();
    // A timeout or a nonzero exit gives the default entry, as a failed start does.
    if (!child.waitForProcessToFinish (120000) || child.getExitCode() != 0)
        return {};

    const auto entry = juce::JSON::parse (output);
    Product::DeltaPatch patch;
    patch.fromVersion = entry["fromVersion"].toString();
    patch.fromSha256 = entry["fromSha256"].toString();
    patch.url = entry["url"].toString();
    patch.sizeBytes = (juce::int64)entry["sizeBytes"];
    patch.sha256 = entry["sha256"].toString();
    return patch;
}

int nginxRequestsFor (const juce::String& path)
{
    juce::StringArray lines;
    testWorld::root().getChildFile ("logs/access.log").readLines (lines);
    int count = 0;
    for (const auto& line : lines)
        if (line.contains ("\"GET " + path + " HTTP/"))
            ++count;
    return count;
}
} // namespace orvenTest
