#include "DownloadTestSupport.h"
#include "vault/VaultLocation.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

// A Vault on a small file system: a tmpfs mounted over the Vault folder inside this test's own mount namespace
// (netns-run), so that nothing outside sees it.
namespace
{
using namespace orvenTest;
using namespace vaultTest;

constexpr juce::int64 mib = 1024 * 1024;

class DownloadSpaceTest : public DownloadTest
{
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        if (HasFatalFailure())
            return;
        vaultRoot = VaultLocation::fromHubPaths().directory;
        ASSERT_TRUE (vaultRoot.createDirectory());
        ASSERT_EQ (::mount ("tmpfs", vaultRoot.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=16m,mode=0700"), 0)
            << "tmpfs over the Vault: " << std::strerror (errno);
        mounted = true;
    }

    void TearDown() override
    {
        if (mounted)
            ::umount2 (vaultRoot.getFullPathName().toRawUTF8(), MNT_DETACH);
        DownloadTest::TearDown();
    }

    static juce::int64 freeBytes (const juce::File& folder)
    {
        struct statvfs info = {};
        return ::statvfs (folder.getFullPathName().toRawUTF8(), &info) == 0
                   ? (juce::int64)info.f_bavail * (juce::int64)info.f_frsize
                   : -1;
    }

    juce::File vaultRoot;
    bool mounted = false;
};

TEST_F (DownloadSpaceTest, AnInstallerTheVaultHasNoRoomForIsRefusedBeforeTheFirstByte)
{
    ASSERT_EQ (freeBytes (vaultRoot), 16 * mib);

    const auto bytes = makeInstallerBytes (12 * mib, 5);
    const auto product = makeProduct ("orven-daw", "13.0.0", serve ("/downloads/ORVEN-DAW-13.0.0.dmg", bytes), bytes);

    DownloadService service;
    Recorder recorder;
    service.downloadProduct (product, recorder.progress(), recorder.completion());
    ASSERT_TRUE (waitForCompletion (recorder, "orven-daw", 10000));

    // The installer and the margin kept for the record and the journal: 12 + 8 MiB.
    const auto completions = recorder.completionsOf ("orven-daw");
    ASSERT_EQ (completions.size(), 1u);
    EXPECT_FALSE (completions[0].ok);
    EXPECT_EQ (completions[0].message, "Not enough free space in the Vault: 20.0 MB needed, 16.0 MB free.");
    EXPECT_TRUE (recorder.progressOf ("orven-daw").empty()) << "it never started";
    EXPECT_TRUE (namesIn (vaultFolder ("orven-daw")).empty()) << "nothing written";
    EXPECT_EQ (service.getQueueSize(), 0);
}

TEST_F (DownloadSpaceTest, ADiskThatFillsUpDuringTheTransferIsADiskErrorAndNothingIsKept)
{
    // 4 MiB fit (with the margin, 12 of 16), sent slowly enough to take the room away while they arrive.
    const auto bytes = makeInstallerBytes (4 * mib, 6);
    const auto product =
        makeProduct ("orven-daw", "13.0.0", ScriptedServer::serve ("slow", "ORVEN-DAW-13.0.0.dmg", bytes), bytes);

    DownloadService service;
    Recorder recorder;
    service.downloadProduct (product, recorder.progress(), recorder.completion());

    // Once bytes arrive, another program takes all but a few KiB of the disk.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto progress = recorder.progressOf ("orven-daw");
            return !progress.empty() && progress.back() > 0.05;
        },
        20000));
    const auto filler = vaultRoot.getChildFile ("filler");
    {
        juce::FileOutputStream out (filler);
        ASSERT_TRUE (out.openedOk());
        const juce::HeapBlock<char> zeros ((size_t)mib, true);
        while (freeBytes (vaultRoot) > 64 * 1024 &&
               out.write (zeros.get(), (size_t)juce::jmin (mib, freeBytes (vaultRoot) - 32 * 1024)))
            out.flush();
    }

    ASSERT_TRUE (waitForCompletion (recorder, "orven-daw", 30000));
    const auto completions = recorder.completionsOf ("orven-daw");
    ASSERT_EQ (completions.size(), 1u);
    EXPECT_FALSE (completions[0].ok);
    EXPECT_EQ (completions[0].message, "Could not write the download to the Vault folder " +
                                           vaultFolder ("orven-daw").getFullPathName() +
                                           " (No space left on device). Nothing was kept.");
    EXPECT_NE (completions[0].message, transferMessage) << "a full disk is no network problem";

    // No partial file and no record to continue from: the bytes that did fit are gone.
    EXPECT_TRUE (namesIn (vaultFolder ("orven-daw")).empty());
    EXPECT_TRUE (filler.deleteFile());
}
} // namespace

namespace
{
TEST_F (DownloadSpaceTest, AResumeNeedsRoomForWhatRemainsAndForAnInstallOnTheSameDisk)
{
    // 4 of 6 MiB kept from a paused download: 12 MiB free. The rest needs 2 MiB and the margin (10 of 12): it goes,
    // where the whole would not have (14).
    const auto bytes = makeInstallerBytes (6 * mib, 8);
    const auto product = makeProduct ("orven-daw", "13.0.0", serve ("/downloads/ORVEN-DAW-13.0.0.dmg", bytes), bytes);
    const auto keep = [&]
    {
        const auto part = vaultFolder ("orven-daw").getChildFile ("ORVEN-DAW-13.0.0.dmg.part");
        part.getParentDirectory().createDirectory();
        part.replaceWithData (bytes.getData(), (size_t)(4 * mib));
        VaultService::PartialDownload record{
            product.platforms.at ("mac").url, 6 * mib, referenceSha256 (bytes), 4 * mib, {}, {}, {}};
        ASSERT_TRUE (VaultService::writePartialDownloadRecord (part, record));
        VaultService::PartialDownload found;
        ASSERT_TRUE (DownloadService::findPausedDownload (VaultLocation::fromHubPaths(), product, found));
        EXPECT_EQ (found.bytesWritten, 4 * mib);
    };

    /** One download of the product by a fresh service (with the room an install takes, when given): its completion. */
    const auto downloadOnce = [&] (DownloadService::RoomAfterDownload room)
    {
        DownloadService service;
        service.setRoomAfterDownload (std::move (room));
        Recorder recorder;
        service.downloadProduct (product, recorder.progress(), recorder.completion());
        EXPECT_TRUE (waitForCompletion (recorder, "orven-daw", 20000));
        const auto completions = recorder.completionsOf ("orven-daw");
        EXPECT_EQ (completions.size(), 1u);
        return completions.empty() ? Recorder::Event{} : completions.front();
    };

    // The install of it will land on the Vault's disk too: 6 MiB more, and then there is no room.
    keep();
    const auto refused =
        downloadOnce ([&] (const Product& p, const juce::File& folder)
                      { return p.id == "orven-daw" && folder == vaultFolder ("orven-daw") ? 6 * mib : 0; });
    EXPECT_FALSE (refused.ok);
    EXPECT_TRUE (refused.message.startsWith ("Not enough free space in the Vault: 16.0 MB needed")) << refused.message;
    EXPECT_EQ (vaultFolder ("orven-daw").getChildFile ("ORVEN-DAW-13.0.0.dmg.part").getSize(), 4 * mib)
        << "the kept bytes stay for later";

    // Installed elsewhere: the rest comes and the file verifies.
    const auto resumed = downloadOnce ({});
    EXPECT_TRUE (resumed.ok) << resumed.message;
}
} // namespace
