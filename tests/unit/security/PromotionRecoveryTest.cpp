/*
 * Exercises start-up recovery of path promotions. Each test builds a folder on disk holding
 * payloads, records, journals or leftover artefacts. It then runs
 * PathPromotionTransaction::recoverDirectory, either directly or through the fixture's recover,
 * and checks the returned notes and a reading of the tree taken before and after. Journals are
 * written from JournalFields through hubJson::writeFileAtomically, so a case can bend one field of
 * an otherwise ordinary journal. Step failures are injected with StepScript objects held in inner
 * blocks around the calls they are meant to affect.
 */
#include "PromotionFixture.h"

#include "platform/HubJsonFile.h"

using namespace promotionTest;
using orvenTest::makeSymlink;
using orvenTest::readTree;
using orvenTest::writeTree;

namespace
{
// Fixed transaction id shared by every journal, backup, snapshot and staging name below. The tests
// only need it to match across those names, and the expected folder pictures write it as <id>.
const juce::String id = "0123456789abcdef0123456789abcdef";

/** A journal as the transaction writes it, with every field open to a test's own value. */
struct JournalFields
{
    // "activated" is the state these tests expect recovery to roll back (see TemporaryJournals),
    // while "committed" is expected to roll forward.
    juce::String state = "activated";
    juce::String staged, target, backup;
    // A journal with hadTarget false asks a roll-back to delete the target. EscapingJournals
    // relies on this, so any roll-back that ran would show in the tree comparison.
    bool hadTarget = true;
    juce::String metadata, metadataBackup;
    bool metadataExisted = true;

    // Writes every field under its own key, with version 1. The juce::var takes the DynamicObject
    // by reference count, so the raw new is owned by the returned value.
    juce::var toVar() const
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("version", 1);
        object->setProperty ("state", state);
        object->setProperty ("staged", staged);
        object->setProperty ("target", target);
        object->setProperty ("backup", backup);
        object->setProperty ("hadTarget", hadTarget);
        object->setProperty ("metadata", metadata);
        object->setProperty ("metadataBackup", metadataBackup);
        object->setProperty ("metadataExisted", metadataExisted);
        return object;
    }
};

// Adds journal helpers to VaultFolderTest, whose folder, staged, target and record files every
// journal path here is derived from.
class PromotionRecoveryTest : public VaultFolderTest
{
protected:
    /** The journal an "activated" promotion of the Vault folder would have written. */
    JournalFields vaultJournal() const
    {
        JournalFields j;
        j.staged = staged.getFullPathName();
        j.target = target.getFullPathName();
        // The backup and snapshot are the target and record paths with ".backup-<id>" and
        // ".promotion-backup-<id>" appended, the same suffixes the orphan cases use.
        j.backup = target.getFullPathName() + ".backup-" + id;
        j.metadata = record.getFullPathName();
        j.metadataBackup = record.getFullPathName() + ".promotion-backup-" + id;
        return j;
    }

    // Journal name inside the folder. UnreadableOrLinkedJournalsAreRetained builds the same name
    // by hand for its symlink.
    juce::File journalFile() const { return folder.getChildFile (".orven-promotion-" + id + ".json"); }

    void writeJournal (const JournalFields& fields) const
    {
        // ASSERT_TRUE in a void helper returns only from the helper, so a test calling
        // writeJournal keeps running after a failed write.
        ASSERT_TRUE (hubJson::writeFileAtomically (journalFile(), fields.toVar()));
    }
};

// A hub folder with includeAll true and a shared Applications folder with includeAll false, each
// holding nothing recovery should act on. Both must succeed with no notes and an unchanged tree.
TEST_F (PromotionRecoveryTest, QuietOnCleanFolders)
{
    const auto applications = tempRoot().getChildFile ("Applications");
    writeTree (applications.getChildFile ("Orven DAW.app"),
               {{"/", ""}, {"Contents/", ""}, {"Contents/Info.plist", "plist"}});
    writeTree (applications.getChildFile ("Notes.txt"), {{"", "text"}});

    // The fixture's folder is read whole, while in Applications only hub-owned entries may be
    // considered, so the unrelated bundle and text file must survive.
    for (const auto& [root, includeAll] : {std::pair{folder, true}, std::pair{applications, false}})
    {
        const auto before = readTree (root);
        juce::StringArray notes;
        EXPECT_TRUE (PathPromotionTransaction::recoverDirectory (root, {}, notes, includeAll));
        EXPECT_TRUE (notes.isEmpty()) << notes.joinIntoString ("\n");
        EXPECT_EQ (readTree (root), before);
    }
}

// Three roots are refused: a symlink to the real folder, a missing directory and the record, which
// is a file. Each must fail with exactly one note naming that root.
TEST_F (PromotionRecoveryTest, UntrustedRootIsRefusedWithoutTouchingIt)
{
    prepare (true, true);
    writeJournal (vaultJournal());
    const auto linkedRoot = tempRoot().getChildFile ("linked");
    ASSERT_TRUE (makeSymlink (folder, linkedRoot));

    // Reading all of tempRoot also catches a replay of the real folder's journal through the link.
    const auto before = readTree (tempRoot());
    for (const auto& root : {linkedRoot, tempRoot().getChildFile ("missing"), record})
    {
        juce::StringArray notes;
        EXPECT_FALSE (PathPromotionTransaction::recoverDirectory (root, record, notes, true));
        EXPECT_EQ (notes, juce::StringArray ("Refused untrusted recovery root: " + root.getFullPathName()));
    }
    EXPECT_EQ (readTree (tempRoot()), before);
}

// Symlinked children make the result false without adding any note. Both links and the directory
// they point to must be left as they were.
TEST_F (PromotionRecoveryTest, ChildLinkFailsTheResultWithoutANote)
{
    const auto applications = tempRoot().getChildFile ("Applications");
    const auto realApp = tempRoot().getChildFile ("elsewhere/Orven DAW.app");
    writeTree (realApp, {{"/", ""}, {"Contents/", ""}});
    ASSERT_TRUE (applications.createDirectory());
    ASSERT_TRUE (makeSymlink (realApp, applications.getChildFile ("Orven DAW.app")));
    ASSERT_TRUE (makeSymlink (realApp, applications.getChildFile (".orven-hub-Orven DAW.app.installing-" + id)));

    juce::StringArray notes;
    EXPECT_FALSE (PathPromotionTransaction::recoverDirectory (applications, {}, notes, false));
    EXPECT_TRUE (notes.isEmpty()) << notes.joinIntoString ("\n");
    EXPECT_TRUE (applications.getChildFile ("Orven DAW.app").isSymbolicLink());
    EXPECT_TRUE (applications.getChildFile (".orven-hub-Orven DAW.app.installing-" + id).isSymbolicLink());
    EXPECT_TRUE (realApp.isDirectory());
}

// A journal that names anything outside its folder, or a record other than the folder's own, is reported and
// nothing it names is touched.
TEST_F (PromotionRecoveryTest, EscapingJournalsAreKeptAndNothingIsTouched)
{
    // Everything a bent journal could point at lives in "elsewhere", beside the fixture's folder
    // rather than inside it.
    const auto elsewhere = tempRoot().getChildFile ("elsewhere");
    const auto foreignRecord = elsewhere.getChildFile ("installed.json");
    const auto outsideFile = elsewhere.getChildFile ("Installer.dmg");

    struct Case
    {
        const char* what;
        std::function<void (JournalFields&)> change;
    };
    // Each case changes one or two fields of the vault journal. Any of them must make recovery
    // refuse the whole journal with the same note.
    const Case cases[] = {
        {"target outside", [&] (JournalFields& j) { j.target = outsideFile.getFullPathName(); }},
        {"target escapes with ..",
         [&] (JournalFields& j) { j.target = folder.getFullPathName() + "/../../elsewhere/Installer.dmg"; }},
        {"target relative", [&] (JournalFields& j) { j.target = "Installer.dmg"; }},
        {"target empty", [&] (JournalFields& j) { j.target = ""; }},
        {"staged outside", [&] (JournalFields& j) { j.staged = elsewhere.getChildFile ("x.part").getFullPathName(); }},
        {"backup outside", [&] (JournalFields& j) { j.backup = outsideFile.getFullPathName(); }},
        {"foreign record",
         [&] (JournalFields& j)
         {
             j.metadata = foreignRecord.getFullPathName();
             j.metadataBackup = foreignRecord.getFullPathName() + ".promotion-backup-" + id;
         }},
        {"snapshot beside another folder", [&] (JournalFields& j)
         { j.metadataBackup = elsewhere.getChildFile ("vault.json.promotion-backup-" + id).getFullPathName(); }},
        {"snapshot without a record", [&] (JournalFields& j) { j.metadata = ""; }},
    };

    prepare (true, true);
    // With the staged file gone, the only things a replay could move are the target, the files
    // planted outside and the record.
    staged.deleteFile();
    // Every outside path holds real content, so a move, copy or deletion among them would change
    // the tree reading.
    writeTree (outsideFile, {{"", oldPayload}});
    writeTree (foreignRecord, {{"", oldRecord}});
    writeTree (foreignRecord.getSiblingFile ("installed.json.promotion-backup-" + id), {{"", newRecord}});
    writeTree (elsewhere.getChildFile ("x.part"), {{"", newPayload}});
    writeTree (elsewhere.getChildFile ("vault.json.promotion-backup-" + id), {{"", newRecord}});

    // The same journal file is overwritten for each case, so every run sees exactly one journal.
    for (const auto& c : cases)
    {
        auto fields = vaultJournal();
        fields.hadTarget = false; // a roll-back would delete the target: shows that nothing ran
        c.change (fields);
        writeJournal (fields);

        const auto before = readTree (tempRoot());
        juce::StringArray notes;
        // The journal that was refused is part of before, so the tree comparison also shows it was
        // retained.
        EXPECT_FALSE (PathPromotionTransaction::recoverDirectory (folder, record, notes, true)) << c.what;
        EXPECT_EQ (notes, juce::StringArray ("Promotion journal escaped its approved roots and was retained: " +
                                             journalFile().getFullPathName()))
            << c.what;
        EXPECT_EQ (readTree (tempRoot()), before) << c.what;
    }
}

// A journal that is a symlink is refused with its own note even though it points at a valid
// journal. Journal texts that are not a readable object are retained unchanged with a different
// note.
TEST_F (PromotionRecoveryTest, UnreadableOrLinkedJournalsAreRetained)
{
    prepare (true, true);
    staged.deleteFile();
    const auto real = tempRoot().getChildFile ("elsewhere/journal.json");
    ASSERT_TRUE (real.getParentDirectory().createDirectory());
    ASSERT_TRUE (hubJson::writeFileAtomically (real, vaultJournal().toVar()));
    const auto linked = folder.getChildFile (".orven-promotion-" + id + ".json");
    // The link carries the exact name recovery looks for, so only its being a link sets it apart.
    ASSERT_TRUE (makeSymlink (real, linked));

    juce::StringArray notes;
    EXPECT_FALSE (recover (notes));
    EXPECT_EQ (notes, juce::StringArray ("Refused untrusted promotion journal: " + linked.getFullPathName()));
    EXPECT_TRUE (linked.isSymbolicLink());
    linked.deleteFile();

    // An empty text, a JSON array, a bare JSON string and a truncated object: none is a readable
    // journal object.
    for (const char* text : {"", "[1, 2]", "\"activated\"", "{ \"state\": \"activ"})
    {
        writeTree (journalFile(), {{"", text}});
        const auto before = readTree (folder);
        notes.clear();
        EXPECT_FALSE (recover (notes)) << text;
        EXPECT_EQ (notes, juce::StringArray ("Invalid promotion journal retained: " + journalFile().getFullPathName()))
            << text;
        // before is taken after writing the bad journal, so the check proves recovery neither
        // moved nor deleted it.
        EXPECT_EQ (readTree (folder), before) << text;
    }
}

// A crash inside a journal write leaves "<journal>_temp<hex>.json" beside it.
TEST_F (PromotionRecoveryTest, TemporaryJournals)
{
    // Temporary name: the journal name without its extension, followed by "_temp" and a hex suffix
    // and ".json".
    const auto temporary = folder.getChildFile (".orven-promotion-" + id + "_temp1a2b3c4d.json");
    // The first 40 characters of a serialised journal stand in for a write cut short.
    const auto halfWritten = hubJson::toFileText (vaultJournal().toVar()).substring (0, 40);

    // Alone (the crash came during the first write), a torn one is reported like any unreadable journal.
    prepare (true, true);
    // No real journal exists yet, so the torn temporary is the only promotion file present.
    writeTree (temporary, {{"", halfWritten.toStdString()}});
    juce::StringArray notes;
    EXPECT_FALSE (recover (notes));
    EXPECT_EQ (notes, juce::StringArray ("Invalid promotion journal retained: " + temporary.getFullPathName()));
    EXPECT_TRUE (temporary.existsAsFile());

    // Beside the journal it was to replace, it never took effect, torn or whole: the journal is replayed and the
    // temporary file goes.
    auto committed = vaultJournal();
    // A whole temporary claiming "committed" tests that a readable temporary still does not
    // override the journal beside it.
    committed.state = "committed";
    for (const auto& content : {halfWritten, hubJson::toFileText (committed.toVar())})
    {
        // Each content starts from an empty folder, so nothing left by the previous run can affect
        // the next.
        folder.deleteRecursively();
        folder.createDirectory();
        prepare (true, true);
        PathPromotionTransaction t;
        juce::String message;
        // A real activate followed by the new record leaves an "activated" journal, as if the
        // process had stopped before commit.
        ASSERT_TRUE (t.activate (staged, target, message, record));
        ASSERT_TRUE (writeNewRecord());
        // Derived from t.journal, so the temporary sits beside the actual journal whatever name
        // activate chose.
        const auto journalTemporary =
            t.journal.getSiblingFile (t.journal.getFileNameWithoutExtension() + "_temp1a2b3c4d.json");
        writeTree (journalTemporary, {{"", content.toStdString()}});

        notes.clear();
        EXPECT_TRUE (recover (notes));
        EXPECT_TRUE (notes.isEmpty()) << notes.joinIntoString ("\n");
        // Both contents must give the same old state and no notes, and the temporary file is
        // expected to be gone.
        EXPECT_EQ (picture(), oldState (true, true)) << "the journal said activated: roll back";
    }
}

TEST_F (PromotionRecoveryTest, MissingSnapshotKeepsTheJournalAndIsReportedEveryTime)
{
    prepare (true, true);
    staged.deleteFile();
    // The journal asks for a roll-back whose record snapshot does not exist, while payload and
    // record already hold their old contents.
    writeJournal (vaultJournal()); // payload and record already back, snapshot gone

    // Two runs prove the condition is not cleared by reporting it: each run fails and gives the
    // same two notes.
    for (int run = 0; run < 2; ++run)
    {
        juce::StringArray notes;
        EXPECT_FALSE (recover (notes));
        EXPECT_EQ (notes,
                   juce::StringArray ("Metadata backup missing: " + vaultJournal().metadataBackup,
                                      "Promotion recovery remains actionable at " + journalFile().getFullPathName()));
        auto expected = oldState (true, true);
        // The retained journal is expected in the picture next to the old payload and record.
        expected[".orven-promotion-<id>.json"] = "journal activated";
        EXPECT_EQ (picture(), expected);
    }
}

// Artefacts without a journal: a hub-owned folder is tidied; in a shared Applications folder only ".orven-hub-"
// entries are touched.
TEST_F (PromotionRecoveryTest, OrphanArtifacts)
{
    const Tree bundle{{"/", ""}, {"Contents/", ""}, {"Contents/Info.plist", "plist"}};
    // Keys that writeTree content and describeFolder's reading share, so expected folders can name
    // contents rather than spell them out.
    const std::map<std::string, Tree> known{
        {"payload", {{"", oldPayload}}}, {"record", {{"", oldRecord}}}, {"bundle", bundle}};

    // One orphan layout: the entries written, the folder describeFolder should read afterwards,
    // and the entries expected in the notes. Leaving notedNames out means no notes.
    struct Case
    {
        const char* what;
        bool includeAll;
        std::vector<std::pair<juce::String, std::string>> entries; // name, known content
        FolderPicture after;
        juce::StringArray notedNames;
    };
    // In a hub folder, a lone backup or rejected copy is renamed back to its base. A backup beside
    // its base stays and is reported, while a rejected copy beside its base is deleted, and .part
    // and .installing entries go. A snapshot stays and is reported unless it equals its record.
    // With includeAll false, only ".orven-hub-" entries change, and snapshots are always reported.
    const Case cases[] = {
        {"backup without its base returns",
         true,
         {{"Installer.dmg.backup-" + id, "payload"}},
         {{"Installer.dmg", "payload"}}},
        {"backup beside its base stays",
         true,
         {{"Installer.dmg", "payload"}, {"Installer.dmg.backup-" + id, "payload"}},
         {{"Installer.dmg", "payload"}, {"Installer.dmg.backup-<id>", "payload"}},
         {"Installer.dmg.backup-" + id}},
        {"rejected without its base returns",
         true,
         {{"Installer.dmg.rejected-recovery-" + id, "payload"}},
         {{"Installer.dmg", "payload"}}},
        {"rejected beside its base goes",
         true,
         {{"Installer.dmg", "payload"}, {"Installer.dmg.rejected-recovery-" + id, "record"}},
         {{"Installer.dmg", "payload"}}},
        {"downloads and staging in a hub folder go",
         true,
         {{"Installer.dmg.part", "payload"}, {"1.0.0.installing-" + id, "bundle"}},
         {}},
        {"name starting with .backup- is no backup",
         true,
         {{".backup-" + id, "payload"}},
         {{".backup-<id>", "payload"}}},
        {"snapshot stays and is reported",
         true,
         {{"vault.json.promotion-backup-" + id, "record"}},
         {{"vault.json.promotion-backup-<id>", "record"}},
         {"vault.json.promotion-backup-" + id}},
        {"snapshot unlike its record stays and is reported",
         true,
         {{"vault.json", "payload"}, {"vault.json.promotion-backup-" + id, "record"}},
         {{"vault.json", "payload"}, {"vault.json.promotion-backup-<id>", "record"}},
         {"vault.json.promotion-backup-" + id}},
        {"snapshot equal to its record goes quietly",
         true,
         {{"vault.json", "record"}, {"vault.json.promotion-backup-" + id, "record"}},
         {{"vault.json", "record"}}},
        {"application backup and rejected bundle are left to their journals",
         false,
         {{"Orven DAW.app.backup-" + id, "bundle"}, {"Orven DAW.app.rejected-recovery-" + id, "bundle"}},
         {{"Orven DAW.app.backup-<id>", "bundle"}, {"Orven DAW.app.rejected-recovery-<id>", "bundle"}}},
        {"hub staging copy in Applications goes, a .part stays",
         false,
         {{".orven-hub-Orven DAW.app.installing-" + id, "bundle"},
          {"Orven DAW.app.installing-" + id, "bundle"},
          {"Movie.part", "payload"}},
         {{"Orven DAW.app.installing-<id>", "bundle"}, {"Movie.part", "payload"}}},
        {"hub backup in Applications returns",
         false,
         {{".orven-hub-Orven DAW.app.backup-" + id, "bundle"}},
         {{".orven-hub-Orven DAW.app", "bundle"}}},
        {"snapshot in Applications is reported too, even beside an equal record",
         false,
         {{"installed.json", "record"}, {"installed.json.promotion-backup-" + id, "record"}},
         {{"installed.json", "record"}, {"installed.json.promotion-backup-<id>", "record"}},
         {"installed.json.promotion-backup-" + id}},
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh directory, so layouts never mix.
        const auto root = tempRoot().getChildFile ("case");
        root.deleteRecursively();
        ASSERT_TRUE (root.createDirectory());
        for (const auto& [name, content] : c.entries)
            writeTree (root.getChildFile (name), known.at (content));

        // Snapshot names get the metadata note and every other retained name gets the last-good
        // note, in notedNames order.
        juce::StringArray expectedNotes;
        for (const auto& name : c.notedNames)
            expectedNotes.add ((name.contains (".promotion-backup-")
                                    ? "Metadata backup without a journal was retained for review: "
                                    : "Last-good backup retained for review: ") +
                               root.getChildFile (name).getFullPathName());

        // Twice: the second start-up finds nothing more to do and reports what stays again.
        for (int run = 0; run < 2; ++run)
        {
            juce::StringArray notes;
            // Retained-for-review notes do not fail the result: every case here must return true.
            EXPECT_TRUE (PathPromotionTransaction::recoverDirectory (root, {}, notes, c.includeAll)) << c.what;
            EXPECT_EQ (notes, expectedNotes) << c.what;
            EXPECT_EQ (orvenTest::describeFolder (root, known), c.after) << c.what;
        }
    }
}

// A recovery step that fails keeps the journal with a note; the next start-up finishes the job.
TEST_F (PromotionRecoveryTest, FailedRecoveryStepsAreRetriedAtTheNextStartUp)
{
    // A promotion stopped part-way, one recovery step made to fail on the first run, and the notes
    // that failure must produce.
    struct Case
    {
        const char* what;
        bool committed;
        Step failing;
        std::function<juce::StringArray (const PathPromotionTransaction&)> notes;
    };
    // Note added whenever recovery keeps a journal because a step did not finish.
    const auto actionable = [] (const PathPromotionTransaction& t)
    { return "Promotion recovery remains actionable at " + t.journal.getFullPathName(); };
    // The artefact pass runs after the journals and sees the backup that stayed beside its payload.
    const auto lastGood = [] (const PathPromotionTransaction& t)
    { return "Last-good backup retained for review: " + t.backup.getFullPathName(); };
    // Two roll-backs from "activated" and two roll-forwards from "committed", each failing a
    // different step.
    const Case cases[] = {
        {"roll-back: backup cannot return", false, Step::moveBackupToTarget,
         [&] (const PathPromotionTransaction& t)
         {
             // Failing to return the backup gives three notes: the payload backup, the kept
             // journal, and the artefact pass reporting the backup that stayed.
             return juce::StringArray ("Previous payload remains recoverable at " + t.backup.getFullPathName(),
                                       actionable (t), lastGood (t));
         }},
        {"roll-back: record cannot return", false, Step::copyMetadataBackupToMetadata,
         [&] (const PathPromotionTransaction& t) { return juce::StringArray (actionable (t)); }},
        {"roll-forward: backup cannot be removed", true, Step::removeBackup,
         [&] (const PathPromotionTransaction& t) { return juce::StringArray (actionable (t), lastGood (t)); }},
        {"roll-forward: journal cannot be removed", true, Step::removeJournal,
         [&] (const PathPromotionTransaction& t) { return juce::StringArray (actionable (t)); }},
    };

    for (const auto& c : cases)
    {
        folder.deleteRecursively();
        folder.createDirectory();
        prepare (true, true);

        // A promotion that the process left behind: activated (the transaction was dropped) or committed with its
        // backup still in place.
        PathPromotionTransaction t;
        juce::String message;
        ASSERT_TRUE (t.activate (staged, target, message, record));
        ASSERT_TRUE (writeNewRecord());
        // In the committed cases, commit runs with removeBackup failing. Commit must still succeed
        // and leave its backup behind.
        if (c.committed)
        {
            // Destroyed at the end of the if-block, so the failure affects only this commit.
            StepScript keepBackup ({{Step::removeBackup}});
            ASSERT_TRUE (t.commit (message));
        }

        {
            // The script lives only for this block, so the second recover below runs every step
            // normally.
            StepScript script ({{c.failing}});
            juce::StringArray notes;
            EXPECT_FALSE (recover (notes)) << c.what;
            EXPECT_EQ (notes, c.notes (t)) << c.what;
            // A journal whose step failed must survive, or the next start-up would have nothing to
            // finish.
            EXPECT_TRUE (t.journal.existsAsFile()) << c.what;
        }

        juce::StringArray notes;
        // The retry must complete with no notes: forward to the new state when committed, back to
        // the old state otherwise.
        EXPECT_TRUE (recover (notes)) << c.what;
        EXPECT_TRUE (notes.isEmpty()) << c.what << ": " << notes.joinIntoString ("\n");
        EXPECT_EQ (picture(), c.committed ? newState() : oldState (true, true)) << c.what;
    }
}
} // namespace
