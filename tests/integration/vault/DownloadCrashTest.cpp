#include "DownloadTestSupport.h"

#include "app/HubPaths.h"
#include "vault/VaultService.h"

#include "support/CapturingLogger.h"
#include "support/FolderPicture.h"
#include "support/HelperProcess.h"

#include <csignal>
#include <set>
#include <sys/wait.h>

// A download killed with SIGKILL at every moment of its promotion; the next start-up's Vault service must leave
// exactly the previous installer and record, or exactly the new ones. Killed in the middle of its transfer, the next
// start-up keeps what arrived and the download continues from there.
namespace
{
using namespace orvenTest;
using namespace vaultTest;

struct Scenario
{
    const char* name;
    juce::String oldName; // empty: nothing vaulted before
    juce::String newName;
};

const Scenario scenarios[] = {
    {"first download", {}, "Daw-2.dmg"},
    {"new version under another name", "Daw-1.dmg", "Daw-2.dmg"},
    {"new version under the same name", "Daw.dmg", "Daw.dmg"},
};

const juce::String retainedSnapshotNote = "Metadata backup without a journal was retained for review: ";

class DownloadCrashTest : public DownloadTest
{
protected:
    juce::File folder() const { return VaultLocation::fromHubPaths().directory.getChildFile ("orven-daw"); }

    /** The Vault as it is before the new version's download, and the helper's arguments for that download. */
    juce::StringArray prepare (const Scenario& s)
    {
        folder().deleteRecursively();
        if (s.oldName.isNotEmpty())
        {
            DownloadService service;
            Recorder recorder;
            service.downloadProduct (makeProduct ("orven-daw", "1.0.0", serve ("/v1/" + s.oldName, v1), v1), {},
                                     recorder.completion());
            EXPECT_TRUE (waitForCompletion (recorder, "orven-daw"));
            EXPECT_TRUE (recorder.events.back().ok);
        }
        else
        {
            folder().createDirectory();
        }
        before = readTree (folder());

        const auto product = makeProduct ("orven-daw", "2.0.0", serve ("/v2/" + s.newName, v2), v2);
        const auto& asset = product.platforms.at ("mac");
        return {product.id, product.version, asset.url, asset.sha256, juce::String (asset.sizeBytes), "0"};
    }

    /** Checks the folder holds the new installer and its record, plus the old installer when it had another name
        and the download was killed (its removal comes after the last step of the promotion). */
    void expectNewVersion (const Scenario& s, const std::set<juce::String>& names, bool killed) const
    {
        std::set<juce::String> expected{s.newName, "vault.json"};
        if (killed && s.oldName.isNotEmpty())
            expected.insert (s.oldName);
        EXPECT_EQ (names, expected);

        juce::MemoryBlock installer;
        folder().getChildFile (s.newName).loadFileAsData (installer);
        EXPECT_TRUE (installer == v2);
        const auto record = juce::JSON::parse (folder().getChildFile ("vault.json"));
        EXPECT_EQ (record["version"].toString(), "2.0.0");
        EXPECT_EQ (record["fileName"].toString(), s.newName);
        EXPECT_EQ (record["sha256"].toString(), referenceSha256 (v2));
        EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw"),
                   folder().getChildFile (s.newName));
    }

    const juce::MemoryBlock v1 = makeInstallerBytes (200000, 31);
    const juce::MemoryBlock v2 = makeInstallerBytes (300000, 32);
    Tree before;
};

TEST_F (DownloadCrashTest, KilledAnywhereInThePromotionRecoversToOldOrNew)
{
    for (const auto& s : scenarios)
    {
        SCOPED_TRACE (s.name);

        // An uninterrupted run lists the moments and ends with the new version.
        auto arguments = prepare (s);
        std::vector<std::string> points;
        {
            HelperProcess helper ("orven-download-crash-helper", arguments);
            ASSERT_TRUE (helper.started());
            std::string last;
            for (auto line = helper.readLine (30000); !line.empty(); line = helper.readLine (30000))
            {
                if (line.rfind ("point ", 0) == 0)
                    points.push_back (line.substr (line.find (' ', 6) + 1));
                last = line;
            }
            EXPECT_EQ (last, "completed ");
            const auto status = helper.wait();
            ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
        }
        expectNewVersion (s, namesIn (folder()), false);
        for (const auto* step :
             {"moveStagedToTarget -", "recordWritten -", "replaceJournal committed", "removeJournal -"})
            EXPECT_NE (std::find (points.begin(), points.end(), step), points.end()) << step;

        const auto committedAt = std::find (points.begin(), points.end(), "replaceJournal committed");
        ASSERT_NE (committedAt, points.end());
        const auto firstCommitted = (int)(committedAt - points.begin()) + 1;

        for (int point = 1; point <= (int)points.size(); ++point)
        {
            SCOPED_TRACE ("killed after " + points[(size_t)point - 1]);

            arguments = prepare (s);
            arguments.set (5, juce::String (point));
            {
                HelperProcess helper ("orven-download-crash-helper", arguments);
                ASSERT_TRUE (helper.started());
                std::string line;
                for (int i = 0; i < point; ++i)
                    line = helper.readLine (30000);
                ASSERT_EQ (line, "point " + std::to_string (point) + " " + points[(size_t)point - 1]);
                helper.killHard();
                const auto status = helper.wait();
                ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
            }

            // The next start-up.
            CapturingLogger log;
            VaultService vault;

            // Every note is logged; the only one expected is a record snapshot taken just before the kill, kept for
            // review because no journal explains it.
            juce::StringArray logged;
            for (const auto& note : vault.getRecoveryNotes())
                logged.add ("[VAULT RECOVERY] " + note);
            EXPECT_EQ (log.lines(), logged);

            auto names = namesIn (folder());
            for (const auto& note : vault.getRecoveryNotes())
            {
                EXPECT_TRUE (note.startsWith (retainedSnapshotNote)) << note;
                names.erase (
                    juce::File (note.fromFirstOccurrenceOf (retainedSnapshotNote, false, false)).getFileName());
            }

            if (point >= firstCommitted)
            {
                expectNewVersion (s, names, true);
            }
            else
            {
                auto tree = readTree (folder());
                for (auto it = tree.begin(); it != tree.end();)
                    it = it->first.find (".promotion-backup-") != std::string::npos ? tree.erase (it) : std::next (it);
                EXPECT_EQ (tree, before) << "the previous installer and record, byte for byte";
                EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw"),
                           s.oldName.isEmpty() ? juce::File() : folder().getChildFile (s.oldName));
            }

            // A second start-up has nothing left to do.
            log.clear();
            VaultService again;
            EXPECT_EQ (again.getRecoveryNotes().size(), vault.getRecoveryNotes().size());
        }
    }
}

TEST_F (DownloadCrashTest, KilledMidTransferContinuesAtTheNextStart)
{
    const auto bytes = makeInstallerBytes (6 << 20, 33);
    const auto path = juce::Uuid().toString().substring (0, 12) + "/Daw.dmg";
    const auto url = ScriptedServer::serve ("hold", path, bytes); // 40 %, then nothing until the client goes
    const auto product = makeProduct ("orven-daw", "2.0.0", url, bytes);
    const auto& asset = product.platforms.at ("mac");
    const auto part = folder().getChildFile ("Daw.dmg.part");
    folder().deleteRecursively();

    juce::int64 recorded = 0;
    {
        HelperProcess helper ("orven-download-crash-helper", {product.id, product.version, asset.url, asset.sha256,
                                                              juce::String (asset.sizeBytes), "0"});
        ASSERT_TRUE (helper.started());

        // Killed once a record describes the bytes that arrived.
        VaultService::PartialDownload record;
        ASSERT_TRUE (pumpUntil (
            [&] { return VaultService::readPartialDownloadRecord (part, record) && record.bytesWritten > 0; }, 15000));
        recorded = record.bytesWritten;
        helper.killHard();
        const auto status = helper.wait();
        ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
    }

    // The next start-up keeps the partial download and its record.
    CapturingLogger log;
    VaultService vault;
    EXPECT_TRUE (vault.getRecoveryNotes().isEmpty());
    EXPECT_EQ (namesIn (folder()), (std::set<juce::String>{"Daw.dmg.part", "Daw.dmg.part.json"}));

    // And the download continues from what the record describes.
    DownloadService service;
    Recorder recorder;
    service.downloadProduct (product, {}, recorder.completion());
    ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));
    EXPECT_TRUE (recorder.events.back().ok) << recorder.events.back().message;

    EXPECT_EQ (rangesAskedFor ("/hold/" + path),
               (std::vector<juce::String>{"-", "bytes=" + juce::String (recorded) + "-"}));
    EXPECT_EQ (namesIn (folder()), (std::set<juce::String>{"Daw.dmg", "vault.json"}));
    EXPECT_TRUE (contentOf (folder().getChildFile ("Daw.dmg")) == bytes);
}
} // namespace
