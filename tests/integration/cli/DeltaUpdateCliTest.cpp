// An update of the demo DAW from 12.0.0 to 13.0.0 as a user runs it: 12.0.0 installed and vaulted from the vendor's
// signed catalogue, then the catalogue of 13.0.0 with its patch, and `orven-hub update --all`.

#include "CommandLineFixture.h"

#include "catalogue/ManifestService.h"
#include "platform/FileSha256.h"
#include "vault/DownloadService.h"

#include "support/DeltaFixture.h"
#include "support/MacBundleFixture.h"
#include "support/MessagePump.h"

namespace
{
using namespace orvenTest;

// Folder of prebuilt demo files fixed at build time; the new image, the 12.0.0 image and the patch
// are all read from it by file name.
const juce::File demoDir (ORVEN_DEMO_DIR);

// Adds nothing to CommandLineTest; it only gives this suite its own name.
class DeltaUpdateCliTest : public CommandLineTest
{
};

TEST_F (DeltaUpdateCliTest, UpdateFetchesThePatchAppliesItAndInstallsTheVerifiedRelease)
{
    // This test copies the app into the temporary home's Applications folder, and a machine that
    // has a system-wide /Applications is skipped rather than run.
    ORVEN_REQUIRE_TESTWORLD();
    if (juce::File ("/Applications").exists())
        GTEST_SKIP() << "/Applications exists on this machine";

    // The built-in catalogue must hold exactly one product whose asset for this platform carries
    // exactly one delta; the assertions stop the test before front() could be reached on an empty
    // list.
    const auto builtIn = ManifestService::getBuiltInManifestText();
    const auto current = ManifestService::parseManifest (builtIn);
    ASSERT_EQ (current.size(), 1u);
    const auto& asset = *current.front().getAssetForCurrentPlatform();
    ASSERT_EQ (asset.deltas.size(), 1u);
    const auto& patch = asset.deltas.front();
    // Local file names come from the last segment of each published URL. The 12.0.0 name is fixed
    // because the catalogue describes only 13.0.0.
    const auto newImage = demoDir.getChildFile (juce::URL (asset.url).getFileName());
    const auto oldImage = demoDir.getChildFile ("ORVEN-DAW-12.0.0-mac-universal2.dmg");
    const auto patchFile = demoDir.getChildFile (juce::URL (patch.url).getFileName());
    // The catalogue records the size of a default build; a differently padded image would fail the
    // size and SHA-256 checks below, so the test is skipped instead.
    if (newImage.getSize() != asset.sizeBytes)
        GTEST_SKIP() << "the demo images were built with a non-default padding";

    // 12.0.0, as the vendor published it before, downloaded into the Vault by the hub's download service and
    // installed from its image. (The command line cannot be asked for it: its built-in catalogue already offers
    // 13.0.0.)
    const auto oldPath = "/downloads/" + oldImage.getFileName();
    // A copy of the current product changed into 12.0.0, with one mac asset pointing at the old
    // image on the downloads host. Its hash and size are computed from that file, so the download
    // service's verification holds.
    auto previous = current.front();
    previous.version = "12.0.0";
    previous.platforms = {{"mac",
                           {testWorld::serveFile (testWorld::downloadsHost, oldPath, oldImage),
                            fileSha256::compute (oldImage), oldImage.getSize()}}};
    {
        // The service lives only inside this block, so it is destroyed before the image is
        // mounted.
        DownloadService service;
        bool done = false, ok = false;
        service.downloadProduct (previous, {},
                                 [&] (const juce::String&, bool success, const juce::String&)
                                 {
                                     done = true;
                                     ok = success;
                                 });
        // The callback is the only thing that sets done; the message loop is pumped for up to
        // 120000 ms (two minutes) while waiting for it.
        ASSERT_TRUE (pumpUntil ([&] { return done; }, 120000));
        ASSERT_TRUE (ok);
    }
    // The old image is attached read-only, without showing it in the Finder, at a mount point
    // under the test root. Its app is copied with ditto into the test home's Applications folder,
    // and then the image is detached. The same output string carries each tool's messages into any
    // failure.
    const auto mount = tempRoot().getChildFile ("tmp/OrvenHubMount_12");
    juce::String output;
    ASSERT_EQ (runMacTool ("hdiutil",
                           {"attach", oldImage.getFullPathName(), "-nobrowse", "-readonly", "-mountpoint",
                            mount.getFullPathName()},
                           output),
               0u)
        << output;
    ASSERT_EQ (runMacTool ("ditto",
                           {mount.getChildFile ("ORVEN DAW.app").getFullPathName(),
                            home().getChildFile ("Applications/ORVEN DAW.app").getFullPathName()},
                           output),
               0u)
        << output;
    ASSERT_EQ (runMacTool ("hdiutil", {"detach", mount.getFullPathName()}, output), 0u) << output;
    // Before any update, the hub must see the copied app as 12.0.0.
    ASSERT_EQ (productIn (run ({"--json", "list"}), "orven-daw")["installedVersion"].toString(), "12.0.0");

    // 13.0.0 with the patch from 12.0.0.
    const auto newPath = "/" + juce::URL (asset.url).getSubPath();
    const auto patchPath = "/" + juce::URL (patch.url).getSubPath();
    // The full image is served too, so an update that ignored the patch could still fetch it; the
    // request count below shows that it did not.
    testWorld::serveFile (testWorld::downloadsHost, newPath, newImage);
    testWorld::serveFile (testWorld::downloadsHost, patchPath, patchFile);
    testWorld::serveSignedManifest (builtIn);

    // Once the signed catalogue offers 13.0.0, the installed 12.0.0 must be listed with an UPDATE
    // action.
    const auto listed = productIn (run ({"--json", "list"}), "orven-daw");
    EXPECT_EQ (listed["action"]["label"].toString(), "UPDATE") << juce::JSON::toString (listed);

    const auto updated = run ({"--json", "update", "--all"});
    ASSERT_EQ (updated.exitCode, 0) << updated.output << logText();

    // Only the patch crossed the network; the result verified, went into the Vault with its record and installed.
    EXPECT_EQ (nginxRequestsFor (patchPath), 1);
    // A count of zero is meaningful because the file was available at this path all along.
    EXPECT_EQ (nginxRequestsFor (newPath), 0) << "the whole image was never fetched";
    EXPECT_TRUE (logText().contains ("[HUB][DELTA] id=orven-daw patched 12.0.0 into 13.0.0 and verified")) << logText();

    VaultService::Record record;
    const auto vault = VaultLocation::fromHubPaths();
    // The Vault record must describe the patched result exactly as the catalogue publishes 13.0.0:
    // same version, hash and size.
    ASSERT_TRUE (VaultService::readProductRecord (VaultService::getProductMetadataFile (vault, "orven-daw"), record));
    EXPECT_EQ (record.version, "13.0.0");
    EXPECT_EQ (record.sha256, asset.sha256);
    EXPECT_EQ (record.sizeBytes, asset.sizeBytes);
    const auto vaulted = VaultService::getVaultedInstallerPath (vault, "orven-daw");
    // The patched file is stored under the full image's name and hashes to the catalogue's value,
    // so it is the same as a download of the whole image.
    EXPECT_EQ (vaulted.getFileName(), newImage.getFileName());
    EXPECT_EQ (fileSha256::compute (vaulted), asset.sha256);
    EXPECT_FALSE (vaulted.getSiblingFile (oldImage.getFileName()).exists()) << "the previous installer goes";

    // A fresh list must report 13.0.0 both as installed and as vaulted, and verify must succeed on
    // the result.
    const auto after = productIn (run ({"--json", "list"}), "orven-daw");
    EXPECT_EQ (after["installedVersion"].toString(), "13.0.0");
    EXPECT_EQ (after["vaultedVersion"].toString(), "13.0.0");
    EXPECT_EQ (run ({"--json", "verify"}).exitCode, 0) << "Verify Vault sees an ordinary installer";
}
} // namespace
