/*
 * Checks HubPaths under the temporary home from TempHomeTest: where each data, state and
 * application folder lies, and how ensureDirectoriesExist builds the data root and its subfolders.
 * The layout test compares each getter with a path built by hand. The creation tests first set up
 * a plain file, symbolic links or a permissive umask, then check both the result and what was or
 * was not created on disk.
 */
#include "app/HubPaths.h"

#include "support/FileFacts.h"
#include "support/TempHome.h"
#include "vault/VaultLocation.h"

using orvenTest::makeSymlink;
using orvenTest::writeFile;

namespace
{
class HubPathsTest : public orvenTest::TempHomeTest
{
protected:
    // The expected data root under .local/share in the temporary home. The relative-XDG test
    // relies on this also being the fallback.
    juce::File dataRoot() const { return home().getChildFile (".local/share/ORVEN Hub"); }
};

TEST_F (HubPathsTest, LayoutFollowsXdgFolders)
{
    EXPECT_EQ (HubPaths::getDataRoot(), dataRoot());
    EXPECT_EQ (VaultLocation::fromHubPaths().directory, dataRoot().getChildFile ("Vault"));
    EXPECT_EQ (HubPaths::getBrokerDirectory(), dataRoot().getChildFile ("Runtime"));
    EXPECT_EQ (HubPaths::getCreatorDirectory(), dataRoot().getChildFile ("Creator"));
    EXPECT_EQ (HubPaths::getSettingsFile(), dataRoot().getChildFile ("settings.json"));
    EXPECT_EQ (HubPaths::getCachedManifestFile(), dataRoot().getChildFile ("manifest.json"));
    EXPECT_EQ (HubPaths::getLocalManifestOverrideFile(), dataRoot().getChildFile ("manifest.local.json"));
    EXPECT_EQ (HubPaths::getInstallRecordFile(), dataRoot().getChildFile ("installed.json"));
    EXPECT_EQ (HubPaths::getLogDirectory(), home().getChildFile (".local/state/ORVEN Hub"));
    EXPECT_EQ (HubPaths::getInstalledDawDirectory(), juce::File ("/Applications/ORVEN DAW.app"));
    EXPECT_EQ (HubPaths::getUserInstalledDawDirectory(), home().getChildFile ("Applications/ORVEN DAW.app"));
    EXPECT_EQ (HubPaths::getFactoryContentDirectory(), home().getChildFile (".local/share/ORVEN DAW/Factory Content"));
}

// A relative XDG_DATA_HOME is not used as given, so the data root must match the home default.
TEST_F (HubPathsTest, RelativeXdgValueFallsBackToHomeDefault)
{
    ::setenv ("XDG_DATA_HOME", "relative/share", 1);
    EXPECT_EQ (HubPaths::getDataRoot(), dataRoot());
}

TEST_F (HubPathsTest, FirstStartCreatesRootAndFourFoldersButNoSettings)
{
    {
        // With umask 0, new folders could get group and other bits. The later 0700 check therefore
        // shows that Runtime's mode is set by the code rather than left to the umask.
        const orvenTest::ScopedUmask permissive (0);
        ASSERT_TRUE (HubPaths::ensureDirectoriesExist());
    }

    for (auto* sub : {"Vault", "Runtime", "Creator", "Creator/Publish Drafts"})
        EXPECT_TRUE (dataRoot().getChildFile (sub).isDirectory()) << sub;
    EXPECT_FALSE (HubPaths::getSettingsFile().exists());

    // The broker's folder is owner-only from its creation, even under a permissive umask.
    const auto runtime = orvenTest::entryAt (dataRoot().getChildFile ("Runtime"));
    ASSERT_TRUE (runtime.directory);
    // Masking with 0777 keeps only the permission bits, so type and special bits do not affect the
    // comparison.
    EXPECT_EQ (runtime.permissions & 0777, 0700u);

    // A second call accepts what is there.
    EXPECT_TRUE (HubPaths::ensureDirectoriesExist());
}

TEST_F (HubPathsTest, PlainFileNamedVaultStopsBeforeTheOtherFolders)
{
    writeFile (dataRoot().getChildFile ("Vault"), "not a folder");

    // Vault is a regular file, so the call fails. Runtime and Creator being absent afterward shows
    // creation stops at the first bad folder instead of carrying on.
    EXPECT_FALSE (HubPaths::ensureDirectoriesExist());
    EXPECT_FALSE (dataRoot().getChildFile ("Runtime").exists());
    EXPECT_FALSE (dataRoot().getChildFile ("Creator").exists());
}

TEST_F (HubPathsTest, PublishDraftsLinkedOutsideTheRootIsRefused)
{
    const auto outside = tempRoot().getChildFile ("elsewhere");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (dataRoot().getChildFile ("Creator").createDirectory());
    // The drafts folder is a link to a real directory outside the data root, which the call must
    // refuse even though the target exists.
    ASSERT_TRUE (makeSymlink (outside, dataRoot().getChildFile ("Creator/Publish Drafts")));

    EXPECT_FALSE (HubPaths::ensureDirectoriesExist());
}

TEST_F (HubPathsTest, LinkInTheAncestryOfTheRootCreatesNothing)
{
    // ~/.local/share is a link: the data root would be reached through it.
    const auto realShare = tempRoot().getChildFile ("real-share");
    ASSERT_TRUE (realShare.createDirectory());
    ASSERT_TRUE (makeSymlink (realShare, home().getChildFile (".local/share")));

    EXPECT_FALSE (HubPaths::ensureDirectoriesExist());
    // Nothing is made inside the link's target either, so the ancestry is checked before any
    // folder is created.
    EXPECT_FALSE (realShare.getChildFile ("ORVEN Hub").exists());
}
} // namespace
