/*
 * Tests ManifestTrust in two parts. ManifestTimes signs one manifest with the demo key under
 * varied trusted comments. It checks the verdict, the timestamp and expiry that check reads from
 * the comment, and that check writes no record. ManifestTrustRecord puts a signed cache on disk
 * and writes the manifest-trust.json record in many shapes. For each shape it builds a
 * ManifestService to see whether the cache is shown or the built-in catalogue is, with the
 * matching log and one-time notice. The last test drives rememberAccepted directly: the stored
 * time only moves forward, a damaged record is overwritten, and a failed write is reported.
 */
#include "catalogue/ManifestTrust.h"
#include "catalogue/ManifestService.h"

#include "app/HubPaths.h"
#include "app/HubSettings.h"

#include "support/CapturingLogger.h"
#include "support/ManifestSigning.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>

// The times a signed manifest carries, and the record of the newest one accepted, which must fail closed.
namespace
{
using namespace orvenTest;
using Verdict = ManifestTrust::Verdict;

// One product, so a service showing this cache with the bundled catalogue counts two products
// against one for the bundled catalogue alone.
const juce::String manifest = "{ \"manifestVersion\": 1, \"products\": [ { \"id\": \"drum-pack\", \"name\": \"Drums\", "
                              "\"version\": \"1.0.0\", \"platforms\": { \"mac\": { \"url\": "
                              "\"https://downloads.orven.example/drum-pack.dmg\", \"sha256\": \"" +
                              juce::String::repeatedString ("ab", 32) + "\", \"sizeBytes\": 10 } } } ] }";

juce::MemoryBlock bytesOf (const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

class ManifestTimes : public TempHomeTest
{
};

TEST_F (ManifestTimes, OnlyPlausibleWellFormedTimesAreAccepted)
{
    const auto key = demoSigningKey();
    // buildKeys gives the keys built into the hub; the demo key has to be among them for any row
    // to reach a time verdict.
    const ManifestTrust trust (ManifestTrust::buildKeys(), HubPaths::getManifestTrustFile());
    const auto now = unixNow();
    // Times relative to the test's start, as decimal text, so the drift and future rows hold
    // whenever the test runs.
    const auto in = [now] (juce::int64 seconds) { return juce::String (now + seconds); };

    // timestamp and expires are what check reports: zero for an absent field, and zero for both on
    // every badTimes row.
    const struct
    {
        const char* why;
        juce::String comment;
        Verdict expected;
        juce::int64 timestamp, expires;
    } cases[] = {
        {"now, expiring in 30 days", "timestamp:" + in (0) + "\tfile:manifest.json\texpires:" + in (86400 * 30),
         Verdict::accepted, now, now + 86400 * 30},
        {"an hour ahead: clocks drift", "timestamp:" + in (3600), Verdict::accepted, now + 3600, 0},
        {"no timestamp at all", "file:manifest.json", Verdict::accepted, 0, 0},
        {"space-separated", "timestamp:1000 file:manifest.json expires:2000", Verdict::accepted, 1000, 2000},
        {"milliseconds by mistake", "timestamp:" + in (0) + "000", Verdict::badTimes, 0, 0},
        {"two days ahead", "timestamp:" + in (2 * 86400), Verdict::future, now + 2 * 86400, 0},
        {"far future, ten digits", "timestamp:9999999999", Verdict::future, 9999999999, 0},
        {"negative timestamp", "timestamp:-1", Verdict::badTimes, 0, 0},
        {"negative expiry", "timestamp:1000\texpires:-1", Verdict::badTimes, 0, 0},
        {"timestamp given twice", "timestamp:3000\ttimestamp:1000", Verdict::badTimes, 0, 0},
        {"expiry given twice", "timestamp:1000\texpires:2000\texpires:9000", Verdict::badTimes, 0, 0},
        {"expiry not a number", "timestamp:1000\texpires:+30days", Verdict::badTimes, 0, 0},
        {"expiry of sixteen digits", "timestamp:1000\texpires:1234567890123456", Verdict::badTimes, 0, 0},
        {"empty timestamp", "timestamp:\tfile:manifest.json", Verdict::badTimes, 0, 0},
        {"decimal point", "timestamp:1000.5", Verdict::badTimes, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // Each row signs the same manifest afresh, so only the trusted comment differs between
        // rows.
        const auto check = trust.check (bytesOf (manifest), signText (manifest, key, c.comment));
        // Comparing describe's text makes a failure print the verdicts as words.
        EXPECT_EQ (ManifestTrust::describe (check.verdict), ManifestTrust::describe (c.expected));
        EXPECT_EQ (check.timestamp, c.timestamp);
        EXPECT_EQ (check.expires, c.expires);
    }
    // check only reads the comment; the record is written by rememberAccepted, as the last test
    // shows.
    EXPECT_FALSE (HubPaths::getManifestTrustFile().exists()) << "checking remembers nothing";
}

//==============================================================================
class ManifestTrustRecord : public TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // The cache and record live in the hub's directories, which must exist before writeFile
        // runs.
        ASSERT_TRUE (HubPaths::ensureDirectoriesExist());
    }

    // Collects the hub's log lines, so each row compares the whole log of one service start.
    CapturingLogger log;
};

// The cache is believed only beside a record that says how new an accepted manifest was; every other record leaves
// the built-in catalogue shown, with a log line and one notice.
TEST_F (ManifestTrustRecord, ACacheIsBelievedOnlyBesideARecordInOrder)
{
    const auto cached = manifest;
    writeFile (HubPaths::getCachedManifestFile(), cached);
    // The cache and its signature are written once; their signed time of 1000 is what every record
    // row is measured against.
    writeFile (ManifestService::Locations::fromHubPaths().cachedSignature(),
               signText (cached, demoSigningKey(), trustedComment (1000)));
    const auto record = HubPaths::getManifestTrustFile();

    // Builds UTF-16 with the byte-order mark FF FE, then writes each character as a 16-bit value
    // with writeShort, which MemoryOutputStream writes little-endian.
    const auto utf16 = [] (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.writeByte ((char)0xff);
        out.writeByte ((char)0xfe);
        for (auto c : text)
            out.writeShort ((short)c);
        return out.getMemoryBlock();
    };

    // problem is the phrase expected in both the warning and the notice. The rows require a JSON
    // object with a non-negative integer acceptedTimestamp of plausible size, and an integer
    // keyringSerial when one is present. Records of 1000 and 900 beside a cache signed at 1000
    // both let the cache be shown.
    const struct
    {
        const char* why;
        std::function<void()> write;
        const char* problem; // nullptr: the cache is believed
    } cases[] = {
        {"in order, as the hub writes it", [&] { writeFile (record, "{\r\n  \"acceptedTimestamp\": 1000\r\n}"); },
         nullptr},
        {"in order, older than the cache", [&] { writeFile (record, "{\"acceptedTimestamp\": 900}"); }, nullptr},
        {"missing", [&] { record.deleteRecursively(); }, "is missing"},
        {"truncated", [&] { writeFile (record, "{\"acceptedTimestamp\": 10"); }, "is damaged"},
        {"empty", [&] { writeFile (record, ""); }, "is damaged"},
        {"a string", [&] { writeFile (record, "{\"acceptedTimestamp\": \"1000\"}"); }, "is damaged"},
        {"a double", [&] { writeFile (record, "{\"acceptedTimestamp\": 1000.5}"); }, "is damaged"},
        {"negative", [&] { writeFile (record, "{\"acceptedTimestamp\": -5}"); }, "is damaged"},
        {"an array", [&] { writeFile (record, "[1000]"); }, "is damaged"},
        {"the key missing", [&] { writeFile (record, "{\"accepted\": 1000}"); }, "is damaged"},
        {"a keyring serial that is text",
         [&] { writeFile (record, "{\"acceptedTimestamp\": 1000, \"keyringSerial\": \"2\"}"); }, "is damaged"},
        {"a time far in the future (milliseconds)",
         [&] { writeFile (record, "{\"acceptedTimestamp\": 1700000000000}"); }, "is damaged"},
        {"UTF-16 with a byte-order mark",
         [&]
         {
             const auto bytes = utf16 ("{\"acceptedTimestamp\": 1000}");
             record.replaceWithData (bytes.getData(), bytes.getSize());
         },
         "is damaged"},
        {"a folder in its place",
         [&]
         {
             record.deleteFile();
             record.getChildFile ("x").create();
         },
         "cannot be read"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // Clears what the previous row left, including the folder the last row creates, so each
        // row starts with no record.
        record.deleteRecursively();
        c.write();
        // Cleared after the write, so the compared log holds only what the service constructor
        // below logs.
        log.clear();

        HubSettings settings;
        // Constructing the service reads the cache and the record and decides the catalogue and
        // the notice there.
        ManifestService service (settings);
        const auto notice = service.takeTrustStateNotice();
        if (c.problem == nullptr)
        {
            EXPECT_EQ (service.getCatalogueOrigin().source, ManifestService::Origin::Source::signedCache);
            // Two products: the cached manifest's one plus the bundled one.
            EXPECT_EQ (service.getCurrentProducts().size(), 2u);
            EXPECT_EQ (notice, "");
            EXPECT_EQ (log.lines().joinIntoString ("\n"), "[HUB][MANIFEST] source=cached+bundled products=2");
            continue;
        }

        // Any record problem falls back to the bundled catalogue alone, with a warning naming the
        // problem logged before the source line.
        EXPECT_EQ (service.getCatalogueOrigin().source, ManifestService::Origin::Source::builtIn);
        EXPECT_EQ (service.getCurrentProducts().size(), 1u);
        EXPECT_EQ (log.lines().joinIntoString ("\n"),
                   "[HUB][MANIFEST][WARN] cached manifest not trusted: manifest-trust.json " +
                       juce::String (c.problem) + "\n[HUB][MANIFEST] source=bundled products=1");
        EXPECT_TRUE (notice.startsWith ("The record of the newest catalogue this hub accepted (manifest-trust.json) " +
                                        juce::String (c.problem) + "."))
            << notice;
        // takeTrustStateNotice clears the notice it returns.
        EXPECT_EQ (service.takeTrustStateNotice(), "") << "told once";
    }

    // Without a cache there is nothing to distrust: a first start is quiet.
    record.deleteRecursively();
    // With no cached manifest, even a missing record gives no warning and no notice.
    HubPaths::getCachedManifestFile().deleteFile();
    log.clear();
    HubSettings settings;
    ManifestService service (settings);
    EXPECT_EQ (service.takeTrustStateNotice(), "");
    EXPECT_EQ (log.lines().joinIntoString ("\n"), "[HUB][MANIFEST] source=bundled products=1");
}

TEST_F (ManifestTrustRecord, TheRecordMovesOnlyForwardAndIsWrittenAsTheStrictReaderReadsIt)
{
    const auto record = HubPaths::getManifestTrustFile();
    const ManifestTrust trust (ManifestTrust::buildKeys(), record);
    using Status = ManifestTrust::State::Status;

    EXPECT_EQ (trust.readState().status, Status::missing);
    // rememberAccepted is handed the state read just before it, so whether it writes depends on
    // what the record held; 0 is a manifest without a time.
    ASSERT_TRUE (trust.rememberAccepted (0, trust.readState())) << "even a manifest without a time starts a record";
    EXPECT_EQ (trust.readState().status, Status::ok);

    ASSERT_TRUE (trust.rememberAccepted (2000, trust.readState()));
    // 1500 is below the recorded 2000, so the record keeps 2000 and the call still returns true.
    ASSERT_TRUE (trust.rememberAccepted (1500, trust.readState()));
    EXPECT_EQ (trust.readState().acceptedTimestamp, 2000);

    // A damaged record is replaced by the next accepted manifest's time.
    writeFile (record, "{\"acceptedTimestamp\": \"2000\"}");
    ASSERT_EQ (trust.readState().status, Status::malformed);
    // A malformed state carries no usable time, so 1800 is written even though 2000 was recorded
    // before the damage.
    ASSERT_TRUE (trust.rememberAccepted (1800, trust.readState()));
    EXPECT_EQ (trust.readState().status, Status::ok);
    EXPECT_EQ (trust.readState().acceptedTimestamp, 1800);

    {
        // While this hook is alive, writes go through it and report failure, so only calls that
        // need a write return false.
        const ManifestTrust::ScopedStateWriteHook failing ([] (const juce::File&) { return false; });
        EXPECT_FALSE (trust.rememberAccepted (5000, trust.readState()));
        // 1700 is below 1800, so no write is needed and the call succeeds despite the hook.
        EXPECT_TRUE (trust.rememberAccepted (1700, trust.readState())) << "nothing to write for an older one";
    }
    // The failed write for 5000 left the record at 1800.
    EXPECT_EQ (trust.readState().acceptedTimestamp, 1800);
}
} // namespace
