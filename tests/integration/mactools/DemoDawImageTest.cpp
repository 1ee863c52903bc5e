// The demo DAW installer image: reproducible, and installable the way the hub installs it.

#include "catalogue/ManifestService.h"
#include "install/BundleVerifier.h"
#include "install/InstalledVersionDetector.h"
#include "install/SystemTools.h"
#include "vault/DeltaPatch.h"

#include "support/MacBundleFixture.h"
#include "support/TempHome.h"

#include <iostream>

using orvenTest::runMacTool;

namespace
{
// Every file this test reads comes from ORVEN_DEMO_DIR, the folder the build left its demo images
// in; the rebuild test compares each of them with a fresh copy.
const juce::File demoDir (ORVEN_DEMO_DIR);
// These names must match both what the demo builder writes and the tails of the URLs in the
// built-in manifest, because the tests compare by suffix; renaming only one side fails them.
const juce::String imageName = "ORVEN-DAW-13.0.0-mac-universal2.dmg";
const juce::String windowsName = "ORVEN-DAW-13.0.0-windows-x64.zip";
const juce::String previousImageName = "ORVEN-DAW-12.0.0-mac-universal2.dmg";
const juce::String patchName = "ORVEN-DAW-12.0.0-to-13.0.0-mac-universal2.delta";

/** The asset the built-in manifest publishes for a platform key. */
Product::PlatformAsset publishedAsset (const char* platformKey)
{
    // Parses the built-in manifest on each call. The demo catalogue must hold exactly one product;
    // any other count gives an empty asset, so the checks that follow fail on an empty url, size
    // and digest.
    const auto products = ManifestService::parseManifest (ManifestService::getBuiltInManifestText());
    if (products.size() != 1)
        return {};
    // platforms maps a key such as "mac" or "win" to its asset; an unknown key also yields an
    // empty asset.
    const auto found = products.front().platforms.find (platformKey);
    return found != products.front().platforms.end() ? found->second : Product::PlatformAsset{};
}

juce::String sha256Of (const juce::File& file)
{
    juce::String output;
    // sha256sum prints the hex digest, a space and the file name, so the text before the first
    // space is the digest; the exit code is not looked at.
    systemTools::runProcess ({"/usr/bin/sha256sum", file.getFullPathName()}, output);
    return output.upToFirstOccurrenceOf (" ", false, false);
}

class DemoDawImageTest : public orvenTest::TempHomeTest
{
};

TEST_F (DemoDawImageTest, RebuildingGivesTheSameBytes)
{
    const auto rebuilt = tempRoot().getChildFile ("rebuilt");
    juce::String output;
    // The builder writes into a fresh folder with the same padding the committed build used; a
    // nonzero exit stops the test and shows the builder's output.
    ASSERT_EQ (systemTools::runProcess ({ORVEN_DEMO_DAW_BUILDER, "--output", rebuilt.getFullPathName(), "--padding-mib",
                                         juce::String (ORVEN_DEMO_DAW_PADDING_MIB)},
                                        output),
               0u)
        << output;

    // Each image must come out byte-identical: first equal size, then equal digest. The printed
    // line gives the size and digest of the committed build, the values the manifest publishes.
    for (const auto& name : {imageName, previousImageName, windowsName})
    {
        const auto built = demoDir.getChildFile (name);
        const auto again = rebuilt.getChildFile (name);
        ASSERT_TRUE (built.existsAsFile()) << built.getFullPathName();
        EXPECT_EQ (again.getSize(), built.getSize()) << name;
        EXPECT_EQ (sha256Of (again), sha256Of (built)) << name;
        std::cout << built.getFullPathName() << " size=" << built.getSize() << " sha256=" << sha256Of (built) << "\n";
    }
}

TEST_F (DemoDawImageTest, PublishedSizeAndDigest)
{
    // The published sizes and digests hold only for the default 128 MiB padding, because any other
    // padding changes the image size.
    if (ORVEN_DEMO_DAW_PADDING_MIB != 128)
        GTEST_SKIP() << "built with a non-default padding";

    // The built-in manifest describes exactly these files, at exactly these URLs.
    const auto mac = publishedAsset ("mac");
    const auto win = publishedAsset ("win");
    EXPECT_TRUE (mac.url.endsWith ("/" + imageName));
    EXPECT_TRUE (win.url.endsWith ("/" + windowsName));
    EXPECT_EQ (demoDir.getChildFile (imageName).getSize(), mac.sizeBytes);
    EXPECT_EQ (sha256Of (demoDir.getChildFile (imageName)), mac.sha256);
    EXPECT_EQ (demoDir.getChildFile (windowsName).getSize(), win.sizeBytes);
    EXPECT_EQ (sha256Of (demoDir.getChildFile (windowsName)), win.sha256);

    // The Windows asset is a zip that holds a single README inside a folder named for the version.
    juce::ZipFile archive (demoDir.getChildFile (windowsName));
    ASSERT_EQ (archive.getNumEntries(), 1);
    EXPECT_EQ (archive.getEntry (0)->filename, "ORVEN DAW 13.0.0/README.txt");
}

TEST_F (DemoDawImageTest, MountsVerifiesCopiesAndRuns)
{
    const auto mount = tempRoot().getChildFile ("tmp/OrvenHubMount_demo");
    juce::String output;
    // Attaches with the installer's flags (read-only, not browsed, not opened) at a mount point
    // inside the temp root.
    ASSERT_EQ (runMacTool ("hdiutil",
                           {"attach", demoDir.getChildFile (imageName).getFullPathName(), "-nobrowse", "-noautoopen",
                            "-readonly", "-mountpoint", mount.getFullPathName()},
                           output),
               0u)
        << output;

    const auto mounted = mount.getChildFile ("ORVEN DAW.app");
    juce::String message;
    EXPECT_TRUE (bundleVerifier::verifyMacInstallBundle ("orven-daw", "13.0.0", mounted, message)) << message;
    // Beside the app, the image carries an Applications symbolic link, the usual drag-to-install
    // layout.
    EXPECT_TRUE (mount.getChildFile ("Applications").isSymbolicLink());

    const auto installed = home().getChildFile ("Applications/ORVEN DAW.app");
    // Copies the bundle into the temp home's Applications and then detaches. The copy has to
    // outlive the image, which the check that the mount point is gone confirms.
    ASSERT_EQ (runMacTool ("ditto", {mounted.getFullPathName(), installed.getFullPathName()}, output), 0u) << output;
    EXPECT_EQ (runMacTool ("hdiutil", {"detach", mount.getFullPathName()}, output), 0u) << output;
    EXPECT_FALSE (mount.exists());

    // The bundle is verified a second time after the copy, which shows that ditto kept everything
    // the verifier checks.
    EXPECT_TRUE (bundleVerifier::verifyMacInstallBundle ("orven-daw", "13.0.0", installed, message)) << message;
    EXPECT_EQ (InstalledVersionDetector::detectVersionAt (installed), "13.0.0");

    // Opening the bundle runs its executable.
    EXPECT_EQ (
        systemTools::runProcess ({installed.getChildFile ("Contents/MacOS/ORVEN DAW").getFullPathName()}, output), 0u);
    // The bundle's executable prints its name and version and leaves "opened" in a log under the
    // temp home's .local/state, so both the output and the log show that it ran.
    EXPECT_EQ (output, "ORVEN DAW 13.0.0");
    EXPECT_TRUE (home().getChildFile (".local/state/ORVEN DAW/launches.log").loadFileAsString().contains ("opened"));
}
// The previous release and the patch the built-in catalogue publishes from it: a patch of a realistic size that the
// standard zstd tool and the hub's own application both turn into exactly the current image.
TEST_F (DemoDawImageTest, ThePublishedPatchTurnsThePreviousReleaseIntoTheCurrentOne)
{
    if (ORVEN_DEMO_DAW_PADDING_MIB != 128)
        GTEST_SKIP() << "built with a non-default padding";

    const auto previous = demoDir.getChildFile (previousImageName);
    const auto current = demoDir.getChildFile (imageName);
    const auto patch = demoDir.getChildFile (patchName);
    const auto mac = publishedAsset ("mac");
    ASSERT_EQ (mac.deltas.size(), 1u);
    const auto& published = mac.deltas.front();
    EXPECT_EQ (published.fromVersion, "12.0.0");
    EXPECT_TRUE (published.url.endsWith ("/downloads/" + patchName));
    // fromSha256 ties the patch to the exact bytes of the previous image, and the published size
    // and digest must match the patch file itself.
    EXPECT_EQ (published.fromSha256, sha256Of (previous));
    EXPECT_EQ (published.sizeBytes, patch.getSize());
    EXPECT_EQ (published.sha256, sha256Of (patch));

    // Releases that differ as real ones do: neither the same bytes nor unrelated ones.
    const auto share = (double)patch.getSize() / (double)current.getSize();
    EXPECT_GT (share, 0.02);
    EXPECT_LT (share, 0.15);
    std::cout << "patch " << patch.getSize() << " bytes for " << current.getSize() << " (" << share * 100.0 << " %)\n";

    const auto byTool = tempRoot().getChildFile ("by-zstd.dmg");
    juce::String output;
    // --patch-from takes the previous image as the reference. --long=31 lets the decoder accept a
    // window of up to 2 GiB, which a patch across images this large needs.
    ASSERT_EQ (systemTools::runProcess ({"/usr/bin/zstd", "-q", "-d", "--long=31",
                                         "--patch-from=" + previous.getFullPathName(), patch.getFullPathName(), "-o",
                                         byTool.getFullPathName()},
                                        output),
               0u)
        << output;
    EXPECT_EQ (sha256Of (byTool), mac.sha256);

    const auto byHub = tempRoot().getChildFile ("by-hub.dmg");
    // The expected size is passed in. The result carries ok, a reason on failure and the digest of
    // the output, and that digest must equal both the published digest and sha256sum of the
    // written file.
    const auto applied = deltaPatch::apply (previous, patch, byHub, mac.sizeBytes);
    ASSERT_TRUE (applied.ok) << applied.reason;
    EXPECT_EQ (applied.sha256, mac.sha256);
    EXPECT_EQ (sha256Of (byHub), mac.sha256);

    // The previous release is a real installer of version 12.0.0.
    const auto mount = tempRoot().getChildFile ("tmp/OrvenHubMount_previous");
    ASSERT_EQ (runMacTool ("hdiutil",
                           {"attach", previous.getFullPathName(), "-nobrowse", "-noautoopen", "-readonly",
                            "-mountpoint", mount.getFullPathName()},
                           output),
               0u)
        << output;
    juce::String message;
    // The previous image must verify and report 12.0.0; this makes fromVersion match a real
    // installer, not just a pile of bytes.
    EXPECT_TRUE (
        bundleVerifier::verifyMacInstallBundle ("orven-daw", "12.0.0", mount.getChildFile ("ORVEN DAW.app"), message))
        << message;
    EXPECT_EQ (InstalledVersionDetector::detectVersionAt (mount.getChildFile ("ORVEN DAW.app")), "12.0.0");
    EXPECT_EQ (runMacTool ("hdiutil", {"detach", mount.getFullPathName()}, output), 0u) << output;
}
} // namespace
