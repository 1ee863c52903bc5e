// Uninstall and repair killed with SIGKILL at every step that changes the disk: the next start-up leaves either the
// install as it was before or the new state (removed, repaired), never a mix, and its log says which way it went.

#include "app/HubPaths.h"
#include "install/InstallFileRecords.h"
#include "platform/HubJsonFile.h"

#include "InstalledCareFixture.h"
#include "support/CapturingLogger.h"
#include "support/HelperProcess.h"

#include <csignal>
#include <sys/wait.h>

namespace
{
// Kills a helper process partway through an uninstall or repair, then starts a fresh
// InstallService on the left-over disk state and checks that its start-up recovery leaves exactly
// one of the old or new states. The whole test home is copied aside first and restored before each
// killed run, so every run starts from the same disk.
class InstalledCrashTest : public orvenTest::InstalledCareFixture
{
protected:
    struct HelperRun
    {
        // Each entry is the text after "point <n> ", that is the step name and journal state, for
        // example "rename -".
        std::vector<std::string> points;
        // The helper's final non-point line, "done ..." or "failed ...", shown when a full run
        // fails.
        std::string last;
        int status = 0;
    };

    juce::StringArray arguments (const char* operation, const char* kind, int stopAt) const
    {
        // Stop point 0 means the helper runs through to the end without pausing.
        return {operation, kind, locations.systemApplications.getFullPathName(), juce::String (stopAt)};
    }

    HelperRun runToEnd (const juce::StringArray& args)
    {
        HelperRun run;
        orvenTest::HelperProcess helper ("orven-installed-crash-helper", args);
        EXPECT_TRUE (helper.started());
        // Reads with a 60 second timeout; an empty line means the helper closed its output or did
        // not answer in time.
        for (auto line = helper.readLine (60000); !line.empty(); line = helper.readLine (60000))
        {
            if (line.rfind ("point ", 0) == 0)
                run.points.push_back (line.substr (line.find (' ', 6) + 1));
            else
                run.last = line;
        }
        run.status = helper.wait();
        return run;
    }

    void killAt (const juce::StringArray& args, int point, const std::string& step)
    {
        orvenTest::HelperProcess helper ("orven-installed-crash-helper", args);
        ASSERT_TRUE (helper.started());
        const auto expected = "point " + std::to_string (point) + " " + step;
        auto line = helper.readLine (60000);
        // Skips earlier steps until the line for the chosen step appears; the whole line, journal
        // state included, has to match the full run's.
        while (!line.empty() && line.rfind ("point " + std::to_string (point) + " ", 0) != 0)
            line = helper.readLine (60000);
        ASSERT_EQ (line, expected);
        // The helper is waiting in pause at this step, so the kill lands exactly after it.
        helper.killHard();
        const auto status = helper.wait();
        // Confirms the process died from SIGKILL, not from a normal or failed exit.
        ASSERT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGKILL);
    }

    /** The whole test home, kept aside and put back before each run. */
    juce::File pristine() const { return tempRoot().getSiblingFile (tempRoot().getFileName() + "-pristine"); }

    static void copyTree (const juce::File& from, const juce::File& to)
    {
        juce::ChildProcess cp;
        // cp -a copies links as links and keeps permissions; the trailing "/." copies the folder's
        // contents into an existing folder.
        ASSERT_TRUE (cp.start (juce::StringArray{"cp", "-a", from.getFullPathName() + "/.", to.getFullPathName()}));
        cp.waitForProcessToFinish (60000);
        ASSERT_EQ (cp.getExitCode(), 0u);
    }

    void keep()
    {
        pristine().deleteRecursively();
        ASSERT_TRUE (pristine().createDirectory());
        copyTree (tempRoot(), pristine());
    }

    void restore()
    {
        for (const auto& child : tempRoot().findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                            juce::File::FollowSymlinks::no))
            if (!child.isSymbolicLink())
                child.deleteRecursively();
            else
                child.deleteFile();
        copyTree (pristine(), tempRoot());
    }

    static bool anyJournalIn (const juce::File& folder)
    {
        // Looks only at the folder's own files, not in subfolders.
        return !folder.findChildFiles (juce::File::findFiles, false, ".orven-promotion-*").isEmpty();
    }

    /** Kills the operation at each of its steps in turn, starts the hub's install service (its recovery) and checks
        the state with `isOld` / `isNew`. */
    void crashEveryStep (const char* operation, const char* kind, const juce::File& journalFolder,
                         const std::function<bool()>& isOld, const std::function<bool()>& isNew)
    {
        keep();
        // A full run first finds out how many disk-changing steps there are and what each one
        // reports.
        const auto full = runToEnd (arguments (operation, kind, 0));
        ASSERT_TRUE (WIFEXITED (full.status) && WEXITSTATUS (full.status) == 0) << full.last;
        // A run with fewer than five steps is treated as a failure before any kills are tried.
        ASSERT_GE (full.points.size(), 5u);
        EXPECT_TRUE (isNew()) << operation << " " << kind << " run to its end";

        for (size_t i = 0; i < full.points.size(); ++i)
        {
            const auto context = std::string (operation) + " " + kind + " killed after step " + std::to_string (i + 1) +
                                 " (" + full.points[i] + ")";
            restore();
            killAt (arguments (operation, kind, (int)i + 1), (int)i + 1, full.points[i]);
            // Checked before the restart, because recovery is expected to remove any journal.
            const bool journalLeft = anyJournalIn (journalFolder);

            orvenTest::CapturingLogger logger;
            // Constructing the service runs its start-up recovery on whatever the kill left
            // behind.
            InstallService restarted (locations);
            const auto old = isOld();
            const auto now = isNew();
            // Exactly one predicate has to hold: a mix of old and new, or neither, fails.
            EXPECT_NE (old, now) << context << ": exactly one of the old install and the new state";
            EXPECT_EQ (restarted.getRecoveryNotes().joinIntoString ("|"), "") << context;
            EXPECT_FALSE (anyJournalIn (journalFolder)) << context;
            EXPECT_EQ (orvenTest::installArtefacts (journalFolder).joinIntoString (", "), "") << context;

            const auto said = restarted.getRecoveredChanges();
            if (journalLeft)
            {
                EXPECT_FALSE (said.isEmpty()) << context << ": the start-up says which way it went";
            }
            for (const auto& line : said)
            {
                EXPECT_TRUE (logger.lines().contains ("[INSTALL RECOVERY] " + line)) << context;
                // A change says "undone" exactly when the old install was kept, and each change is
                // logged with the recovery prefix.
                EXPECT_EQ (line.contains ("undone"), old) << context << ": " << line;
            }
        }
        pristine().deleteRecursively();
    }

    bool dawRecorded() const { return hubJson::parseFile (HubPaths::getInstallRecordFile()).hasProperty ("orven-daw"); }

    int damagedCount (const Product& product)
    {
        installedFileVerifier::Report report;
        juce::String failure;
        if (!InstallMaintenance::verifyNow (product, locations, VaultLocation::fromHubPaths(), report, failure))
            return -1;
        // Returns -1 when the check cannot run, so a removed install matches neither predicate of
        // the repair tests.
        return (int)report.damaged.size();
    }
};

TEST_F (InstalledCrashTest, UninstallOfTheDawLeavesTheInstallOrNothing)
{
    const auto bundle = installDaw();
    // The journal is looked for in the folder that holds the bundle.
    crashEveryStep (
        "uninstall", "daw", bundle.getParentDirectory(),
        [&] { return bundle.isDirectory() && dawRecorded() && damagedCount (dawProduct) == 0; },
        [&] { return !bundle.exists() && !dawRecorded(); });
}

TEST_F (InstalledCrashTest, UninstallOfAPackLeavesTheInstallOrNothing)
{
    const auto folder = installPack();
    const auto packFolder = folder.getParentDirectory();
    crashEveryStep (
        "uninstall", "pack", packFolder, [&] { return folder.isDirectory() && damagedCount (packProduct) == 0; },
        [&] { return !folder.exists(); });
}

TEST_F (InstalledCrashTest, RepairOfTheDawLeavesTheDamagedInstallOrARepairedOne)
{
    const auto bundle = installDaw();
    // The overwritten bank gives exactly one damaged file, so the old state is 1 and a repaired
    // one is 0.
    orvenTest::writeFile (bundle.getChildFile ("Contents/Resources/Banks/Bank1.bin"), "damaged");
    crashEveryStep (
        "repair", "daw", bundle.getParentDirectory(), [&] { return damagedCount (dawProduct) == 1; },
        [&] { return damagedCount (dawProduct) == 0; });
}

TEST_F (InstalledCrashTest, RepairOfAPackLeavesTheDamagedInstallOrARepairedOne)
{
    const auto folder = installPack();
    // A missing sample gives exactly one damaged file before the repair and none after it.
    folder.getChildFile ("Keys/Samples/C4.wav").deleteFile();
    crashEveryStep (
        "repair", "pack", folder.getParentDirectory(), [&] { return damagedCount (packProduct) == 1; },
        [&] { return damagedCount (packProduct) == 0; });
}
} // namespace
