/*
 * Checks DownloadService::computeFileSha256 against two known digests and against referenceSha256
 * for files ending just before, exactly on and past 1 MiB boundaries, and expects an empty string
 * for a missing file, a folder and a default juce::File.
 */
#include "vault/DownloadService.h"

#include "support/TempHome.h"
#include "support/VaultFixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvenTest;

class FileSha256Test : public TempHomeTest
{
};

TEST_F (FileSha256Test, MatchesTheReferenceDigestAcrossReadBoundaries)
{
    const auto file = tempRoot().getChildFile ("installer.dmg");

    // Known vectors, then sizes around the 1 MiB read size.
    const std::pair<std::string, const char*> vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& [content, digest] : vectors)
    {
        // replaceWithData deletes the file for no bytes.
        ASSERT_TRUE (content.empty() ? file.deleteFile() && file.create().wasOk()
                                     : file.replaceWithData (content.data(), content.size()));
        EXPECT_EQ (DownloadService::computeFileSha256 (file), digest);
    }

    // (3 << 20) + 5 is 3145733 bytes: three whole 1 MiB reads with five bytes left for a fourth.
    for (const size_t size : {(size_t)(1 << 20) - 1, (size_t)1 << 20, (size_t)(3 << 20) + 5})
    {
        SCOPED_TRACE (size);
        // The size is also passed as makeInstallerBytes' second argument.
        const auto bytes = makeInstallerBytes (size, (juce::uint32)size);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_EQ (DownloadService::computeFileSha256 (file), referenceSha256 (bytes));
    }
}

TEST_F (FileSha256Test, EmptyWhenTheFileCannotBeRead)
{
    EXPECT_EQ (DownloadService::computeFileSha256 (tempRoot().getChildFile ("missing.dmg")), "");
    EXPECT_EQ (DownloadService::computeFileSha256 (tempRoot()), "") << "a folder is not a file";
    // A default juce::File has no path.
    EXPECT_EQ (DownloadService::computeFileSha256 (juce::File()), "");
}
} // namespace
