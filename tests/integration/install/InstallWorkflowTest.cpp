// Whole installs of real signed images: mount, match, verify, copy, verify again, activate, record, commit, detach.

#include "app/HubPaths.h"
#include "install/BundleVerifier.h"
#include "install/InstallService.h"
#include "security/PathPromotionTransaction.h"

#include "platform/SecureRandom.h"

#include "support/CapturingLogger.h"
#include "support/FileFacts.h"
#include "support/InstallFixture.h"
#include "support/MessagePump.h"
#include "support/OtherUser.h"
#include "support/TempHome.h"
#include "vault/VaultLocation.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using orvenTest::ImageBundle;
using orvenTest::InstallOutcome;

namespace
{
// The outcome messages are compared exactly, so each must match the service's text character for
// character.
const juce::String installedToSystem = "Installed to /Applications.";
// Where /Applications is absent (as it normally is here), or there but not usable.
const juce::String installedToUser = "Installed to ~/Applications (this system has no /Applications folder).";
// Expected when a path exists at the system location but the install still went to the user's
// folder.
const juce::String installedToUserPastSystem =
    "Installed to ~/Applications (/Applications could not be used; the log says why).";

class InstallWorkflowTest : public orvenTest::TempHomeTest
{
protected:
    // Both the system and user folders live under test-owned directories, so no case can touch a
    // real /Applications.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // The system folder is one of the test's own: this machine has no /Applications and must not get one.
        locations = {tempRoot().getChildFile ("System/Applications"), home().getChildFile ("Applications"), {}};
    }

    /** An image of the given bundles, in the Vault with a matching record for version 13.0.0. */
    juce::File vaultedImage (const std::vector<ImageBundle>& bundles, const juce::String& name = "ORVEN-DAW.dmg")
    {
        // Images are built under `tempRoot()/images`. The folder is created first because
        // `makeImage` writes into it.
        const auto image = tempRoot().getChildFile ("images").getChildFile (name);
        image.getParentDirectory().createDirectory();
        juce::String output;
        // EXPECT rather than ASSERT, so the function still returns a vaulted file when building
        // fails, and the failure is reported with the tool's output.
        EXPECT_TRUE (orvenTest::makeImage (image, bundles, output)) << output;
        return vault (image);
    }

    juce::File vault (const juce::File& image)
    {
        // The product's Vault folder is cleared first, so each call leaves only this image
        // vaulted.
        VaultLocation::fromHubPaths().directory.getChildFile ("orven-daw").deleteRecursively();
        // The product is rebuilt from each image rather than reused, so the Vault record matches
        // the image just made.
        product = orvenTest::dawProduct (image);
        return orvenTest::vaultInstaller (product, image);
    }

    /** A bundle whose resource carries a marker, so that two installs can be told apart. */
    static ImageBundle markedBundle (const juce::String& marker)
    {
        ImageBundle bundle;
        // The marker is written before signing, so it is sealed like the rest of the bundle and
        // cannot trip verification.
        bundle.beforeSigning = [marker] (const juce::File& b)
        { b.getChildFile ("Contents/Resources/Marker.txt").replaceWithText (marker); };
        return bundle;
    }

    static juce::String markerOf (const juce::File& bundle)
    {
        return bundle.getChildFile ("Contents/Resources/Marker.txt").loadFileAsString();
    }

    // A fresh service is made for each install, always with the fixture's locations.
    InstallOutcome install (const juce::File& installer)
    {
        InstallService service (locations);
        return orvenTest::installAndWait (service, product, installer);
    }

    /** Nothing of an install is left but the installed bundle: no mount folder, no staged copy, backup or journal. */
    void expectNoLeftovers()
    {
        // `mountFolders()[0]` is printed only when the list is not empty, naming the first
        // leftover.
        EXPECT_TRUE (orvenTest::mountFolders().isEmpty()) << orvenTest::mountFolders()[0].getFullPathName();
        // Both folders are checked, since an install may have staged in either of them.
        for (const auto& folder : {locations.systemApplications, locations.userApplications})
            EXPECT_EQ (orvenTest::installArtefacts (folder).joinIntoString (", "), "") << folder.getFullPathName();
    }

    juce::File systemBundle() const { return locations.systemApplications.getChildFile ("ORVEN DAW.app"); }
    juce::File userBundle() const { return locations.userApplications.getChildFile ("ORVEN DAW.app"); }

    InstallService::Locations locations;
    Product product;
};

TEST_F (InstallWorkflowTest, InstallsIntoTheSystemFolderOrFallsBackToTheUsersOwn)
{
    // Each case prepares the system folder and says whether the install should land there.
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& systemFolder)> prepare;
        bool toSystem;
    };
    // Only a plain, writable directory takes the install. A symbolic link at that path is passed
    // over just like an absent folder.
    const std::vector<Case> cases{
        {"system folder writable", [] (const juce::File& f) { f.createDirectory(); }, true},
        {"no system folder", [] (const juce::File&) {}, false},
        {"system folder is a link",
         [this] (const juce::File& f)
         {
             const auto real = tempRoot().getChildFile ("RealApplications");
             real.createDirectory();
             f.getParentDirectory().createDirectory();
             orvenTest::makeSymlink (real, f);
         },
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case starts from scratch: no system or link target, no user folder, no record.
        tempRoot().getChildFile ("System").deleteRecursively();
        tempRoot().getChildFile ("RealApplications").deleteRecursively();
        locations.userApplications.deleteRecursively();
        HubPaths::getInstallRecordFile().deleteFile();
        c.prepare (locations.systemApplications);

        const auto outcome = install (vaultedImage ({ImageBundle{}}));
        ASSERT_TRUE (outcome.done);
        EXPECT_TRUE (outcome.ok) << outcome.message;
        // The three cases give three messages: the system folder when it was used, "past system"
        // when a link was there, and the plain fallback when nothing was there.
        EXPECT_EQ (outcome.message, c.toSystem                                      ? installedToSystem
                                    : locations.systemApplications.isSymbolicLink() ? installedToUserPastSystem
                                                                                    : installedToUser);

        const auto expected = c.toSystem ? systemBundle() : userBundle();
        EXPECT_EQ (InstallService::findInstalledLocation ("orven-daw", locations), expected);
        EXPECT_EQ (juce::JSON::parse (HubPaths::getInstallRecordFile())
                       .getProperty ("orven-daw", {})
                       .getProperty ("path", {})
                       .toString(),
                   expected.getFullPathName());
        // Exactly one copy exists; the folder not chosen stays absent.
        EXPECT_FALSE ((c.toSystem ? userBundle() : systemBundle()).exists());

        juce::String message;
        // The installed bundle must still pass verification against the product id and version
        // 13.0.0.
        EXPECT_TRUE (bundleVerifier::verifyMacInstallBundle ("orven-daw", "13.0.0", expected, message)) << message;
        // The fallback cases check only that the image was detached.
        if (c.toSystem)
            expectNoLeftovers();
        else
            EXPECT_TRUE (orvenTest::mountFolders().isEmpty());
    }
}

TEST_F (InstallWorkflowTest, RefusalsFromTheImageAreReportedAndLeaveNothingBehind)
{
    locations.systemApplications.createDirectory();

    // Builds a one-bundle image that differs from the default only in its signing.
    const auto withSigning = [] (orvenTest::SigningSpec signing)
    {
        ImageBundle bundle;
        bundle.signing = signing;
        return std::vector<ImageBundle>{bundle};
    };
    const auto withBundle = [] (orvenTest::BundleSpec spec)
    {
        ImageBundle bundle;
        bundle.bundle = spec;
        return std::vector<ImageBundle>{bundle};
    };

    // Sounds.bin is altered after signing, so the seal no longer matches. The message carries
    // details after its fixed text, hence the prefix-only check.
    ImageBundle tampered;
    tampered.afterSigning = [] (const juce::File& b)
    { b.getChildFile ("Contents/Resources/Sounds.bin").replaceWithText ("factory sounds, altered"); };

    // The declared executable is a link to a real script named `engine`, rather than the file
    // itself.
    ImageBundle executableLink;
    executableLink.bundle.writeExecutable = false;
    executableLink.beforeSigning = [] (const juce::File& b)
    {
        const auto real = b.getChildFile ("Contents/MacOS/engine");
        real.replaceWithText ("#!/bin/sh\n");
        real.setExecutePermission (true);
        orvenTest::makeLinkTo ("engine", b.getChildFile ("Contents/MacOS/ORVEN DAW"));
    };

    // A lowercase, hyphenated name still matches the product. Together with a default bundle, this
    // gives the "two matching bundles" case.
    ImageBundle hyphenated;
    hyphenated.name = "orven-daw.app";
    ImageBundle otherProduct;
    otherProduct.name = "ORVEN Synth.app";

    // The bundle says 13.0.1 while the vaulted record says 13.0.0.
    orvenTest::BundleSpec newerVersion;
    newerVersion.version = "13.0.1";

    struct Case
    {
        const char* name;
        std::vector<ImageBundle> bundles;
        juce::String expected;
        bool prefixOnly = false;
    };
    const std::vector<Case> cases{
        {"tampered after signing", {tampered}, "The application code signature is invalid: ", true},
        {"no hardened runtime", withSigning ({{}, false, true}),
         "The application is missing its hardened-runtime signature."},
        {"no plug-in-host entitlement", withSigning ({{}, true, false}),
         "The application is missing the ORVEN plug-in-host entitlement."},
        {"team-signed under the ad-hoc policy", withSigning ({"ORVENTEAM1", true, true, true, true}),
         "The application does not match the owner-approved ad-hoc ORVEN signing policy."},
        {"bundle version differs from the record", withBundle (newerVersion),
         "The application bundle identity or version does not match the vaulted product."},
        {"executable is a link", {executableLink}, "The application bundle does not contain its declared executable."},
        {"two matching bundles",
         {ImageBundle{}, hyphenated},
         "The installer image contains multiple applications matching this product."},
        {"no matching bundle",
         {otherProduct},
         "The installer image does not contain the expected product application."},
    };

    // Every refusal must leave the system folder empty, create no user folder, write no record and
    // leave nothing mounted. A refusal never falls back.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto outcome = install (vaultedImage (c.bundles));
        ASSERT_TRUE (outcome.done);
        EXPECT_FALSE (outcome.ok);
        if (c.prefixOnly)
            EXPECT_TRUE (outcome.message.startsWith (c.expected)) << outcome.message;
        else
            EXPECT_EQ (outcome.message, c.expected);

        EXPECT_EQ (locations.systemApplications.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_FALSE (locations.userApplications.exists());
        EXPECT_FALSE (HubPaths::getInstallRecordFile().exists());
        EXPECT_TRUE (orvenTest::mountFolders().isEmpty());
    }

    // An image the disk-image tool cannot open: its output is in the message, and the mount folder is gone too.
    const auto broken = tempRoot().getChildFile ("images/broken.dmg");
    // The file is text, not a disk image, so `hdiutil attach` fails on it.
    broken.replaceWithText ("ORVENDMG and then nothing an image needs");
    const auto outcome = install (vault (broken));
    EXPECT_FALSE (outcome.ok);
    EXPECT_TRUE (outcome.message.startsWith ("Could not open the installer image: hdiutil: attach failed"))
        << outcome.message;
    EXPECT_TRUE (orvenTest::mountFolders().isEmpty());
}

TEST_F (InstallWorkflowTest, ReinstallReplacesThroughTheBackupAndAFailedRecordPutsThePreviousBundleBack)
{
    HubPaths::ensureDirectoriesExist();
    HubPaths::getInstallRecordFile().replaceWithText (
        R"({ "orven-synth": { "path": "/Applications/ORVEN Synth.app", "installedAt": "2026-01-01" } })");

    // The system folder is not created in this test, so both installs go to the user's folder.
    auto outcome = install (vaultedImage ({markedBundle ("first")}));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_EQ (markerOf (userBundle()), "first");

    // The second install lands over the first, which is why the marker changes from "first" to
    // "second".
    outcome = install (vaultedImage ({markedBundle ("second")}));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    EXPECT_EQ (outcome.message, installedToUser);
    EXPECT_EQ (markerOf (userBundle()), "second");
    expectNoLeftovers();

    const auto record = juce::JSON::parse (HubPaths::getInstallRecordFile());
    EXPECT_EQ (record.getProperty ("orven-synth", {}).getProperty ("path", {}).toString(),
               "/Applications/ORVEN Synth.app");
    EXPECT_EQ (record.getProperty ("orven-daw", {}).getProperty ("path", {}).toString(),
               userBundle().getFullPathName());

    // A record that cannot take the new entry: the copy is undone and the previous bundle and record come back.
    auto* object = record.getDynamicObject();
    object->setProperty ("ORVEN-DAW", juce::var (new juce::DynamicObject()));
    HubPaths::getInstallRecordFile().replaceWithText (juce::JSON::toString (record));
    // The text is read back after rewriting, so the rollback can be compared byte for byte.
    const auto recordBefore = HubPaths::getInstallRecordFile().loadFileAsString();

    outcome = install (vaultedImage ({markedBundle ("third")}));
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.message, "The product was copied, but its atomic install record could not be committed: A "
                                "case-colliding product identity already exists in the install record. The previous "
                                "install was restored.");
    // The "third" bundle was copied and then undone. The "second" bundle is in place again.
    EXPECT_EQ (markerOf (userBundle()), "second");
    EXPECT_EQ (HubPaths::getInstallRecordFile().loadFileAsString(), recordBefore);
    expectNoLeftovers();
}

TEST_F (InstallWorkflowTest, OpenRunsTheDeclaredExecutableItselfAndNeverThroughAShell)
{
    // A name that a shell would read as a command substitution: it must stay a file name.
    orvenTest::BundleSpec spec;
    // A shell would run `mkdir injected` from this name. Run directly, it is just a file name.
    spec.executable = "ORVEN DAW $(mkdir injected)";
    ImageBundle bundle;
    bundle.bundle = spec;
    bundle.beforeSigning = [spec] (const juce::File& b)
    {
        const auto executable = b.getChildFile ("Contents/MacOS").getChildFile (spec.executable);
        // The script is written as plain text with "\n" line ends so that its `#!` line works. It
        // appends `$0`, the path it was started by, to `$HOME/opened.log`.
        executable.replaceWithText ("#!/bin/sh\necho \"$0\" >> \"$HOME/opened.log\"\n", false, false, "\n");
        executable.setExecutePermission (true);
    };

    InstallService service (locations);
    // Opening fails while nothing is installed yet.
    EXPECT_FALSE (service.openInstalledProduct ("orven-daw"));

    const auto outcome = orvenTest::installAndWait (service, product, vaultedImage ({bundle}));
    ASSERT_TRUE (outcome.ok) << outcome.message;

    const juce::File previousDirectory = juce::File::getCurrentWorkingDirectory();
    // The working directory is set to `tempRoot()`, so any shell-run mkdir would create
    // `tempRoot()/injected`, which is checked below. It is restored before the assertion, so a
    // failure cannot leave it changed.
    tempRoot().setAsCurrentWorkingDirectory();
    const bool opened = service.openInstalledProduct ("orven-daw");
    previousDirectory.setAsCurrentWorkingDirectory();
    ASSERT_TRUE (opened);

    const auto log = home().getChildFile ("opened.log");
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return log.existsAsFile() && log.getSize() > 0; }));
    // `$0` must be the executable's full path inside the installed bundle, which shows it was run
    // by that path.
    EXPECT_EQ (log.loadFileAsString().trim(),
               userBundle().getChildFile ("Contents/MacOS").getChildFile (spec.executable).getFullPathName());
    EXPECT_FALSE (tempRoot().getChildFile ("injected").exists());
    EXPECT_FALSE (home().getChildFile ("injected").exists());

    // There is no install of `orven-synth`, so opening it fails.
    EXPECT_FALSE (service.openInstalledProduct ("orven-synth"));
}

#if ORVEN_TEST_HOOKS
using hubSecurity::PathPromotionTransaction;
using Step = PathPromotionTransaction::Step;

TEST_F (InstallWorkflowTest, AStagingFolderAnotherUserMadeFirstIsNeverUsed)
{
    // Known random bytes give a known staging name. The system folder is open to other users (as an admin-writable
    // /Applications is to other admins), and one of them has already made a folder under that name, with a folder
    // of their own inside that no signature seal covers, since seals list files only.
    const secureRandom::ScopedFillHook known (
        [] (void* buffer, size_t size)
        {
            // Every random byte becomes 0x5a. Sixteen such bytes render as "5a" repeated 16 times,
            // the suffix used for `staged` below.
            std::memset (buffer, 0x5a, size);
            return true;
        });
    const auto other = orvenTest::OtherUser::unused();
    locations.systemApplications.createDirectory();
    // The system folder becomes 0777 and each ancestor up to `tempRoot`'s parent becomes 0755, so
    // the other user can reach the folder and create entries in it.
    for (auto folder = locations.systemApplications; folder != tempRoot().getParentDirectory();
         folder = folder.getParentDirectory())
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), folder == locations.systemApplications ? 0777 : 0755),
                   0);

    const auto installer = vaultedImage ({ImageBundle{}});
    InstallService service (locations); // its start-up recovery has run: the folder comes after it

    const auto staged = locations.systemApplications.getChildFile (".orven-hub-ORVEN DAW.app.installing-" +
                                                                   juce::String::repeatedString ("5a", 16));
    const auto stagedPath = staged.getFullPathName(), contentsPath = stagedPath + "/Contents",
               plugInsPath = contentsPath + "/PlugIns";
    // The raw pointers stay valid because the juce::String locals they come from outlive
    // `other.run`. They are captured by value into the lambda.
    const char *rawStaged = stagedPath.toRawUTF8(), *rawContents = contentsPath.toRawUTF8(),
               *rawPlugIns = plugInsPath.toRawUTF8();
    // The lambda returns the errno of the first mkdir that fails, or 0 when all three folders were
    // made.
    ASSERT_EQ (other.run (
                   [=]
                   {
                       for (const char* path : {rawStaged, rawContents, rawPlugIns})
                           if (::mkdir (path, 0777) != 0)
                               return errno;
                       return 0;
                   }),
               0);

    const auto outcome = orvenTest::installAndWait (service, product, installer);

    // Nothing was copied into the other user's folder, and it was not installed: the copy went where it could be
    // staged afresh.
    EXPECT_TRUE (outcome.ok) << outcome.message;
    // The system folder could not be used, so the install fell back to the user's folder.
    EXPECT_EQ (outcome.message, installedToUserPastSystem);
    EXPECT_FALSE (systemBundle().exists());
    // No bundle content was copied into the other user's folder, and it still belongs to them.
    EXPECT_FALSE (staged.getChildFile ("Contents/Info.plist").exists());
    EXPECT_EQ (orvenTest::entryAt (staged).owner, other.uid);

    const auto installed = InstallService::findInstalledLocation ("orven-daw", locations);
    ASSERT_NE (installed, juce::File());
    // The installed bundle and its Contents belong to this process's user. No PlugIns folder means
    // nothing of the other user's tree came along.
    EXPECT_EQ (orvenTest::entryAt (installed).owner, ::geteuid());
    EXPECT_EQ (orvenTest::entryAt (installed.getChildFile ("Contents")).owner, ::geteuid());
    EXPECT_FALSE (installed.getChildFile ("Contents/PlugIns").exists());
}

TEST_F (InstallWorkflowTest, AnInstallerSwappedWhileItsInstallWaitsForTheLockIsRefused)
{
    locations.systemApplications.createDirectory();
    const auto installer = vaultedImage ({markedBundle ("vaulted")});

    // Another well-formed, signed image that takes the installer's place while the second install waits its turn.
    const auto swapped = tempRoot().getChildFile ("images/swapped.dmg");
    juce::String output;
    ASSERT_TRUE (orvenTest::makeImage (swapped, {markedBundle ("swapped")}, output)) << output;

    // The first install holds the workflow lock at its first promotion step until the file has been swapped.
    std::atomic<bool> holding{false}, release{false};
    // Every step event sets `holding` and then spins until `release`, so the first install stops
    // at its first step while holding the workflow lock.
    const PathPromotionTransaction::ScopedStepHook hold (
        [&] (const PathPromotionTransaction::StepEvent&)
        {
            holding = true;
            while (!release)
                juce::Thread::sleep (5);
            return true;
        });

    InstallService service (locations);
    auto first = std::make_shared<InstallOutcome>();
    auto second = std::make_shared<InstallOutcome>();
    service.installProduct (product, installer, [first] (bool ok, const juce::String& m) { *first = {true, ok, m}; });
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return holding.load(); }, 60000));

    // Asked for while the vaulted bytes are still in place, then swapped before its turn comes.
    service.reinstallProduct (product, installer,
                              [second] (bool ok, const juce::String& m) {
                                  *second = {true, ok, m};
                              });
    // The installer is replaced in place with a different signed image before the lock is
    // released.
    ASSERT_TRUE (installer.deleteFile() && swapped.copyFileTo (installer));
    release = true;
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return first->done && second->done; }, 120000));

    EXPECT_TRUE (first->ok) << first->message;
    EXPECT_FALSE (second->ok);
    EXPECT_EQ (second->message, "The vaulted installer no longer matches its verified identity record.");
    // The first install's bundle stands; the swapped image was never installed.
    EXPECT_EQ (markerOf (systemBundle()), "vaulted");
    expectNoLeftovers();
}

TEST_F (InstallWorkflowTest, BackToBackInstallsRunOneAfterTheOther)
{
    locations.systemApplications.createDirectory();
    const auto installer = vaultedImage ({ImageBundle{}});

    // Whenever a promotion step runs, at most one install may be anywhere on the disk.
    std::atomic<int> mostMounts{0}, mostStaged{0}, steps{0};
    const PathPromotionTransaction::ScopedStepHook hook (
        [&] (const PathPromotionTransaction::StepEvent&)
        {
            const int mounts = orvenTest::mountFolders().size();
            // Staged copies are counted by the pattern `.orven-hub-*.installing-*` in the system
            // folder.
            const int staged = locations.systemApplications.getNumberOfChildFiles (juce::File::findFilesAndDirectories,
                                                                                   ".orven-hub-*.installing-*");
            // Keeps the largest count seen at any step.
            mostMounts = juce::jmax (mostMounts.load(), mounts);
            mostStaged = juce::jmax (mostStaged.load(), staged);
            ++steps;
            return true;
        });

    InstallService service (locations);
    auto first = std::make_shared<InstallOutcome>();
    auto second = std::make_shared<InstallOutcome>();
    service.installProduct (product, installer, [first] (bool ok, const juce::String& m) { *first = {true, ok, m}; });
    service.reinstallProduct (product, installer,
                              [second] (bool ok, const juce::String& m) {
                                  *second = {true, ok, m};
                              });
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return first->done && second->done; }, 120000));

    EXPECT_TRUE (first->ok) << first->message;
    EXPECT_TRUE (second->ok) << second->message;
    EXPECT_GT (steps.load(), 0);
    // Both maxima are 1: some install was always present at a step, but never two at once.
    EXPECT_EQ (mostMounts.load(), 1);
    EXPECT_EQ (mostStaged.load(), 1);
    expectNoLeftovers();
}

TEST_F (InstallWorkflowTest, ParkedSystemBundleStopsTheFallbackAndStartUpRecoveryPutsItBack)
{
    locations.systemApplications.createDirectory();
    auto outcome = install (vaultedImage ({markedBundle ("first")}));
    ASSERT_TRUE (outcome.ok) << outcome.message;
    ASSERT_EQ (markerOf (systemBundle()), "first");

    {
        // The new bundle cannot be moved in, and the previous one cannot be moved back from its backup.
        const PathPromotionTransaction::ScopedStepHook hook (
            [] (const PathPromotionTransaction::StepEvent& event) {
                // The hook refuses only the start of the move into the target and of the move back
                // from the backup. Completed events and all other steps go ahead.
                return event.done || (event.step != Step::moveStagedToTarget && event.step != Step::moveBackupToTarget);
            });
        outcome = install (vaultedImage ({markedBundle ("second")}));
    }

    EXPECT_FALSE (outcome.ok);
    EXPECT_TRUE (outcome.message.startsWith ("Could not activate the staged payload.")) << outcome.message;
    // No fallback was tried while the first bundle was parked.
    EXPECT_FALSE (outcome.message.contains ("~/Applications")) << outcome.message;
    EXPECT_FALSE (locations.userApplications.exists()) << "no second copy while the first is parked";
    EXPECT_FALSE (systemBundle().exists());
    EXPECT_TRUE (orvenTest::mountFolders().isEmpty());

    // A journal in the user folder that cannot be read is kept, and said so.
    const auto unreadable = locations.userApplications.getChildFile (".orven-promotion-0123.json");
    // The text is not valid JSON, so recovery cannot read this journal.
    orvenTest::writeFile (unreadable, "{ not json");

    orvenTest::CapturingLogger logger;
    // Recovery runs while the new service is constructed. Its notes and log lines are read
    // straight after.
    InstallService restarted (locations);
    EXPECT_EQ (restarted.getRecoveryNotes().joinIntoString ("|"),
               "Invalid promotion journal retained: " + unreadable.getFullPathName());
    // The interrupted promotion in the system folder was rolled back, and the log says so: the first bundle is back.
    EXPECT_EQ (logger.lines().joinIntoString ("|"),
               "[INSTALL RECOVERY] Invalid promotion journal retained: " + unreadable.getFullPathName() +
                   "|[INSTALL RECOVERY] The installation of ORVEN DAW was interrupted and has been undone: what "
                   "was installed before is back.");

    // The rolled-back install brought the first bundle back, and nothing else is left in the
    // system folder.
    EXPECT_EQ (markerOf (systemBundle()), "first");
    EXPECT_EQ (InstallService::findInstalledLocation ("orven-daw", locations), systemBundle());
    EXPECT_EQ (orvenTest::installArtefacts (locations.systemApplications).joinIntoString (", "), "");
}
#endif
} // namespace

TEST_F (InstallWorkflowTest, TheResultArrivesWhenTheServiceIsGoneBeforeTheWorkerEnds)
{
    locations.systemApplications.createDirectory();
    const auto installer = vaultedImage ({ImageBundle{}});

    // The worker is held at its first promotion step until the service has been destroyed.
    juce::WaitableEvent serviceGone;
    std::atomic<bool> workerWaited{false};
    const PathPromotionTransaction::ScopedStepHook hook (
        [&] (const PathPromotionTransaction::StepEvent&)
        {
            // `exchange` lets only the first step wait. Later steps pass straight through.
            if (!workerWaited.exchange (true))
                serviceGone.wait (30000);
            return true;
        });

    // The outcome is held by a shared_ptr, so the callback's copy stays valid after the service's
    // scope ends.
    auto outcome = std::make_shared<InstallOutcome>();
    {
        InstallService service (locations);
        service.installProduct (product, installer,
                                [outcome] (bool ok, const juce::String& m) {
                                    *outcome = {true, ok, m};
                                });
        // The worker is known to be held before the block ends and destroys the service. The
        // signal below comes only after that.
        ASSERT_TRUE (orvenTest::pumpUntil ([&] { return workerWaited.load(); }, 60000));
    }
    serviceGone.signal();

    // The callback's owner guards itself, so the result is delivered even though the service has gone.
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return outcome->done; }, 120000));
    // The install still completed into the system folder, with its normal message and no
    // leftovers.
    EXPECT_TRUE (outcome->ok) << outcome->message;
    EXPECT_EQ (outcome->message, installedToSystem);
    EXPECT_TRUE (systemBundle().isDirectory());
    expectNoLeftovers();
}
