#include "DownloadTestSupport.h"
#include "support/FolderPicture.h"
#include "support/OtherUser.h"

#include "app/HubPaths.h"
#include "app/HubSettings.h"
#include "vault/VaultMove.h"
#include "vault/VaultMoveService.h"
#include "vault/VaultService.h"

#include <atomic>
#include <csignal>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The Vault moved while the hub runs: to a folder on the same file system (linked, not copied) and to a tmpfs mounted
// in this test's private mount namespace (copied with progress), each followed by a download into the new place;
// the refusals; a cancel half way; a process killed at every step of a move, then a start that finishes or undoes
// it; and a chosen Vault that is missing at start.
namespace
{
using namespace orvenTest;
using namespace vaultTest;

ino_t inodeOf (const juce::File& file)
{
    struct stat st
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_ino : 0;
}

class VaultMoveTest : public DownloadTest
{
protected:
    void SetUp() override
    {
        DownloadTest::SetUp();
        HubPaths::ensureDirectoriesExist();
        daw = makeInstallerBytes (3 * 1024 * 1024 + 17, 1);
        pack = makeInstallerBytes (5 * 1024 * 1024 + 3, 2);
        vaultProduct (makeProduct ("orven-daw", "1.0.0", "https://downloads.orven.example/daw.dmg", daw), "Daw.dmg",
                      daw);
        vaultProduct (makeProduct ("orven-keys", "2.0.0", "https://downloads.orven.example/keys.dmg", pack), "Keys.dmg",
                      pack);
    }

    void TearDown() override
    {
        for (const auto& mount : mounts)
            ::umount2 (mount.getFullPathName().toRawUTF8(), MNT_DETACH);
        DownloadTest::TearDown();
    }

    static void vaultProduct (const Product& product, const juce::String& fileName, const juce::MemoryBlock& bytes)
    {
        const auto folder = VaultService::getProductVaultDirectory (VaultLocation::fromHubPaths(), product.id);
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile (fileName).replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (VaultService::writeProductMetadata (VaultLocation::fromHubPaths(), product, "mac",
                                                         folder.getChildFile (fileName)));
    }

    /** A tmpfs of the given size at a new folder (private to this test's mount namespace). */
    juce::File mountTmpfs (const juce::String& name, const juce::String& size)
    {
        const auto point = tempRoot().getChildFile (name);
        point.createDirectory();
        const auto options = "size=" + size;
        if (::mount ("tmpfs", point.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) != 0)
            return {};
        mounts.push_back (point);
        return point;
    }

    /** Both products listed from the Vault in use with the bytes they had, and every digest matching. */
    void expectCompleteVaultAt (const juce::File& root)
    {
        EXPECT_EQ (VaultLocation::fromHubPaths().directory, root);
        EXPECT_EQ (contentOf (root.getChildFile ("orven-daw/Daw.dmg")), daw);
        EXPECT_EQ (contentOf (root.getChildFile ("orven-keys/Keys.dmg")), pack);

        VaultService vault (VaultLocation::fromHubPaths(), StartupRecovery::skip);
        EXPECT_EQ (vault.getVaultedProducts().size(), 2u);
        bool checked = false, allOk = false;
        vault.verifyVaultIntegrity (
            [&] (bool ok, const std::vector<juce::String>&)
            {
                checked = true;
                allOk = ok;
            });
        ASSERT_TRUE (pumpUntil ([&] { return checked; }, 20000));
        EXPECT_TRUE (allOk);
    }

    /** No product folder, staging folder or journal of the move left at the place. */
    static void expectNoProductsAt (const juce::File& root)
    {
        for (const auto& name : namesIn (root))
            EXPECT_FALSE (name.startsWith ("orven-") || name.startsWith (".orven-")) << name;
    }

    struct MoveResult
    {
        bool ended = false;
        VaultMove::Outcome outcome = VaultMove::Outcome::failed;
        juce::String message;
        std::vector<std::pair<juce::int64, juce::int64>> progress;
    };

    /** Starts a move; returns the refusal, or waits for its end. */
    juce::String move (VaultMoveService& service, const juce::File& to, MoveResult& result)
    {
        const auto refusal = service.startMove (
            to, [&] (juce::int64 done, juce::int64 total) { result.progress.emplace_back (done, total); },
            [&] (VaultMove::Outcome outcome, const juce::String& message)
            {
                result.ended = true;
                result.outcome = outcome;
                result.message = message;
            });
        if (refusal.isEmpty())
        {
            EXPECT_TRUE (pumpUntil ([&] { return result.ended; }, 60000));
        }
        return refusal;
    }

    /** Downloads a new product through the download service: it lands in the Vault in use. */
    void expectDownloadInto (const juce::File& root)
    {
        const auto bytes = makeInstallerBytes (700 * 1024, 9);
        DownloadService service;
        Recorder recorder;
        service.downloadProduct (makeProduct ("orven-strings", "1.0.0", serve ("/strings.dmg", bytes), bytes), {},
                                 recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, "orven-strings"));
        EXPECT_TRUE (recorder.events.back().ok) << recorder.events.back().message;
        EXPECT_EQ (contentOf (root.getChildFile ("orven-strings/strings.dmg")), bytes);
        EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-strings"),
                   root.getChildFile ("orven-strings/strings.dmg"));
    }

    /** Runs the whole move in a child process whose step hook kills it (SIGKILL, before the step runs) where
        `killHere` says; returns the child's wait status (exit 0 when it ran to the end, 3 when a step failed). */
    static int runMoveInChild (const VaultMove::Plan& plan, const std::function<bool (VaultMove::Step)>& killHere)
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            VaultMove::ScopedStepHook hook (
                [&] (VaultMove::Step step, const juce::File&)
                {
                    if (killHere (step))
                        ::raise (SIGKILL);
                    return true;
                });
            HubSettings childSettings;
            std::atomic<bool> never{false};
            juce::String message;
            if (!VaultMove::writeJournal (plan) ||
                VaultMove::copyAll (plan, never, {}, message) != VaultMove::Outcome::done ||
                !VaultMove::commit (childSettings, plan))
                ::_exit (3);
            VaultMove::finish (plan);
            ::_exit (0);
        }

        int status = -1;
        if (child < 0 || ::waitpid (child, &status, 0) != child)
            return -1;
        return status;
    }

    juce::MemoryBlock daw, pack;
    std::vector<juce::File> mounts;
};

TEST_F (VaultMoveTest, OnOneFileSystemTheInstallersAreLinkedNotCopiedAndDownloadsFollow)
{
    const auto from = VaultLocation::fromHubPaths().directory;
    const auto inode = inodeOf (from.getChildFile ("orven-daw/Daw.dmg"));
    const auto to = home().getChildFile ("Big Disk/My Vault");
    // Made beforehand under a umask of 002: writable by the group, which is the user's own private group.
    ASSERT_TRUE (to.createDirectory().wasOk());
    ASSERT_EQ (::chmod (to.getFullPathName().toRawUTF8(), 0775), 0);

    HubSettings settings;
    VaultMoveService service (settings);
    MoveResult result;
    ASSERT_EQ (move (service, to, result), "");
    EXPECT_EQ (result.outcome, VaultMove::Outcome::done) << result.message;

    expectCompleteVaultAt (to);
    EXPECT_EQ (inodeOf (to.getChildFile ("orven-daw/Daw.dmg")), inode) << "a rename, not a copy";
    expectNoProductsAt (from);
    EXPECT_FALSE (HubPaths::getVaultMoveJournalFile().exists());
    EXPECT_EQ (HubSettings().getVaultDirectory(), to);
    ASSERT_FALSE (result.progress.empty());
    EXPECT_EQ (result.progress.back().first, result.progress.back().second);

    expectDownloadInto (to);
    EXPECT_FALSE (from.getChildFile ("orven-strings").exists());

    // And back to the default place, which clears the setting.
    MoveResult back;
    ASSERT_EQ (move (service, HubPaths::getDefaultVaultDirectory(), back), "");
    EXPECT_EQ (back.outcome, VaultMove::Outcome::done);
    EXPECT_EQ (VaultLocation::fromHubPaths().directory, HubPaths::getDefaultVaultDirectory());
    EXPECT_FALSE (HubSettings().getState().hasProperty ("vaultDirectory"));
    EXPECT_EQ (VaultService (VaultLocation::fromHubPaths(), StartupRecovery::skip).getVaultedProducts().size(), 3u);
    EXPECT_FALSE (to.exists()) << "a chosen folder left empty goes";
}

TEST_F (VaultMoveTest, ToAnotherFileSystemTheInstallersAreCopiedWithProgressAndVerified)
{
    const auto drive = mountTmpfs ("drive", "256m");
    ASSERT_NE (drive, juce::File()) << "tmpfs could not be mounted (the test needs its private mount namespace)";
    const auto from = VaultLocation::fromHubPaths().directory;
    const auto to = drive.getChildFile ("Vault");

    HubSettings settings;
    VaultMoveService service (settings);
    MoveResult result;
    ASSERT_EQ (move (service, to, result), "");
    EXPECT_EQ (result.outcome, VaultMove::Outcome::done) << result.message;

    expectCompleteVaultAt (to);
    expectNoProductsAt (from);

    // Bytes, in order, up to the installers' total.
    const auto total = (juce::int64) (daw.getSize() + pack.getSize());
    ASSERT_GE (result.progress.size(), 3u);
    juce::int64 last = -1;
    for (const auto& [done, all] : result.progress)
    {
        EXPECT_EQ (all, total);
        EXPECT_GE (done, last);
        last = done;
    }
    EXPECT_EQ (last, total);

    expectDownloadInto (to);
}

TEST_F (VaultMoveTest, RefusalsSayWhichRuleFailedAndNothingMoves)
{
    const auto from = VaultLocation::fromHubPaths().directory;
    const auto small = mountTmpfs ("small", "1m");
    ASSERT_NE (small, juce::File());
    const auto real = home().getChildFile ("Real");
    real.createDirectory();
    ASSERT_TRUE (makeSymlink (real, home().getChildFile ("Linked")));
    home().getChildFile ("Taken/orven-daw").createDirectory();
    // The staging name taken by a link to a folder elsewhere: a move must not write through it.
    const auto elsewhere = home().getChildFile ("Elsewhere");
    elsewhere.createDirectory();
    home().getChildFile ("Planted").createDirectory();
    ASSERT_TRUE (makeSymlink (elsewhere, home().getChildFile ("Planted/.orven-moving-orven-daw")));
    // Writable by a group other people belong to (the same mode with the user's own private group is accepted), and
    // owned by another user (as root can make it).
    const auto shared = home().getChildFile ("Shared");
    shared.createDirectory();
    ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0775), 0);
    ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), (uid_t)-1, 100), 0); // "users"
    const auto theirs = home().getChildFile ("Theirs");
    theirs.createDirectory();
    const auto other = OtherUser::unused();
    ASSERT_EQ (::chown (theirs.getFullPathName().toRawUTF8(), other.uid, other.gid), 0);

    struct Case
    {
        const char* name;
        juce::File to;
        juce::String refusal;
        bool failWrite;
    };
    const Case cases[] = {
        {"inside the Vault", from.getChildFile ("Inner"), "The folder is inside the Vault; choose a folder outside it.",
         false},
        {"holding the Vault", from.getParentDirectory(),
         "The folder holds the Vault; choose a folder that is not above it.", false},
        {"the Vault itself", from, "That folder is already the Vault.", false},
        {"through a link", home().getChildFile ("Linked/Vault"),
         "The folder is reached through a link; choose a folder whose path has no links.", false},
        {"unwritable", home().getChildFile ("Locked/Vault"), "The folder cannot be written to.", true},
        {"too little room", small.getChildFile ("Vault"),
         "The drive has too little room: the Vault needs " +
             juce::File::descriptionOfSizeInBytes ((juce::int64) (daw.getSize() + pack.getSize()) +
                                                   VaultMove::spaceMargin) +
             " and ",
         false},
        {"holding a product's name", home().getChildFile ("Taken"),
         "The folder already holds a folder named orven-daw; choose an empty folder.", false},
        {"a link at a staging name", home().getChildFile ("Planted"),
         "The folder already holds a folder named orven-daw; choose an empty folder.", false},
        {"writable by the group", shared, "Other users can write to the folder; choose a folder only you can write to.",
         false},
        {"owned by another user", theirs, "The folder belongs to another user; choose a folder of your own.", false},
    };

    HubSettings settings;
    VaultMoveService service (settings);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool existed = c.to.exists();
        VaultMove::ScopedStepHook hook ([&] (VaultMove::Step step, const juce::File&)
                                        { return !(c.failWrite && step == VaultMove::Step::probeWritable); });
        MoveResult result;
        const auto refusal = move (service, c.to, result);
        EXPECT_TRUE (refusal.startsWith (c.refusal) && refusal.endsWith (".")) << refusal;
        EXPECT_FALSE (service.isRunning());
        EXPECT_EQ (VaultLocation::fromHubPaths().directory, from);
        EXPECT_FALSE (HubPaths::getVaultMoveJournalFile().exists());
        EXPECT_EQ (c.to.exists(), existed) << "a folder made for the check goes again";
        EXPECT_EQ (contentOf (from.getChildFile ("orven-daw/Daw.dmg")), daw);
    }
    EXPECT_FALSE (real.getChildFile ("Vault").exists());
    EXPECT_TRUE (namesIn (elsewhere).empty());
}

// A link put at the staging name after the checks (as the staging folder is about to be made) is not used: the
// move fails, nothing is written where the link points, and the old Vault stays in use.
TEST_F (VaultMoveTest, ALinkRacedToTheStagingNameIsNeverFollowed)
{
    const auto from = VaultLocation::fromHubPaths().directory;
    const auto to = home().getChildFile ("New Vault");
    const auto elsewhere = home().getChildFile ("Elsewhere");
    elsewhere.createDirectory();

    VaultMove::ScopedStepHook hook (
        [&] (VaultMove::Step step, const juce::File& path)
        {
            if (step == VaultMove::Step::createStaging && !path.isSymbolicLink())
                makeSymlink (elsewhere, path);
            return true;
        });

    HubSettings settings;
    VaultMoveService service (settings);
    MoveResult result;
    ASSERT_EQ (move (service, to, result), "");
    EXPECT_EQ (result.outcome, VaultMove::Outcome::failed);
    EXPECT_EQ (result.message, "The copy of orven-daw could not be made at the new place.");
    EXPECT_TRUE (namesIn (elsewhere).empty());
    expectCompleteVaultAt (from);
    EXPECT_FALSE (HubPaths::getVaultMoveJournalFile().exists());
}

TEST_F (VaultMoveTest, CancelHalfWayLeavesTheOldVaultInUse)
{
    const auto drive = mountTmpfs ("drive", "256m");
    ASSERT_NE (drive, juce::File());
    const auto from = VaultLocation::fromHubPaths().directory;
    const auto to = drive.getChildFile ("Vault");

    // Hold the worker before it places the second product's installer until the test has pressed Cancel.
    std::atomic<bool> held{false}, cancelled{false};
    int placed = 0;
    VaultMove::ScopedStepHook hook (
        [&] (VaultMove::Step step, const juce::File&)
        {
            if (step == VaultMove::Step::placeFile && ++placed == 3)
            {
                held = true;
                for (int i = 0; i < 500 && !cancelled; ++i)
                    juce::Thread::sleep (10);
            }
            return true;
        });

    HubSettings settings;
    VaultMoveService service (settings);
    MoveResult result;
    ASSERT_EQ (service.startMove (to, {},
                                  [&] (VaultMove::Outcome outcome, const juce::String&)
                                  {
                                      result.ended = true;
                                      result.outcome = outcome;
                                  }),
               "");
    EXPECT_EQ (service.startMove (to, {}, {}), "The Vault is already being moved.");
    ASSERT_TRUE (pumpUntil ([&] { return held.load(); }, 20000));
    service.cancel();
    cancelled = true;
    ASSERT_TRUE (pumpUntil ([&] { return result.ended; }, 20000));

    EXPECT_EQ (result.outcome, VaultMove::Outcome::cancelled);
    expectCompleteVaultAt (from);
    EXPECT_FALSE (to.exists()) << "the folder the move made is gone again";
    EXPECT_FALSE (HubPaths::getVaultMoveJournalFile().exists());
}

// Each run kills a child process (SIGKILL, before the step runs) at the next step of a move, then starts over as
// the hub would: the recovery must leave exactly the old Vault or exactly the new one, complete, with one note.
TEST_F (VaultMoveTest, AKillAtAnyStepIsFinishedOrUndoneByTheNextStart)
{
    const auto drive = mountTmpfs ("drive", "256m");
    ASSERT_NE (drive, juce::File());
    const auto from = VaultLocation::fromHubPaths().directory;
    const auto original = from.getParentDirectory().getChildFile ("Vault original");
    ASSERT_TRUE (from.copyDirectoryTo (original));

    int finished = 0, undone = 0;
    for (const auto& to : {home().getChildFile ("Same Disk/Vault"), drive.getChildFile ("Vault")})
    {
        for (int killAt = 1;; ++killAt)
        {
            SCOPED_TRACE (to.getFullPathName() + " killed at step " + juce::String (killAt));
            from.deleteRecursively();
            to.deleteRecursively();
            ASSERT_TRUE (original.copyDirectoryTo (from));
            HubSettings().setVaultDirectory ({});

            VaultMove::Plan plan;
            ASSERT_EQ (VaultMove::checkDestination (from, to, plan), "");

            int steps = 0;
            const auto status = runMoveInChild (plan, [&] (VaultMove::Step) { return ++steps == killAt; });
            const bool killed = WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL;
            ASSERT_TRUE (killed || (WIFEXITED (status) && WEXITSTATUS (status) == 0));

            const bool journalLeft = HubPaths::getVaultMoveJournalFile().exists();
            HubSettings settings;
            const auto note = VaultMove::recoverInterruptedMove (settings);
            EXPECT_EQ (note.isNotEmpty(), journalLeft);
            EXPECT_FALSE (HubPaths::getVaultMoveJournalFile().exists());

            const auto inUse = VaultLocation::fromHubPaths().directory;
            ASSERT_TRUE (inUse == from || inUse == to);
            expectCompleteVaultAt (inUse);
            expectNoProductsAt (inUse == from ? to : from);
            if (inUse == from)
            {
                EXPECT_TRUE (note.isEmpty() || note.contains ("undone")) << note;
                // Killed before the journal was written, only the empty folder the check made is there.
                EXPECT_EQ (to.exists(), !journalLeft);
                ++undone;
            }
            else
            {
                EXPECT_TRUE (note.isEmpty() || note.contains ("finished")) << note;
                ++finished;
            }

            if (!killed)
                break;
        }
    }
    EXPECT_GT (finished, 2);
    EXPECT_GT (undone, 5);
}

// A move killed before or after its commit while one of its places is away (the destination drive unplugged, shown by
// removing the bind mount it lives on, or the old Vault moved away): the next start changes nothing, keeps the
// journal and says so; once the place is back, the start after finishes or undoes the move as usual.
TEST_F (VaultMoveTest, AKillWithAPlaceMissingKeepsEveryCopyAndTheJournal)
{
    const auto from = VaultLocation::fromHubPaths().directory;
    const auto store = home().getChildFile ("Drive Store");
    const auto drive = home().getChildFile ("Drive");
    const auto to = drive.getChildFile ("Vault");
    const auto original = from.getParentDirectory().getChildFile ("Vault original");
    ASSERT_TRUE (from.copyDirectoryTo (original));

    const auto plug = [&]
    {
        return ::mount (store.getFullPathName().toRawUTF8(), drive.getFullPathName().toRawUTF8(), nullptr, MS_BIND,
                        nullptr) == 0;
    };
    const auto unplug = [&] { return ::umount2 (drive.getFullPathName().toRawUTF8(), MNT_DETACH) == 0; };
    const auto awayFrom = from.getSiblingFile ("Vault away");
    mounts.push_back (drive); // unplugged at the end, whatever happens

    const struct
    {
        const char* what;
        VaultMove::Step killAt;
        bool sourceAway; // else the destination drive is unplugged
        bool committed;
    } cases[] = {
        {"after the commit, drive unplugged", VaultMove::Step::removeOldFolder, false, true},
        {"before the commit, drive unplugged", VaultMove::Step::commit, false, false},
        {"after the commit, old Vault away", VaultMove::Step::removeOldFolder, true, true},
        {"before the commit, old Vault away", VaultMove::Step::renameStaging, true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        from.deleteRecursively();
        store.deleteRecursively();
        ASSERT_TRUE (original.copyDirectoryTo (from));
        ASSERT_TRUE (store.createDirectory().wasOk() && drive.createDirectory().wasOk());
        ASSERT_TRUE (plug());
        HubSettings().setVaultDirectory ({});

        VaultMove::Plan plan;
        ASSERT_EQ (VaultMove::checkDestination (from, to, plan), "");

        const auto status = runMoveInChild (plan, [&] (VaultMove::Step step) { return step == c.killAt; });
        ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);

        if (c.sourceAway)
            ASSERT_TRUE (from.moveFileTo (awayFrom));
        else
            ASSERT_TRUE (unplug());
        const auto journal = HubPaths::getVaultMoveJournalFile();
        const auto journalText = journal.loadFileAsString();
        const auto stayed = c.sourceAway ? to : from;
        const auto before = readTree (stayed);
        ASSERT_FALSE (before.empty());

        for (int start = 0; start < 2; ++start)
        {
            HubSettings settings;
            const auto note = VaultMove::recoverInterruptedMove (settings);
            EXPECT_TRUE (note.contains ("cannot be found")) << note;
            EXPECT_TRUE (note.contains ((c.sourceAway ? from : to).getFullPathName())) << note;
            EXPECT_EQ (journal.loadFileAsString(), journalText) << "the journal is kept as it was";
            EXPECT_EQ (VaultLocation::fromHubPaths().directory, c.committed ? to : from);
            EXPECT_EQ (readTree (stayed), before) << "every copy at the place that stayed is kept";
        }

        // A new move waits for the unfinished one.
        VaultMove::Plan another;
        EXPECT_TRUE (VaultMove::checkDestination (VaultLocation::fromHubPaths().directory,
                                                  home().getChildFile ("Third"), another)
                         .startsWith ("An earlier move of the Vault is unfinished"));

        if (c.sourceAway)
            ASSERT_TRUE (awayFrom.moveFileTo (from));
        else
            ASSERT_TRUE (plug());
        HubSettings settings;
        const auto note = VaultMove::recoverInterruptedMove (settings);
        EXPECT_TRUE (note.contains (c.committed ? "finished" : "undone")) << note;
        EXPECT_FALSE (journal.exists());
        expectCompleteVaultAt (c.committed ? to : from);
        expectNoProductsAt (c.committed ? from : to);
        ASSERT_TRUE (unplug());
    }
}

// The journal is read as the bytes the hub wrote, through the strict reader: the same journal re-encoded as UTF-16
// is not one the hub wrote, and no move is finished or undone from it.
TEST_F (VaultMoveTest, AJournalInAnotherEncodingIsNotActedOn)
{
    const auto from = VaultLocation::fromHubPaths().directory;
    const auto to = home().getChildFile ("New Vault");
    VaultMove::Plan plan;
    ASSERT_EQ (VaultMove::checkDestination (from, to, plan), "");
    ASSERT_TRUE (VaultMove::writeJournal (plan));
    const auto journal = HubPaths::getVaultMoveJournalFile();
    ASSERT_TRUE (journal.replaceWithText (journal.loadFileAsString(), true, true));

    HubSettings settings;
    ASSERT_TRUE (settings.setVaultDirectory (to));
    const auto note = VaultMove::recoverInterruptedMove (settings);
    EXPECT_TRUE (note.startsWith ("A Vault move journal could not be read")) << note;
    EXPECT_EQ (contentOf (from.getChildFile ("orven-daw/Daw.dmg")), daw) << "nothing finished from it";
}

TEST_F (VaultMoveTest, AChosenVaultMissingAtStartIsNeverCreatedAndRefusesDownloads)
{
    const auto missing = home().getChildFile ("Unplugged Drive/Vault");
    HubSettings settings;
    ASSERT_TRUE (settings.setVaultDirectory (missing));

    VaultService vault;
    EXPECT_TRUE (vault.isMissing());
    EXPECT_FALSE (vault.isReady());
    EXPECT_TRUE (vault.getVaultedProducts().empty());
    EXPECT_EQ (VaultLocation::fromHubPaths().directory, missing);
    EXPECT_EQ (VaultService::getProductVaultDirectory (VaultLocation::fromHubPaths(), "orven-daw"), juce::File());

    const auto bytes = makeInstallerBytes (64 * 1024, 4);
    DownloadService downloads;
    Recorder recorder;
    downloads.downloadProduct (makeProduct ("orven-strings", "1.0.0", serve ("/s.dmg", bytes), bytes), {},
                               recorder.completion());
    ASSERT_TRUE (waitForCompletion (recorder, "orven-strings"));
    EXPECT_FALSE (recorder.events.back().ok);

    EXPECT_FALSE (missing.exists());
    EXPECT_FALSE (missing.getParentDirectory().exists());
    EXPECT_TRUE (HubPaths::ensureDirectoriesExist());
    EXPECT_FALSE (missing.exists());
    EXPECT_TRUE (HubPaths::getDefaultVaultDirectory().getChildFile ("orven-daw/Daw.dmg").exists())
        << "the default Vault stays as it was, not used";
}
} // namespace
