/*
 * Drives PromotionFailureTest through a table of injected step failures and checks three things
 * for each. It checks the exact result and message of the call that failed, the exact folder
 * picture left behind, and that the next start-up's recovery brings the folder to exactly the old
 * or exactly the new payload and record. Each FailureCase lists the failures for StepScript, which
 * flow to run and a MessageFor callback that builds the expected message from the paths in Named,
 * since those paths contain the promotion id. Two further tests cover journals left pending: a
 * roll-back journal blocks a later promotion of the same item until recovery runs, while a
 * committed journal does not.
 */
#include "PromotionFixture.h"

using namespace promotionTest;

namespace
{
/** Paths a message may name, taken from the transaction and the folder after the failure. */
struct Named
{
    // rejected stays empty unless a ".rejected-recovery-" entry is found in the folder after the
    // failure.
    juce::String backup, journal, snapshot, rejected;
};

using MessageFor = std::function<juce::String (const Named&)>;

// Wraps a message that names no paths, so fixed and path-dependent messages share the MessageFor
// type.
MessageFor text (const juce::String& fixed)
{
    return [fixed] (const Named&) { return fixed; };
}

enum class Flow
{
    promote,    // activate, write the new record, commit
    callerFails // activate, write the new record, then the caller's step fails and it calls rollbackInternal
};

struct FailureCase
{
    const char* name;
    std::vector<StepScript::Failure> failures;
    Flow flow;
    // For Flow::promote this is the result of activate or of commit, whichever ran last; for
    // Flow::callerFails it is the result of activate or of rollbackInternal.
    bool result; // of the call that failed, or of the last call
    MessageFor message;
    FolderPicture left;         // before the next start-up
    bool recoversToNew = false; // what the next start-up's recovery ends with (else the old payload and record)
};

// The strings begin or end with a space because they are concatenated directly with other message
// parts and paths.
const juce::String restored = " Previous payload and metadata were restored.";
const juce::String rolledBack =
    "Metadata committed but durable commit journaling failed; transaction was rolled back. ";
const juce::String retainedAt = "Promotion committed; recovery cleanup was retained at: ";

const FolderPicture untouched{
    {"Installer.dmg", "old payload"}, {"Installer.dmg.part", "new payload"}, {"vault.json", "old record"}};
const FolderPicture rolledBackState{{"Installer.dmg", "old payload"}, {"vault.json", "old record"}};

/** A caller's roll-back that could not put the previous payload back: the new payload and record stay, with the
    backup, the snapshot and the journal that let the next start-up finish it. */
const FolderPicture stuckRollBackState{{"Installer.dmg", "new payload"},
                                       {"Installer.dmg.backup-<id>", "old payload"},
                                       {"vault.json", "new record"},
                                       {"vault.json.promotion-backup-<id>", "old record"},
                                       {".orven-promotion-<id>.json", "journal activated"}};

juce::String stuckRollBackNote (const Named& n)
{
    return "Previous payload remains recoverable at " + n.backup + " Durable recovery journal retained at " + n.journal;
}

// Entries in more replace or add to those in picture; for example, with (untouched, snapshot)
// yields the four entries of untouched plus the snapshot.
FolderPicture with (FolderPicture picture, const FolderPicture& more)
{
    for (const auto& entry : more)
        picture[entry.first] = entry.second;
    return picture;
}

// The table is a function-local static so that ValuesIn and the test body refer to the same
// long-lived vector.
const std::vector<FailureCase>& failureCases()
{
    // Failures before the target moves leave the untouched folder. Failures after it moves and
    // before commit lead to a roll-back, which leaves rolledBackState. Clean-up failures after a
    // commit still return true and name what was retained.
    static const std::vector<FailureCase> cases{
        {"snapshot copy",
         {{Step::snapshotMetadata}},
         Flow::promote,
         false,
         text ("Could not snapshot the current metadata record."),
         untouched},
        {"prepared journal: temporary file",
         {{Step::writeJournalTemporary, "prepared"}},
         Flow::promote,
         false,
         text ("Could not create the durable promotion journal."),
         untouched},
        {"prepared journal: replace",
         {{Step::replaceJournal, "prepared"}},
         Flow::promote,
         false,
         text ("Could not create the durable promotion journal."),
         untouched},
        {"prepared journal and the snapshot's removal",
         {{Step::replaceJournal, "prepared"}, {Step::removeMetadataBackup}},
         Flow::promote,
         false,
         [] (const Named& n)
         { return "Could not create the promotion journal; metadata backup retained at " + n.snapshot + "."; },
         with (untouched, {{"vault.json.promotion-backup-<id>", "old record"}})},
        {"target to backup",
         {{Step::moveTargetToBackup}},
         Flow::promote,
         false,
         [] (const Named& n) { return "Could not preserve the current payload at " + n.backup + "."; },
         untouched},
        {"target to backup, then the journal's removal",
         {{Step::moveTargetToBackup}, {Step::removeJournal}},
         Flow::promote,
         false,
         [] (const Named& n)
         { return "Could not preserve the current payload at " + n.backup + ". Recovery artifacts were retained."; },
         with (untouched, {{"vault.json.promotion-backup-<id>", "old record"},
                           {".orven-promotion-<id>.json", "journal prepared"}})},
        {"backup_moved journal: temporary file",
         {{Step::writeJournalTemporary, "backup_moved"}},
         Flow::promote,
         false,
         text ("Could not journal the preserved payload." + restored),
         rolledBackState},
        {"backup_moved journal: replace",
         {{Step::replaceJournal, "backup_moved"}},
         Flow::promote,
         false,
         text ("Could not journal the preserved payload." + restored),
         rolledBackState},
        {"backup_moved journal, then the staged payload's removal",
         {{Step::writeJournalTemporary, "backup_moved"}, {Step::removeStaged}},
         Flow::promote,
         false,
         [] (const Named& n)
         { return "Could not journal the preserved payload. Durable recovery journal retained at " + n.journal; },
         with (untouched, {{"vault.json.promotion-backup-<id>", "old record"},
                           {".orven-promotion-<id>.json", "journal prepared"}})},
        {"staged to target",
         {{Step::moveStagedToTarget}},
         Flow::promote,
         false,
         text ("Could not activate the staged payload." + restored),
         rolledBackState},
        {"staged to target, then the backup's return",
         {{Step::moveStagedToTarget}, {Step::moveBackupToTarget}},
         Flow::promote,
         false,
         [] (const Named& n)
         {
             return "Could not activate the staged payload. Previous payload remains recoverable at " + n.backup +
                    " Durable recovery journal retained at " + n.journal;
         },
         {{"Installer.dmg.backup-<id>", "old payload"},
          {"vault.json", "old record"},
          {"vault.json.promotion-backup-<id>", "old record"},
          {".orven-promotion-<id>.json", "journal backup_moved"}}},
        {"activated journal",
         {{Step::writeJournalTemporary, "activated"}},
         Flow::promote,
         false,
         text ("Could not journal activated payload state." + restored),
         rolledBackState},
        {"record flush before commit",
         {{Step::syncMetadata}},
         Flow::promote,
         false,
         text (rolledBack),
         rolledBackState},
        {"committed journal: temporary file",
         {{Step::writeJournalTemporary, "committed"}},
         Flow::promote,
         false,
         text (rolledBack),
         rolledBackState},
        {"committed journal: replace",
         {{Step::replaceJournal, "committed"}},
         Flow::promote,
         false,
         text (rolledBack),
         rolledBackState},
        {"clean-up: backup",
         {{Step::removeBackup}},
         Flow::promote,
         true,
         [] (const Named& n) { return retainedAt + n.backup; },
         {{"Installer.dmg", "new payload"},
          {"Installer.dmg.backup-<id>", "old payload"},
          {"vault.json", "new record"},
          {".orven-promotion-<id>.json", "journal committed"}},
         true},
        {"clean-up: snapshot",
         {{Step::removeMetadataBackup}},
         Flow::promote,
         true,
         [] (const Named& n) { return retainedAt + n.snapshot; },
         {{"Installer.dmg", "new payload"},
          {"vault.json", "new record"},
          {"vault.json.promotion-backup-<id>", "old record"},
          {".orven-promotion-<id>.json", "journal committed"}},
         true},
        {"clean-up: backup and snapshot",
         {{Step::removeBackup}, {Step::removeMetadataBackup}},
         Flow::promote,
         true,
         [] (const Named& n) { return retainedAt + n.backup + ", " + n.snapshot; },
         {{"Installer.dmg", "new payload"},
          {"Installer.dmg.backup-<id>", "old payload"},
          {"vault.json", "new record"},
          {"vault.json.promotion-backup-<id>", "old record"},
          {".orven-promotion-<id>.json", "journal committed"}},
         true},
        {"clean-up: journal",
         {{Step::removeJournal}},
         Flow::promote,
         true,
         [] (const Named& n) { return retainedAt + n.journal; },
         {{"Installer.dmg", "new payload"},
          {"vault.json", "new record"},
          {".orven-promotion-<id>.json", "journal committed"}},
         true},
        {"caller's roll-back succeeds", {}, Flow::callerFails, true, text (""), rolledBackState},
        {"caller's roll-back: new payload cannot move aside",
         {{Step::moveTargetToRejected}},
         Flow::callerFails,
         false,
         stuckRollBackNote,
         stuckRollBackState},
        {"caller's roll-back: backup cannot return",
         {{Step::moveBackupToTarget}},
         Flow::callerFails,
         false,
         stuckRollBackNote,
         stuckRollBackState},
        {"caller's roll-back: neither backup nor rejected can return",
         {{Step::moveBackupToTarget}, {Step::moveRejectedToTarget}},
         Flow::callerFails,
         false,
         [] (const Named& n)
         {
             return "Rejected payload retained at " + n.rejected + " Previous payload remains recoverable at " +
                    n.backup + " Durable recovery journal retained at " + n.journal;
         },
         {{"Installer.dmg.rejected-recovery-<id>", "new payload"},
          {"Installer.dmg.backup-<id>", "old payload"},
          {"vault.json", "new record"},
          {"vault.json.promotion-backup-<id>", "old record"},
          {".orven-promotion-<id>.json", "journal activated"}}},
        {"caller's roll-back: rejected payload cannot be removed",
         {{Step::removeRejected}},
         Flow::callerFails,
         true,
         [] (const Named& n) { return "Restored previous payload; rejected payload retained at " + n.rejected; },
         with (rolledBackState, {{"Installer.dmg.rejected-recovery-<id>", "new payload"}})},
        {"caller's roll-back: journal cannot be removed",
         {{Step::removeJournal}},
         Flow::callerFails,
         false,
         [] (const Named& n) { return "Durable recovery journal retained at " + n.journal; },
         with (rolledBackState, {{"vault.json.promotion-backup-<id>", "old record"},
                                 {".orven-promotion-<id>.json", "journal activated"}})},
        {"caller's roll-back: snapshot cannot be removed after the journal",
         {{Step::removeMetadataBackup}},
         Flow::callerFails,
         true,
         [] (const Named& n) { return "Restored previous metadata; metadata backup retained at " + n.snapshot; },
         with (rolledBackState, {{"vault.json.promotion-backup-<id>", "old record"}})},
        {"caller's roll-back: snapshot cannot return",
         {{Step::copyMetadataBackupToMetadata}},
         Flow::callerFails,
         false,
         [] (const Named& n) { return "Durable recovery journal retained at " + n.journal; },
         {{"Installer.dmg", "old payload"},
          {"vault.json.promotion-backup-<id>", "old record"},
          {".orven-promotion-<id>.json", "journal activated"}}},
    };
    return cases;
}

// gtest calls this to print a failing parameter, so the case's name appears instead of a byte
// dump.
void PrintTo (const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

class PromotionFailureTest : public VaultFolderTest, public ::testing::WithParamInterface<FailureCase>
{
};

// Each step fails in turn: the message is the one the step owns, the disk is what that failure leaves, and the next
// start-up's recovery ends with exactly the old or exactly the new payload and record.
TEST_P (PromotionFailureTest, MessageDiskAndNextStartUp)
{
    // Every case starts from an existing target and an existing record, so the recovery below is
    // compared with oldState (true, true).
    const auto& c = GetParam();
    prepare (true, true);

    PathPromotionTransaction t;
    juce::String message;
    bool result = false;
    {
        // The script is scoped to this block, so its hook is removed before recovery runs;
        // otherwise recovery would hit the same injected failures.
        StepScript script (c.failures);
        result = t.activate (staged, target, message, record);
        if (result)
        {
            // The new record is written only after a successful activate. A failure during
            // activate returns before the caller's step, matching a real caller.
            ASSERT_TRUE (writeNewRecord());
            result = c.flow == Flow::promote ? t.commit (message) : t.rollbackInternal (message);
        }
    }

    // The paths are read from the transaction after the call, because the backup, the journal and
    // the snapshot names carry an id that is only fixed during activate.
    Named named{t.backup.getFullPathName(), t.journal.getFullPathName(), t.metadataBackup.getFullPathName(), {}};
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (entry.getFileName().contains (".rejected-recovery-"))
            named.rejected = entry.getFullPathName();

    EXPECT_EQ (result, c.result);
    EXPECT_EQ (message, c.message (named));
    // No flow may leave the transaction active, whether the call succeeded, was rolled back or
    // failed half-way.
    EXPECT_FALSE (t.activated);
    EXPECT_EQ (picture(), c.left);

    // A snapshot left beside the record it equals is tidied without a note: nothing is left for anyone to review.
    juce::StringArray notes;
    EXPECT_TRUE (recover (notes));
    // Cases with recoversToNew end with the new payload and record; all others must come back to
    // the old pair, with no leftovers either way.
    EXPECT_EQ (picture(), c.recoversToNew ? newState() : oldState (true, true));
    EXPECT_EQ (notes, juce::StringArray());
}

// A roll-back that cannot finish keeps its journal for the next start-up. Replayed after a later promotion of the
// same installer or record had committed, that journal would put back what it saw first ("no previous installer",
// "no record before") and delete the newer ones. Such a promotion is refused until the start-up has finished the
// first one, and then goes through.
TEST_F (VaultFolderTest, PendingJournalRefusesAPromotionOfTheSameInstallerOrRecord)
{
    const auto updated = folder.getChildFile ("Installer 2.dmg");
    const auto updatedStaged = folder.getChildFile ("Installer 2.dmg.part");

    struct Case
    {
        const char* what;
        juce::File secondStaged, secondTarget;
    };
    const Case cases[] = {
        {"same installer name", staged, target},
        {"another installer name, same record", updatedStaged, updated},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        // Starting without an installer or a record means the journal remembers that there was no
        // previous installer and no record, which is what makes a later replay destructive.
        prepare (false, false); // the first download of the product: no installer, no record

        // The first promotion: the caller's record step fails and its roll-back cannot remove the new installer.
        PathPromotionTransaction first;
        juce::String message;
        ASSERT_TRUE (first.activate (staged, target, message, record));
        ASSERT_TRUE (writeNewRecord());
        {
            // Failing removeTarget leaves the new installer in place, because with no previous
            // target the roll-back removes the target rather than restoring a backup.
            StepScript script ({{Step::removeTarget}});
            EXPECT_FALSE (first.rollbackInternal (message));
        }
        EXPECT_EQ (message, "Durable recovery journal retained at " + first.journal.getFullPathName());

        // The second promotion, in the same run, is refused and changes nothing.
        orvenTest::writeTree (c.secondStaged, {{"", newPayload}});
        const auto before = orvenTest::readTree (folder);
        PathPromotionTransaction second;
        // The refusal applies both when the target matches and when only the record matches, since
        // replaying the first journal would touch that record too.
        EXPECT_FALSE (second.activate (c.secondStaged, c.secondTarget, message, record));
        EXPECT_EQ (message, "An earlier promotion of the same item is still pending recovery at " +
                                first.journal.getFullPathName() + ". Restart ORVEN Hub to finish it, then try again.");
        EXPECT_FALSE (second.activated);
        EXPECT_EQ (orvenTest::readTree (folder), before);

        // The next start-up undoes the first promotion quietly (the download's staged file goes with the artefacts),
        // after which the same promotion commits and stays.
        juce::StringArray notes;
        EXPECT_TRUE (recover (notes));
        EXPECT_EQ (notes, juce::StringArray());
        // An empty picture matches the first download: no installer and no record before it.
        EXPECT_EQ (picture(), FolderPicture());

        orvenTest::writeTree (c.secondStaged, {{"", newPayload}});
        // The same object that was refused earlier can activate once recovery has removed the
        // pending journal.
        ASSERT_TRUE (second.activate (c.secondStaged, c.secondTarget, message, record)) << message;
        ASSERT_TRUE (writeNewRecord());
        ASSERT_TRUE (second.commit (message));

        notes.clear();
        // A second recovery finds no journal and leaves the committed result alone.
        EXPECT_TRUE (recover (notes));
        EXPECT_EQ (notes, juce::StringArray());
        EXPECT_EQ (picture(), (FolderPicture{{c.secondTarget.getFileName().toStdString(), "new payload"},
                                             {"vault.json", "new record"}}));
    }
}

// A committed promotion whose clean-up stopped half-way only removes its own artefacts when replayed: it does not
// stand in the way of the next promotion, and the next start-up leaves that promotion's result alone.
TEST_F (VaultFolderTest, CommittedJournalLeftByCleanUpDoesNotBlock)
{
    prepare (true, true);
    PathPromotionTransaction first;
    juce::String message;
    ASSERT_TRUE (first.activate (staged, target, message, record));
    ASSERT_TRUE (writeNewRecord());
    {
        // Failing the backup removal lets the commit succeed while leaving its backup and its
        // committed journal in the folder.
        StepScript script ({{Step::removeBackup}});
        ASSERT_TRUE (first.commit (message));
    }
    ASSERT_TRUE (first.journal.existsAsFile());

    // The second promotion stages the old bytes, so its result can be told apart from a replay
    // that would leave the first promotion's new payload.
    orvenTest::writeTree (staged, {{"", oldPayload}});
    PathPromotionTransaction second;
    ASSERT_TRUE (second.activate (staged, target, message, record)) << message;
    // The second promotion writes the old record back, so after commit the folder holds the old
    // payload and record again.
    ASSERT_TRUE (durableFile::writeTextAtomically (record, juce::String (oldRecord)));
    ASSERT_TRUE (second.commit (message));

    juce::StringArray notes;
    // Replaying the committed journal only removes the first promotion's leftovers and adds no
    // notes.
    EXPECT_TRUE (recover (notes));
    EXPECT_EQ (notes, juce::StringArray());
    EXPECT_EQ (picture(), oldState (true, true)) << "the second promotion put the old bytes back, and they stay";
}

// Test names are built from each case's name, with every character that is not a letter or digit
// replaced by an underscore; for example, "snapshot copy" becomes "snapshot_copy".
INSTANTIATE_TEST_SUITE_P (EveryStep, PromotionFailureTest, ::testing::ValuesIn (failureCases()),
                          [] (const ::testing::TestParamInfo<FailureCase>& paramInfo)
                          {
                              std::string name;
                              for (const char* p = paramInfo.param.name; *p != 0; ++p)
                                  name += std::isalnum ((unsigned char)*p) ? *p : '_';
                              return name;
                          });
} // namespace
