/*
 * Integration tests that run DownloadService against HTTPS URLs from served files and from the
 * scripted server. Each test queues jobs with downloadProduct and pumps the message loop until a
 * completion arrives. It then checks the progress and completion events a Recorder captured, the
 * files left in the product's vault folder, the vault.json record, and what VaultService reads
 * back. Jobs in one service run one after another, and cancelling or destroying the service cuts
 * that sequence short. StepLog and WorkerGate attach to PathPromotionTransaction's step events to
 * observe, or hold, the promotion that moves a verified download into place. Most tests loop over
 * a table of cases and delete the vault folder between them so that each case starts empty.
 */
#include "DownloadTestSupport.h"

#include "app/HubPaths.h"
#include "security/PathPromotionTransaction.h"
#include "vault/VaultService.h"

#include "support/FolderPicture.h"

#include <mutex>
#include <set>
#include <sys/mount.h>
#include <unistd.h>

// Downloads over real HTTPS inside the network test world: nginx and the scripted server answer as the vendor's
// download server, verified through the test CA like a real one.
namespace
{
using namespace orvenTest;
using namespace vaultTest;
using hubSecurity::PathPromotionTransaction;

/** Records the promotion steps that the verification workers run, from any thread. */
struct StepLog
{
    // Guards steps, because the hook appends from the verification worker while the test thread
    // reads through contains.
    std::mutex lock;
    // Each entry is the step name, prefixed with "before " while the event is not yet done and
    // followed by the journal state when there is one; a finished replaceJournal step in state
    // committed is stored as "replaceJournal committed".
    std::vector<std::string> steps;
    // Optional per-event callback, run before the entry is logged and outside the lock, so it can
    // read files without blocking contains.
    std::function<void (const PathPromotionTransaction::StepEvent&)> onStep;

    // The tests keep the returned hook in a local for as long as steps should be logged.
    PathPromotionTransaction::ScopedStepHook install()
    {
        return PathPromotionTransaction::ScopedStepHook (
            [this] (const PathPromotionTransaction::StepEvent& e)
            {
                // The test's own check sees the event before the log does.
                if (onStep)
                    onStep (e);
                const std::lock_guard<std::mutex> l (lock);
                steps.push_back (std::string (e.done ? "" : "before ") +
                                 PathPromotionTransaction::getStepName (e.step) +
                                 (e.journalState.isEmpty() ? "" : " " + e.journalState.toStdString()));
                return true;
            });
    }

    // Matches whole entries only, so a bare name such as "removeBackup" matches the finished event
    // without a journal state, not the "before " one.
    bool contains (const std::string& step)
    {
        const std::lock_guard<std::mutex> l (lock);
        return std::find (steps.begin(), steps.end(), step) != steps.end();
    }
};

//==============================================================================
TEST_F (DownloadTest, DownloadLandsAsInstallerAndRecordWithThinnedProgress)
{
    // Larger than 500 reads of the framework's 32 KiB, so that thinning has something to drop.
    const auto bytes = makeInstallerBytes (24 << 20, 1);
    // The product carries the size and digest of bytes, which the service checks the download
    // against and which later show up in vault.json.
    const auto product = makeProduct ("orven-daw", "13.0.0", serve ("/downloads/ORVEN-DAW-13.0.0.dmg", bytes), bytes);

    // A partial download left by an earlier attempt, even one that is a folder, goes first.
    const auto folder = vaultFolder ("orven-daw");
    // The stale .part is laid down as a folder holding a file; the final listing below proves the
    // service cleared it rather than failing on it.
    writeTree (folder.getChildFile ("ORVEN-DAW-13.0.0.dmg.part"), {{"/", ""}, {"junk", "x"}});

    DownloadService service;
    Recorder recorder;
    // downloadProduct only queues the job: the queue counts it at once, but no callback runs until
    // the message loop is pumped.
    service.downloadProduct (product, recorder.progress(), recorder.completion());
    EXPECT_EQ (service.getQueueSize(), 1);
    EXPECT_TRUE (recorder.events.empty()) << "nothing happens before the message loop runs";

    ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));
    // Extra pumping after the completion gives any late callback time to arrive, so the counts
    // below would catch it.
    pumpFor (200);

    // Completion once, last, clean; every call on the message thread.
    const auto completions = recorder.completionsOf ("orven-daw");
    ASSERT_EQ (completions.size(), 1u);
    EXPECT_TRUE (completions[0].ok);
    EXPECT_EQ (completions[0].message, "");
    EXPECT_TRUE (recorder.events.back().completion);
    for (const auto& e : recorder.events)
        EXPECT_TRUE (e.onMessageThread);

    // 0.0 first; then steps of at least 0.2 % (the thread's own first report is 0.0 again).
    const auto progress = recorder.progressOf ("orven-daw");
    // At least the two starting 0.0 reports and one report from the transfer.
    ASSERT_GE (progress.size(), 3u);
    EXPECT_EQ (progress[0], 0.0);
    EXPECT_EQ (progress[1], 0.0);
    // From index 2 on, each report is either exactly 1.0 or at least 0.002 above the one before,
    // so at most about 500 steps fit between 0.0 and 1.0.
    for (size_t i = 2; i < progress.size(); ++i)
        EXPECT_TRUE (progress[i] == 1.0 || progress[i] - progress[i - 1] >= 0.002)
            << "step " << i << ": " << progress[i - 1] << " -> " << progress[i];
    // The last report need not reach 1.0, but it must come close.
    EXPECT_LE (progress.back(), 1.0);
    EXPECT_GT (progress.back(), 0.9);
    // 24 MiB read in 32 KiB pieces gives 768 reads; with thinning to steps of at least 0.2 %,
    // about 500 reports at most remain, so fewer than 768 shows that reports were dropped.
    EXPECT_LT (progress.size(), (size_t)(24 << 20) / 32768) << "progress was not thinned";

    // The installer and its record, nothing else.
    EXPECT_EQ (namesIn (folder), (std::set<juce::String>{"ORVEN-DAW-13.0.0.dmg", "vault.json"}));
    const auto installer = folder.getChildFile ("ORVEN-DAW-13.0.0.dmg");
    EXPECT_TRUE (contentOf (installer) == bytes);
    // The vaulted path is looked up from disk through the vault location, not taken from the
    // service.
    EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw"), installer);

    // The record holds the published version, URL, digest and size of what was downloaded.
    const auto record = juce::JSON::parse (folder.getChildFile ("vault.json"));
    EXPECT_EQ (record["version"].toString(), "13.0.0");
    EXPECT_EQ (record["url"].toString(), product.platforms.at ("mac").url);
    EXPECT_EQ (record["sha256"].toString(), referenceSha256 (bytes));
    EXPECT_EQ ((juce::int64)record["sizeBytes"], (juce::int64)bytes.getSize());

    // A fresh VaultService scans the vault and must find exactly the one product just written.
    VaultService vault;
    ASSERT_EQ (vault.getVaultedProducts().size(), 1u);
    EXPECT_EQ (vault.getVaultedProducts()[0].product.version, "13.0.0");
    // The finished job has left the queue.
    EXPECT_EQ (service.getQueueSize(), 0);
}

TEST_F (DownloadTest, BadTransfersAreDiscardedAndThePreviousInstallerStays)
{
    // Version 1 and version 2 differ in size and seed, so the old installer can be told apart from
    // any new bytes.
    const auto oldBytes = makeInstallerBytes (10000, 2);
    const auto newBytes = makeInstallerBytes (300000, 3);
    auto otherBytes = newBytes;
    // Flips one bit in the middle: the size still matches, and only the digest check can reject
    // it.
    static_cast<char*> (otherBytes.getData())[150000] ^= 0x20;
    // One byte shorter than newBytes, so the size check fails.
    juce::MemoryBlock shortBytes (newBytes.getData(), newBytes.getSize() - 1);

    struct Case
    {
        const char* name;
        std::function<juce::String()> serveNew; // returns the URL of the new version
        juce::String expected;
        // Only the transfer cut inside its declared length sets this; every other failure removes
        // what arrived.
        bool keepsPartial = false; // what arrived stays with its record, for the next attempt to continue
    };
    // Each case publishes version 2 with newBytes' size and digest but serves something that must
    // fail, paired with the exact message expected.
    const Case cases[] = {
        {"a file one byte short", [&] { return serve ("/v2/Daw.dmg", shortBytes); }, sizeMessage},
        {"other bytes of the right size", [&] { return serve ("/v2/Daw.dmg", otherBytes); }, digestMessage},
        {"a body cut one byte short of its length",
         [&] { return ScriptedServer::serve ("truncated", "v2/Daw.dmg", newBytes); }, transferMessage, true},
        {"a 404 page", [&] { return testWorld::url (testWorld::downloadsHost, "/v2/Missing.dmg"); }, httpMessage (404)},
        {"an HTML error status", [&] { return testWorld::htmlErrorUrl (testWorld::downloadsHost, 503); },
         httpMessage (503)},
        {"a host that refuses the connection", [&] { return testWorld::refusedUrl ("/v2/Daw.dmg"); }, transferMessage},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears what earlier cases served, so /v2/Daw.dmg answers only as this case serves it and
        // /v2/Missing.dmg, never served, gives a 404.
        testWorld::clearServedFiles();
        vaultFolder ("orven-daw").deleteRecursively();

        DownloadService service;
        Recorder recorder;
        // Version 1 is vaulted successfully first, so each failure has an existing installer and
        // record that must survive it.
        service.downloadProduct (makeProduct ("orven-daw", "1.0.0", serve ("/v1/Daw.dmg", oldBytes), oldBytes), {},
                                 recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));
        ASSERT_TRUE (recorder.events.back().ok);
        // Snapshot of the vault after the good version 1, compared with the state after the failed
        // update.
        const auto before = readTree (vaultFolder ("orven-daw"));

        // Clearing events makes events.back() the failed job's completion.
        recorder.events.clear();
        auto product = makeProduct ("orven-daw", "2.0.0", c.serveNew(), newBytes);
        service.downloadProduct (product, {}, recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));

        EXPECT_FALSE (recorder.events.back().ok);
        EXPECT_EQ (recorder.events.back().message, c.expected);

        auto after = readTree (vaultFolder ("orven-daw"));
        // erase returns how many entries were removed: both the .part and its .part.json for a
        // kept partial, none otherwise; with them gone, the tree must equal the snapshot.
        EXPECT_EQ (after.erase ("Daw.dmg.part") + after.erase ("Daw.dmg.part.json"), c.keepsPartial ? 2u : 0u);
        EXPECT_TRUE (after == before) << "no journal, the old installer and record untouched";
        EXPECT_EQ (service.getQueueSize(), 0);
    }
}

// Without a Content-Length no fraction can be computed, yet the download must still pass the size
// and digest checks taken from the product.
TEST_F (DownloadTest, AServerWithoutALengthReportsZeroOnce)
{
    const auto bytes = makeInstallerBytes (3 << 20, 4);
    const auto product =
        makeProduct ("orven-daw", "13.0.0", ScriptedServer::serve ("no-length", "Daw.dmg", bytes), bytes);

    DownloadService service;
    Recorder recorder;
    service.downloadProduct (product, recorder.progress(), recorder.completion());
    ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));
    pumpFor (200);

    // The service's starting 0.0 and one 0.0 from the transfer, with no climbing reports in
    // between.
    EXPECT_EQ (recorder.progressOf ("orven-daw"), (std::vector<double>{0.0, 0.0})) << "the start, then one report";
    ASSERT_EQ (recorder.completionsOf ("orven-daw").size(), 1u);
    EXPECT_TRUE (recorder.events.back().ok) << recorder.events.back().message;
    EXPECT_TRUE (contentOf (vaultFolder ("orven-daw").getChildFile ("Daw.dmg")) == bytes);
}

TEST_F (DownloadTest, ANewVersionReplacesThePreviousInstaller)
{
    const auto v1 = makeInstallerBytes (200000, 5);
    const auto v2 = makeInstallerBytes (250000, 6);

    struct Case
    {
        const char* name;
        juce::String newPath;
        bool sameName;
    };
    // The old installer is always Daw-1.dmg; the second case publishes version 2 under that same
    // file name.
    for (const auto& c :
         {Case{"another file name", "/v2/Daw-2.dmg", false}, Case{"the same name", "/v2/Daw-1.dmg", true}})
    {
        SCOPED_TRACE (c.name);
        vaultFolder ("orven-daw").deleteRecursively();
        const auto oldInstaller = vaultFolder ("orven-daw").getChildFile ("Daw-1.dmg");
        // The new installer takes the last segment of the published path, so in the same-name case
        // it is the same File as oldInstaller.
        const auto newInstaller =
            vaultFolder ("orven-daw").getChildFile (c.newPath.fromLastOccurrenceOf ("/", false, false));

        DownloadService service;
        Recorder recorder;
        service.downloadProduct (makeProduct ("orven-daw", "1.0.0", serve ("/v1/Daw-1.dmg", v1), v1), {},
                                 recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));
        ASSERT_TRUE (oldInstaller.existsAsFile());

        StepLog log;
        // Atomic because onStep runs on the verification worker, not on the test thread.
        std::atomic<bool> oldPresentAtCommit{false};
        log.onStep = [&] (const PathPromotionTransaction::StepEvent& e)
        {
            // At the finished commit of the journal, this records whether a separate old installer
            // still holds version 1; in the same-name case the first comparison is already false.
            if (e.done && e.step == PathPromotionTransaction::Step::replaceJournal && e.journalState == "committed")
                oldPresentAtCommit = oldInstaller != newInstaller && contentOf (oldInstaller) == v1;
        };
        // The log records only while this hook is alive, which covers the second download.
        const auto hook = log.install();

        recorder.events.clear();
        service.downloadProduct (makeProduct ("orven-daw", "2.0.0", serve (c.newPath, v2), v2), {},
                                 recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));
        EXPECT_TRUE (recorder.events.back().ok);
        EXPECT_EQ (recorder.events.back().message, "");

        // Only the new installer and the record remain, whichever name case ran.
        EXPECT_EQ (namesIn (vaultFolder ("orven-daw")),
                   (std::set<juce::String>{newInstaller.getFileName(), "vault.json"}));
        EXPECT_TRUE (contentOf (newInstaller) == v2);
        EXPECT_EQ (juce::JSON::parse (newInstaller.getSiblingFile ("vault.json"))["version"].toString(), "2.0.0");

        // Another name: the old installer stays through the commit and goes after it. The same name: it is parked
        // as the promotion's backup and removed by the commit.
        EXPECT_EQ (log.contains ("moveTargetToBackup"), c.sameName);
        EXPECT_EQ (log.contains ("removeBackup"), c.sameName);
        // A different name keeps the old file until after the commit; the same name has already
        // been replaced by then.
        EXPECT_EQ (oldPresentAtCommit.load(), !c.sameName);
    }
}

TEST_F (DownloadTest, AnObsoleteInstallerThatCannotBeRemovedIsReportedWithSuccess)
{
    const auto v1 = makeInstallerBytes (100000, 7);
    const auto v2 = makeInstallerBytes (120000, 8);
    const auto oldInstaller = vaultFolder ("orven-daw").getChildFile ("Daw-1.dmg");

    DownloadService service;
    Recorder recorder;
    service.downloadProduct (makeProduct ("orven-daw", "1.0.0", serve ("/Daw-1.dmg", v1), v1), {},
                             recorder.completion());
    ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));

    // A mount point cannot be unlinked, even by root; the mount lives in the test world's private namespace.
    const auto cover = tempRoot().getChildFile ("cover");
    // A plain file to bind over the old installer; the mount, not the file's content, is what
    // blocks the removal.
    ASSERT_TRUE (cover.replaceWithText ("cover"));
    ASSERT_EQ (::mount (cover.getFullPathName().toRawUTF8(), oldInstaller.getFullPathName().toRawUTF8(), nullptr,
                        MS_BIND, nullptr),
               0)
        << strerror (errno);

    recorder.events.clear();
    service.downloadProduct (makeProduct ("orven-daw", "2.0.0", serve ("/Daw-2.dmg", v2), v2), {},
                             recorder.completion());
    // The result is stored before unmounting so the bind mount is always removed, even when the
    // wait fails and the assertion below ends the test.
    const bool completed = waitForCompletion (recorder, "orven-daw");
    ::umount2 (oldInstaller.getFullPathName().toRawUTF8(), MNT_DETACH);
    ASSERT_TRUE (completed);

    EXPECT_TRUE (recorder.events.back().ok);
    // The failed removal does not fail the update: the job succeeds and its message names the path
    // that was kept.
    EXPECT_EQ (recorder.events.back().message,
               "The obsolete installer was retained at " + oldInstaller.getFullPathName() + ".");
    // The record already points to the new installer next to the retained one.
    EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw"),
               oldInstaller.getSiblingFile ("Daw-2.dmg"));
}

TEST_F (DownloadTest, CancellingAQueuedJobLeavesTheRunningOneAlone)
{
    // The scripted "slow" route keeps product-a running long enough for product-b to sit queued.
    const auto slowBytes = makeInstallerBytes (1 << 20, 9); // 16 pieces, 50 ms apart
    const auto other = makeInstallerBytes (1000, 10);

    DownloadService service;
    Recorder recorder;
    service.downloadProduct (
        makeProduct ("product-a", "1.0", ScriptedServer::serve ("slow", "a.dmg", slowBytes), slowBytes),
        recorder.progress(), recorder.completion());
    service.downloadProduct (makeProduct ("product-b", "1.0", serve ("/b.dmg", other), other), recorder.progress(),
                             recorder.completion());
    // Two progress reports mean product-a's transfer is under way while product-b is still
    // waiting.
    ASSERT_TRUE (pumpUntil ([&] { return recorder.progressOf ("product-a").size() >= 2; }));
    // The queue size counts the running job as well as the waiting one.
    EXPECT_EQ (service.getQueueSize(), 2);

    // Cancelling a job that has not started answers it synchronously, without pumping.
    service.cancelDownload ("product-b");

    // Answered at once, before the running download has finished.
    const auto cancelled = recorder.completionsOf ("product-b");
    ASSERT_EQ (cancelled.size(), 1u);
    EXPECT_FALSE (cancelled[0].ok);
    EXPECT_EQ (cancelled[0].message, "Cancelled");
    // The running download is untouched by the cancel.
    EXPECT_FALSE (recorder.isComplete ("product-a"));
    EXPECT_EQ (service.getQueueSize(), 1);

    ASSERT_TRUE (waitForCompletion (recorder, "product-a"));
    EXPECT_TRUE (recorder.completionsOf ("product-a")[0].ok);
    pumpFor (300);
    // After product-a finishes, product-b would have been next; no progress report proves it was
    // taken off the queue.
    EXPECT_TRUE (recorder.progressOf ("product-b").empty()) << "the cancelled job never started";
    EXPECT_EQ (recorder.completionsOf ("product-b").size(), 1u);
    // No vault folder was ever made for the cancelled product.
    EXPECT_FALSE (vaultFolder ("product-b").exists());
}

TEST_F (DownloadTest, CancellingTheRunningDownloadDeletesItsPartAndStartsTheNext)
{
    // The "stall" route sends half of the body and then holds the connection open.
    const auto stalled = makeInstallerBytes (4 << 20, 11); // half is sent, then nothing
    const auto next = makeInstallerBytes (2000, 12);

    DownloadService service;
    Recorder recorder;
    service.downloadProduct (
        makeProduct ("product-a", "1.0", ScriptedServer::serve ("stall", "a.dmg", stalled), stalled),
        recorder.progress(), recorder.completion());
    service.downloadProduct (makeProduct ("product-b", "1.0", serve ("/b.dmg", next), next), {}, recorder.completion());

    const auto part = vaultFolder ("product-a").getChildFile ("a.dmg.part");
    // At 0.4 or more the first half has arrived and the .part file exists, so the cancel has a
    // partial file to remove.
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto p = recorder.progressOf ("product-a");
            return !p.empty() && p.back() >= 0.4;
        }))
        << "the first half never arrived";
    ASSERT_TRUE (part.existsAsFile());

    // Times the cancel call itself; it must not wait for the stalled server to send more or time
    // out.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    service.cancelDownload ("product-a");
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0) << "the stalled transfer held the cancel";

    // The cancel is answered synchronously, like a queued one.
    const auto cancelled = recorder.completionsOf ("product-a");
    ASSERT_EQ (cancelled.size(), 1u);
    EXPECT_EQ (cancelled[0].message, "Cancelled");
    EXPECT_FALSE (part.exists());
    // The folder is left empty, with neither the partial file nor a record.
    EXPECT_EQ (namesIn (vaultFolder ("product-a")), std::set<juce::String>());

    ASSERT_TRUE (waitForCompletion (recorder, "product-b"));
    EXPECT_TRUE (recorder.completionsOf ("product-b")[0].ok);
    pumpFor (300);
    // The aborted transfer must not produce a second completion once its thread notices the
    // cancel.
    EXPECT_EQ (recorder.completionsOf ("product-a").size(), 1u) << "no second answer from the stopped transfer";
}

TEST_F (DownloadTest, ATransferBelowTheMinimumSpeedFailsAndTheQueueMovesOn)
{
    // 100 bytes a second, under 1 KiB/s: the limit's time is shortened from a minute to three seconds.
    const auto trickled = makeInstallerBytes (64 << 10, 15);
    const auto next = makeInstallerBytes (2000, 16);
    // The default minimum speed is asserted unchanged, so only the length of the slow window
    // differs from production.
    CurlDownloadTask::Timeouts timeouts;
    timeouts.slowSeconds = 3;
    ASSERT_EQ (timeouts.minimumBytesPerSecond, 1024);

    // The second constructor argument passes the shortened timeouts to the transfers this service
    // runs.
    DownloadService service (VaultLocation::fromHubPaths(), timeouts);
    Recorder recorder;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    service.downloadProduct (
        makeProduct ("product-a", "1.0", ScriptedServer::serve ("trickle", "a.dmg", trickled), trickled),
        recorder.progress(), recorder.completion());
    service.downloadProduct (makeProduct ("product-b", "1.0", serve ("/b.dmg", next), next), {}, recorder.completion());

    ASSERT_TRUE (waitForCompletion (recorder, "product-a"));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    const auto failed = recorder.completionsOf ("product-a");
    ASSERT_EQ (failed.size(), 1u);
    EXPECT_FALSE (failed[0].ok);
    EXPECT_EQ (failed[0].message, transferMessage);
    // 64 KiB at 100 bytes a second would take about 655 s, so finishing in this window means the
    // speed limit ended the transfer after roughly its three seconds, not sooner.
    EXPECT_GE (elapsed, 2500.0);
    EXPECT_LT (elapsed, 15000.0);

    // The failed job does not block product-b.
    ASSERT_TRUE (waitForCompletion (recorder, "product-b"));
    EXPECT_TRUE (recorder.completionsOf ("product-b")[0].ok) << "the queue moved on";
}

TEST_F (DownloadTest, TwoProductsDownloadOneAfterTheOther)
{
    const auto a = makeInstallerBytes (2 << 20, 13);
    const auto b = makeInstallerBytes (1 << 20, 14);

    // The second URL ends in "/": its installer is named after the product, as the archive a sound pack is.
    serve ("/pack/index.html", b);

    DownloadService service;
    Recorder recorder;
    service.downloadProduct (makeProduct ("product-a", "1.0", serve ("/a.dmg", a), a), recorder.progress(),
                             recorder.completion());
    service.downloadProduct (
        makeContentPack ("product-b", "1.0", testWorld::url (testWorld::downloadsHost, "/pack/"), b),
        recorder.progress(), recorder.completion());
    EXPECT_EQ (service.getQueueSize(), 2);

    ASSERT_TRUE (waitForCompletion (recorder, "product-b"));
    ASSERT_TRUE (recorder.isComplete ("product-a"));
    EXPECT_TRUE (recorder.completionsOf ("product-a")[0].ok);
    EXPECT_TRUE (recorder.completionsOf ("product-b")[0].ok) << recorder.completionsOf ("product-b")[0].message;

    // Event positions show that product-b began only after product-a had completed.
    EXPECT_LT (recorder.firstIndexOf ("product-a", true), recorder.firstIndexOf ("product-b", false))
        << "the second download started before the first had completed";

    // A content pack whose URL names no file is stored as the product id with .zip.
    EXPECT_EQ (namesIn (vaultFolder ("product-b")), (std::set<juce::String>{"product-b.zip", "vault.json"}));
    VaultService vault;
    EXPECT_EQ (vault.getVaultedProducts().size(), 2u);
    EXPECT_EQ (service.getQueueSize(), 0);
}

TEST_F (DownloadTest, RefusedJobsCompleteAtOnceAndTheNextOneStarts)
{
    const auto bytes = makeInstallerBytes (5000, 15);
    const auto url = serve ("/ok.dmg", bytes);
    const auto good = [&] (const juce::String& id) { return makeProduct (id, "1.0", url, bytes); };

    // Two folders that differ only in letter case make the product's folder ambiguous.
    VaultLocation::fromHubPaths().directory.getChildFile ("Colliding").createDirectory();
    VaultLocation::fromHubPaths().directory.getChildFile ("colliding").createDirectory();

    struct Case
    {
        Product product;
        juce::String message;
    };
    std::vector<Case> cases;
    // The space makes the id invalid.
    cases.push_back ({good ("bad id"), "The product identity is invalid."});
    {
        auto p = good ("no-mac");
        // Only a Windows entry is published, so there is nothing for mac.
        p.platforms = {{"win", p.platforms["mac"]}};
        cases.push_back ({p, "No download is published for this platform yet."});
        p = good ("blank-url");
        // A URL of only whitespace counts as no download at all.
        p.platforms["mac"].url = "  ";
        cases.push_back ({p, "No download is published for this platform yet."});
        p = good ("plain-http");
        // A plain http URL is refused with the same message as a bad size or digest.
        p.platforms["mac"].url = "http://downloads.orven.example/ok.dmg";
        cases.push_back ({p, "The published download identity is incomplete or invalid."});
        p = good ("zero-size");
        p.platforms["mac"].sizeBytes = 0;
        cases.push_back ({p, "The published download identity is incomplete or invalid."});
        p = good ("short-digest");
        p.platforms["mac"].sha256 = "abcdef";
        cases.push_back ({p, "The published download identity is incomplete or invalid."});
    }
    cases.push_back ({good ("colliding"), "Could not create the vault folder: "});
    cases.push_back ({good ("Colliding"), "Could not create the vault folder: "});

    DownloadService service;
    Recorder recorder;
    for (const auto& c : cases)
        service.downloadProduct (c.product, recorder.progress(), recorder.completion());
    // A valid job queued behind the refused ones; its success shows the queue moved past each
    // refusal.
    service.downloadProduct (good ("last"), recorder.progress(), recorder.completion());

    ASSERT_TRUE (waitForCompletion (recorder, "last"));
    // One completion per refused case, plus at least a progress report and the completion of the
    // last job.
    ASSERT_GE (recorder.events.size(), cases.size() + 2) << "one answer per refused job, then the last job";
    // Refused jobs are answered in the order they were queued and before any event of the last
    // job, so event i belongs to case i.
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& e = recorder.events[i];
        SCOPED_TRACE (cases[i].product.id);
        EXPECT_EQ (e.productId, cases[i].product.id);
        EXPECT_TRUE (e.completion);
        EXPECT_FALSE (e.ok);
        EXPECT_EQ (e.message, cases[i].message);
        // Both colliding spellings exist by setup, so only the other cases can show that no folder
        // was created.
        if (!cases[i].product.id.equalsIgnoreCase ("colliding"))
        {
            EXPECT_FALSE (vaultFolder (cases[i].product.id).exists()) << "refused before the folder step";
        }
    }
    EXPECT_TRUE (recorder.events.back().ok);
}

TEST_F (DownloadTest, InstallerNamesThatWouldPassForTheVaultsOwnFilesAreReplaced)
{
    const auto bytes = makeInstallerBytes (4000, 16);
    // Each name copies the vault's record, a partial download, a promotion journal or a backup;
    // the service stores the installer as the product id with .dmg.
    for (const auto* name : {"vault.json", "Daw.dmg.part", ".orven-promotion-x.json", "Daw.dmg.backup-1"})
    {
        SCOPED_TRACE (name);
        vaultFolder ("orven-daw").deleteRecursively();
        DownloadService service;
        Recorder recorder;
        service.downloadProduct (makeProduct ("orven-daw", "1.0", serve ("/odd/" + juce::String (name), bytes), bytes),
                                 {}, recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));
        EXPECT_TRUE (recorder.events.back().ok) << recorder.events.back().message;
        EXPECT_EQ (namesIn (vaultFolder ("orven-daw")), (std::set<juce::String>{"orven-daw.dmg", "vault.json"}));

        // And the next start-up leaves it as it is.
        VaultService vault;
        // A fresh VaultService finds nothing to recover, so the stored installer is not taken for
        // a leftover.
        EXPECT_TRUE (vault.getRecoveryNotes().isEmpty());
        EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw"),
                   vaultFolder ("orven-daw").getChildFile ("orven-daw.dmg"));
    }
}

TEST_F (DownloadTest, UnnamedUrlsGetTheProductsNameAndTheSupersededInstallerGoesByIdentity)
{
    const auto v1 = makeInstallerBytes (40000, 21);
    const auto v2 = makeInstallerBytes (50000, 22);

    struct Case
    {
        const char* name;
        bool contentPack;
        // Empty when the product has never been vaulted before this case.
        juce::String oldPath; // what was vaulted before (empty: nothing)
        juce::String newPath;
        bool caseInsensitiveVolume; // the old name reaches the new installer once that is in place
        juce::String installer;
        std::set<juce::String> names;
    };
    const Case cases[] = {
        {"a sound pack whose URL names no file",
         true,
         {},
         "/pack/",
         false,
         "product-x.zip",
         {"product-x.zip", "vault.json"}},
        {"an application whose URL names no file",
         false,
         {},
         "/app/",
         false,
         "product-x.dmg",
         {"product-x.dmg", "vault.json"}},
        {"a new name that differs only in letter case, on a volume that ignores case",
         false,
         "/v1/daw.dmg",
         "/v2/Daw.dmg",
         true,
         "Daw.dmg",
         {"Daw.dmg", "daw.dmg", "vault.json"}},
        {"another name", false, "/v1/Daw-1.dmg", "/v2/Daw-2.dmg", false, "Daw-2.dmg", {"Daw-2.dmg", "vault.json"}},
    };

    // Builds either kind of product under the same id, so each case can choose pack or
    // application.
    const auto make = [] (bool pack, const juce::String& version, const juce::String& url, const juce::MemoryBlock& b)
    { return pack ? makeContentPack ("product-x", version, url, b) : makeProduct ("product-x", version, url, b); };
    const auto serveAt = [] (const juce::String& path, const juce::MemoryBlock& b)
    {
        // A URL ending in "/" is served through its index.html page, and the folder URL itself is
        // what the product publishes.
        serve (path.endsWith ("/") ? path + "index.html" : path, b); // a folder's URL answers its index page
        return testWorld::url (testWorld::downloadsHost, path);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = vaultFolder ("product-x");
        folder.deleteRecursively();
        DownloadService service;
        Recorder recorder;

        if (c.oldPath.isNotEmpty())
        {
            service.downloadProduct (make (c.contentPack, "1.0", serveAt (c.oldPath, v1), v1), {},
                                     recorder.completion());
            ASSERT_TRUE (waitForCompletion (recorder, "product-x"));
            ASSERT_TRUE (recorder.events.back().ok);
            recorder.events.clear();
        }

        // On a volume that ignores letter case, the old name and the new one are one entry: once the new installer
        // is in place, the old name reaches it. A hard link stands in for that here.
        const auto oldInstaller = folder.getChildFile (c.oldPath.fromLastOccurrenceOf ("/", false, false));
        const auto newInstaller = folder.getChildFile (c.installer);
        // Imitates a case-insensitive volume: once the staged file is moved to its target, the old
        // name is replaced by a hard link to the new installer.
        PathPromotionTransaction::ScopedStepHook hook (
            [&] (const PathPromotionTransaction::StepEvent& e)
            {
                // Only the case-insensitive case is altered; the other cases pass every step
                // through unchanged.
                if (c.caseInsensitiveVolume && e.done && e.step == PathPromotionTransaction::Step::moveStagedToTarget)
                {
                    oldInstaller.deleteFile();
                    ::link (newInstaller.getFullPathName().toRawUTF8(), oldInstaller.getFullPathName().toRawUTF8());
                }
                return true;
            });

        service.downloadProduct (make (c.contentPack, "2.0", serveAt (c.newPath, v2), v2), {}, recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, "product-x"));
        EXPECT_TRUE (recorder.events.back().ok) << recorder.events.back().message;
        EXPECT_EQ (recorder.events.back().message, "");

        // In the case-insensitive case daw.dmg still exists as a name for the new installer;
        // removing the superseded file by name would delete it.
        EXPECT_EQ (namesIn (folder), c.names);
        EXPECT_TRUE (contentOf (newInstaller) == v2);
        // The record points to the new installer in every case.
        EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "product-x"), newInstaller);
        if (c.caseInsensitiveVolume)
        {
            EXPECT_EQ (newInstaller.getFileIdentifier(), oldInstaller.getFileIdentifier())
                << "the name that reaches the new installer was removed";
        }
    }
}

//==============================================================================
/** Holds the verification worker inside the promotion until the test lets it go. */
struct WorkerGate
{
    // Manual reset: once let go, every later promotion passes straight through.
    juce::WaitableEvent reached{true}, release{true};
    // Blocks the worker just before it writes the temporary journal in the prepared state: it
    // signals reached, then waits for release.
    PathPromotionTransaction::ScopedStepHook hook{
        [this] (const PathPromotionTransaction::StepEvent& e)
        {
            if (!e.done && e.step == PathPromotionTransaction::Step::writeJournalTemporary &&
                e.journalState == "prepared")
            {
                reached.signal();
                // The wait is bounded at 20 s, so a worker whose test never releases it does not
                // block forever.
                release.wait (20000);
            }
            return true;
        }};
};

TEST_F (DownloadTest, DestroyingTheServiceSilencesEveryCallback)
{
    const auto stalled = makeInstallerBytes (1 << 20, 17);
    const auto verified = makeInstallerBytes (50000, 18);
    Recorder recorder;

    // A stalled transfer with a job behind it.
    {
        // The service is destroyed at the end of this scope while product-a is stalled and
        // product-b waits behind it.
        DownloadService service;
        service.downloadProduct (
            makeProduct ("product-a", "1.0", ScriptedServer::serve ("stall", "a.dmg", stalled), stalled),
            recorder.progress(), recorder.completion());
        service.downloadProduct (makeProduct ("product-b", "1.0", serve ("/b.dmg", verified), verified),
                                 recorder.progress(), recorder.completion());
        ASSERT_TRUE (pumpUntil ([&] { return recorder.progressOf ("product-a").size() >= 2; }));
    }
    // No event may arrive after destruction, neither from the stalled transfer nor from the queued
    // job.
    const auto seen = recorder.events.size();
    pumpFor (500);
    EXPECT_EQ (recorder.events.size(), seen);

    // A worker in the middle of its promotion finishes the file work on its own and calls nobody.
    WorkerGate gate;
    {
        DownloadService service;
        service.downloadProduct (makeProduct ("product-c", "1.0", serve ("/c.dmg", verified), verified),
                                 recorder.progress(), recorder.completion());
        // The service is destroyed only once the worker is held inside the promotion.
        ASSERT_TRUE (pumpUntil ([&] { return gate.reached.wait (0); }, 30000));
    }
    const auto seenBeforeRelease = recorder.events.size();
    // Let go, the worker completes the promotion on its own after the service is gone.
    gate.release.signal();
    const auto installer = vaultFolder ("product-c").getChildFile ("c.dmg");
    // The installer and the record appear, so the file work finished even though nobody hears
    // about it.
    EXPECT_TRUE (pumpUntil (
        [&] {
            return namesIn (vaultFolder ("product-c")) == std::set<juce::String>{"c.dmg", "vault.json"};
        }));
    pumpFor (300);
    // Nothing was reported for product-c after the release.
    EXPECT_EQ (recorder.events.size(), seenBeforeRelease);
    EXPECT_FALSE (recorder.isComplete ("product-c"));
}

TEST_F (DownloadTest, ANewDownloadWaitsForACancelledOnesPromotion)
{
    const auto v1 = makeInstallerBytes (60000, 19);
    const auto v2 = makeInstallerBytes (70000, 20);
    Recorder recorder;
    DownloadService service;

    // Held in a unique_ptr so the hook can be removed at a chosen point after the second job has
    // finished.
    auto gate = std::make_unique<WorkerGate>();
    service.downloadProduct (makeProduct ("orven-daw", "1.0", serve ("/Daw.dmg", v1), v1), recorder.progress(),
                             recorder.completion());
    // Version 1 is verified and held at the start of its promotion.
    ASSERT_TRUE (pumpUntil ([&] { return gate->reached.wait (0); }, 30000));

    // Cancelled while verifying: answered at once; the worker is not stopped.
    service.cancelDownload ("orven-daw");
    ASSERT_EQ (recorder.completionsOf ("orven-daw").size(), 1u);
    EXPECT_EQ (recorder.completionsOf ("orven-daw")[0].message, "Cancelled");

    // Same file name: starting now would delete the file the worker is about to promote.
    const auto reportsSoFar = recorder.progressOf ("orven-daw").size();
    // A different URL but the same file name, Daw.dmg, as the held promotion.
    service.downloadProduct (makeProduct ("orven-daw", "2.0", serve ("/v2/Daw.dmg", v2), v2), recorder.progress(),
                             recorder.completion());
    // With the old worker still held, the new job must not start: no new progress report, and it
    // stays in the queue.
    pumpFor (500);
    EXPECT_EQ (recorder.progressOf ("orven-daw").size(), reportsSoFar) << "the new download started under the worker";
    EXPECT_EQ (service.getQueueSize(), 1);

    gate->release.signal();
    // The second completion belongs to the version 2 job, which runs once the released worker's
    // promotion is done.
    ASSERT_TRUE (pumpUntil ([&] { return recorder.completionsOf ("orven-daw").size() == 2; }, 30000));
    // Drops the hook now that both jobs have completed.
    gate.reset();

    const auto answer = recorder.completionsOf ("orven-daw")[1];
    EXPECT_TRUE (answer.ok) << answer.message;
    EXPECT_EQ (namesIn (vaultFolder ("orven-daw")), (std::set<juce::String>{"Daw.dmg", "vault.json"}));
    // Version 2 ends up in place, so the late promotion of version 1 did not overwrite it.
    EXPECT_TRUE (contentOf (vaultFolder ("orven-daw").getChildFile ("Daw.dmg")) == v2);
    EXPECT_EQ (juce::JSON::parse (vaultFolder ("orven-daw").getChildFile ("vault.json"))["version"].toString(), "2.0");
}
} // namespace
