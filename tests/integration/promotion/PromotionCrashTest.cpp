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

class PromotionCrashTest : public orvenTest::TempHomeTest
{
protected:
    /** Lays out the folder as it is just before the promotion and returns the helper's arguments. */
    juce::StringArray prepare (const Scenario& s)
    {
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
            return {staged.getFullPathName(), target.getFullPathName(), "-", "-", "0"};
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
        return {staged.getFullPathName(), target.getFullPathName(), record.getFullPathName(),
                newRecordFile.getFullPathName(), "0"};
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

    /** The next start-up's pass over the folder, as the owning service runs it. */
    bool recover (const Scenario& s, juce::StringArray& notes) const
    {
        return PathPromotionTransaction::recoverDirectory (folder, record, notes, !s.bundle);
    }

    juce::File folder, target, record;
};

TEST_F (PromotionCrashTest, KilledAfterEveryDiskChangeRecoversToOldOrNew)
{
    int killPoints = 0;

    for (const auto& s : scenarios)
    {
        SCOPED_TRACE (s.name);

        // A run without a kill lists the steps and ends committed.
        auto arguments = prepare (s);
        std::vector<std::string> listed;
        {
            HelperProcess helper ("orven-promotion-crash-helper", arguments);
            ASSERT_TRUE (helper.started());
            for (auto line = helper.readLine(); !line.empty(); line = helper.readLine())
                if (line.rfind ("point ", 0) == 0)
                    listed.push_back (line.substr (line.find (' ', 6) + 1));
                else
                    EXPECT_EQ (line, "committed ");
            const auto status = helper.wait();
            ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
        }
        ASSERT_EQ (listed, s.points);
        EXPECT_EQ (picture(), newState (s));

        // From the rename of the "committed" journal on, the promotion stands.
        const auto committedAt =
            (int)(std::find (s.points.begin(), s.points.end(), "replaceJournal committed") - s.points.begin()) + 1;

        for (int point = 1; point <= (int)s.points.size(); ++point)
        {
            const auto& step = s.points[(size_t)point - 1];
            SCOPED_TRACE ("killed after " + step);

            arguments = prepare (s);
            arguments.set (4, juce::String (point));
            {
                HelperProcess helper ("orven-promotion-crash-helper", arguments);
                ASSERT_TRUE (helper.started());
                std::string line;
                for (int i = 0; i < point; ++i)
                    line = helper.readLine();
                ASSERT_EQ (line, "point " + std::to_string (point) + " " + step);

                helper.killHard();
                const auto status = helper.wait();
                ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
            }
            ++killPoints;

            // A snapshot taken just before the kill equals the untouched record and is tidied without a note.
            const auto expected = point >= committedAt ? newState (s) : oldState (s);

            // Two start-ups: the first repairs, the second finds nothing more to do.
            for (int run = 0; run < 2; ++run)
            {
                juce::StringArray notes;
                EXPECT_TRUE (recover (s, notes)) << "start-up " << run + 1;
                EXPECT_EQ (notes, juce::StringArray()) << "start-up " << run + 1;
                EXPECT_EQ (picture(), expected) << "start-up " << run + 1;
            }
        }
    }

    std::cout << "[ crash    ] " << killPoints << " kill points covered" << std::endl;
    RecordProperty ("killPoints", killPoints);
}
} // namespace
