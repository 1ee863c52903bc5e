#include "DownloadTestSupport.h"

#include "catalogue/ManifestService.h"
#include "vault/DeltaPatch.h"
#include "vault/VaultService.h"

#include "support/CapturingLogger.h"
#include "support/DeltaFixture.h"
#include "support/HelperProcess.h"
#include "support/ManifestText.h"

#include <csignal>
#include <sys/mount.h>
#include <sys/wait.h>

// Updates made from a patch onto the installer the Vault holds: fetched through the vendor's nginx, applied, verified
// whole and promoted as a download; every failure ends in the whole download, with its reason in the log.
namespace
{
using namespace orvenTest;
using namespace vaultTest;

constexpr size_t mib = 1024 * 1024;
const juce::String id = "orven-daw";

class DeltaUpdateTest : public DownloadTest
{
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        if (HasFatalFailure())
            return;
        work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("delta-work");
        ASSERT_TRUE (work.createDirectory());
        oldBytes = makeInstallerBytes (4 * mib, 12);
        newBytes = makeNextRelease (oldBytes, 13, 256 * 1024);
    }

    /** The patch from the old installer to `target`, published at /downloads/<name>. */
    Product::DeltaPatch publishPatch (const juce::String& name, const juce::MemoryBlock& target)
    {
        const auto oldFile = work.getChildFile ("ORVEN-DAW-12.0.0.dmg");
        const auto newFile = work.getChildFile ("target.dmg");
        const auto patchFile = work.getChildFile (name);
        EXPECT_TRUE (oldFile.replaceWithData (oldBytes.getData(), oldBytes.getSize()));
        EXPECT_TRUE (newFile.replaceWithData (target.getData(), target.getSize()));
        auto patch =
            makeDelta (oldFile, newFile, patchFile, testWorld::url (testWorld::downloadsHost, "/downloads/" + name));
        EXPECT_TRUE (patch.url.isNotEmpty()) << "scripts/make-delta failed";
        patchBytes = contentOf (patchFile);
        return patch;
    }

    /** 12.0.0 downloaded into the Vault as the hub does it, with its record. */
    void vaultOldRelease()
    {
        DownloadService service;
        Recorder recorder;
        service.downloadProduct (
            makeProduct (id, "12.0.0", serve ("/downloads/ORVEN-DAW-12.0.0.dmg", oldBytes), oldBytes), {},
            recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, id));
        ASSERT_TRUE (recorder.events.back().ok) << recorder.events.back().message;
    }

    /** 13.0.0 as the catalogue publishes it, with the given patch. */
    Product newRelease (const juce::String& fullPath, const Product::DeltaPatch& patch)
    {
        auto product = makeProduct (id, "13.0.0", serve (fullPath, newBytes), newBytes);
        product.platforms["mac"].deltas.push_back (patch);
        return product;
    }

    /** Runs one download of the product to its end; its completion. */
    Recorder::Event update (const Product& product)
    {
        DownloadService service;
        Recorder recorder;
        service.downloadProduct (product, recorder.progress(), recorder.completion());
        EXPECT_TRUE (waitForCompletion (recorder, id));
        return recorder.isComplete (id) ? recorder.completionsOf (id).front() : Recorder::Event{};
    }

    /** The Vault holds exactly 13.0.0 and its record, and nothing else. */
    void expectVaultedNewRelease()
    {
        VaultService::Record record;
        ASSERT_TRUE (VaultService::readProductRecord (vaultFolder (id).getChildFile ("vault.json"), record));
        EXPECT_EQ (record.version, "13.0.0");
        EXPECT_EQ (record.sha256, referenceSha256 (newBytes));
        EXPECT_EQ (record.sizeBytes, (juce::int64)newBytes.getSize());
        EXPECT_EQ (record.fileName, "ORVEN-DAW-13.0.0.dmg");
        EXPECT_EQ (contentOf (vaultFolder (id).getChildFile ("ORVEN-DAW-13.0.0.dmg")), newBytes);
        EXPECT_EQ (namesIn (vaultFolder (id)), (std::set<juce::String>{"ORVEN-DAW-13.0.0.dmg", "vault.json"}));
    }

    juce::File work;
    juce::MemoryBlock oldBytes, newBytes, patchBytes;
};

TEST_F (DeltaUpdateTest, AnUpdateFetchesThePatchNotTheInstallerAndVaultsTheVerifiedResult)
{
    const auto patch = publishPatch ("ORVEN-DAW-12.0.0-to-13.0.0.delta", newBytes);
    ASSERT_LT (patch.sizeBytes, (juce::int64)newBytes.getSize() / 10) << "a realistic patch is small";
    serve ("/downloads/ORVEN-DAW-12.0.0-to-13.0.0.delta", patchBytes);
    vaultOldRelease();

    CapturingLogger log;
    const auto done = update (newRelease ("/downloads/main/ORVEN-DAW-13.0.0.dmg", patch));
    EXPECT_TRUE (done.ok) << done.message;
    EXPECT_TRUE (done.message.isEmpty()) << done.message;

    EXPECT_EQ (nginxRequestsFor ("/downloads/ORVEN-DAW-12.0.0-to-13.0.0.delta"), 1);
    EXPECT_EQ (nginxRequestsFor ("/downloads/main/ORVEN-DAW-13.0.0.dmg"), 0) << "the whole installer never crossed";
    EXPECT_TRUE (log.contains ("[HUB][DELTA] id=orven-daw patched 12.0.0 into 13.0.0 and verified"));
    expectVaultedNewRelease();
}

// Each published mistake or local change ends in the whole download, verified, with the reason in the log.
TEST_F (DeltaUpdateTest, EveryFailureOfThePatchFallsBackToTheWholeInstaller)
{
    struct Case
    {
        const char* name;
        juce::String reason;
    };
    const Case cases[] = {
        {"patch missing", "patch not used (HTTP 404)"},
        {"patch with a changed byte", "patch not used (the patch's SHA-256 does not match the catalogue)"},
        {"published cut short", "patch not used (the patch is truncated)"},
        {"result differs from the installer", "patch not used (the patched installer does not match the catalogue"},
        {"vaulted installer altered", "patch not used (the vaulted installer no longer matches its record)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vaultFolder (id).deleteRecursively();
        const juce::String slug = juce::String (c.name).replaceCharacter (' ', '-');
        const auto patchPath = "/downloads/" + slug + ".delta";
        const auto fullPath = "/downloads/" + slug + "/ORVEN-DAW-13.0.0.dmg";
        const juce::String name (c.name);

        auto target = newBytes;
        if (name == "result differs from the installer")
            static_cast<char*> (target.getData())[target.getSize() / 2] ^= 0x40; // the patch gives other bytes

        auto patch = publishPatch (slug + ".delta", target);
        if (name == "patch with a changed byte")
            static_cast<char*> (patchBytes.getData())[patchBytes.getSize() / 2] ^= 0x01;
        if (name == "published cut short")
        {
            // The vendor published a broken frame under its own digest: the patch checks out, its content does not.
            patchBytes.setSize (patchBytes.getSize() - 100);
            patch.sizeBytes = (juce::int64)patchBytes.getSize();
            patch.sha256 = referenceSha256 (patchBytes);
        }
        if (name != "patch missing")
            serve (patchPath, patchBytes);

        vaultOldRelease();
        if (name == "vaulted installer altered")
        {
            const auto installer = vaultFolder (id).getChildFile ("ORVEN-DAW-12.0.0.dmg");
            auto altered = contentOf (installer);
            static_cast<char*> (altered.getData())[1000] ^= 0x5a;
            ASSERT_TRUE (installer.replaceWithData (altered.getData(), altered.getSize()));
        }

        CapturingLogger log;
        const auto done = update (newRelease (fullPath, patch));
        EXPECT_TRUE (done.ok) << done.message;
        EXPECT_TRUE (log.contains ("[HUB][DELTA][WARN] id=orven-daw " + c.reason)) << log.lines().joinIntoString ("\n");
        EXPECT_EQ (nginxRequestsFor (fullPath), 1) << "the whole installer was downloaded";
        EXPECT_EQ (nginxRequestsFor (patchPath), 1) << "the patch was asked for once";
        expectVaultedNewRelease();
    }
}

TEST_F (DeltaUpdateTest, AVaultWithoutRoomForThePatchedInstallerDownloadsTheWholeOne)
{
    const auto patch = publishPatch ("room.delta", newBytes);
    serve ("/downloads/room.delta", patchBytes);

    // A Vault on a tmpfs with room for the old installer and the whole download (with its margin), but not for the
    // patch beside its result.
    const auto root = VaultLocation::fromHubPaths().directory;
    ASSERT_TRUE (root.createDirectory());
    const auto kib = [] (juce::int64 bytes) { return (bytes + 1023) / 1024; };
    const auto size = kib ((juce::int64)oldBytes.getSize()) + 8 + kib ((juce::int64)newBytes.getSize()) +
                      kib (DownloadService::freeSpaceMargin) + kib (patch.sizeBytes) / 2;
    ASSERT_GT (kib (patch.sizeBytes) / 2, 16) << "the patch must be large enough to tell the two needs apart";
    const auto options = "size=" + juce::String (size) + "k,mode=0700";
    ASSERT_EQ (::mount ("tmpfs", root.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()), 0);
    struct Unmount
    {
        juce::File root;
        ~Unmount() { ::umount2 (root.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } unmount{root};

    vaultOldRelease();
    CapturingLogger log;
    const auto done = update (newRelease ("/downloads/room/ORVEN-DAW-13.0.0.dmg", patch));
    EXPECT_TRUE (done.ok) << done.message;
    EXPECT_TRUE (log.contains ("[HUB][DELTA][WARN] id=orven-daw patch not used (too little space for the patched "
                               "installer"))
        << log.lines().joinIntoString ("\n");
    EXPECT_EQ (nginxRequestsFor ("/downloads/room.delta"), 0);
    EXPECT_EQ (nginxRequestsFor ("/downloads/room/ORVEN-DAW-13.0.0.dmg"), 1);
    expectVaultedNewRelease();

    // The application itself reserves the whole result first: a volume that fills up fails before any decoding.
    const auto small = work.getChildFile ("small");
    ASSERT_TRUE (small.createDirectory());
    ASSERT_EQ (::mount ("tmpfs", small.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m"), 0);
    const auto old = work.getChildFile ("ORVEN-DAW-12.0.0.dmg");
    const auto outcome = deltaPatch::apply (old, work.getChildFile ("room.delta"), small.getChildFile ("out"),
                                            (juce::int64)newBytes.getSize());
    ::umount2 (small.getFullPathName().toRawUTF8(), MNT_DETACH);
    EXPECT_FALSE (outcome.ok);
    EXPECT_TRUE (outcome.reason.startsWith ("no room for the patched installer")) << outcome.reason;
}

// A cancel while the patch arrives is a download's cancel: "Cancelled", its bytes gone, the Vault as it was.
TEST_F (DeltaUpdateTest, CancelWhileThePatchArrivesLeavesTheVaultAsItWas)
{
    auto patch = publishPatch ("cancel.delta", newBytes);
    patch.url = ScriptedServer::serve ("trickle", "cancel.delta", patchBytes);
    vaultOldRelease();
    const auto recordBefore = vaultFolder (id).getChildFile ("vault.json").loadFileAsString();

    DownloadService service;
    Recorder recorder;
    service.downloadProduct (newRelease ("/downloads/cancel/ORVEN-DAW-13.0.0.dmg", patch), recorder.progress(),
                             recorder.completion());
    const auto patchPart = vaultFolder (id).getChildFile ("ORVEN-DAW-13.0.0.dmg.delta.part");
    ASSERT_TRUE (pumpUntil ([&] { return patchPart.getSize() > 0; }, 20000)) << "the patch began to arrive";
    service.cancelDownload (id);

    const auto completions = recorder.completionsOf (id);
    ASSERT_EQ (completions.size(), 1u);
    EXPECT_FALSE (completions[0].ok);
    EXPECT_EQ (completions[0].message, "Cancelled");
    EXPECT_EQ (namesIn (vaultFolder (id)), (std::set<juce::String>{"ORVEN-DAW-12.0.0.dmg", "vault.json"}));
    EXPECT_EQ (vaultFolder (id).getChildFile ("vault.json").loadFileAsString(), recordBefore);
    EXPECT_EQ (nginxRequestsFor ("/downloads/cancel/ORVEN-DAW-13.0.0.dmg"), 0) << "no fallback after a cancel";
}

// A patch paused part-way stays with its record, is found as the product's paused download (what the card shows
// after a restart), and a later update continues it from its bytes rather than starting the whole installer.
TEST_F (DeltaUpdateTest, APausedPatchIsShownPausedAndAResumeContinuesIt)
{
    const auto patch = publishPatch ("pause.delta", newBytes);
    serve ("/downloads/pause.delta", patchBytes);
    vaultOldRelease();
    const auto product = newRelease ("/downloads/pause/ORVEN-DAW-13.0.0.dmg", patch);
    const auto patchPart = vaultFolder (id).getChildFile ("ORVEN-DAW-13.0.0.dmg.delta.part");
    {
        DownloadService service;
        service.setSpeedLimit (DownloadService::minimumSpeedLimit);
        Recorder recorder;
        service.downloadProduct (product, recorder.progress(), recorder.completion());
        // The bytes wait in the writer's buffer until a pause writes them, so the progress says how far it got.
        ASSERT_TRUE (pumpUntil (
            [&]
            {
                const auto fractions = recorder.progressOf (id);
                return !fractions.empty() && fractions.back() > 0.1;
            },
            20000))
            << "the patch began to arrive";
        service.pauseDownload (id);
        ASSERT_TRUE (waitForCompletion (recorder, id));
        EXPECT_EQ (recorder.completionsOf (id).front().message, "Paused");
    }

    VaultService::PartialDownload paused;
    ASSERT_TRUE (DownloadService::findPausedDownload (VaultLocation::fromHubPaths(), product, paused));
    EXPECT_EQ (paused.sizeBytes, patch.sizeBytes) << "the paused download is the patch, not the whole installer";
    EXPECT_GT (paused.bytesWritten, 0);
    EXPECT_LT (paused.bytesWritten, patch.sizeBytes);

    const auto done = update (product);
    EXPECT_TRUE (done.ok) << done.message;
    EXPECT_EQ (nginxRequestsFor ("/downloads/pause/ORVEN-DAW-13.0.0.dmg"), 0) << "the whole installer never crossed";
    EXPECT_FALSE (DownloadService::findPausedDownload (VaultLocation::fromHubPaths(), product, paused));
    expectVaultedNewRelease();
}

// A real SIGKILL while the patch is being applied: the old installer and its record stay exactly as they were, and
// the next update (through the patch again) completes.
TEST_F (DeltaUpdateTest, AProcessKilledWhileApplyingLeavesTheOldInstallerAndTheNextUpdateWorks)
{
    const auto patch = publishPatch ("crash.delta", newBytes);
    serve ("/downloads/crash.delta", patchBytes);
    vaultOldRelease();
    const auto folder = vaultFolder (id);
    const auto recordBefore = folder.getChildFile ("vault.json").loadFileAsString();

    const auto product = newRelease ("/downloads/crash/ORVEN-DAW-13.0.0.dmg", patch);
    const auto manifestFile = work.getChildFile ("manifest.json");
    ASSERT_TRUE (manifestFile.replaceWithText (manifestText ({product})));

    HelperProcess helper ("orven-delta-crash-helper", {manifestFile.getFullPathName()});
    ASSERT_TRUE (helper.started());
    std::string line;
    do
        line = helper.readLine (30000);
    while (!line.empty() && line.rfind ("applying", 0) != 0);
    ASSERT_EQ (line.rfind ("applying", 0), 0u) << "the helper never reached the patch application";
    helper.killHard();
    const auto status = helper.wait();
    ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);

    EXPECT_EQ (contentOf (folder.getChildFile ("ORVEN-DAW-12.0.0.dmg")), oldBytes);
    EXPECT_EQ (folder.getChildFile ("vault.json").loadFileAsString(), recordBefore);
    EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), id),
               folder.getChildFile ("ORVEN-DAW-12.0.0.dmg"));

    // The next start of the hub, and the same update.
    {
        VaultService restarted;
        juce::ignoreUnused (restarted);
    }
    const auto done = update (product);
    EXPECT_TRUE (done.ok) << done.message;
    EXPECT_EQ (nginxRequestsFor ("/downloads/crash.delta"), 2);
    EXPECT_EQ (nginxRequestsFor ("/downloads/crash/ORVEN-DAW-13.0.0.dmg"), 0);
    expectVaultedNewRelease();
}
} // namespace
