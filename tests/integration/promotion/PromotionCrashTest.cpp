#include "security/PathPromotionTransaction.h"

#include "support/FolderPicture.h"
#include "support/HelperProcess.h"
#include "support/TempHome.h"

#include <csignal>
#include <sys/wait.h>

#include <iostream>

using hubSecurity::PathPromotionTransaction;
using orvenTest::FolderPicture;
using orvenTest::HelperProcess;
using orvenTest::Tree;

namespace
{
template <size_t size>
std::string bytes (const char (&text)[size])
{
    return std::string (text, size - 1);
}

const std::string oldPayload = bytes ("old installer\r\n\0\x01\xff");
const std::string newPayload = bytes ("new installer\n\0\x02\xfe tail");
const std::string oldRecord = "{\r\n  \"version\": \"1.0.0\"\r\n}";
const std::string newRecord = "{\r\n  \"version\": \"2.0.0\"\r\n}";
const Tree oldBundle{{"/", ""},
                     {"Contents/", ""},
                     {"Contents/Info.plist", "1.0.0"},
                     {"Contents/MacOS/", ""},
                     {"Contents/MacOS/ORVEN DAW", "old binary"}};
const Tree newBundle{{"/", ""},
                     {"Contents/", ""},
                     {"Contents/Info.plist", "2.0.0"},
                     {"Contents/MacOS/", ""},
                     {"Contents/MacOS/ORVEN DAW", "new binary"},
                     {"Contents/Resources/", ""},
                     {"Contents/Resources/Factory.bin", "data"}};

struct Scenario
{
    const char* name;
    bool bundle; // a directory payload in a shared Applications folder, without a record
    bool withTarget;
    bool withRecord;
    std::vector<std::string> points; // every step that changes the disk, in order
};

// The file payloads promote into a Vault product folder with its "vault.json"; the bundle into an Applications
// folder, where the start-up recovery touches nothing but what the journal names.
const Scenario scenarios[] = {
    {"installer replacing installer and record",
     false,
     true,
     true,
     {"snapshotMetadata -", "writeJournalTemporary prepared", "replaceJournal prepared", "moveTargetToBackup -",
      "writeJournalTemporary backup_moved", "replaceJournal backup_moved", "moveStagedToTarget -",
      "writeJournalTemporary activated", "replaceJournal activated", "callerRecord -",
      "writeJournalTemporary committed", "replaceJournal committed", "removeBackup -", "removeMetadataBackup -",
      "removeJournal -"}},
    {"installer into an empty spot beside a record",
     false,
     false,
     true,
     {"snapshotMetadata -", "writeJournalTemporary prepared", "replaceJournal prepared",
      "writeJournalTemporary backup_moved", "replaceJournal backup_moved", "moveStagedToTarget -",
      "writeJournalTemporary activated", "replaceJournal activated", "callerRecord -",
      "writeJournalTemporary committed", "replaceJournal committed", "removeMetadataBackup -", "removeJournal -"}},
    {"first installer and first record",
     false,
     false,
     false,
     {"writeJournalTemporary prepared", "replaceJournal prepared", "writeJournalTemporary backup_moved",
      "replaceJournal backup_moved", "moveStagedToTarget -", "writeJournalTemporary activated",
      "replaceJournal activated", "callerRecord -", "writeJournalTemporary committed", "replaceJournal committed",
      "removeJournal -"}},
    {"bundle replacing bundle",
     true,
     true,
     false,
     {"writeJournalTemporary prepared", "replaceJournal prepared", "moveTargetToBackup -",
      "writeJournalTemporary backup_moved", "replaceJournal backup_moved", "moveStagedToTarget -",
      "writeJournalTemporary activated", "replaceJournal activated", "writeJournalTemporary committed",
      "replaceJournal committed", "removeBackup -", "removeJournal -"}},
    {"first bundle",
     true,
     false,
     false,
     {"writeJournalTemporary prepared", "replaceJournal prepared", "writeJournalTemporary backup_moved",
      "replaceJournal backup_moved", "moveStagedToTarget -", "writeJournalTemporary activated",
      "replaceJournal activated", "writeJournalTemporary committed", "replaceJournal committed", "removeJournal -"}},
};

/** The ways a promotion ends in a roll-back: the caller's own step fails after it wrote its record, or a step of the
    transaction fails and it rolls back on its own (before or after the payload moved, or when committing). */
struct RollbackFlow
{
    const char* name;
    const char* failure; // the helper's last argument
};

const RollbackFlow rollbackFlows[] = {
    {"the caller's step fails", "caller-fails"},
    {"the staged payload cannot move into place", "moveStagedToTarget"},
    {"the activated state cannot be journaled", "writeJournalTemporary:activated"},
    {"the commit cannot be journaled", "writeJournalTemporary:committed"},
};

/** What a helper run printed: the steps it did (after the "point <n> " prefix), how many came before a "rollback"
    line (-1 without one), and the other lines. */
struct HelperRun
{
    std::vector<std::string> points;
    int pointsBeforeRollback = -1;
    std::vector<std::string> other;
};

bool isOrphanStep (const std::string& step)
{
    return step.rfind ("removeOrphanArtifact", 0) == 0 || step.rfind ("moveOrphanToBase", 0) == 0;
}

class PromotionCrashTest : public orvenTest::TempHomeTest
{
protected:
    /** Lays out the folder as it is just before the promotion and returns the helper's arguments. */
    juce::StringArray prepare (const Scenario& s)
    {
        bundle = s.bundle;
        folder = tempRoot().getChildFile (s.bundle ? "Applications" : "Vault/orven-daw");
        folder.deleteRecursively();
        EXPECT_TRUE (folder.createDirectory());

        if (s.bundle)
        {
            target = folder.getChildFile ("ORVEN DAW.app");
            const auto staged = folder.getChildFile (".orven-hub-ORVEN DAW.app.installing-" + juce::Uuid().toString());
            orvenTest::writeTree (staged, newBundle);
            if (s.withTarget)
                orvenTest::writeTree (target, oldBundle);
            record = juce::File();
            return {"promote", staged.getFullPathName(), target.getFullPathName(), "-", "-", "0"};
        }

        target = folder.getChildFile ("ORVEN DAW 2.0.0.dmg");
        const auto staged = folder.getChildFile ("ORVEN DAW 2.0.0.dmg.part");
        record = folder.getChildFile ("vault.json");
        const auto newRecordFile = tempRoot().getChildFile ("new-record.json");
        orvenTest::writeTree (staged, {{"", newPayload}});
        orvenTest::writeTree (newRecordFile, {{"", newRecord}});
        if (s.withTarget)
            orvenTest::writeTree (target, {{"", oldPayload}});
        if (s.withRecord)
            orvenTest::writeTree (record, {{"", oldRecord}});
        return {"promote",
                staged.getFullPathName(),
                target.getFullPathName(),
                record.getFullPathName(),
                newRecordFile.getFullPathName(),
                "0"};
    }

    FolderPicture picture() const
    {
        return orvenTest::describeFolder (folder, {{"old payload", {{"", oldPayload}}},
                                                   {"new payload", {{"", newPayload}}},
                                                   {"old record", {{"", oldRecord}}},
                                                   {"new record", {{"", newRecord}}},
                                                   {"old bundle", oldBundle},
                                                   {"new bundle", newBundle}});
    }

    FolderPicture oldState (const Scenario& s) const
    {
        FolderPicture p;
        if (s.withTarget)
            p[target.getFileName().toStdString()] = s.bundle ? "old bundle" : "old payload";
        if (s.withRecord)
            p["vault.json"] = "old record";
        return p;
    }

    FolderPicture newState (const Scenario& s) const
    {
        if (s.bundle)
            return {{target.getFileName().toStdString(), "new bundle"}};
        return {{target.getFileName().toStdString(), "new payload"}, {"vault.json", "new record"}};
    }

    /** The start-up recovery's arguments for the folder, as the owning service runs it. */
    juce::StringArray recoveryArguments() const
    {
        return {"recover", folder.getFullPathName(), record == juce::File() ? "-" : record.getFullPathName(),
                bundle ? "0" : "1", "0"};
    }

    /** Runs the helper to its end. */
    static HelperRun runToEnd (const juce::StringArray& arguments, int expectedExitCode)
    {
        HelperRun run;
        HelperProcess helper ("orven-promotion-crash-helper", arguments);
        EXPECT_TRUE (helper.started());
        for (auto line = helper.readLine(); !line.empty(); line = helper.readLine())
        {
            if (line.rfind ("point ", 0) == 0)
                run.points.push_back (line.substr (line.find (' ', 6) + 1));
            else if (line == "rollback")
                run.pointsBeforeRollback = (int)run.points.size();
            else
                run.other.push_back (line);
        }
        const auto status = helper.wait();
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == expectedExitCode) << status;
        return run;
    }

    /** Runs the helper up to the given step and kills it there with SIGKILL. */
    static void killAt (juce::StringArray arguments, int point, const std::string& step)
    {
        arguments.set (arguments[0] == "promote" ? 5 : 4, juce::String (point));
        HelperProcess helper ("orven-promotion-crash-helper", arguments);
        ASSERT_TRUE (helper.started());
        const auto prefix = "point " + std::to_string (point) + " ";
        auto line = helper.readLine();
        while (!line.empty() && line.rfind (prefix, 0) != 0)
            line = helper.readLine();
        ASSERT_EQ (line, "point " + std::to_string (point) + " " + step);

        helper.killHard();
        const auto status = helper.wait();
        ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
    }

    /** Two start-ups in this process: each one ends in the expected state without a note. */
    void recoverTwice (const FolderPicture& expected)
    {
        for (int run = 0; run < 2; ++run)
        {
            juce::StringArray notes;
            EXPECT_TRUE (PathPromotionTransaction::recoverDirectory (folder, record, notes, !bundle))
                << "start-up " << run + 1;
            EXPECT_EQ (notes, juce::StringArray()) << "start-up " << run + 1;
            EXPECT_EQ (picture(), expected) << "start-up " << run + 1;
        }
    }

    /** The folder was left by a crash. The next start-up's recovery is killed in turn at each step it takes (the
        folder laid out afresh each time), and the start-ups after it must still end in the expected state, quietly.
        An uninterrupted recovery must do the same. */
    void expectRecoveryToSurviveKills (const FolderPicture& expected)
    {
        const auto crashed = orvenTest::readTree (folder);
        const auto restoreCrashed = [&]
        {
            folder.deleteRecursively();
            orvenTest::writeTree (folder, crashed);
        };

        const auto listed = runToEnd (recoveryArguments(), 0);
        EXPECT_EQ (listed.other, std::vector<std::string>{"recovered"});
        EXPECT_EQ (picture(), expected) << "uninterrupted recovery";

        for (int point = 1; point <= (int)listed.points.size(); ++point)
        {
            const auto& step = listed.points[(size_t)point - 1];
            SCOPED_TRACE ("recovery killed after " + step);
            restoreCrashed();
            killAt (recoveryArguments(), point, step);
            ++(isOrphanStep (step) ? orphanKills : journalReplayKills);
            recoverTwice (expected);
        }

        restoreCrashed();
        recoverTwice (expected);
    }

    void printCounts (const char* what, int promotionKills)
    {
        std::cout << "[ crash    ] " << what << ": " << promotionKills << " kill points, then " << journalReplayKills
                  << " kills while recovery replayed a journal and " << orphanKills
                  << " while it tidied artefacts; every one ended old or new with no note" << std::endl;
        RecordProperty ("promotionKillPoints", promotionKills);
        RecordProperty ("journalReplayKillPoints", journalReplayKills);
        RecordProperty ("orphanKillPoints", orphanKills);
    }

    juce::File folder, target, record;
    bool bundle = false;
    int journalReplayKills = 0, orphanKills = 0;
};

TEST_F (PromotionCrashTest, KilledAfterEveryDiskChangeRecoversToOldOrNew)
{
    int killPoints = 0;

    for (const auto& s : scenarios)
    {
        SCOPED_TRACE (s.name);

        // A run without a kill lists the steps and ends committed.
        auto arguments = prepare (s);
        const auto listed = runToEnd (arguments, 0);
        ASSERT_EQ (listed.points, s.points);
        EXPECT_EQ (listed.other, std::vector<std::string>{"committed "});
        EXPECT_EQ (picture(), newState (s));

        // From the rename of the "committed" journal on, the promotion stands.
        const auto committedAt =
            (int)(std::find (s.points.begin(), s.points.end(), "replaceJournal committed") - s.points.begin()) + 1;

        for (int point = 1; point <= (int)s.points.size(); ++point)
        {
            const auto& step = s.points[(size_t)point - 1];
            SCOPED_TRACE ("killed after " + step);

            arguments = prepare (s);
            killAt (arguments, point, step);
            ++killPoints;

            // A snapshot taken just before the kill equals the untouched record and is tidied without a note.
            expectRecoveryToSurviveKills (point >= committedAt ? newState (s) : oldState (s));
        }
    }

    printCounts ("promotion", killPoints);
}

// A roll-back is killed at each of its steps: whichever way it began, the next start-up finishes it.
TEST_F (PromotionCrashTest, RollbackKilledAtEveryStepRecoversToOld)
{
    int killPoints = 0;

    for (const auto& s : scenarios)
        for (const auto& flow : rollbackFlows)
        {
            SCOPED_TRACE (juce::String (s.name) + ", " + flow.name);

            auto arguments = prepare (s);
            arguments.add (flow.failure);
            const auto listed = runToEnd (arguments, 1);
            ASSERT_GE (listed.pointsBeforeRollback, 0);
            ASSERT_EQ (listed.other.size(), 1u);
            EXPECT_EQ (listed.other[0].rfind ("rolled back", 0) == 0 || listed.other[0].rfind ("failed ", 0) == 0, true)
                << listed.other[0];
            EXPECT_EQ (listed.other[0].find ("retained"), std::string::npos) << listed.other[0];
            EXPECT_EQ (picture(), oldState (s)) << "an uninterrupted roll-back";

            for (int point = listed.pointsBeforeRollback + 1; point <= (int)listed.points.size(); ++point)
            {
                const auto& step = listed.points[(size_t)point - 1];
                SCOPED_TRACE ("roll-back killed after " + step);

                arguments = prepare (s);
                arguments.add (flow.failure);
                killAt (arguments, point, step);
                ++killPoints;

                expectRecoveryToSurviveKills (oldState (s));
            }
        }

    printCounts ("roll-back", killPoints);
}

// Artefacts that no journal explains, as crashes and interrupted tidying leave them in a Vault folder: the backup of
// an installer whose name is free again, a download, a staging folder and a record snapshot equal to its record.
TEST_F (PromotionCrashTest, TidyingKilledAtEveryStepEndsTidy)
{
    const Scenario s = scenarios[0];
    prepare (s);
    target.moveFileTo (target.getSiblingFile (target.getFileName() + ".backup-" + juce::Uuid().toString()));
    orvenTest::writeTree (folder.getChildFile ("2.0.0.installing-" + juce::Uuid().toString()), newBundle);
    orvenTest::writeTree (record.getSiblingFile ("vault.json.promotion-backup-" + juce::Uuid().toString()),
                          {{"", oldRecord}});

    expectRecoveryToSurviveKills (oldState (s));
    EXPECT_GE (orphanKills, 4);
    printCounts ("artefacts", 0);
}
} // namespace
