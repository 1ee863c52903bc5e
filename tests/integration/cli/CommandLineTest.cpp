// orven-hub run as a separate process, as a script or an administrator runs it, with no display: its exit codes,
// its --json lines, the instance lock it shares with the window, and downloads, installs, checks and moves of the
// Vault against the vendor's server in the test world.

#include "CommandLineFixture.h"
#include "app/HubPaths.h"
#include "hub/HubSelfUpdate.h"
#include "platform/SingleInstanceGuard.h"
#include "vault/VaultService.h"

#include "support/TestWorld.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvenTest;

// The exit codes of the command line: 2 for a usage mistake, 0 for help, and 3 when another copy
// holds the instance lock.
TEST_F (CommandLineTest, UsageHelpAndTheLockHeldByAnotherCopy)
{
    // Usage mistakes are 2, before anything is started.
    for (const auto& arguments :
         {juce::StringArray(), juce::StringArray ("download"), juce::StringArray ("frobnicate"),
          juce::StringArray ("update"), juce::StringArray ({"vault", "move"}), juce::StringArray ({"vault", "export"}),
          juce::StringArray ({"vault", "import"}), juce::StringArray ({"list", "--no-such-option"})})
        EXPECT_EQ (run (arguments).exitCode, 2) << arguments.joinIntoString (" ");

    const auto help = run ({"--help"});
    EXPECT_EQ (help.exitCode, 0);
    for (const auto* verb : {"list", "refresh", "download", "install", "update", "verify", "vault"})
        EXPECT_TRUE (help.output.contains (verb)) << verb;
    const auto vaultHelp = run ({"vault", "--help"}).output;
    for (const auto* verb : {"move", "export", "import"})
        EXPECT_TRUE (vaultHelp.contains (verb)) << verb;
    EXPECT_TRUE (run ({"install", "--help"}).output.contains ("--download"));

    // The window (or another orven-hub) holds the lock: 3, saying so, and nothing of the hub is started.
    HubPaths::ensureDirectoriesExist();
    // Takes the same lock the program takes, in the broker directory, and holds it in this test
    // process while the child runs, so the child finds it held.
    SingleInstanceGuard window (HubPaths::getBrokerDirectory());
    ASSERT_TRUE (window.acquire());
    ASSERT_TRUE (window.getProblem().isEmpty()) << window.getProblem();
    // run() also checks that the last --json line is the result event and that its exitCode and ok
    // agree with the process's exit code.
    const auto locked = run ({"--json", "list"});
    EXPECT_EQ (locked.exitCode, 3);
    EXPECT_TRUE (locked.result["message"].toString().contains ("already running")) << locked.output;
    // Nothing of the hub starts without the lock, so the home gets no log file at all.
    EXPECT_FALSE (HubPaths::getLogFile().exists()) << "a copy without the lock writes nothing";
}

TEST_F (CommandLineTest, ListsDownloadsInstallsAndVerifiesAgainstTheVendor)
{
    ORVEN_REQUIRE_TESTWORLD();
    // servePack writes a zip with a Pack folder and two files, and serves a signed catalogue
    // listing it. The same bytes must then be served at the URL the catalogue names, or the
    // download would not match its digest.
    const auto bytes = servePack();
    testWorld::serveBytes (testWorld::downloadsHost, "/packs/synths.zip", bytes);

    // What the window would offer: a live download from a signed catalogue.
    const auto listed = run ({"--json", "list"});
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    EXPECT_TRUE (listed.hasEvent ("catalogue"));
    EXPECT_TRUE ((bool)listed.result["online"]);
    EXPECT_EQ (listed.result["catalogue"].toString(), "signed");
    // productIn finds the product by id in the result's products array. It returns an empty var
    // when the id is missing, so the checks that follow fail instead of crashing.
    auto synths = productIn (listed, "orven-synths");
    EXPECT_EQ (synths["offeredVersion"].toString(), "1.0.0");
    EXPECT_EQ (synths["installedVersion"].toString(), "");
    EXPECT_EQ (synths["action"]["id"].toString(), "download");
    EXPECT_TRUE ((bool)synths["action"]["enabled"]);

    // Failures in the hub's own words: an unknown product, an install with nothing in the Vault.
    const auto unknown = run ({"--json", "download", "orven-nothing"});
    EXPECT_EQ (unknown.exitCode, 1);
    EXPECT_TRUE (unknown.result["message"].toString().contains ("orven-nothing")) << unknown.output;
    // Asked before anything has been downloaded, install without --download has no copy in the
    // Vault to install from.
    const auto notVaulted = run ({"install", "orven-synths", "--json"});
    EXPECT_EQ (notVaulted.exitCode, 1);
    EXPECT_TRUE (notVaulted.result["message"].toString().contains ("There is no cached installer"))
        << notVaulted.output;

    // Fetched, verified and installed in one command, with its events on the way.
    const auto installed = run ({"--json", "install", "--download", "orven-synths"});
    ASSERT_EQ (installed.exitCode, 0) << installed.output;
    EXPECT_TRUE (installed.hasEvent ("progress", "orven-synths")) << installed.output;
    EXPECT_TRUE (installed.hasEvent ("downloaded", "orven-synths"));
    EXPECT_TRUE (installed.hasEvent ("installed", "orven-synths"));
    // The Vault keeps the download byte for byte: the digest of the served bytes equals that of
    // the vaulted copy.
    EXPECT_EQ (referenceSha256 (bytes),
               []
               {
                   juce::MemoryBlock vaulted;
                   VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-synths")
                       .loadFileAsData (vaulted);
                   return referenceSha256 (vaulted);
               }());

    const auto after = run ({"--json", "list"});
    synths = productIn (after, "orven-synths");
    EXPECT_EQ (synths["installedVersion"].toString(), "1.0.0");
    EXPECT_EQ (synths["vaultedVersion"].toString(), "1.0.0");
    EXPECT_EQ (synths["action"]["label"].toString(), "REVEAL");
    // A second install of what is already installed exits 0.
    EXPECT_EQ (run ({"install", "orven-synths"}).exitCode, 0) << "already installed is done, not a failure";

    // The Vault against its records, as Verify Vault: one changed byte fails it, naming the product.
    EXPECT_EQ (run ({"--json", "verify"}).exitCode, 0);
    const auto copy = VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-synths");
    juce::MemoryBlock changed;
    ASSERT_TRUE (copy.loadFileAsData (changed));
    // Flips the lowest bit of the middle byte. The size stays the same, so only the recorded
    // digest can catch the change.
    static_cast<char*> (changed.getData())[changed.getSize() / 2] ^= 1;
    ASSERT_TRUE (copy.replaceWithData (changed.getData(), changed.getSize()));
    const auto failed = run ({"--json", "verify"});
    EXPECT_EQ (failed.exitCode, 1) << failed.output;
    ASSERT_TRUE (failed.result["failed"].isArray()) << failed.output;
    EXPECT_EQ (failed.result["failed"][0].toString(), "orven-synths");
}

TEST_F (CommandLineTest, ADownloadThatFailsItsDigestFailsAndKeepsNothing)
{
    ORVEN_REQUIRE_TESTWORLD();
    auto bytes = servePack();
    // servePack built the catalogue from the unchanged bytes, so the bytes served with byte 10
    // flipped no longer match the digest it lists.
    static_cast<char*> (bytes.getData())[10] ^= 1;
    testWorld::serveBytes (testWorld::downloadsHost, "/packs/synths.zip", bytes);

    const auto downloaded = run ({"--json", "download", "orven-synths"});
    EXPECT_EQ (downloaded.exitCode, 1) << downloaded.output;
    EXPECT_TRUE (downloaded.result["message"].toString().startsWith ("ORVEN Synths could not be downloaded."))
        << downloaded.output;
    EXPECT_TRUE (downloaded.hasEvent ("warning"));
    // The failed download leaves no copy in the Vault.
    EXPECT_FALSE (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-synths").exists());
}

TEST_F (CommandLineTest, TheVaultMovesToAnotherFolder)
{
    ORVEN_REQUIRE_TESTWORLD();
    const auto bytes = servePack();
    testWorld::serveBytes (testWorld::downloadsHost, "/packs/synths.zip", bytes);
    // A plain download without --json, to put something in the Vault before it moves; only the
    // exit code is checked.
    ASSERT_EQ (run ({"download", "orven-synths"}).exitCode, 0);

    // Only the parent folder is made, and the move creates the Vault folder itself.
    const auto destination = tempRoot().getChildFile ("usb/Vault");
    destination.getParentDirectory().createDirectory();
    const auto moved = run ({"--json", "vault", "move", destination.getFullPathName()});
    ASSERT_EQ (moved.exitCode, 0) << moved.output;
    EXPECT_EQ (moved.result["vault"].toString(), destination.getFullPathName());

    const auto listed = run ({"--json", "list"});
    EXPECT_EQ (productIn (listed, "orven-synths")["vaultedVersion"].toString(), "1.0.0") << listed.output;

    // A refused move says why and leaves the Vault where it is.
    const auto refused = run ({"--json", "vault", "move", destination.getFullPathName()});
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_TRUE (refused.result["message"].toString().isNotEmpty());
}

TEST_F (CommandLineTest, TheMachinePolicyHoldsTheVaultAndABrokenOneIsLoggedAndIgnored)
{
    // The program takes a machine policy only from a file owned by root, so the test runs only as
    // root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a machine policy is a file owned by root";

    const auto policy = tempRoot().getChildFile ("etc/orven-hub/policy.json");
    policy.getParentDirectory().createDirectory();
    const auto studioVault = tempRoot().getChildFile ("studio-vault");
    studioVault.createDirectory();
    // ORVEN_HUB_POLICY is set in this process's environment, which every child started by run()
    // inherits until it is unset after the listing.
    policy.replaceWithText (R"({"vaultDirectory": ")" + studioVault.getFullPathName() + R"("})");
    ::setenv ("ORVEN_HUB_POLICY", policy.getFullPathName().toRawUTF8(), 1);

    const auto refused = run ({"--json", "vault", "move", tempRoot().getChildFile ("mine").getFullPathName()});
    EXPECT_EQ (refused.exitCode, 1) << refused.output;
    EXPECT_EQ (refused.result["message"].toString(), "The Vault's folder is set by your administrator.");

    // One wrong kind of value: the whole file is ignored, the log says why, and the hub works on its defaults.
    policy.replaceWithText (R"({"vaultDirectory": ")" + studioVault.getFullPathName() + R"(", "mirrors": "x"})");
    // The policy now has "mirrors" as a string. The whole file is ignored, the Vault folder is no
    // longer held by it, and the listing still exits 0; the log names the key that was wrong.
    const auto listed = run ({"--json", "list"});
    ::unsetenv ("ORVEN_HUB_POLICY");
    EXPECT_EQ (listed.exitCode, 0) << listed.output;
    const auto log = HubPaths::getLogFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("[HUB][POLICY][ERROR] The machine policy " + policy.getFullPathName() +
                               " was not applied: \"mirrors\" is not an array of URLs."))
        << log;
}
} // namespace

TEST_F (CommandLineTest, ANewerHubNamedByTheVerifiedCatalogueIsShownByVersionAndList)
{
    ORVEN_REQUIRE_TESTWORLD();
    // With no catalogue verified yet, --version prints only the running version.
    const auto before = run ({"--version"});
    EXPECT_EQ (before.exitCode, 0);
    EXPECT_EQ (before.output.trim(), "orven-hub " + hubSelfUpdate::runningVersion()) << "nothing verified yet";

    auto pack = makeContentPack ("orven-synths", "1.0.0", "https://downloads.orven.example/packs/synths.zip",
                                 juce::MemoryBlock ("zip", 3));
    // Puts a hub object with latestVersion 99.0.0 right after the catalogue's first brace. The
    // pack's three bytes are never downloaded; the pack is there only so the catalogue lists a
    // product.
    testWorld::serveSignedManifest (
        manifestText ({pack}).replaceFirstOccurrenceOf ("{", R"({"hub": {"latestVersion": "99.0.0"}, )"));

    const auto listed = run ({"--json", "list"});
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    EXPECT_EQ (listed.result["newerHubVersion"].toString(), "99.0.0");
    EXPECT_TRUE (run ({"list"}).output.contains (hubSelfUpdate::noticeText ("99.0.0")));

    // From the catalogue this machine verified, with no network asked.
    const auto after = run ({"--version"}, true);
    EXPECT_TRUE (after.output.contains (hubSelfUpdate::noticeText ("99.0.0"))) << after.output;
    EXPECT_TRUE (after.output.contains (hubSelfUpdate::updateCommand())) << after.output;
}

TEST_F (CommandLineTest, InstalledFilesAreVerifiedRepairedAndUninstalled)
{
    ORVEN_REQUIRE_TESTWORLD();
    const auto bytes = servePack();
    testWorld::serveBytes (testWorld::downloadsHost, "/packs/synths.zip", bytes);
    ASSERT_EQ (run ({"install", "--download", "orven-synths"}).exitCode, 0);

    // The pack holds two files, LICENSE.txt and Default.patch; the Pack folder is not counted, so
    // all 2 files are intact.
    const auto intact = run ({"verify", "--installed"});
    EXPECT_EQ (intact.exitCode, 0) << intact.output;
    EXPECT_TRUE (intact.output.contains ("ORVEN Synths: All 2 files are intact.")) << intact.output;

    // One changed byte: exit 1, the sentence, and the file named.
    const auto licence = HubPaths::getFactoryContentDirectory().getChildFile ("orven-synths/1.0.0/Pack/LICENSE.txt");
    // Same length, different content, so the file is reported as modified rather than missing.
    ASSERT_TRUE (licence.replaceWithText ("licencE"));
    const auto damaged = run ({"verify", "--installed", "orven-synths"});
    EXPECT_EQ (damaged.exitCode, 1) << damaged.output;
    EXPECT_TRUE (damaged.output.contains ("ORVEN Synths: 1 file is damaged or missing.")) << damaged.output;
    EXPECT_TRUE (damaged.output.contains ("modified: Pack/LICENSE.txt")) << damaged.output;
    EXPECT_TRUE (logText().contains ("[HUB][VERIFY] id=orven-synths modified: Pack/LICENSE.txt"));

    // Repair puts back only the one damaged file, from the copy kept in the Vault.
    const auto repaired = run ({"--json", "repair", "orven-synths"});
    EXPECT_EQ (repaired.exitCode, 0) << repaired.output;
    EXPECT_EQ (repaired.result["message"].toString(), "Repaired ORVEN Synths: replaced 1 file.");
    EXPECT_EQ (licence.loadFileAsString(), "licence");
    EXPECT_EQ (run ({"verify", "--installed"}).exitCode, 0);

    // Uninstalled, the Vault copy stays and the product offers its install from there.
    const auto removed = run ({"--json", "uninstall", "orven-synths"});
    EXPECT_EQ (removed.exitCode, 0) << removed.output;
    EXPECT_EQ (removed.result["message"].toString(), "Removed ORVEN Synths from Factory Content.");
    EXPECT_FALSE (licence.exists());
    const auto listed = productIn (run ({"--json", "list"}), "orven-synths");
    EXPECT_EQ (listed["installedVersion"].toString(), "");
    EXPECT_EQ (listed["vaultedVersion"].toString(), "1.0.0");
    EXPECT_EQ (listed["action"]["id"].toString(), "install");

    // A second uninstall exits 1, and verify --installed with nothing installed still exits 0.
    const auto again = run ({"--json", "uninstall", "orven-synths"});
    EXPECT_EQ (again.exitCode, 1);
    EXPECT_EQ (again.result["message"].toString(), "ORVEN Synths is not installed.");
    const auto nothing = run ({"verify", "--installed"});
    EXPECT_EQ (nothing.exitCode, 0) << nothing.output;
    EXPECT_TRUE (nothing.output.contains ("Nothing is installed.")) << nothing.output;
}
