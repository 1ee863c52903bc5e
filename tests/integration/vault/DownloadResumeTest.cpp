/*
 * Drives the download service against the test servers (a scripted server and nginx) and checks
 * what each transfer leaves in the product's Vault folder and what the servers were asked for. A
 * stalled TLS handshake must neither block the message thread nor delay a cancel, and redirects
 * succeed only to https. For continued transfers, each test first builds the folder an earlier
 * attempt would have left (a `.part` file plus, optionally, its record), then runs
 * `downloadProduct`, pumps until completion, and compares the folder's names and bytes with the
 * Range headers or nginx statuses logged for that run's own path. Partial downloads continue only
 * when URL, digest, validators and the file entry itself all match; otherwise the transfer starts
 * over without a Range header. Cancelling removes the partial download and its record at once.
 */
#include "DownloadTestSupport.h"

#include "platform/BackgroundWork.h"
#include "vault/VaultService.h"

#include "support/FileFacts.h"
#include "support/OtherUser.h"

#include <ctime>
#include <functional>
#include <unistd.h>

// The transfer itself: a server that never finishes its handshake, interrupted transfers continued with a range
// request (or started over when the server does not send the rest of the same file), and cancels that leave nothing.
namespace
{
using namespace orvenTest;
using namespace vaultTest;

// Only differences between two readings are used, for elapsed times and timer gaps, so the
// counter's starting point does not matter.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** What nginx answered to each request for the path (its status codes, in order), from its access log. */
std::vector<juce::String> nginxStatusesFor (const juce::String& path)
{
    // Returns an empty list when no request for the path has been logged.
    std::vector<juce::String> statuses;
    juce::StringArray lines;
    testWorld::root().getChildFile ("logs/access.log").readLines (lines);
    // In nginx's access log the quoted request line is followed by a space and the status, so the
    // text after this marker up to the next space is the status; for example `"GET /x/Daw.dmg
    // HTTP/1.1" 206 ...` yields "206".
    const auto request = "\"GET " + path + " HTTP/1.1\" ";
    for (const auto& line : lines)
        if (line.contains (request))
            statuses.push_back (
                line.fromFirstOccurrenceOf (request, false, false).upToFirstOccurrenceOf (" ", false, false));
    return statuses;
}

/** A file's modification time as an HTTP date, as nginx sends it in Last-Modified. */
juce::String httpDate (const juce::File& file)
{
    // Fixed English tables rather than strftime, so the locale cannot change the names; tm_wday
    // counts from Sunday and tm_mon from January, which these indexes follow.
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Truncated to whole seconds, as HTTP dates carry no finer resolution; gmtime_r gives UTC,
    // which the trailing "GMT" requires.
    const auto seconds = (std::time_t) (file.getLastModificationTime().toMilliseconds() / 1000);
    std::tm t{};
    gmtime_r (&seconds, &t);
    return juce::String::formatted ("%s, %02d %s %04d %02d:%02d:%02d GMT", days[t.tm_wday], t.tm_mday, months[t.tm_mon],
                                    t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

/** A path of its own for each run of a test, so that the servers' logs of earlier runs (a repeated test) do not count.
 */
juce::String freshPath (const juce::String& name)
{
    // The first twelve characters of a UUID make the directory, so each run asks for a path no
    // earlier run's log mentions.
    return juce::Uuid().toString().substring (0, 12) + "/" + name;
}

/** The scripted server's strong ETag for a file's bytes. */
juce::String scriptedEtag (const juce::MemoryBlock& bytes)
{
    // Quoted first sixteen hex digits of the SHA-256, so that a record's ETag can be compared with
    // what the scripted server sends, and a matching one can be written into test records.
    return "\"" + referenceSha256 (bytes).substring (0, 16) + "\"";
}

// The read's result is discarded; callers poll this until `bytesWritten` turns positive, so a
// record that is missing or still being written is simply polled again.
VaultService::PartialDownload recordOf (const juce::File& partFile)
{
    VaultService::PartialDownload record;
    VaultService::readPartialDownloadRecord (partFile, record);
    return record;
}

//==============================================================================
TEST_F (DownloadTest, AServerThatNeverCompletesItsHandshakeLeavesTheWindowResponsive)
{
    // Port 8443 of the scripted server takes the connection and never answers the client's hello.
    const auto bytes = makeInstallerBytes (1000, 40);
    const auto product = makeProduct ("orven-daw", "1.0", "https://scripted.orven.example:8443/Daw.dmg", bytes);

    // Records the longest gap between timer callbacks; a blocked message thread shows up as one
    // long gap.
    struct Ticks : juce::Timer
    {
        void timerCallback() override
        {
            const auto now = nowMs();
            // The first callback only sets `last`, as there is no earlier tick to measure from.
            if (count++ > 0)
                worstGap = juce::jmax (worstGap, now - last);
            last = now;
        }
        int count = 0;
        double last = 0.0, worstGap = 0.0;
    } ticks;

    // The expectations below treat the first value as a two-second connection timeout: the failure
    // must come no sooner than 1900 ms.
    DownloadService service (VaultLocation::fromHubPaths(), {2, 60});
    Recorder recorder;
    // At 20 ms per tick, a run of 2000 ms should give about 100 callbacks; the check further down
    // asks for more than half of that, here 51.
    ticks.startTimer (20);
    const auto started = nowMs();
    service.downloadProduct (product, recorder.progress(), recorder.completion());
    ASSERT_TRUE (waitForCompletion (recorder, "orven-daw", 30000));
    const auto elapsed = nowMs() - started;
    ticks.stopTimer();

    EXPECT_FALSE (recorder.events.back().ok);
    EXPECT_EQ (recorder.events.back().message, transferMessage);
    EXPECT_GE (elapsed, 1900.0) << "failed before the connection timeout";
    EXPECT_LT (elapsed, 10000.0);
    EXPECT_GT (ticks.count, (int)(elapsed / 20.0) / 2) << "the timer stopped firing during the stall";
    // Any single gap of 250 ms or more means the message thread was held by the transfer.
    EXPECT_LT (ticks.worstGap, 250.0) << "the message thread was blocked";
    // No bytes ever arrived, so not even a partial download may be left.
    EXPECT_EQ (namesIn (vaultFolder ("orven-daw")), std::set<juce::String>());

    // A cancel in the middle of the handshake lets the transfer's thread go at once.
    ASSERT_TRUE (pumpUntil ([] { return backgroundWork::runningJobCount() == 0; })) << "earlier work still runs";
    {
        // A long timeout here, so the transfer is certainly still inside the handshake when the
        // cancel comes.
        DownloadService waiting (VaultLocation::fromHubPaths(), {30, 60});
        waiting.downloadProduct (product, recorder.progress(), recorder.completion());
        ASSERT_TRUE (pumpUntil ([] { return backgroundWork::runningJobCount() == 1; }));
        // Gives the job time to connect and stall on the hello before cancelling.
        pumpFor (300);

        const auto cancelStarted = nowMs();
        waiting.cancelDownload ("orven-daw");
        // The cancel must report at once, without joining the stalled transfer thread.
        EXPECT_LT (nowMs() - cancelStarted, 200.0) << "the cancel waited for the transfer";
        EXPECT_EQ (recorder.events.back().message, "Cancelled");
    }
    // The transfer thread must then end on its own within two seconds.
    EXPECT_TRUE (pumpUntil ([] { return backgroundWork::runningJobCount() == 0; }, 2000))
        << "the transfer's thread still runs";
    EXPECT_EQ (namesIn (vaultFolder ("orven-daw")), std::set<juce::String>());
}

TEST_F (DownloadTest, RedirectsAreFollowedOnlyToHttps)
{
    const auto bytes = makeInstallerBytes (70000, 41);
    // Both cases request this one file; the mode in each URL decides how the scripted server
    // redirects to it.
    ScriptedServer::serve ("full", "moved/Daw.dmg", bytes);

    struct Case
    {
        const char* mode;
        bool ok;
    };
    for (const auto& c : {Case{"redirect", true}, Case{"redirect-http", false}})
    {
        SCOPED_TRACE (c.mode);
        // Cleared per case, so the empty set expected for the plain-http redirect reflects only
        // that case.
        vaultFolder ("orven-daw").deleteRecursively();
        DownloadService service;
        Recorder recorder;
        service.downloadProduct (makeProduct ("orven-daw", "1.0", ScriptedServer::url (c.mode, "moved/Daw.dmg"), bytes),
                                 {}, recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));
        EXPECT_EQ (recorder.events.back().ok, c.ok);
        EXPECT_EQ (recorder.events.back().message, c.ok ? juce::String() : transferMessage);
        const auto expected = c.ok ? std::set<juce::String>{"Daw.dmg", "vault.json"} : std::set<juce::String>();
        EXPECT_EQ (namesIn (vaultFolder ("orven-daw")), expected);
    }
}

//==============================================================================
TEST_F (DownloadTest, ATransferCutPartWayContinuesWithARangeRequest)
{
    const auto bytes = makeInstallerBytes (5 << 20, 42);
    const auto path = freshPath ("Daw.dmg");
    // The server sends 40 % of the file and closes the connection; for 5 MiB (5242880 bytes) that
    // is 2097152 bytes, which `cutAt` below computes as size * 2 / 5.
    const auto url = ScriptedServer::serve ("cut", path, bytes); // 40 %, then the connection closes
    const auto product = makeProduct ("orven-daw", "1.0", url, bytes);
    const auto part = vaultFolder ("orven-daw").getChildFile ("Daw.dmg.part");

    DownloadService service;
    Recorder recorder;
    service.downloadProduct (product, recorder.progress(), recorder.completion());
    ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));
    EXPECT_EQ (recorder.events.back().message, transferMessage);

    // What arrived stays, described by its record.
    const auto cutAt = (juce::int64)bytes.getSize() * 2 / 5;
    EXPECT_EQ (namesIn (vaultFolder ("orven-daw")), (std::set<juce::String>{"Daw.dmg.part", "Daw.dmg.part.json"}));
    EXPECT_EQ (part.getSize(), cutAt);
    const auto record = recordOf (part);
    EXPECT_EQ (record.bytesWritten, cutAt);
    EXPECT_EQ (record.url, url);
    // The server's ETag is kept in the record so the continuation can be checked against the same
    // file.
    EXPECT_EQ (record.etag, scriptedEtag (bytes));

    // Started again: the rest only. The bytes come with every progress step, saying where the download took up.
    recorder.events.clear();
    std::vector<DownloadService::TransferProgress> transfers;
    // The fourth argument receives byte-level progress for each transfer step.
    service.downloadProduct (product, recorder.progress(), recorder.completion(),
                             [&transfers] (const juce::String&, const DownloadService::TransferProgress& t)
                             { transfers.push_back (t); });
    ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));
    ASSERT_FALSE (transfers.empty());
    // The kept bytes count as done from the first step on: 2097152, not 0.
    EXPECT_EQ (transfers.front().bytesDone, cutAt);
    EXPECT_EQ (transfers.back().bytesDone, (juce::int64)bytes.getSize());
    for (const auto& t : transfers)
    {
        EXPECT_EQ (t.resumedAt, cutAt);
        EXPECT_EQ (t.bytesTotal, (juce::int64)bytes.getSize());
    }
    EXPECT_TRUE (recorder.events.back().ok) << recorder.events.back().message;
    EXPECT_EQ (recorder.events.back().message, "");

    // "-" marks a request without a Range header: the first attempt asked for the whole file, the
    // second only from byte 2097152 on.
    EXPECT_EQ (rangesAskedFor ("/cut/" + path),
               (std::vector<juce::String>{"-", "bytes=" + juce::String (cutAt) + "-"}));
    EXPECT_EQ (namesIn (vaultFolder ("orven-daw")), (std::set<juce::String>{"Daw.dmg", "vault.json"}));
    EXPECT_TRUE (contentOf (vaultFolder ("orven-daw").getChildFile ("Daw.dmg")) == bytes);

    // Progress goes on from where the kept bytes end, and reaches the whole file.
    const auto progress = recorder.progressOf ("orven-daw");
    ASSERT_GE (progress.size(), 3u);
    // 2097152 of 5242880 bytes is exactly 0.4, so progress takes up where the kept bytes end
    // rather than at zero.
    EXPECT_NEAR (progress[1], 0.4, 0.001);
    EXPECT_EQ (progress.back(), 1.0);
}

TEST_F (DownloadTest, APartialDownloadIsContinuedOnlyWithTheRestOfTheSameFile)
{
    const auto bytes = makeInstallerBytes (3 << 20, 43);
    // Of 3145728 bytes, 1200000 are kept, so a continuation asks for "bytes=1200000-".
    constexpr juce::int64 kept = 1200000;
    const juce::MemoryBlock ownPrefix (bytes.getData(), (size_t)kept);
    // Different bytes of the kept length: the download can succeed only if these are thrown away,
    // since the rest appended to them would fail the digest.
    const auto otherPrefix = makeInstallerBytes ((size_t)kept, 44); // appended to, it would fail the digest
    const auto range = "bytes=" + juce::String (kept) + "-";

    enum class Server
    {
        scriptedServer,
        nginx
    };
    struct Case
    {
        const char* name;
        Server server;
        juce::String mode; // the scripted server's
        const juce::MemoryBlock* prefix;
        // When null, no record file is written at all.
        std::function<void (VaultService::PartialDownload&, const juce::File& served)> editRecord; // null: no record
        juce::String message;                                                                      // empty: success
        std::vector<juce::String> asked; // the scripted server: Range headers, in order
        juce::String answered;           // nginx: the status of its answer
    };

    // Leaves the record matching URL, size and digest, with neither ETag nor Last-Modified.
    const auto same = [] (VaultService::PartialDownload&, const juce::File&) {};
    // A record of another URL or digest, or none, means the client starts over without a Range
    // header. A 206 with a foreign ETag makes it discard the kept bytes and ask again without a
    // range. A 200 to the range request, or nginx's 200 when If-Range does not match, replaces the
    // kept bytes with the whole file. A 503 fails and leaves everything as it was.
    const Case cases[] = {
        {"the rest of the same file (206, ETag)",
         Server::scriptedServer,
         "ranged",
         &ownPrefix,
         [&] (auto& r, auto&) { r.etag = scriptedEtag (bytes); },
         {},
         {range}},
        {"a server that ignores the range (200)", Server::scriptedServer, "full", &otherPrefix, same, {}, {range}},
        {"a 206 with another ETag",
         Server::scriptedServer,
         "ranged",
         &otherPrefix,
         [] (auto& r, auto&) { r.etag = "\"0123456789abcdef\""; },
         {},
         {range, "-"}},
        {"the rest of the same file (206, Last-Modified)",
         Server::nginx,
         {},
         &ownPrefix,
         [] (auto& r, auto& served) { r.lastModified = httpDate (served); },
         {},
         {},
         "206"},
        {"a changed Last-Modified (200 through If-Range)",
         Server::nginx,
         {},
         &otherPrefix,
         [] (auto& r, auto&) { r.lastModified = "Mon, 01 Jan 2024 00:00:00 GMT"; },
         {},
         {},
         "200"},
        {"a record of another URL",
         Server::scriptedServer,
         "ranged",
         &ownPrefix,
         [] (auto& r, auto&) { r.url = "https://scripted.orven.example/ranged/other/Daw.dmg"; },
         {},
         {"-"}},
        {"a record of another digest",
         Server::scriptedServer,
         "ranged",
         &otherPrefix,
         [] (auto& r, auto&) { r.sha256 = juce::String::repeatedString ("ab", 32); },
         {},
         {"-"}},
        {"no record", Server::scriptedServer, "ranged", &ownPrefix, nullptr, {}, {"-"}},
        {"a 503 answer to the range request",
         Server::scriptedServer,
         "status",
         &ownPrefix,
         same,
         httpMessage (503),
         {range}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = freshPath ("Daw.dmg");
        juce::String url;
        juce::File served;
        if (c.server == Server::nginx)
        {
            // nginx serves from its download host's document root; `served` is the file whose
            // modification time becomes the record's Last-Modified.
            url = serve ("/" + path, bytes);
            served = testWorld::docroot (testWorld::downloadsHost).getChildFile (path);
        }
        else
        {
            // The status answer ignores the rest of the path, which keeps the URL this run's own.
            url = c.mode == "status" ? ScriptedServer::url ("status", "503/" + path)
                                     : ScriptedServer::serve (c.mode, path, bytes);
            // `served` is only read by the Last-Modified case, which uses nginx; the scripted
            // cases ignore it.
            served = ScriptedServer::docroot().getChildFile (path);
        }

        // The partial download an earlier attempt left.
        const auto folder = vaultFolder ("orven-daw");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        const auto part = folder.getChildFile ("Daw.dmg.part");
        ASSERT_TRUE (part.replaceWithData (c.prefix->getData(), c.prefix->getSize()));
        // Only cases with an edit write a record; "no record" leaves the `.part` file alone.
        if (c.editRecord)
        {
            VaultService::PartialDownload record{url, (juce::int64)bytes.getSize(), referenceSha256 (bytes), kept, {},
                                                 {}};
            c.editRecord (record, served);
            ASSERT_TRUE (VaultService::writePartialDownloadRecord (part, record));
        }
        // Snapshot of the record's text, compared after a failing answer to show the record was
        // not rewritten.
        const auto recordBefore = VaultService::getPartialDownloadRecordFile (part).loadFileAsString();

        DownloadService service;
        Recorder recorder;
        service.downloadProduct (makeProduct ("orven-daw", "1.0", url, bytes), {}, recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));

        EXPECT_EQ (recorder.events.back().message, c.message);
        if (c.message.isEmpty())
        {
            EXPECT_EQ (namesIn (folder), (std::set<juce::String>{"Daw.dmg", "vault.json"}));
            EXPECT_TRUE (contentOf (folder.getChildFile ("Daw.dmg")) == bytes);
        }
        else
        {
            // Nothing in the Vault is lost to a failing answer: the partial download and its record are as they were.
            EXPECT_EQ (namesIn (folder), (std::set<juce::String>{"Daw.dmg.part", "Daw.dmg.part.json"}));
            EXPECT_TRUE (contentOf (part) == *c.prefix);
            EXPECT_EQ (VaultService::getPartialDownloadRecordFile (part).loadFileAsString(), recordBefore);
        }

        // nginx is checked through its status codes, the scripted server through the Range headers
        // it logged for this run's path.
        if (c.server == Server::nginx)
            EXPECT_EQ (nginxStatusesFor ("/" + path), std::vector<juce::String>{c.answered});
        else
            EXPECT_EQ (rangesAskedFor ("/" + c.mode + "/" + (c.mode == "status" ? "503/" + path : path)), c.asked);
    }
}

TEST_F (DownloadTest, APartialDownloadThatIsNotTheVaultsOwnFileIsRemovedAndTheTransferStartsOver)
{
    const auto bytes = makeInstallerBytes (2 << 20, 46);
    constexpr juce::int64 kept = 700000;
    const juce::MemoryBlock prefix (bytes.getData(), (size_t)kept);
    // The account whose uid and gid the "another user's file" case gives to the partial download.
    const auto outsider = OtherUser::unused();

    // Each one stands at the partial download's name with a record that matches the published file, so that only
    // what stands there decides. The outside file holds the right first bytes: continuing would have "worked".
    struct Case
    {
        const char* name;
        std::function<bool (const juce::File& part, const juce::File& outside)> make;
    };
    // Each case puts a different kind of entry at the `.part` name: a hard link sharing the
    // outside file's data, a symlink to it, a symlink to nothing, or a file owned by the other
    // account.
    const Case cases[] = {
        {"a hard link to a file elsewhere", [] (const juce::File& part, const juce::File& outside)
         { return ::link (outside.getFullPathName().toRawUTF8(), part.getFullPathName().toRawUTF8()) == 0; }},
        {"a symbolic link to a file elsewhere",
         [] (const juce::File& part, const juce::File& outside) { return makeSymlink (outside, part); }},
        {"a dangling symbolic link", [] (const juce::File& part, const juce::File& outside)
         { return makeSymlink (outside.getSiblingFile ("missing.bin"), part); }},
        {"another user's file",
         [&outsider, &prefix] (const juce::File& part, const juce::File&)
         {
             return part.replaceWithData (prefix.getData(), prefix.getSize()) &&
                    ::chown (part.getFullPathName().toRawUTF8(), outsider.uid, outsider.gid) == 0;
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = freshPath ("Daw.dmg");
        const auto url = ScriptedServer::serve ("ranged", path, bytes);

        const auto outside = tempRoot().getChildFile ("elsewhere/precious.bin");
        ASSERT_TRUE (outside.getParentDirectory().createDirectory());
        ASSERT_TRUE (outside.replaceWithData (prefix.getData(), prefix.getSize()));

        const auto folder = vaultFolder ("orven-daw");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        const auto part = folder.getChildFile ("Daw.dmg.part");
        // The case must succeed in making its entry, or the run below would test a plain missing
        // file instead.
        ASSERT_TRUE (c.make (part, outside));
        // The record matches URL, size, digest and the scripted server's ETag, so only the entry
        // at the `.part` name can make the download start over.
        ASSERT_TRUE (VaultService::writePartialDownloadRecord (
            part, {url, (juce::int64)bytes.getSize(), referenceSha256 (bytes), kept, scriptedEtag (bytes), {}}));

        DownloadService service;
        Recorder recorder;
        service.downloadProduct (makeProduct ("orven-daw", "1.0", url, bytes), {}, recorder.completion());
        ASSERT_TRUE (waitForCompletion (recorder, "orven-daw"));

        EXPECT_EQ (recorder.events.back().message, juce::String());
        EXPECT_EQ (namesIn (folder), (std::set<juce::String>{"Daw.dmg", "vault.json"}));
        EXPECT_TRUE (contentOf (folder.getChildFile ("Daw.dmg")) == bytes);
        // A single request without a Range header: the entry was not continued.
        EXPECT_EQ (rangesAskedFor ("/ranged/" + path), std::vector<juce::String>{"-"}) << "started over";

        // The outside file keeps its original bytes and is still not a link, so nothing was
        // written through the entry.
        EXPECT_TRUE (contentOf (outside) == prefix) << "the file elsewhere was written to";
        EXPECT_FALSE (entryAt (outside).link);
        // Removed so the next case creates its own outside file.
        outside.deleteFile();
    }
}

TEST_F (DownloadTest, CancelDeletesThePartialDownloadAndItsRecordForGood)
{
    const auto bytes = makeInstallerBytes (4 << 20, 45);
    const auto path = freshPath ("Daw.dmg");
    // The server sends 40 % of the file and then holds the connection open without sending more.
    const auto url = ScriptedServer::serve ("hold", path, bytes); // 40 %, then nothing
    const auto product = makeProduct ("orven-daw", "1.0", url, bytes);
    const auto folder = vaultFolder ("orven-daw");
    const auto part = folder.getChildFile ("Daw.dmg.part");

    DownloadService service;
    Recorder recorder;
    service.downloadProduct (product, recorder.progress(), recorder.completion());
    // Cancels only once the record shows bytes arrived, so there really is a partial download to
    // delete.
    ASSERT_TRUE (pumpUntil ([&] { return recordOf (part).bytesWritten > 0; }, 15000))
        << "no record of the bytes that arrived";

    service.cancelDownload ("orven-daw");
    EXPECT_EQ (recorder.events.back().message, "Cancelled");
    // The folder is already empty when the cancel returns.
    EXPECT_EQ (namesIn (folder), std::set<juce::String>());

    // The stopped transfer writes nothing more.
    pumpFor (1500);
    EXPECT_EQ (namesIn (folder), std::set<juce::String>());

    // And the next download of the product starts from the first byte.
    service.downloadProduct (product, recorder.progress(), recorder.completion());
    // Both logged requests lack a Range header, so nothing of the first attempt survived to be
    // continued.
    ASSERT_TRUE (pumpUntil ([&] { return rangesAskedFor ("/hold/" + path).size() == 2; }));
    EXPECT_EQ (rangesAskedFor ("/hold/" + path), (std::vector<juce::String>{"-", "-"}));
    // Stops the held second transfer so it does not outlive the test.
    service.cancelDownload ("orven-daw");
    EXPECT_EQ (namesIn (folder), std::set<juce::String>());
}
} // namespace
