// Verify, repair and uninstall of real installs: a signed DAW image and a sound pack installed through the install
// service, then damaged on the disk the ways a disk error, another tool or a stray edit would.

#include "app/HubPaths.h"
#include "install/InstallFileRecords.h"
#include "install/InstallMaintenance.h"
#include "platform/HubJsonFile.h"
#include "vault/VaultLocation.h"

#include "InstalledCareFixture.h"

#include <sys/stat.h>

using installedFileVerifier::Damage;

namespace
{
using InstalledCareTest = orvenTest::InstalledCareFixture;

/** One way of damaging an installed folder, and what a check must say about it. */
struct DamageCase
{
    const char* name;
    // Applied to the one listed file a test picks, always inside a freshly restored install.
    std::function<void (const juce::File& file)> damage;
    // Only a prefix; the test appends the damaged file's relative path before comparing.
    juce::String finding; // the log line, "" when the listed files are all intact
    // Set only for the stray-file case, which must be listed under extra and not counted as
    // damage.
    bool extraLeft = false;
};

void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Deleting first means the new bytes land in a new file rather than being written into the
    // existing one.
    file.deleteFile();
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

std::vector<DamageCase> damageCases()
{
    return {
        {"one byte changed",
         [] (const juce::File& f)
         {
             juce::MemoryBlock bytes;
             f.loadFileAsData (bytes);
             // Flips the low bit of the second byte, so the size stays the same and only a content
             // digest can catch the change; the test files are all longer than two bytes, for
             // example "bank one bytes" has 14.
             static_cast<char*> (bytes.getData())[1] ^= 0x01;
             writeBytes (f, bytes);
         },
         "modified: "},
        {"truncated",
         [] (const juce::File& f)
         {
             juce::MemoryBlock bytes;
             f.loadFileAsData (bytes);
             // Drops the last byte, for example 15 bytes down to 14, so a list that records sizes
             // reports the size first.
             bytes.setSize (bytes.getSize() - 1);
             writeBytes (f, bytes);
         },
         "size differs: "},
        {"missing", [] (const juce::File& f) { f.deleteFile(); }, "missing: "},
        {"a link in place of the file",
         [] (const juce::File& f)
         {
             // The link leads to the very same bytes: only the file's kind is wrong.
             const auto elsewhere = juce::File::createTempFile (".bin");
             // The original bytes move to a temporary file, and a link to them takes their place
             // at the original path.
             f.moveFileTo (elsewhere);
             orvenTest::makeSymlink (elsewhere, f);
         },
         "replaced by something that is not the installed file: "},
        {"an extra file beside it",
         [] (const juce::File& f) { f.getSiblingFile ("Stray.txt").replaceWithText ("left by a user"); }, "", true},
    };
}

// Runs 2 targets times record and no record times 5 damage cases, 20 checks in all, each on a
// fresh copy of the install.
TEST_F (InstalledCareTest, EveryDamageIsFoundInTheDawAndThePackWithOrWithoutARecord)
{
    const auto bundle = installDaw();
    const auto packFolder = installPack();
    ASSERT_TRUE (bundle.isDirectory());
    ASSERT_TRUE (packFolder.isDirectory());

    // Each install wrote its record of files beside its install record.
    const auto token = InstallService::readFilesToken ("orven-daw");
    ASSERT_TRUE (installFileRecords::fileFor ("orven-daw", token).existsAsFile());
    ASSERT_TRUE (packFolder.getChildFile (InstalledFileList::packRecordName).existsAsFile());

    const auto intactDaw = check (dawProduct);
    const auto intactPack = check (packProduct);
    EXPECT_TRUE (intactDaw.isIntact()) << findings (intactDaw);
    EXPECT_TRUE (intactPack.isIntact()) << findings (intactPack);
    // The pack's four archive entries, so none of the install's own bookkeeping is counted as a
    // checked file.
    EXPECT_EQ (intactPack.filesChecked, 4);
    EXPECT_EQ (intactPack.sentence(), "All 4 files are intact.");
    EXPECT_EQ (intactDaw.source, InstalledFileList::Source::record);

    // A sibling of the temporary root, so resetting the installs never touches the copies; it is
    // removed at the end of the test.
    const auto pristine = tempRoot().getSiblingFile (tempRoot().getFileName() + "-pristine");
    const auto dawCopy = pristine.getChildFile ("daw"), packCopy = pristine.getChildFile ("pack");
    ASSERT_TRUE (bundle.copyDirectoryTo (dawCopy));
    ASSERT_TRUE (packFolder.copyDirectoryTo (packCopy));

    // Describes one install under test: where it lives, which file to damage, how to remove its
    // record of files and which source a check should fall back to without one.
    struct Target
    {
        const char* kind;
        Product product;
        juce::File folder, copy;
        juce::String path;
        std::function<void()> dropRecord; // leaves the install without its record of files
        InstalledFileList::Source fallback;
    };
    const std::vector<Target> targets{
        {"DAW", dawProduct, bundle, dawCopy, "Contents/Resources/Banks/Bank1.bin",
         [this]
         {
             // The entry as an install before records of files wrote it: no token.
             juce::String error;
             // Writes the install entry again without a files token, so the record of files can no
             // longer be found and the check must fall back to the bundle's seal.
             EXPECT_TRUE (InstallService::recordInstall (
                 "orven-daw", InstallService::findInstalledLocation ("orven-daw", locations), error, locations))
                 << error;
         },
         InstalledFileList::Source::seal},
        {"pack", packProduct, packFolder, packCopy, "Keys/Samples/C4.wav",
         [packFolder] { packFolder.getChildFile (InstalledFileList::packRecordName).deleteFile(); },
         InstalledFileList::Source::archive},
    };

    for (const auto& target : targets)
    {
        for (const bool withRecord : {true, false})
        {
            for (const auto& c : damageCases())
            {
                const auto context = std::string (target.kind) + (withRecord ? ", record: " : ", no record: ") + c.name;
                // Restored from the pristine copy each time, so one case's damage or stray file
                // never carries over into the next.
                target.folder.deleteRecursively();
                ASSERT_TRUE (target.copy.copyDirectoryTo (target.folder)) << context;
                // Runs after the restore, because the restored copy brings the pack's record file
                // back.
                if (!withRecord)
                    target.dropRecord();

                ASSERT_TRUE (target.folder.getChildFile (target.path).existsAsFile()) << context;
                c.damage (target.folder.getChildFile (target.path));
                const auto report = check (target.product);

                EXPECT_EQ (report.source, withRecord ? InstalledFileList::Source::record : target.fallback) << context;
                if (c.finding.isEmpty())
                {
                    EXPECT_TRUE (report.isIntact()) << context << ": " << findings (report);
                    EXPECT_TRUE (report.sentence().startsWith ("All ")) << context;
                }
                else
                {
                    // A seal gives no sizes: a shorter file is found by its digest.
                    const bool bySeal = report.source == InstalledFileList::Source::seal;
                    const auto finding =
                        bySeal && juce::String (c.name) == "truncated" ? juce::String ("modified: ") : c.finding;
                    // Exactly one finding, naming the damaged file; for example the missing case
                    // on the pack expects "missing: Keys/Samples/C4.wav".
                    EXPECT_EQ (findings (report), finding + target.path) << context;
                    EXPECT_EQ (report.sentence(), "1 file is damaged or missing.") << context;
                }
                if (c.extraLeft)
                {
                    // The stray file lies beside the damaged file, so it is found relative to the
                    // install folder; backslashes are turned into slashes to match the report's
                    // separators.
                    const auto stray =
                        juce::File (target.folder.getChildFile (target.path)).getSiblingFile ("Stray.txt");
                    EXPECT_EQ (report.extra.joinIntoString ("|"),
                               stray.getRelativePathFrom (target.folder).replaceCharacter ('\\', '/'))
                        << context;
                    EXPECT_TRUE (stray.existsAsFile()) << context << ": an extra file is reported, never removed";
                }
            }
        }
    }
    pristine.deleteRecursively();
}

TEST_F (InstalledCareTest, UninstallRemovesTheInstallAndItsRecordsAndKeepsTheVaultCopy)
{
    const auto bundle = installDaw();
    const auto packFolder = installPack();
    const auto token = InstallService::readFilesToken ("orven-daw");
    ASSERT_TRUE (token.isNotEmpty());

    // The same version is passed as both installed and offered, and the question is expected to
    // name the version and state that the Vault keeps the installer.
    const auto question = InstallMaintenance::uninstallQuestion (dawProduct, "13.0.0", "13.0.0", bundle);
    EXPECT_EQ (question, "Remove ORVEN DAW 13.0.0 from Applications? The installer stays in the Vault.");

    juce::String message;
    ASSERT_TRUE (InstallMaintenance::uninstallNow (dawProduct, locations, message)) << message;
    EXPECT_EQ (message, "Removed ORVEN DAW from Applications.");
    EXPECT_FALSE (bundle.exists());
    // An empty File means the service no longer finds the DAW anywhere.
    EXPECT_EQ (InstallService::findInstalledLocation (dawProduct.id, locations), juce::File());
    EXPECT_FALSE (hubJson::parseFile (HubPaths::getInstallRecordFile()).hasProperty ("orven-daw"));
    // Uses the token read before the uninstall, since the install record that held it is gone now.
    EXPECT_FALSE (installFileRecords::fileFor ("orven-daw", token).exists());
    EXPECT_TRUE (dawInstaller.existsAsFile());
    // No leftover promotion files may remain in Applications after a successful removal.
    EXPECT_EQ (orvenTest::installArtefacts (bundle.getParentDirectory()).joinIntoString (", "), "");

    ASSERT_TRUE (InstallMaintenance::uninstallNow (packProduct, locations, message)) << message;
    EXPECT_EQ (message, "Removed ORVEN Keys from Factory Content.");
    EXPECT_FALSE (packFolder.exists());
    // The pack's version folder was its parent's only content, so the now empty parent is removed
    // too.
    EXPECT_FALSE (packFolder.getParentDirectory().exists()) << "the empty pack folder goes too";
    EXPECT_TRUE (packInstaller.existsAsFile());

    // Nothing left to remove, nothing left to check.
    EXPECT_FALSE (InstallMaintenance::uninstallNow (dawProduct, locations, message));
    EXPECT_EQ (message, "ORVEN DAW is not installed.");
    installedFileVerifier::Report report;
    EXPECT_FALSE (
        InstallMaintenance::verifyNow (packProduct, locations, VaultLocation::fromHubPaths(), report, message));
}

TEST_F (InstalledCareTest, PackRepairReplacesOnlyTheDamagedFiles)
{
    const auto packFolder = installPack();
    const auto damaged = packFolder.getChildFile ("Keys/Samples/C4.wav");
    const auto missing = packFolder.getChildFile ("Keys/Samples/D4.wav");
    const auto intact = packFolder.getChildFile ("Keys/Default.patch");
    const auto stray = packFolder.getChildFile ("Keys/Notes.txt");
    // Same length as the original ("C5" against "C4"), so only the content changes.
    damaged.replaceWithText ("RIFF....WAVE C5");
    missing.deleteFile();
    stray.replaceWithText ("mine");

    const auto inodeOf = [] (const juce::File& f)
    {
        // lstat does not follow links and returns 0 as the inode when the call fails.
        struct stat info
        {
        };
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : ino_t (0);
    };
    // Taken before the repair; an unchanged inode afterwards shows the intact file was neither
    // replaced nor rewritten.
    const auto intactInode = inodeOf (intact);

    // Two, because the stray Notes.txt is an extra file and does not count as damage.
    EXPECT_EQ (check (packProduct).sentence(), "2 files are damaged or missing.");

    juce::String message;
    ASSERT_TRUE (InstallMaintenance::repairPackNow (packProduct, locations, VaultLocation::fromHubPaths(), message))
        << message;
    EXPECT_EQ (message, "Repaired ORVEN Keys: replaced 2 files.");

    EXPECT_EQ (damaged.loadFileAsString(), "RIFF....WAVE C4");
    EXPECT_EQ (missing.loadFileAsString(), "RIFF....WAVE D4");
    EXPECT_EQ (inodeOf (intact), intactInode) << "an intact file is kept, not rewritten";
    EXPECT_EQ (stray.loadFileAsString(), "mine") << "an extra file stays";
    EXPECT_TRUE (check (packProduct).isIntact());
    // The repair leaves no temporary or journal files beside the version folder.
    EXPECT_EQ (orvenTest::installArtefacts (packFolder.getParentDirectory()).joinIntoString (", "), "");
}

TEST_F (InstalledCareTest, DawRepairLeavesABundleWhoseSealVerifies)
{
    const auto bundle = installDaw();
    // The same length as the original, with one letter changed, while Bank1 is removed, so the
    // check finds two damaged files.
    bundle.getChildFile ("Contents/Resources/Banks/Bank2.bin").replaceWithText ("bank two bytez");
    bundle.getChildFile ("Contents/Resources/Banks/Bank1.bin").deleteFile();
    EXPECT_EQ (check (dawProduct).sentence(), "2 files are damaged or missing.");

    juce::String output;
    // codesign exits with a non-zero status because the bundle no longer matches its seal.
    EXPECT_NE (orvenTest::runMacTool (
                   "codesign", {"--verify", "--deep", "--strict", "--verbose=2", bundle.getFullPathName()}, output),
               0u);

    // A repair of the DAW installs the installed version again from the Vault, through the install's promotion.
    InstallService service (locations);
    // The vaulted installer is run again through the install service, as a DAW repair does.
    const auto outcome = orvenTest::installAndWait (service, dawProduct, dawInstaller);
    ASSERT_TRUE (outcome.ok) << outcome.message;

    EXPECT_EQ (orvenTest::runMacTool (
                   "codesign", {"--verify", "--deep", "--strict", "--verbose=2", bundle.getFullPathName()}, output),
               0u)
        << output;
    EXPECT_TRUE (check (dawProduct).isIntact());
    // Bank2's original bytes are back, and the seal verifies again.
    EXPECT_EQ (bundle.getChildFile ("Contents/Resources/Banks/Bank2.bin").loadFileAsString(), "bank two bytes");
}
} // namespace

namespace
{
TEST_F (InstalledCareTest, TheServiceKnowsWhileTheApplicationItStartedRuns)
{
    // The installed program stays up for a moment, as a user's session would.
    const auto bundle = installDaw();
    const auto executable = bundle.getChildFile ("Contents/MacOS/ORVEN DAW");
    // Swaps the executable for a shell script that sleeps one second, so the program stays running
    // long enough to observe and then exits by itself.
    ASSERT_TRUE (executable.replaceWithText ("#!/bin/sh\nsleep 1\n", false, false, "\n"));
    ASSERT_TRUE (executable.setExecutePermission (true));

    InstallService service (locations);
    EXPECT_FALSE (service.isStartedApplicationRunning ("orven-daw"));
    ASSERT_TRUE (service.openInstalledProduct ("orven-daw"));
    // Observed right after launch, while the script is still sleeping.
    EXPECT_TRUE (service.isStartedApplicationRunning ("orven-daw"));

    // Polls every 20 ms for up to 10 seconds, so a slow exit does not fail the test, while an exit
    // that is never seen does.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (service.isStartedApplicationRunning ("orven-daw") && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (20);
    EXPECT_FALSE (service.isStartedApplicationRunning ("orven-daw")) << "it ended, and the hub saw it end";
}
} // namespace

namespace
{
TEST_F (InstalledCareTest, ACheckReportsItsProgressAndStopsWhenCancelled)
{
    const auto packFolder = installPack();
    InstalledFileList list;
    juce::String reason;
    // Loads the pack's record of files, so the verifier is driven directly rather than through
    // InstallMaintenance.
    ASSERT_TRUE (installFileRecords::load (packProduct, packFolder, VaultLocation::fromHubPaths(), list, reason));

    juce::int64 last = -1, total = 0;
    bool monotonic = true;
    const auto report = installedFileVerifier::verify (packFolder, list,
                                                       [&] (juce::int64 done, juce::int64 all)
                                                       {
                                                           // Requires every callback to report strictly more
                                                           // done than the last one; a repeated value fails the
                                                           // check.
                                                           monotonic = monotonic && done > last;
                                                           last = done;
                                                           total = all;
                                                       });
    EXPECT_TRUE (report.isIntact());
    EXPECT_TRUE (monotonic);
    // The final callback must report the whole amount, so a progress display ends at full.
    EXPECT_EQ (last, total) << "the last report is the whole";

    // Set before the call, so verification is cancelled from the start and the report must say so
    // and must not count as intact.
    std::atomic<bool> cancel{true};
    const auto cancelled = installedFileVerifier::verify (packFolder, list, {}, &cancel);
    EXPECT_TRUE (cancelled.cancelled);
    EXPECT_FALSE (cancelled.isIntact());
    EXPECT_EQ (cancelled.sentence(), "Verification was cancelled.");
}
} // namespace
