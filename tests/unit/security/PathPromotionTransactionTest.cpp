/*
 * Exercises PathPromotionTransaction's success and refusal paths in a temporary product folder set
 * up by the fixture. A test calls activate to move a staged file or tree into the target,
 * optionally naming a metadata record. It then calls commit or rollbackInternal, and checks the
 * folder picture or tree read afterwards to see exactly what stayed on disk. StepScript and
 * ScopedStepHook observe each step, and checkJournalFormat reads the journal from disk after every
 * journal replacement to pin its bytes and fields. Refusals and out-of-order calls must leave the
 * disk unchanged, and one test runs promotions in separate folders from several threads under one
 * shared hook.
 */
#include "PromotionFixture.h"

#include "support/FileFacts.h"

#include <atomic>
#include <thread>

using namespace promotionTest;
using orvenTest::makeSymlink;

namespace
{
/** Checks the on-disk form of a journal and returns its state. */
juce::String checkJournalFormat (const juce::File& journal, const PathPromotionTransaction& t)
{
    // The journal is read as raw bytes rather than as text so that a byte-order mark or any
    // line-ending conversion would still show in the checks below.
    juce::MemoryBlock raw;
    EXPECT_TRUE (journal.loadFileAsData (raw));
    const auto text = raw.toString();

    EXPECT_TRUE (text.startsWithChar ('{')) << "no byte-order mark";
    EXPECT_TRUE (text.contains ("\r\n"));
    // Removing every CR LF pair and then finding no LF left shows that no line ends in a bare LF.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";

    const auto parsed = juce::JSON::parse (text);
    // Anything that is not a JSON object ends the check here, because the field lookups below
    // would only report missing keys.
    if (parsed.getDynamicObject() == nullptr)
    {
        ADD_FAILURE() << "journal is not an object";
        // An empty state never equals a real journal state, so the caller's comparison fails as
        // well.
        return {};
    }

    // The keys are compared as one joined string, so a missing, extra or reordered key fails this
    // line.
    EXPECT_EQ (orvenTest::keysOf (parsed).joinIntoString (","),
               "version,state,staged,target,backup,hadTarget,metadata,metadataBackup,metadataExisted");

    EXPECT_TRUE (parsed["version"].isInt());
    EXPECT_EQ (static_cast<int> (parsed["version"]), 1);
    // Paths are stored as full path names and must equal the transaction's own fields, not the
    // paths the test passed in.
    EXPECT_EQ (parsed["staged"].toString(), t.staged.getFullPathName());
    EXPECT_EQ (parsed["target"].toString(), t.target.getFullPathName());
    EXPECT_EQ (parsed["backup"].toString(), t.backup.getFullPathName());
    EXPECT_TRUE (parsed["hadTarget"].isBool());
    EXPECT_EQ (static_cast<bool> (parsed["hadTarget"]), t.hadTarget);
    EXPECT_EQ (parsed["metadata"].toString(), t.metadata.getFullPathName());
    EXPECT_EQ (parsed["metadataBackup"].toString(), t.metadataBackup.getFullPathName());
    EXPECT_TRUE (parsed["metadataExisted"].isBool());
    EXPECT_EQ (static_cast<bool> (parsed["metadataExisted"]), t.metadataExisted);
    // The state is returned rather than checked here, so each caller can compare it with the state
    // it expects at that point.
    return parsed["state"].toString();
}

// With no previous target and no record, there is nothing to back up, so this checks the full
// sequence of journal states and that only the new target remains after commit.
TEST_F (VaultFolderTest, EmptySpotJournalsEveryStateAndLeavesOnlyTheTarget)
{
    prepare (false, false);
    PathPromotionTransaction t;

    std::vector<juce::String> journaled;
    StepScript script;
    script.onDone = [&] (const PathPromotionTransaction::StepEvent& event)
    {
        // With no existing target, the step that moves the target to its backup must never
        // complete, and no ".backup-" entry may appear after any step.
        EXPECT_NE (event.step, Step::moveTargetToBackup);
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            EXPECT_FALSE (entry.getFileName().contains (".backup-")) << "after " << t.getStepName (event.step);

        // Each completed journal replacement is read back from disk at once, and the state on disk
        // must equal the state that the step event reports.
        if (event.step == Step::replaceJournal)
        {
            journaled.push_back (checkJournalFormat (t.journal, t));
            EXPECT_EQ (journaled.back(), event.journalState);
        }
    };

    juce::String message = "untouched";
    ASSERT_TRUE (t.activate (staged, target, message)) << message;
    EXPECT_TRUE (t.activated);
    EXPECT_EQ (t.state, "activated");
    EXPECT_FALSE (t.hadTarget);
    EXPECT_FALSE (t.metadataExisted);
    // Without a metadata argument, both metadata paths stay as default-constructed files.
    EXPECT_EQ (t.metadata, juce::File());
    EXPECT_EQ (t.metadataBackup, juce::File());

    // One id names every artefact of the promotion.
    const auto id = t.journal.getFileName()
                        .fromFirstOccurrenceOf (".orven-promotion-", false, false)
                        .upToFirstOccurrenceOf (".json", false, false);
    // The id is taken from between ".orven-promotion-" and ".json" in the journal name, and must
    // be 32 lowercase hex characters.
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (t.journal.getParentDirectory(), folder);
    // The backup name reuses the same id, so the journal and the backup pair up by name alone.
    EXPECT_EQ (t.backup, folder.getChildFile ("Installer.dmg.backup-" + id));

    ASSERT_TRUE (t.commit (message));
    // On a clean commit, the message passed in is left untouched rather than cleared.
    EXPECT_EQ (message, "untouched");
    EXPECT_FALSE (t.activated);
    // Four journal states were written, in order, and none of them is backup_moved-only noise: the
    // moveTargetToBackup step is skipped, yet the backup_moved state is still journaled.
    EXPECT_EQ (journaled, (std::vector<juce::String>{"prepared", "backup_moved", "activated", "committed"}));
    // The staged file, the journal and any backup are gone, leaving a single entry.
    EXPECT_EQ (picture(), (FolderPicture{{"Installer.dmg", "new payload"}}));
}

TEST_F (VaultFolderTest, ReplacesPayloadAndRecordTogether)
{
    prepare (true, true);
    PathPromotionTransaction t;
    juce::String message = "untouched";

    // Passing the record as the fourth argument makes the transaction snapshot it next to the
    // record before anything moves.
    ASSERT_TRUE (t.activate (staged, target, message, record)) << message;
    EXPECT_TRUE (t.hadTarget);
    EXPECT_TRUE (t.metadataExisted);
    // The snapshot name ends in the same id as the payload backup, taken here from after
    // ".backup-".
    EXPECT_EQ (t.metadataBackup.getFileName(),
               "vault.json.promotion-backup-" + t.backup.getFileName().fromLastOccurrenceOf (".backup-", false, false));
    EXPECT_EQ (checkJournalFormat (t.journal, t), "activated");
    // After activation, the new payload is live while the record is still old. The backup, the
    // snapshot and the journal in its activated state remain until commit.
    EXPECT_EQ (picture(), (FolderPicture{{"Installer.dmg", "new payload"},
                                         {"Installer.dmg.backup-<id>", "old payload"},
                                         {"vault.json", "old record"},
                                         {"vault.json.promotion-backup-<id>", "old record"},
                                         {".orven-promotion-<id>.json", "journal activated"}}));

    // The caller's own record write happens between activate and commit, as a real caller would do
    // it.
    ASSERT_TRUE (writeNewRecord());
    ASSERT_TRUE (t.commit (message));
    // A commit that leaves no artefacts does not write into the message.
    EXPECT_EQ (message, "untouched") << "nothing was left behind";
    EXPECT_EQ (picture(), newState());
}

TEST_F (VaultFolderTest, DirectoryPayloadReplacesTheWholeTree)
{
    const auto pack = folder.getChildFile ("1.0.0");
    const auto extracted = folder.getChildFile ("1.0.0.installing-0123");
    const Tree oldTree{{"/", ""}, {"Kick.wav", "old kick"}, {"Old/", ""}, {"Old/Snare.wav", "snare"}};
    const Tree newTree{{"/", ""}, {"Kick.wav", "new kick"}, {"Hats/", ""}, {"Hats/Open.wav", "hat"}};
    // The old tree has a file (Old/Snare.wav) that the new tree lacks, so a merge instead of a
    // replacement would leave it behind.
    orvenTest::writeTree (pack, oldTree);
    orvenTest::writeTree (extracted, newTree);

    PathPromotionTransaction t;
    juce::String message;
    ASSERT_TRUE (t.activate (extracted, pack, message)) << message;
    ASSERT_TRUE (t.commit (message)) << message;
    EXPECT_EQ (orvenTest::readTree (pack), newTree);
    // A single entry means the staged tree, the backup of the old tree and the journal were all
    // removed.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);
}

// Each refused activation must leave every file under the temporary root unchanged, including the
// files and links outside the product folder.
TEST_F (VaultFolderTest, RefusalsWriteNothing)
{
    prepare (true, true);

    const auto elsewhere = tempRoot().getChildFile ("elsewhere");
    const auto foreignStaged = elsewhere.getChildFile ("Installer.dmg.part");
    orvenTest::writeTree (foreignStaged, {{"", newPayload}});
    orvenTest::writeTree (elsewhere.getChildFile ("vault.json"), {{"", oldRecord}});

    const auto linkedFolder = tempRoot().getChildFile ("linked-vault");
    // The links give four ways to leave the folder: through a linked folder, a record link, a
    // dangling record link and a target link.
    ASSERT_TRUE (makeSymlink (folder, linkedFolder));
    const auto recordLink = folder.getChildFile ("record-link.json");
    ASSERT_TRUE (makeSymlink (elsewhere.getChildFile ("vault.json"), recordLink));
    const auto danglingRecord = folder.getChildFile ("dangling.json");
    ASSERT_TRUE (makeSymlink (elsewhere.getChildFile ("missing.json"), danglingRecord));
    const auto targetLink = folder.getChildFile ("Linked.dmg");
    ASSERT_TRUE (makeSymlink (elsewhere.getChildFile ("vault.json"), targetLink));

    const juce::String outside = "Promotion paths are outside a trusted canonical parent.";
    const juce::String untrustedRecord = "Promotion metadata path has an untrusted ancestry.";
    struct Case
    {
        const char* what;
        juce::File staged, target, metadata;
        juce::String message;
    };
    // Only the record cases expect the metadata-ancestry message. The record-link cases use a
    // valid staged file and target, so the refusal can come only from the record path.
    const Case cases[] = {
        {"staged payload in another folder", foreignStaged, target, record, outside},
        {"target in another folder", staged, elsewhere.getChildFile ("Installer.dmg"), {}, outside},
        {"target is a link", staged, targetLink, {}, outside},
        {"folder reached through a link",
         linkedFolder.getChildFile ("Installer.dmg.part"),
         linkedFolder.getChildFile ("Installer.dmg"),
         {},
         outside},
        {"staged payload missing", folder.getChildFile ("gone.part"), target, record,
         "The staged payload is missing or already active."},
        {"record is a link", staged, target, recordLink, untrustedRecord},
        {"record is a dangling link", staged, target, danglingRecord, untrustedRecord},
        {"record under a linked folder", staged, target, linkedFolder.getChildFile ("vault.json"), untrustedRecord},
    };

    // One snapshot of the tree serves all cases, because a refusal is required to write nothing.
    const auto before = orvenTest::readTree (tempRoot());
    for (const auto& c : cases)
    {
        // A fresh transaction per case keeps one refusal from leaving the next case's object
        // half-activated.
        PathPromotionTransaction t;
        juce::String message;
        EXPECT_FALSE (t.activate (c.staged, c.target, message, c.metadata)) << c.what;
        EXPECT_EQ (message, c.message) << c.what;
        EXPECT_FALSE (t.activated) << c.what;
        EXPECT_EQ (orvenTest::readTree (tempRoot()), before) << c.what;
    }
}

// A commit before activate and a second activate while active must both be refused without
// touching the folder, and a second commit after success must also fail.
TEST_F (VaultFolderTest, OutOfOrderCallsAreRefused)
{
    prepare (false, false);
    PathPromotionTransaction t;
    juce::String message = "untouched";

    EXPECT_FALSE (t.commit (message));
    EXPECT_EQ (message, "untouched");
    EXPECT_EQ (picture(), (FolderPicture{{"Installer.dmg.part", "new payload"}}));

    ASSERT_TRUE (t.activate (staged, target, message));
    // The staged file is written again so that the next activate cannot be refused only because
    // the staged payload is missing; the refusal must come from the transaction already being
    // active.
    orvenTest::writeTree (staged, {{"", newPayload}});
    EXPECT_FALSE (t.activate (staged, target, message));
    EXPECT_EQ (message, "The staged payload is missing or already active.");
    // The refused call leaves the first promotion active, so the commit below still succeeds.
    EXPECT_TRUE (t.activated) << "the first promotion is still running";

    message = "untouched";
    ASSERT_TRUE (t.commit (message));
    EXPECT_FALSE (t.commit (message)) << "a committed transaction is no longer active";
    // Failed commits do not write into the message either.
    EXPECT_EQ (message, "untouched");
}

// The caller's own record step fails after activation; its roll-back must put back exactly what was there.
TEST_F (VaultFolderTest, CallerRecordFailureRollsBackByteForByte)
{
    // All four combinations of an existing target and an existing record run in turn. The folder
    // is emptied before each so that files from the previous round cannot leak in.
    for (const bool withTarget : {true, false})
        for (const bool withRecord : {true, false})
        {
            SCOPED_TRACE (juce::String ("target ") + (withTarget ? "yes" : "no") + ", record " +
                          (withRecord ? "yes" : "no"));
            folder.deleteRecursively();
            folder.createDirectory();
            prepare (withTarget, withRecord);

            PathPromotionTransaction t;
            juce::String message = "untouched";
            ASSERT_TRUE (t.activate (staged, target, message, record));

            // A record step that died half-way through its write.
            orvenTest::writeTree (record, {{"", newRecord.substr (0, 9)}});

            EXPECT_TRUE (t.rollbackInternal (message));
            // A complete roll-back clears the message to empty, unlike commit, which leaves it
            // untouched.
            EXPECT_EQ (message, "");
            EXPECT_FALSE (t.activated);
            // For the combination without a record, the old state lists no vault.json, so the
            // partial record must have been deleted.
            EXPECT_EQ (picture(), oldState (withTarget, withRecord));
        }
}
} // namespace

namespace
{
// Services promote from worker threads; a hook installed by a test sees every thread's steps, and promotions in
// different folders do not disturb each other.
TEST_F (VaultFolderTest, WorkerThreadsPromoteSideBySideUnderOneHook)
{
    constexpr int threadCount = 4;
    // The hook runs on every worker thread, so its counter is atomic.
    std::atomic<int> journalReplaces{0};
    PathPromotionTransaction::ScopedStepHook hook (
        [&] (const PathPromotionTransaction::StepEvent& event)
        {
            if (event.done && event.step == Step::replaceJournal)
                ++journalReplaces;
            // Returning true lets every step go ahead; the hook only counts.
            return true;
        });

    std::vector<std::thread> threads;
    std::atomic<int> committed{0};
    for (int i = 0; i < threadCount; ++i)
    {
        // Each thread gets its own product folder, so the promotions never share a target, record
        // or journal.
        const auto productFolder = tempRoot().getChildFile ("Vault/product-" + juce::String (i));
        orvenTest::writeTree (productFolder.getChildFile ("Installer.dmg"), {{"", oldPayload}});
        orvenTest::writeTree (productFolder.getChildFile ("Installer.dmg.part"), {{"", newPayload}});
        threads.emplace_back (
            [productFolder, &committed]
            {
                for (int round = 0; round < 5; ++round)
                {
                    // The staged payload is rewritten each round because a commit consumes it. In
                    // the first round there is no vault.json yet, so the record snapshot is
                    // skipped.
                    orvenTest::writeTree (productFolder.getChildFile ("Installer.dmg.part"), {{"", newPayload}});
                    PathPromotionTransaction t;
                    juce::String message;
                    // A round counts only if activate, the record write and commit all succeed and
                    // commit leaves the message empty.
                    if (t.activate (productFolder.getChildFile ("Installer.dmg.part"),
                                    productFolder.getChildFile ("Installer.dmg"), message,
                                    productFolder.getChildFile ("vault.json")) &&
                        durableFile::writeTextAtomically (productFolder.getChildFile ("vault.json"), "{}") &&
                        t.commit (message) && message.isEmpty())
                        ++committed;
                }
            });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (committed.load(), threadCount * 5);
    // Each promotion replaces its journal four times (prepared, backup_moved, activated,
    // committed), so 4 threads × 5 rounds × 4 gives 80.
    EXPECT_EQ (journalReplaces.load(), threadCount * 5 * 4);
    // Two entries per folder means only the installer and vault.json remain after the last round.
    for (int i = 0; i < threadCount; ++i)
        EXPECT_EQ (tempRoot()
                       .getChildFile ("Vault/product-" + juce::String (i))
                       .getNumberOfChildFiles (juce::File::findFilesAndDirectories),
                   2);
}
} // namespace
