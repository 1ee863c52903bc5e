#include "PromotionFixture.h"

using namespace promotionTest;

namespace
{
/** Paths a message may name, taken from the transaction and the folder after the failure. */
struct Named
{
    juce::String backup, journal, snapshot, rejected;
};

using MessageFor = std::function<juce::String (const Named&)>;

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
    bool result; // of the call that failed, or of the last call
    MessageFor message;
    FolderPicture left;         // before the next start-up
    bool recoversToNew = false; // what the next start-up's recovery ends with (else the old payload and record)
    bool snapshotNoted = false; // an orphaned snapshot stays and is reported, by design
};

const juce::String restored = " Previous payload and metadata were restored.";
const juce::String rolledBack = "Metadata committed but durable commit journaling failed; transaction was rolled back. ";
const juce::String retainedAt = "Promotion committed; recovery cleanup was retained at: ";

const FolderPicture untouched { { "Installer.dmg", "old payload" },
                                { "Installer.dmg.part", "new payload" },
                                { "vault.json", "old record" } };
const FolderPicture rolledBackState { { "Installer.dmg", "old payload" }, { "vault.json", "old record" } };

FolderPicture with (FolderPicture picture, const FolderPicture& more)
{
    for (const auto& entry : more)
        picture[entry.first] = entry.second;
    return picture;
}

const std::vector<FailureCase>& failureCases()
{
    static const std::vector<FailureCase> cases {
        { "snapshot copy", { { Step::snapshotMetadata } }, Flow::promote, false,
          text ("Could not snapshot the current metadata record."), untouched },
        { "prepared journal: temporary file", { { Step::writeJournalTemporary, "prepared" } }, Flow::promote, false,
          text ("Could not create the durable promotion journal."), untouched },
        { "prepared journal: replace", { { Step::replaceJournal, "prepared" } }, Flow::promote, false,
          text ("Could not create the durable promotion journal."), untouched },
        { "prepared journal and the snapshot's removal",
          { { Step::replaceJournal, "prepared" }, { Step::removeMetadataBackup } }, Flow::promote, false,
          [] (const Named& n) {
              return "Could not create the promotion journal; metadata backup retained at " + n.snapshot + ".";
          },
          with (untouched, { { "vault.json.promotion-backup-<id>", "old record" } }), false, true },
        { "target to backup", { { Step::moveTargetToBackup } }, Flow::promote, false,
          [] (const Named& n) { return "Could not preserve the current payload at " + n.backup + "."; }, untouched },
        { "target to backup, then the journal's removal",
          { { Step::moveTargetToBackup }, { Step::removeJournal } }, Flow::promote, false,
          [] (const Named& n) {
              return "Could not preserve the current payload at " + n.backup + ". Recovery artifacts were retained.";
          },
          with (untouched, { { "vault.json.promotion-backup-<id>", "old record" },
                             { ".orven-promotion-<id>.json", "journal prepared" } }) },
        { "backup_moved journal: temporary file", { { Step::writeJournalTemporary, "backup_moved" } },
          Flow::promote, false, text ("Could not journal the preserved payload." + restored), rolledBackState },
        { "backup_moved journal: replace", { { Step::replaceJournal, "backup_moved" } }, Flow::promote, false,
          text ("Could not journal the preserved payload." + restored), rolledBackState },
        { "backup_moved journal, then the staged payload's removal",
          { { Step::writeJournalTemporary, "backup_moved" }, { Step::removeStaged } }, Flow::promote, false,
          [] (const Named& n) {
              return "Could not journal the preserved payload. Durable recovery journal retained at " + n.journal;
          },
          with (untouched, { { "vault.json.promotion-backup-<id>", "old record" },
                             { ".orven-promotion-<id>.json", "journal prepared" } }) },
        { "staged to target", { { Step::moveStagedToTarget } }, Flow::promote, false,
          text ("Could not activate the staged payload." + restored), rolledBackState },
        { "staged to target, then the backup's return",
          { { Step::moveStagedToTarget }, { Step::moveBackupToTarget } }, Flow::promote, false,
          [] (const Named& n) {
              return "Could not activate the staged payload. Previous payload remains recoverable at " + n.backup
                     + " Durable recovery journal retained at " + n.journal;
          },
          { { "Installer.dmg.backup-<id>", "old payload" },
            { "vault.json", "old record" },
            { "vault.json.promotion-backup-<id>", "old record" },
            { ".orven-promotion-<id>.json", "journal backup_moved" } } },
        { "activated journal", { { Step::writeJournalTemporary, "activated" } }, Flow::promote, false,
          text ("Could not journal activated payload state." + restored), rolledBackState },
        { "record flush before commit", { { Step::syncMetadata } }, Flow::promote, false, text (rolledBack),
          rolledBackState },
        { "committed journal: temporary file", { { Step::writeJournalTemporary, "committed" } }, Flow::promote,
          false, text (rolledBack), rolledBackState },
        { "committed journal: replace", { { Step::replaceJournal, "committed" } }, Flow::promote, false,
          text (rolledBack), rolledBackState },
        { "clean-up: backup", { { Step::removeBackup } }, Flow::promote, true,
          [] (const Named& n) { return retainedAt + n.backup; },
          { { "Installer.dmg", "new payload" },
            { "Installer.dmg.backup-<id>", "old payload" },
            { "vault.json", "new record" },
            { ".orven-promotion-<id>.json", "journal committed" } },
          true },
        { "clean-up: snapshot", { { Step::removeMetadataBackup } }, Flow::promote, true,
          [] (const Named& n) { return retainedAt + n.snapshot; },
          { { "Installer.dmg", "new payload" },
            { "vault.json", "new record" },
            { "vault.json.promotion-backup-<id>", "old record" },
            { ".orven-promotion-<id>.json", "journal committed" } },
          true },
        { "clean-up: backup and snapshot", { { Step::removeBackup }, { Step::removeMetadataBackup } },
          Flow::promote, true, [] (const Named& n) { return retainedAt + n.backup + ", " + n.snapshot; },
          { { "Installer.dmg", "new payload" },
            { "Installer.dmg.backup-<id>", "old payload" },
            { "vault.json", "new record" },
            { "vault.json.promotion-backup-<id>", "old record" },
            { ".orven-promotion-<id>.json", "journal committed" } },
          true },
        { "clean-up: journal", { { Step::removeJournal } }, Flow::promote, true,
          [] (const Named& n) { return retainedAt + n.journal; },
          { { "Installer.dmg", "new payload" },
            { "vault.json", "new record" },
            { ".orven-promotion-<id>.json", "journal committed" } },
          true },
        { "caller's roll-back succeeds", {}, Flow::callerFails, true, text (""), rolledBackState },
        { "caller's roll-back: new payload cannot move aside", { { Step::moveTargetToRejected } },
          Flow::callerFails, false,
          [] (const Named& n) {
              return "Previous payload remains recoverable at " + n.backup + " Durable recovery journal retained at "
                     + n.journal;
          },
          { { "Installer.dmg", "new payload" },
            { "Installer.dmg.backup-<id>", "old payload" },
            { "vault.json", "new record" },
            { "vault.json.promotion-backup-<id>", "old record" },
            { ".orven-promotion-<id>.json", "journal activated" } } },
        { "caller's roll-back: backup cannot return", { { Step::moveBackupToTarget } }, Flow::callerFails, false,
          [] (const Named& n) {
              return "Previous payload remains recoverable at " + n.backup + " Durable recovery journal retained at "
                     + n.journal;
          },
          { { "Installer.dmg", "new payload" },
            { "Installer.dmg.backup-<id>", "old payload" },
            { "vault.json", "new record" },
            { "vault.json.promotion-backup-<id>", "old record" },
            { ".orven-promotion-<id>.json", "journal activated" } } },
        { "caller's roll-back: neither backup nor rejected can return",
          { { Step::moveBackupToTarget }, { Step::moveRejectedToTarget } }, Flow::callerFails, false,
          [] (const Named& n) {
              return "Rejected payload retained at " + n.rejected + " Previous payload remains recoverable at "
                     + n.backup + " Durable recovery journal retained at " + n.journal;
          },
          { { "Installer.dmg.rejected-recovery-<id>", "new payload" },
            { "Installer.dmg.backup-<id>", "old payload" },
            { "vault.json", "new record" },
            { "vault.json.promotion-backup-<id>", "old record" },
            { ".orven-promotion-<id>.json", "journal activated" } } },
        { "caller's roll-back: rejected payload cannot be removed", { { Step::removeRejected } },
          Flow::callerFails, true,
          [] (const Named& n) { return "Restored previous payload; rejected payload retained at " + n.rejected; },
          with (rolledBackState, { { "Installer.dmg.rejected-recovery-<id>", "new payload" } }) },
        { "caller's roll-back: snapshot cannot return", { { Step::moveMetadataBackupToMetadata } },
          Flow::callerFails, false,
          [] (const Named& n) { return "Durable recovery journal retained at " + n.journal; },
          { { "Installer.dmg", "old payload" },
            { "vault.json.promotion-backup-<id>", "old record" },
            { ".orven-promotion-<id>.json", "journal activated" } } },
    };
    return cases;
}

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
    const auto& c = GetParam();
    prepare (true, true);

    PathPromotionTransaction t;
    juce::String message;
    bool result = false;
    {
        StepScript script (c.failures);
        result = t.activate (staged, target, message, record);
        if (result)
        {
            ASSERT_TRUE (writeNewRecord());
            result = c.flow == Flow::promote ? t.commit (message) : t.rollbackInternal (message);
        }
    }

    Named named { t.backup.getFullPathName(), t.journal.getFullPathName(), t.metadataBackup.getFullPathName(), {} };
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        if (entry.getFileName().contains (".rejected-recovery-"))
            named.rejected = entry.getFullPathName();

    EXPECT_EQ (result, c.result);
    EXPECT_EQ (message, c.message (named));
    EXPECT_FALSE (t.activated);
    EXPECT_EQ (picture(), c.left);

    juce::StringArray notes;
    const bool recovered = recover (notes);
    auto expected = c.recoversToNew ? newState() : oldState (true, true);
    juce::StringArray expectedNotes;
    if (c.snapshotNoted)
    {
        expected["vault.json.promotion-backup-<id>"] = "old record";
        expectedNotes.add ("Metadata backup without a journal was retained for review: " + named.snapshot);
    }
    EXPECT_TRUE (recovered);
    EXPECT_EQ (picture(), expected);
    EXPECT_EQ (notes, expectedNotes);
}

INSTANTIATE_TEST_SUITE_P (EveryStep, PromotionFailureTest, ::testing::ValuesIn (failureCases()),
                          [] (const ::testing::TestParamInfo<FailureCase>& paramInfo) {
                              std::string name;
                              for (const char* p = paramInfo.param.name; *p != 0; ++p)
                                  name += std::isalnum ((unsigned char) *p) ? *p : '_';
                              return name;
                          });
} // namespace
