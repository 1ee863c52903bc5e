// The demo DAW from end to end: downloaded over HTTPS from the built-in manifest's URL into the Vault, installed from
// there, found, read back, opened, and installed again over itself.

#include "app/HubPaths.h"
#include "catalogue/ManifestService.h"
#include "install/InstallService.h"
#include "install/InstalledVersionDetector.h"
#include "security/PathPromotionTransaction.h"
#include "vault/DownloadService.h"
#include "vault/VaultService.h"

#include "support/InstallFixture.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/TestWorld.h"

#include <mutex>

using namespace orvenTest;

namespace
{
// This machine has no /Applications folder.
const juce::String installedToUser = "Installed to ~/Applications (this system has no /Applications folder).";

// Adds nothing to TempHomeTest; it only gives this test its own suite name.
class InstallFromDownloadTest : public TempHomeTest
{
};

TEST_F (InstallFromDownloadTest, DemoDawDownloadsInstallsOpensAndReinstallsOverItself)
{
    ORVEN_REQUIRE_TESTWORLD();
    // The hub falls back to ~/Applications only because this machine has no /Applications; never write a real one.
    if (juce::File ("/Applications").exists())
        GTEST_SKIP() << "/Applications exists on this machine";
    if (ORVEN_DEMO_DAW_PADDING_MIB != 128)
        GTEST_SKIP() << "the demo image was built with a non-default padding; the built-in digest is the default's";

    // The built-in manifest must list exactly one product with an asset for this platform.
    // Everything below keys on that product and its asset.
    const auto products = ManifestService::parseManifest (ManifestService::getBuiltInManifestText());
    ASSERT_EQ (products.size(), 1u);
    const auto product = products.front();
    const auto* asset = product.getAssetForCurrentPlatform();
    ASSERT_NE (asset, nullptr);

    // nginx serves the demo image at exactly the published URL.
    const juce::URL published (asset->url);
    // The URL's host must be the test world's downloads host. Otherwise `serveFile` would publish
    // the image somewhere the download never looks.
    ASSERT_EQ (published.getDomain(), testWorld::downloadsHost);
    // The local image is picked by the URL's last path component. For example, a URL ending in
    // `/demo/X.dmg` is served from `ORVEN_DEMO_DIR/X.dmg` at the path `/demo/X.dmg`.
    const juce::File image (juce::String (ORVEN_DEMO_DIR) + "/" + published.getFileName());
    ASSERT_TRUE (image.existsAsFile()) << image.getFullPathName();
    testWorld::serveFile (testWorld::downloadsHost, "/" + published.getSubPath(), image);

    // Another product's entry, which every install must keep.
    HubPaths::ensureDirectoriesExist();
    // The record is seeded before any install, so the checks at the end can show that installing
    // changed only the `orven-daw` key.
    HubPaths::getInstallRecordFile().replaceWithText (
        R"({ "orven-synth": { "path": "/Applications/ORVEN Synth.app", "installedAt": "2026-01-01T10:00:00.000+01:00" } })");

    VaultService vault;
    {
        // The DownloadService is scoped to this block, so it is destroyed once its callback has
        // reported.
        DownloadService downloads;
        bool done = false, ok = false;
        juce::String message;
        // The callback's first argument is ignored. Only the success flag and the text are kept,
        // for the assertion below.
        downloads.downloadProduct (product, {},
                                   [&] (const juce::String&, bool success, const juce::String& text)
                                   {
                                       done = true;
                                       ok = success;
                                       message = text;
                                   });
        // The message loop is pumped for up to 240000 ms (four minutes) until the callback has
        // run.
        ASSERT_TRUE (pumpUntil ([&] { return done; }, 240000));
        ASSERT_TRUE (ok) << message;
    }

    // The installer is taken from the Vault, not from the served file. Its size must equal the
    // manifest's `sizeBytes`.
    const auto installer = VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), product.id);
    ASSERT_TRUE (installer.existsAsFile());
    EXPECT_EQ (installer.getSize(), asset->sizeBytes);

    InstallService service;
    std::mutex stepsLock;
    juce::StringArray steps;
    // The hook is called from the install's worker while the test reads `steps` on this thread, so
    // both sides take `stepsLock`. Only completed steps (`event.done`) are recorded. Returning
    // true lets each step go ahead.
    const hubSecurity::PathPromotionTransaction::ScopedStepHook hook (
        [&] (const hubSecurity::PathPromotionTransaction::StepEvent& event)
        {
            if (event.done)
            {
                const std::lock_guard<std::mutex> guard (stepsLock);
                steps.add (hubSecurity::PathPromotionTransaction::getStepName (event.step));
            }
            return true;
        });

    auto outcome = installAndWait (service, product, installer, 240000);
    ASSERT_TRUE (outcome.done);
    ASSERT_TRUE (outcome.ok) << outcome.message;
    // The message names ~/Applications because the test skipped itself above whenever
    // /Applications exists.
    EXPECT_EQ (outcome.message, installedToUser);

    const auto expected = home().getChildFile ("Applications/ORVEN DAW.app");
    EXPECT_EQ (InstallService::findInstalledLocation (product), expected);
    EXPECT_EQ (InstalledVersionDetector::detectVersionAt (expected), "13.0.0");
    EXPECT_EQ (InstalledVersionDetector::detectInstalledVersion(), "13.0.0");
    // No mount folder is left after the install, so the image was detached.
    EXPECT_TRUE (mountFolders().isEmpty());

    // Opening runs the bundle's program, which notes each launch.
    const auto launches = home().getChildFile (".local/state/ORVEN DAW/launches.log");
    // The log must be absent beforehand, so that its appearance proves this open ran the bundle's
    // program.
    EXPECT_FALSE (launches.exists());
    ASSERT_TRUE (service.openInstalledProduct (product.id));
    ASSERT_TRUE (pumpUntil ([&] { return launches.existsAsFile() && launches.getSize() > 0; }));

    // Again, over itself: the installed bundle is parked as the backup, replaced, and the backup dropped.
    {
        const std::lock_guard<std::mutex> guard (stepsLock);
        // The first install had nothing in place, so no `moveTargetToBackup` step ran. The list is
        // cleared so the reinstall's steps are judged on their own.
        EXPECT_FALSE (steps.contains ("moveTargetToBackup")) << steps.joinIntoString (" ");
        steps.clear();
    }
    bool reinstalled = false;
    // The result is stored in `outcome`, reusing the same struct the first install filled.
    service.reinstallProduct (product, installer,
                              [&] (bool ok, const juce::String& message)
                              {
                                  reinstalled = true;
                                  outcome = {true, ok, message};
                              });
    ASSERT_TRUE (pumpUntil ([&] { return reinstalled; }, 240000));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_EQ (outcome.message, installedToUser);
    {
        const std::lock_guard<std::mutex> guard (stepsLock);
        // Both steps show that the existing bundle was parked and that the backup was removed
        // after the replacement.
        EXPECT_TRUE (steps.contains ("moveTargetToBackup")) << steps.joinIntoString (" ");
        EXPECT_TRUE (steps.contains ("removeBackup")) << steps.joinIntoString (" ");
    }

    EXPECT_EQ (InstalledVersionDetector::detectVersionAt (expected), "13.0.0");
    // The list must be empty: no staged copy, backup or journal is left beside the reinstalled
    // bundle.
    EXPECT_EQ (installArtefacts (expected.getParentDirectory()).joinIntoString (", "), "");
    EXPECT_TRUE (mountFolders().isEmpty());

    // The record now holds the DAW's installed path. The seeded `orven-synth` entry must come
    // through both installs with its path and `installedAt` unchanged.
    const auto record = juce::JSON::parse (HubPaths::getInstallRecordFile());
    EXPECT_EQ (record.getProperty ("orven-daw", {}).getProperty ("path", {}).toString(), expected.getFullPathName());
    EXPECT_EQ (record.getProperty ("orven-synth", {}).getProperty ("path", {}).toString(),
               "/Applications/ORVEN Synth.app");
    EXPECT_EQ (record.getProperty ("orven-synth", {}).getProperty ("installedAt", {}).toString(),
               "2026-01-01T10:00:00.000+01:00");
}
} // namespace
