#include "catalogue/ManifestService.h"

#include "app/HubPaths.h"
#include "app/HubSettings.h"

#include "platform/BackgroundWork.h"

#include "support/CapturingLogger.h"
#include "support/ManifestSigning.h"
#include "support/MessagePump.h"
#include "support/ScriptedServer.h"
#include "support/TempHome.h"
#include "support/TestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

// The refresh over real HTTPS: nginx inside netns-run serves the vendor's manifest host with the test CA trusted
// through the system bundle, exactly as the hub's own default URL is reached.
namespace
{
using namespace orvenTest;

// 64 hex characters, the length of a SHA-256 digest written in hex. Several tests change the first
// "cdcd" to "cdce" to alter one byte of an already signed text.
const juce::String digest = juce::String::repeatedString ("cd", 32);

// Builds one product object with a single mac platform. The id appears both in the "id" field and
// in the download URL, and the digest and size are the same for every product.
juce::String productJson (const juce::String& id, const juce::String& version)
{
    return "{ \"id\": \"" + id + "\", \"name\": \"Product\", \"version\": \"" + version +
           "\", \"platforms\": { \"mac\": { \"url\": \"https://downloads.orven.example/" + id + ".dmg\", " +
           "\"sha256\": \"" + digest + "\", \"sizeBytes\": 10 } } }";
}

// Multi-line on purpose, with LF line ends, to show the cache keeps the signed bytes as they are.
juce::String manifestJson (const juce::StringArray& products, const juce::String& extra = {})
{
    // For two products this gives "{\n  \"manifestVersion\": 1,\n  \"products\": [\n    A,\n
    // B\n  ]\n}\n". The extra text goes straight after the products array's closing bracket, so it
    // must start with a comma for the JSON to stay valid, as paddedManifest's does.
    return "{\n  \"manifestVersion\": 1,\n  \"products\": [\n    " + products.joinIntoString (",\n    ") + "\n  ]" +
           extra + "\n}\n";
}

// "id@version" of each product, in order, joined with ", ".
std::string ids (const std::vector<Product>& products)
{
    juce::StringArray result;
    for (const auto& p : products)
        result.add (p.id + "@" + p.version);
    return result.joinIntoString (", ").toStdString();
}

// Joins log lines with "\n", so a captured log and an expected StringArray compare as single
// strings and a failure prints both in full.
std::string lines (const juce::StringArray& l)
{
    return l.joinIntoString ("\n").toStdString();
}

// Copies the fields the tests read out of the RefreshResult, which the callback receives only by
// const reference. Callers that copy only products and online leave failure empty.
struct Completion
{
    std::vector<Product> products;
    bool online = false;
    juce::String failure;
};

// Base fixture. It keeps the order TempHomeTest::SetUp first, so HubPaths resolve inside the fresh
// home, then the test-world check, then the clearing of files published by earlier tests, then the
// data folders a refresh writes into.
class ManifestRefresh : public TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ORVEN_REQUIRE_TESTWORLD();
        testWorld::clearServedFiles();
        ASSERT_TRUE (HubPaths::ensureDirectoriesExist());
    }

    /** The manifest signed by the build's demo key, as the vendor publishes it. */
    static juce::String serveManifest (const juce::String& text, juce::int64 timestamp = 0)
    {
        // Returns the URL of the published manifest. The first test shows this is the same URL
        // HubSettings uses by default.
        return testWorld::serveSignedManifest (text, timestamp);
    }

    /** A cache as an earlier refresh left it: the manifest, its signature and the record of its signing time. */
    static void writeSignedCache (const juce::String& text, juce::int64 timestamp = 1000)
    {
        // The signature covers exactly these bytes with the demo key, and its trusted comment
        // carries the timestamp. The trust record names the same timestamp, so a service
        // constructed next treats this cache as its last accepted manifest, signed at 1000 unless
        // told otherwise.
        writeFile (HubPaths::getCachedManifestFile(), text);
        writeFile (ManifestService::Locations::fromHubPaths().cachedSignature(),
                   signText (text, demoSigningKey(), trustedComment (timestamp)));
        writeFile (HubPaths::getManifestTrustFile(), "{\"acceptedTimestamp\": " + juce::String (timestamp) + "}");
    }

    // Starts a refresh and pumps the message loop until its completion has run.
    static Completion refresh (ManifestService& service, int timeoutMs = 20000)
    {
        // The optional lets pumpUntil tell whether the completion has run. If the timeout passes
        // first, the EXPECT fails and an empty Completion comes back, which is offline with no
        // products.
        std::optional<Completion> result;
        service.refreshManifestAsync (
            [&result] (const ManifestService::RefreshResult& done) {
                result = Completion{done.products, done.online, done.failure};
            });
        EXPECT_TRUE (pumpUntil ([&result] { return result.has_value(); }, timeoutMs)) << "refresh never completed";
        return result.value_or (Completion{});
    }

    // Reads the cache as raw bytes, so comparisons against the published text check every byte, LF
    // line ends included.
    static juce::MemoryBlock cacheBytes()
    {
        juce::MemoryBlock bytes;
        HubPaths::getCachedManifestFile().loadFileAsData (bytes);
        return bytes;
    }

    // Collects the hub's log lines. Tests clear it just before the step they check, so lines
    // logged while the service was constructed do not count.
    CapturingLogger log;
};

TEST_F (ManifestRefresh, ValidRemoteManifestGoesOnlineAndIsCachedWithItsSignature)
{
    const auto text = manifestJson ({productJson ("drum-pack", "1.0.0"), productJson ("orven-daw", "13.2.0")});
    const auto url = serveManifest (text);
    HubSettings settings;
    // Nothing in the settings is changed, so this refresh reaches the hub through its own built-in
    // address.
    ASSERT_EQ (settings.getManifestUrl(), url) << "the hub's own default URL is the one served";

    ManifestService service (settings);
    log.clear();
    // After the clear, the only log line expected is the source summary. It reads "cached+bundled"
    // even for a manifest fetched just now.
    const auto done = refresh (service);

    EXPECT_TRUE (done.online);
    EXPECT_EQ (ids (done.products), "drum-pack@1.0.0, orven-daw@13.2.0");
    EXPECT_TRUE (service.isOnline());
    EXPECT_EQ (ids (service.getCurrentProducts()), ids (done.products));
    EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST] source=cached+bundled products=2");

    // Byte for byte as signed, with the signature beside it.
    EXPECT_EQ (cacheBytes().toString(), text);
    // The signature cached beside the manifest must match, as text, the .minisig file nginx served
    // from the hub host's docroot.
    EXPECT_EQ (ManifestService::Locations::fromHubPaths().cachedSignature().loadFileAsString(),
               testWorld::docroot (testWorld::hubHost).getChildFile ("manifest.json.minisig").loadFileAsString());

    const auto origin = service.getCatalogueOrigin();
    EXPECT_EQ (origin.source, ManifestService::Origin::Source::signedCache);
    // The origin's key id is the id parsed from the demo key's public line, so the origin names
    // the key that verified the catalogue.
    EXPECT_EQ (origin.keyId, ManifestSignature::parsePublicKey (demoSigningKey().publicKeyLine)->keyIdText());
    EXPECT_FALSE (origin.stale);
}

// A refresh shows what it has just verified, not what it reads back from the cache: a cache it cannot write (a
// folder that is not empty stands where the file goes) leaves the fresh catalogue shown all the same.
TEST_F (ManifestRefresh, TheVerifiedManifestIsShownEvenWhenTheCacheCannotBeWritten)
{
    const auto text = manifestJson ({productJson ("drum-pack", "1.0.0"), productJson ("orven-daw", "13.2.0")});
    serveManifest (text);
    // Creating a child inside the cache path turns that path into a non-empty folder, so writing
    // the cache file there has to fail.
    ASSERT_TRUE (HubPaths::getCachedManifestFile().getChildFile ("in-the-way").create());

    HubSettings settings;
    ManifestService service (settings);
    const auto done = refresh (service);

    EXPECT_TRUE (done.online);
    EXPECT_EQ (ids (done.products), "drum-pack@1.0.0, orven-daw@13.2.0");
    EXPECT_EQ (service.getCatalogueOrigin().source, ManifestService::Origin::Source::signedCache);
    // The folder is still in place, so the cache write really failed, yet the refresh above
    // reported online with the fetched products.
    EXPECT_TRUE (HubPaths::getCachedManifestFile().isDirectory());
}

TEST_F (ManifestRefresh, HttpUrlMakesNoRequestAndCompletesOffline)
{
    // Something listens where the plain-http URL points, so a request would be seen.
    juce::StreamingSocket listener;
    ASSERT_TRUE (listener.createListener (80, "127.0.0.3"));

    HubSettings settings;
    settings.setManifestUrl ("http://scripted.orven.example/manifest.json");
    ManifestService service (settings);
    const auto done = refresh (service);

    EXPECT_FALSE (done.online);
    EXPECT_FALSE (service.isOnline());
    // No cache exists in the fresh home, so an offline completion carries only the bundled
    // product.
    EXPECT_EQ (ids (done.products), "orven-daw@13.0.0");
    // waitUntilReady returns 0 when the wait times out with no connection pending. A 1 would mean
    // a request reached the listener.
    EXPECT_EQ (listener.waitUntilReady (true, 200), 0) << "a connection reached the http listener";
    EXPECT_FALSE (HubPaths::getCachedManifestFile().exists());
}

TEST_F (ManifestRefresh, BadAnswersCompleteOfflineAndLeaveTheCacheUnchanged)
{
    const auto cap = (int)ManifestService::maxRemoteManifestBytes;
    const auto small = manifestJson ({productJson ("drum-pack", "2.0.0")});
    // Builds a manifest of exactly size UTF-8 bytes. It cuts the text before its last "}", adds a
    // "padding" string, and closes it with the 3 bytes "\"}\n". For example, a 150-byte prefix and
    // a size of 1000 get 847 x's.
    const auto padded = [&small] (int size)
    {
        const auto head = small.upToLastOccurrenceOf ("}", false, false);
        const auto prefix = head + ", \"padding\": \"";
        return prefix + juce::String::repeatedString ("x", size - (int)prefix.getNumBytesAsUTF8() - 3) + "\"}\n";
    };
    // Parsing succeeds, so in the cap + 1 case the size alone makes the refresh fail.
    ASSERT_FALSE (ManifestService::parseManifest (padded (cap + 1)).empty()) << "valid apart from its size";

    // This machine's own name points at 127.0.0.1 in the test world, where nginx's certificate does not name it.
    const auto unnamedHost = juce::SystemStats::getComputerName();
    // An empty name or "localhost" would not give a host name that nginx's certificate leaves out,
    // so the TLS case needs a real machine name.
    ASSERT_FALSE (unnamedHost.isEmpty() || unnamedHost == "localhost");

    // Each case names a URL-producing lambda, an optional extra log warning and an expected
    // failure prefix. The URLs are produced lazily because publishing some of them replaces files
    // on the hub host, so each is served only when its case runs. The failure is matched with
    // startsWith, so "TLS: " accepts any TLS detail after it.
    const struct
    {
        const char* why;
        std::function<juce::String()> url;
        const char* warning;
        juce::String failure; // in the result and the log: what the pill's tooltip and the update check say
    } cases[] = {
        {"HTML error page (503)", [] { return testWorld::htmlErrorUrl (testWorld::hubHost, 503); }, nullptr,
         "HTTP status 503"},
        {"HTML 404 page", [] { return testWorld::url (testWorld::hubHost, "/missing.json"); }, nullptr,
         "HTTP status 404"},
        {"HTML page with status 200",
         [] { return testWorld::serveText (testWorld::hubHost, "/index.html", "<html><body>Welcome</body></html>"); },
         "[HUB][MANIFEST][WARN] remote manifest refused: no signature", "signature: no signature"},
        {"valid manifest one byte over the cap", [&] { return serveManifest (padded (cap + 1)); }, nullptr,
         "the answer is larger than a catalogue can be"},
        {"empty body", [] { return serveManifest (""); }, nullptr, "the manifest lists no valid product"},
        {"valid JSON, invalid manifest", [] { return serveManifest (manifestJson ({productJson ("bad id", "1")})); },
         nullptr, "the manifest lists no valid product"},
        {"connection refused", [] { return testWorld::refusedUrl ("/manifest.json"); }, nullptr, "connection refused"},
        {"name not found", [] { return juce::String ("https://nowhere.orven.example/manifest.json"); }, nullptr,
         "name not found"},
        {"certificate for another name", [&] { return "https://" + unnamedHost + "/manifest.json"; }, nullptr, "TLS: "},
    };

    // Before each case this manifest is rewritten as the signed cache at timestamp 1000, so every
    // case starts from the same cache and trust record.
    const auto previous = manifestJson ({productJson ("bass-pack", "1.0.0")});
    HubSettings settings;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        writeSignedCache (previous);
        const auto url = c.url();
        settings.setManifestUrl (url);
        // A new service per case, so its constructor loads the cache that was just rewritten.
        ManifestService service (settings);
        log.clear();

        const auto done = refresh (service);
        EXPECT_FALSE (done.online);
        EXPECT_EQ (ids (done.products), "bass-pack@1.0.0, orven-daw@13.0.0");
        EXPECT_EQ (cacheBytes().toString(), previous);
        EXPECT_TRUE (done.failure.startsWith (c.failure)) << done.failure;
        juce::StringArray expected;
        if (c.warning != nullptr)
            expected.add (c.warning);
        // The failure line quotes the completion's own failure text and the URL tried. Only the
        // optional warning before it differs between cases.
        expected.add ("[HUB][MANIFEST][WARN] refresh failed: " + done.failure + " (" + url + ")");
        expected.add ("[HUB][MANIFEST] source=cached+bundled products=2");
        EXPECT_EQ (lines (log.lines()), lines (expected));
    }

    // The boundary itself: a body of exactly the cap is read and cached.
    settings.setManifestUrl (serveManifest (padded (cap)));
    ManifestService service (settings);
    const auto done = refresh (service);
    EXPECT_TRUE (done.online);
    EXPECT_EQ (ids (done.products), "drum-pack@2.0.0, orven-daw@13.0.0");
}

TEST_F (ManifestRefresh, OnlineGoesBackToFalseWhenALaterRefreshFails)
{
    HubSettings settings;
    ManifestService service (settings);

    // The same service is refreshed twice. Its isOnline follows the latest refresh, not any
    // earlier success.
    serveManifest (manifestJson ({productJson ("drum-pack", "1.0.0")}));
    EXPECT_TRUE (refresh (service).online);
    EXPECT_TRUE (service.isOnline());

    testWorld::stopServing (testWorld::hubHost, "/manifest.json");
    const auto done = refresh (service);
    EXPECT_FALSE (done.online);
    EXPECT_FALSE (service.isOnline());
    EXPECT_EQ (ids (service.getCurrentProducts()), "drum-pack@1.0.0, orven-daw@13.0.0")
        << "the last good manifest stays cached";
}

TEST_F (ManifestRefresh, ValidOverrideMasksTheRemoteManifestWhileOnline)
{
    // A valid local override file stands in for the fetched catalogue in what is shown. The fetch
    // still runs and still counts as online.
    writeFile (HubPaths::getLocalManifestOverrideFile(),
               manifestJson ({productJson ("local-a", "1.0.0"), productJson ("local-b", "1.0.0")}));
    const auto remote = manifestJson ({productJson ("drum-pack", "1.0.0")});
    serveManifest (remote);

    HubSettings settings;
    ManifestService service (settings);
    log.clear();
    const auto done = refresh (service);

    EXPECT_TRUE (done.online);
    EXPECT_TRUE (service.isOnline());
    EXPECT_EQ (ids (done.products), "local-a@1.0.0, local-b@1.0.0");
    EXPECT_EQ (cacheBytes().toString(), remote) << "the remote manifest is still cached";
    // The source summary names the override, not the cache, when the override is what is shown.
    EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST] source=local-override products=2");
}

TEST_F (ManifestRefresh, DestroyingTheServiceMidRefreshLeavesTheCompletionHarmless)
{
    serveManifest (manifestJson ({productJson ("drum-pack", "1.0.0")}));
    HubSettings settings;

    std::optional<Completion> result;
    {
        // The refresh starts here and the service is destroyed at the closing brace. No message
        // loop has run in between, so the completion cannot have been delivered before
        // destruction.
        ManifestService service (settings);
        service.refreshManifestAsync (
            [&result] (const ManifestService::RefreshResult& done) {
                result = Completion{done.products, done.online, done.failure};
            });
        // The completion can only run once the loop is pumped, so the service is certainly gone by then.
    }

    // The service stopped its refresh as it went: the callback still hears back, offline, and nothing was taken in.
    ASSERT_TRUE (pumpUntil ([&result] { return result.has_value(); }, 20000));
    EXPECT_FALSE (result->online);
    // Only the bundled product is delivered, and the absent cache file shows the cancelled fetch
    // stored nothing.
    EXPECT_EQ (ids (result->products), "orven-daw@13.0.0");
    EXPECT_FALSE (HubPaths::getCachedManifestFile().exists());

    ManifestService next (settings);
    // A later service built on the same home shows only the bundled catalogue, which confirms that
    // nothing from the cancelled refresh was kept.
    EXPECT_EQ (ids (next.getCurrentProducts()), "orven-daw@13.0.0");
}

TEST_F (ManifestRefresh, StalledServerGivesUpAfterTheConnectionTimeout)
{
    // Accepts TCP connections (the kernel's backlog does) but never answers the TLS handshake.
    juce::StreamingSocket silent;
    // Port 443 on the address used for scripted.orven.example, so the https URL below connects but
    // never completes its handshake.
    ASSERT_TRUE (silent.createListener (443, "127.0.0.3"));

    HubSettings settings;
    settings.setManifestUrl ("https://scripted.orven.example/manifest.json");
    ManifestService service (settings);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The pump timeout of 30 s is above the 20 s upper bound, so the measured time is the service
    // giving up, not the pump.
    const auto done = refresh (service, 30000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_FALSE (done.online);
    // The refresh must wait at least 5 s and stop before 20 s, which brackets the connection
    // timeout the service applies.
    EXPECT_GE (elapsed, 5000.0);
    EXPECT_LT (elapsed, 20000.0);
}
} // namespace

namespace
{
/** The manifest's signature file as served, with one of its lines replaced. */
void replaceServedSignatureLine (int index, const juce::String& line)
{
    const auto file = testWorld::docroot (testWorld::hubHost).getChildFile ("manifest.json.minisig");
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.set (index, line);
    writeFile (file, lines.joinIntoString ("\n") + "\n");
}

TEST_F (ManifestRefresh, OnlyManifestsSignedByAPinnedKeyAndNotOlderAreTaken)
{
    // Keys made for this test go into a "keys" folder under the temp directory.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("keys");
    const auto stranger = makeSigningKey (scratch, "stranger");
    const auto accepted = manifestJson ({productJson ("drum-pack", "1.0.0")});
    const auto offered = manifestJson ({productJson ("drum-pack", "6.6.6")});
    // This server lives for the whole loop. The redirect case publishes on it through
    // ScriptedServer::serve.
    const ScriptedServer scripted;

    const struct
    {
        const char* why;
        std::function<juce::String()> publish; // the URL the settings point at
        const char* warning;                   // the reason in the log, or none for a failed fetch
    } cases[] = {
        {"no signature",
         [&]
         {
             // The signature is withdrawn and the plain manifest served, so the refresh finds no
             // .minisig at all.
             testWorld::stopServing (testWorld::hubHost, "/manifest.json.minisig");
             return testWorld::serveText (testWorld::hubHost, "/manifest.json", offered);
         },
         "no signature"},
        {"signed by another key", [&] { return testWorld::serveSignedManifest (offered, stranger, unixNow()); },
         "unknown key"},
        {"one byte of one SHA-256 changed",
         [&]
         {
             // The manifest is signed correctly at 2000, then its body is replaced by a copy
             // differing in one byte, while the old signature stays served.
             testWorld::serveSignedManifest (offered, 2000);
             return testWorld::serveText (testWorld::hubHost, "/manifest.json",
                                          offered.replaceFirstOccurrenceOf ("cdcd", "cdce"));
         },
         "bad signature"},
        {"trusted comment changed",
         [&]
         {
             const auto url = serveManifest (offered, 2000);
             // The trusted comment now claims a far later time, but verification of the signature
             // fails first, so the reason given is "bad signature", not a clock complaint.
             replaceServedSignatureLine (2, "trusted comment: " + trustedComment (9000000000));
             return url;
         },
         "bad signature"},
        {"validly signed, but older than the last accepted", [&] { return serveManifest (offered, 1999); },
         "older than the last accepted"},
        // Neither is remembered: the next case starts by accepting a manifest signed at 2000 again.
        {"signed two days ahead of the clock", [&] { return serveManifest (offered, unixNow() + 2 * 86400); },
         "signed more than a day ahead of this computer's clock"},
        {"timestamp in milliseconds",
         [&]
         {
             const auto url = testWorld::serveSignedManifest (offered, 2000);
             testWorld::serveText (testWorld::hubHost, "/manifest.json.minisig",
                                   signText (offered, demoSigningKey(), trustedComment (unixNow() * 1000)));
             return url;
         },
         "bad signature (malformed or repeated timestamp or expiry)"},
        {"timestamp given twice",
         [&]
         {
             const auto url = testWorld::serveSignedManifest (offered, 2000);
             testWorld::serveText (testWorld::hubHost, "/manifest.json.minisig",
                                   signText (offered, demoSigningKey(), "timestamp:3000\ttimestamp:2000"));
             return url;
         },
         "bad signature (malformed or repeated timestamp or expiry)"},
        {"redirected to plain http",
         [&]
         {
             // The "redirect-http" mode answers with a redirect to a plain-http address. That
             // fails the fetch itself, so this case logs no signature warning.
             return ScriptedServer::serve ("redirect-http", "manifest.json",
                                           juce::MemoryBlock (offered.toRawUTF8(), offered.getNumBytesAsUTF8()));
         },
         nullptr},
    };

    HubSettings settings;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // The last accepted manifest, signed at 2000.
        settings.setManifestUrl (serveManifest (accepted, 2000));
        ManifestService service (settings);
        ASSERT_TRUE (refresh (service).online);

        settings.setManifestUrl (c.publish());
        log.clear();
        const auto done = refresh (service);

        EXPECT_FALSE (done.online);
        EXPECT_EQ (ids (done.products), "drum-pack@1.0.0, orven-daw@13.0.0") << "the previous catalogue stays";
        EXPECT_EQ (cacheBytes().toString(), accepted);
        // The trust record still says 2000, so no refused manifest, even one claiming a later
        // time, moved the accepted timestamp forward.
        EXPECT_EQ (ManifestTrust::fromBuild().readState().acceptedTimestamp, 2000) << "nothing newer remembered";
        const auto source = juce::String ("[HUB][MANIFEST] source=cached+bundled products=2");
        const auto failed =
            "[HUB][MANIFEST][WARN] refresh failed: " + done.failure + " (" + settings.getManifestUrl() + ")\n";
        if (c.warning != nullptr)
        {
            EXPECT_EQ (done.failure, "signature: " + juce::String (c.warning));
            EXPECT_EQ (lines (log.lines()), ("[HUB][MANIFEST][WARN] remote manifest refused: " +
                                             juce::String (c.warning) + "\n" + failed + source));
            // The refusal notice names the host. Taking it clears it, so the second call returns
            // "".
            EXPECT_EQ (service.takeSignatureRefusalNotice(), "hub.orven.example") << "told once";
            EXPECT_EQ (service.takeSignatureRefusalNotice(), "");
        }
        else
        {
            // A failed fetch is not a signature refusal, so there is no "refused" line and no
            // notice to take.
            EXPECT_EQ (done.failure, "redirect to an address that is not https refused");
            EXPECT_EQ (lines (log.lines()), failed + source);
            EXPECT_EQ (service.takeSignatureRefusalNotice(), "");
        }
    }
}

TEST_F (ManifestRefresh, TheNoticeOfARefusalIsGivenOnceNotAtEveryRefresh)
{
    HubSettings settings;
    ManifestService service (settings);
    testWorld::serveText (testWorld::hubHost, "/manifest.json", manifestJson ({productJson ("drum-pack", "1.0.0")}));
    testWorld::stopServing (testWorld::hubHost, "/manifest.json.minisig");

    // Both refreshes are refused for the same missing signature. Only the first one leaves a
    // notice behind.
    EXPECT_FALSE (refresh (service).online);
    EXPECT_EQ (service.takeSignatureRefusalNotice(), "hub.orven.example");
    EXPECT_FALSE (refresh (service).online);
    EXPECT_EQ (service.takeSignatureRefusalNotice(), "");
}

TEST_F (ManifestRefresh, ATamperedCacheIsRefusedAtTheNextStart)
{
    const auto text = manifestJson ({productJson ("drum-pack", "1.0.0")});
    HubSettings settings;
    {
        // The first service accepts and caches the manifest and is destroyed, so the second
        // construction reads only what is on disk.
        serveManifest (text);
        ManifestService service (settings);
        ASSERT_TRUE (refresh (service).online);
    }

    // One byte of the cached text is changed while its cached signature stays, so verification
    // fails when the next service loads the cache.
    writeFile (HubPaths::getCachedManifestFile(), text.replaceFirstOccurrenceOf ("cdcd", "cdce"));
    log.clear();
    ManifestService next (settings);

    EXPECT_EQ (ids (next.getCurrentProducts()), "orven-daw@13.0.0");
    // A refused cache leaves the origin as builtIn, with one bundled product.
    EXPECT_EQ (next.getCatalogueOrigin().source, ManifestService::Origin::Source::builtIn);
    EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST][WARN] cached manifest refused: bad signature\n"
                                    "[HUB][MANIFEST] source=bundled products=1");

    // A cache without its signature counts for nothing either.
    writeFile (HubPaths::getCachedManifestFile(), text);
    // The cache text is restored intact but its signature file is removed. That alone is enough
    // for the cache to be ignored.
    ManifestService::Locations::fromHubPaths().cachedSignature().deleteFile();
    EXPECT_EQ (ids (ManifestService (settings).getCurrentProducts()), "orven-daw@13.0.0");
}

TEST_F (ManifestRefresh, ASecondPinnedKeyTakesOverInARotation)
{
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("keys");
    const auto next = makeSigningKey (scratch, "next");
    // Both the demo key and a second key are pinned, and they are passed in through an explicit
    // ManifestTrust that uses the hub's trust file.
    std::vector<ManifestSignature::PublicKey> pinned{
        *ManifestSignature::parsePublicKey (demoSigningKey().publicKeyLine),
        *ManifestSignature::parsePublicKey (next.publicKeyLine)};

    HubSettings settings;
    ManifestService service (settings, ManifestService::Locations::fromHubPaths(),
                             ManifestTrust (pinned, HubPaths::getManifestTrustFile()));
    serveManifest (manifestJson ({productJson ("drum-pack", "1.0.0")}), 2000);
    ASSERT_TRUE (refresh (service).online);

    // Signed by the second pinned key at 3000, which is later than the 2000 accepted above, so it
    // is taken.
    testWorld::serveSignedManifest (manifestJson ({productJson ("drum-pack", "2.0.0")}), next, 3000);
    const auto done = refresh (service);
    EXPECT_TRUE (done.online);
    EXPECT_EQ (ids (done.products), "drum-pack@2.0.0, orven-daw@13.0.0");
    // The origin reports the id of the key that signed the latest manifest, pinned[1].
    EXPECT_EQ (service.getCatalogueOrigin().keyId, pinned[1].keyIdText());
}

TEST_F (ManifestRefresh, AnExpiredManifestIsShownWithItsStaleNotice)
{
    HubSettings settings;
    ManifestService service (settings);
    const auto signedAt = unixNow() - 86400 * 10;
    // Signed ten days ago with an expiry one day after signing, so it expired nine days ago.
    testWorld::serveSignedManifest (manifestJson ({productJson ("drum-pack", "1.0.0")}), signedAt, signedAt + 86400);
    log.clear();
    const auto done = refresh (service);

    EXPECT_TRUE (done.online);
    EXPECT_EQ (ids (done.products), "drum-pack@1.0.0, orven-daw@13.0.0") << "still shown";
    const auto origin = service.getCatalogueOrigin();
    EXPECT_TRUE (origin.stale);
    // The origin keeps the expiry time from the signature, and stale marks it as past.
    EXPECT_EQ (origin.expires, signedAt + 86400);
    ASSERT_EQ (log.lines().size(), 2);
    EXPECT_TRUE (log.lines()[0].startsWith ("[HUB][MANIFEST][WARN] the catalogue expired on ")) << log.lines()[0];
    EXPECT_TRUE (log.lines()[0].endsWith ("; shown as stale"));
}
} // namespace

namespace
{
/** The manifest padded to about the size given, so that the scripted server's "slow" mode takes a while over it. */
juce::String paddedManifest (const juce::StringArray& products, int bytes)
{
    // The padding field adds bytes x's after the products array. The leading comma keeps the JSON
    // valid, and the total is bytes plus the size of the plain manifest and the field's own
    // punctuation.
    return manifestJson (products, ",\n  \"padding\": \"" + juce::String::repeatedString ("x", bytes) + "\"");
}

/** Serves the text with its signature on the scripted server, sent the given way. */
juce::String serveScripted (const juce::String& mode, const juce::String& path, const juce::String& text,
                            juce::int64 timestamp)
{
    // The signature is published at path + ".minisig" before the manifest, under the same mode.
    // The returned value is the manifest's URL.
    const auto signature = signText (text, demoSigningKey(), trustedComment (timestamp));
    ScriptedServer::serve (mode, path + ".minisig",
                           juce::MemoryBlock (signature.toRawUTF8(), signature.getNumBytesAsUTF8()));
    return ScriptedServer::serve (mode, path, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

// One ScriptedServer is created before the first test of this suite and destroyed after its last.
// SetUp fails a test at once if the server is missing or not running.
class ManifestRefreshTogether : public ManifestRefresh
{
protected:
    static void SetUpTestSuite() { scripted = std::make_unique<ScriptedServer>(); }
    static void TearDownTestSuite() { scripted.reset(); }

    void SetUp() override
    {
        ManifestRefresh::SetUp();
        ASSERT_TRUE (scripted != nullptr && scripted->isRunning());
    }

    static inline std::unique_ptr<ScriptedServer> scripted;
};

// The start-up refresh finds a newer manifest; a manual check started meanwhile is pointed at an older one, validly
// signed and slower to arrive. The newer catalogue stays shown and cached, and the next start shows it.
TEST_F (ManifestRefreshTogether, AnOlderManifestArrivingLastNeverReplacesTheNewer)
{
    const auto newer = manifestJson ({productJson ("drum-pack", "2.0.0")});
    // Padding of about 1 MiB gives the "slow" mode enough to send that the older answer arrives
    // after the newer one.
    const auto older = paddedManifest ({productJson ("drum-pack", "1.0.0")}, 1024 * 1024);
    const auto newerUrl = serveManifest (newer, 3000);
    const auto olderUrl = serveScripted ("slow", "older/manifest.json", older, 2000);

    HubSettings settings;
    settings.setManifestUrl (newerUrl);
    ManifestService service (settings);

    std::vector<Completion> done;
    const auto record = [&done] (const ManifestService::RefreshResult& result) {
        // Only products and online are recorded, so the failure of each entry stays empty.
        done.push_back ({result.products, result.online});
    };
    // This first call uses the newer URL. The settings change before the next two calls, so those
    // two fetch the older manifest.
    service.refreshManifestAsync (record);
    settings.setManifestUrl (olderUrl);
    service.refreshManifestAsync (record);
    // Three callbacks are queued, and the test waits for all of them to report.
    service.refreshManifestAsync (record); // a third click joins the waiting one
    ASSERT_TRUE (pumpUntil ([&done] { return done.size() == 3; }, 30000));

    EXPECT_TRUE (done[0].online);
    EXPECT_EQ (ids (done[0].products), "drum-pack@2.0.0, orven-daw@13.0.0");
    // The older manifest, signed at 2000, is refused because 3000 has already been accepted. The
    // products reported stay the newer ones.
    EXPECT_FALSE (done[2].online) << "the older one is refused";
    EXPECT_EQ (ids (done[2].products), "drum-pack@2.0.0, orven-daw@13.0.0");
    EXPECT_EQ (ids (service.getCurrentProducts()), "drum-pack@2.0.0, orven-daw@13.0.0");
    EXPECT_EQ (service.getCatalogueOrigin().timestamp, 3000);
    EXPECT_EQ (cacheBytes().toString(), newer);
    EXPECT_TRUE (log.contains ("[HUB][MANIFEST][WARN] remote manifest refused: older than the last accepted"));
    // The second and third calls report the same result, since they shared one fetch.
    EXPECT_EQ (ids (done[1].products), ids (done[2].products));
    EXPECT_EQ (done[1].online, done[2].online);
    const auto served =
        juce::StringArray::fromLines (testWorld::root().getChildFile ("logs/scripted-server.log").loadFileAsString());
    // In the scripted server's log, exactly one request line for the slow path ends with "range
    // -", so both waiting calls were served by one transfer.
    EXPECT_EQ (std::count_if (served.begin(), served.end(),
                              [] (const juce::String& line)
                              { return line.endsWith ("range - /slow/older/manifest.json"); }),
               1)
        << "the two waiting requests were fetched once";

    ManifestService next (settings);
    EXPECT_EQ (ids (next.getCurrentProducts()), "drum-pack@2.0.0, orven-daw@13.0.0");
    // A new service reads the cache and trust record from disk and still shows the catalogue
    // signed at 3000.
    EXPECT_EQ (next.getCatalogueOrigin().timestamp, 3000);
}

// A server that sends half the manifest and then nothing holds a refresh only until its deadline.
TEST_F (ManifestRefreshTogether, ARefreshGivesUpAtItsDeadline)
{
    // For the life of this hook, the refresh deadline is 2000 ms. The "2.0 s" in the expected log
    // line follows from that value.
    const ManifestService::ScopedRefreshDeadlineHook shortDeadline ([] { return 2000; });
    HubSettings settings;
    // The "stall" mode sends part of the body and then stops. About 200000 bytes of padding make
    // the body long enough for a part to be sent first.
    settings.setManifestUrl (serveScripted ("stall", "stall/manifest.json",
                                            paddedManifest ({productJson ("drum-pack", "1.0.0")}, 200000), unixNow()));
    ManifestService service (settings);
    log.clear();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto done = refresh (service, 30000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_FALSE (done.online);
    // The bounds 1.9 s and 6 s surround the 2 s deadline with room for scheduling, so giving up
    // neither early nor much later passes.
    EXPECT_GE (elapsed, 1900.0);
    EXPECT_LT (elapsed, 6000.0);
    EXPECT_TRUE (log.contains ("[HUB][MANIFEST][WARN] refresh gave up after 2.0 s")) << lines (log.lines());
}

// Destroying the service stops its refresh at once instead of at the deadline; every caller still hears back.
TEST_F (ManifestRefreshTogether, DestroyingTheServiceCancelsItsRefresh)
{
    HubSettings settings;
    settings.setManifestUrl (serveScripted ("stall", "stall/manifest.json",
                                            paddedManifest ({productJson ("drum-pack", "1.0.0")}, 200000), unixNow()));

    int called = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        ManifestService service (settings);
        // An offline result adds 1 and an online one adds 100. A total of exactly 2 therefore
        // means both callbacks ran, each offline.
        service.refreshManifestAsync ([&called] (const ManifestService::RefreshResult& result)
                                      { called += result.online ? 100 : 1; });
        service.refreshManifestAsync ([&called] (const ManifestService::RefreshResult& result)
                                      { called += result.online ? 100 : 1; });
        pumpFor (500); // the transfer is under way
    }
    ASSERT_TRUE (pumpUntil ([&called] { return called == 2; }, 10000));
    // The background job behind the fetch must also have finished, not only the callbacks.
    EXPECT_TRUE (backgroundWork::waitForAllJobs (5000));
    // Everything, including the 500 ms of pumping, must be done within 5 s of the start, so
    // cancellation came from destruction.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
}

TEST_F (ManifestRefresh, AManifestUrlWithAQueryOrFragmentFindsItsSignature)
{
    serveManifest (manifestJson ({productJson ("drum-pack", "1.0.0")}));
    HubSettings settings;
    // The query and the fragment are both given. Only the query is expected on the signature
    // request, since a fragment is not part of an HTTP request line.
    settings.setManifestUrl ("https://hub.orven.example/manifest.json?channel=stable#latest");
    ManifestService service (settings);

    EXPECT_TRUE (refresh (service).online);
    const auto access = testWorld::root().getChildFile ("logs/access.log").loadFileAsString();
    // The trailing space in the nginx access-log entry shows that nothing follows
    // "?channel=stable" in the signature request.
    EXPECT_TRUE (access.contains ("GET /manifest.json.minisig?channel=stable ")) << access;
}

// The record of accepted manifests fails closed: a cache beside a damaged record, or a manifest whose time cannot be
// recorded, leaves the built-in catalogue shown, with one notice; a manifest from the network that is recorded
// restores the signed catalogue, for this run and the next start.
TEST_F (ManifestRefresh, OnlyARecordedNetworkManifestRestoresTheCatalogue)
{
    // A valid signed cache from 1000 is written, then its trust record is replaced by truncated
    // JSON. The service has to treat that record as damaged.
    writeSignedCache (manifestJson ({productJson ("bass-pack", "1.0.0")}), 1000);
    writeFile (HubPaths::getManifestTrustFile(), "{\"acceptedTimestamp\": 10");
    const auto fresh = manifestJson ({productJson ("drum-pack", "1.0.0")});
    serveManifest (fresh, 1500);

    HubSettings settings;
    ManifestService service (settings);
    // With a damaged record the cache is not believed at start, so only the bundled product shows.
    EXPECT_EQ (ids (service.getCurrentProducts()), "orven-daw@13.0.0");
    EXPECT_TRUE (service.takeTrustStateNotice().contains ("is damaged"));

    {
        // The disk refuses the record: the valid manifest is not taken, nor is the old cache believed.
        const ManifestTrust::ScopedStateWriteHook failing ([] (const juce::File&) { return false; });
        log.clear();
        const auto done = refresh (service);
        EXPECT_FALSE (done.online);
        EXPECT_EQ (ids (done.products), "orven-daw@13.0.0");
        // The unwritable record is logged, then given as the refresh failure, and the source falls
        // back to bundled with 1 product.
        EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST][WARN] manifest-trust.json cannot be written; the catalogue is "
                                        "not trusted until it can be\n[HUB][MANIFEST][WARN] refresh failed: "
                                        "manifest-trust.json cannot be written (" +
                                            settings.getManifestUrl() + ")\n[HUB][MANIFEST] source=bundled products=1");
        EXPECT_EQ (service.takeTrustStateNotice(), "") << "the user was told once already";
        // The cache still holds the old bass-pack text, so a manifest whose acceptance could not
        // be recorded was not written to the cache either.
        EXPECT_EQ (cacheBytes().toString(), manifestJson ({productJson ("bass-pack", "1.0.0")}));
    }

    // With the hook gone, the same fetch succeeds and the trust record is rewritten with its time,
    // 1500.
    const auto done = refresh (service);
    EXPECT_TRUE (done.online);
    EXPECT_EQ (ids (done.products), "drum-pack@1.0.0, orven-daw@13.0.0");
    EXPECT_EQ (ManifestTrust::fromBuild().readState().acceptedTimestamp, 1500);

    ManifestService next (settings);
    EXPECT_EQ (ids (next.getCurrentProducts()), "drum-pack@1.0.0, orven-daw@13.0.0");
    // The record was repaired by the refresh, so the next start has no notice to give.
    EXPECT_EQ (next.takeTrustStateNotice(), "");
}

TEST_F (ManifestRefresh, AnUnwritableRecordIsToldOnceEvenWhenTheRecordWasInOrder)
{
    writeSignedCache (manifestJson ({productJson ("bass-pack", "1.0.0")}), 1000);
    serveManifest (manifestJson ({productJson ("drum-pack", "1.0.0")}), 1500);
    HubSettings settings;
    ManifestService service (settings);
    // The record here is in order, so the signed cache is shown from the start.
    ASSERT_EQ (ids (service.getCurrentProducts()), "bass-pack@1.0.0, orven-daw@13.0.0");

    const ManifestTrust::ScopedStateWriteHook failing ([] (const juce::File&) { return false; });
    EXPECT_FALSE (refresh (service).online);
    // A failed record write also withdraws the cached catalogue that was already shown, leaving
    // only the bundled product.
    EXPECT_EQ (ids (service.getCurrentProducts()), "orven-daw@13.0.0");
    EXPECT_TRUE (service.takeTrustStateNotice().contains ("cannot be written"));

    // Offline now: the cache stays unbelieved for the rest of the run.
    testWorld::stopServing (testWorld::hubHost, "/manifest.json");
    // With the fetch gone too, the cache stays unbelieved for the rest of this service's life. The
    // notice is not repeated.
    EXPECT_EQ (ids (refresh (service).products), "orven-daw@13.0.0");
    EXPECT_EQ (service.takeTrustStateNotice(), "");
}
} // namespace

namespace
{
// Another writer (a second hub on the same account, say) leaves an older signed cache and record behind: a refresh that
// reads them back keeps the newer catalogue it shows.
TEST_F (ManifestRefresh, ACatalogueOlderThanTheOneShownIsNeverPublished)
{
    HubSettings settings;
    ManifestService service (settings);
    serveManifest (manifestJson ({productJson ("drum-pack", "2.0.0")}), 3000);
    ASSERT_TRUE (refresh (service).online);

    // The cache and trust record are overwritten with a manifest signed at 2000, under the 3000
    // the service already shows.
    writeSignedCache (manifestJson ({productJson ("drum-pack", "1.0.0")}), 2000);
    testWorld::stopServing (testWorld::hubHost, "/manifest.json");
    log.clear();
    const auto done = refresh (service);

    EXPECT_FALSE (done.online);
    // The failed refresh reports the newer catalogue it already showed, not the older one now on
    // disk.
    EXPECT_EQ (ids (done.products), "drum-pack@2.0.0, orven-daw@13.0.0");
    EXPECT_EQ (ids (service.getCurrentProducts()), "drum-pack@2.0.0, orven-daw@13.0.0");
    EXPECT_EQ (service.getCatalogueOrigin().timestamp, 3000);
    // Reading back the older catalogue is logged instead of being published.
    EXPECT_TRUE (log.contains ("a refresh ended with a catalogue older than the one shown")) << lines (log.lines());
}
} // namespace

namespace
{
/** Keys of one rotation test: the build's catalogue key (the demo key), three roots, and two more catalogue keys. */
struct RotationKeys
{
    // Makes three root keys and two more catalogue keys in a "rotation" temp folder. The demo key
    // comes from the build's own signing key.
    RotationKeys()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rotation");
        for (const auto* name : {"root-1", "root-2", "root-3"})
            roots.push_back (makeSigningKey (folder, name));
        second = makeSigningKey (folder, "second");
        third = makeSigningKey (folder, "third");
    }

    /** The trust of a build pinning the demo key and these roots. */
    ManifestTrust trust() const
    {
        // Pins the build's keys and the three roots. The trust file is the hub's own, so what a
        // service accepts is kept for the next construction.
        std::vector<ManifestSignature::PublicKey> pinnedRoots;
        for (const auto& root : roots)
            pinnedRoots.push_back (*ManifestSignature::parsePublicKey (root.publicKeyLine));
        return {ManifestTrust::buildKeys(), HubPaths::getManifestTrustFile(), false, pinnedRoots};
    }

    SigningKey demo = demoSigningKey();
    std::vector<SigningKey> roots;
    SigningKey second, third;
};

/** Runs scripts/sign-manifest with the arguments; fails the test when it fails. */
void signManifestScript (const juce::StringArray& arguments)
{
    // Runs the signing script from the source tree, with the script path as the first element of
    // the command. Output is read before waiting so a failure message can show it. A failing
    // ASSERT here ends only this helper, while gtest still marks the test as failed.
    juce::ChildProcess process;
    juce::StringArray command (juce::File (ORVEN_SOURCE_DIR).getChildFile ("scripts/sign-manifest").getFullPathName());
    command.addArray (arguments);
    ASSERT_TRUE (process.start (command));
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (30000));
    ASSERT_EQ (process.getExitCode(), 0u) << output;
}

/** Publishes keyring.json beside the manifest, made and signed by the vendor's script. */
void serveKeyring (int serial, const std::vector<const SigningKey*>& listed,
                   const std::vector<const SigningKey*>& roots)
{
    // Creates keyring.json in the hub host's docroot with the given serial, listing each key's
    // .pub file next to its secret key. Each root then signs that file with the script's "keyring
    // sign".
    const auto keyring = testWorld::docroot (testWorld::hubHost).getChildFile ("keyring.json");
    juce::StringArray arguments{"keyring", "new", "--serial", juce::String (serial), keyring.getFullPathName()};
    for (const auto* key : listed)
        arguments.add (key->secretKey.withFileExtension ("pub").getFullPathName());
    signManifestScript (arguments);
    for (const auto* root : roots)
        signManifestScript ({"keyring", "sign", "-s", root->secretKey.getFullPathName(), keyring.getFullPathName()});
}

// Keys rotate and are revoked by keyrings the roots sign; each case is a series of refreshes from a fresh data root.
TEST_F (ManifestRefresh, KeyringsRotateAndRevokeCatalogueKeys)
{
    const RotationKeys keys;
    const auto& r = keys.roots;
    // One refresh of a case. The signer signs a manifest at 1000 plus the 0-based step index, with
    // drum-pack at version index + 1.
    struct Step
    {
        int serial; // 0: no keyring served
        std::vector<const SigningKey*> listed, roots;
        const SigningKey* signer; // of the manifest, signed at 1000 + the step's number
        bool online;
        std::string products;
        const char* logged; // a line the step must log
    };
    // The expected log lines show that two of the three roots must sign a keyring.
    const struct
    {
        const char* why;
        std::vector<Step> steps;
        std::string nextStart; // what the next start shows
    } cases[] = {
        {"threshold met: the keyring's key signs, and the build's key, left out, no longer does",
         {{1,
           {&keys.second},
           {&r[0], &r[1]},
           &keys.second,
           true,
           "drum-pack@1.0.0, orven-daw@13.0.0",
           "[HUB][MANIFEST] keyring serial=1 keys=1"},
          {0,
           {},
           {},
           &keys.demo,
           false,
           "drum-pack@1.0.0, orven-daw@13.0.0",
           "[HUB][MANIFEST][WARN] remote manifest refused: unknown key"}},
         "drum-pack@1.0.0, orven-daw@13.0.0"},
        {"threshold not met: one root's signature changes nothing",
         {{1,
           {&keys.second},
           {&r[2]},
           &keys.second,
           false,
           "orven-daw@13.0.0",
           "[HUB][MANIFEST][WARN] keyring refused: signed by 1 of the root keys, 2 needed"},
          {0, {}, {}, &keys.demo, true, "drum-pack@2.0.0, orven-daw@13.0.0", "source=cached+bundled"}},
         "drum-pack@2.0.0, orven-daw@13.0.0"},
        {"lower serial refused",
         {{2,
           {&keys.demo, &keys.second},
           {&r[0], &r[1]},
           &keys.demo,
           true,
           "drum-pack@1.0.0, orven-daw@13.0.0",
           "[HUB][MANIFEST] keyring serial=2 keys=2"},
          {1,
           {&keys.third},
           {&r[1], &r[2]},
           &keys.third,
           false,
           "drum-pack@1.0.0, orven-daw@13.0.0",
           "[HUB][MANIFEST][WARN] keyring refused: serial 1 is lower than 2"}},
         "drum-pack@1.0.0, orven-daw@13.0.0"},
        {"revoked key: its manifest and the cache it signed stop being believed at the next refresh",
         {{1,
           {&keys.demo, &keys.second},
           {&r[0], &r[2]},
           &keys.second,
           true,
           "drum-pack@1.0.0, orven-daw@13.0.0",
           "[HUB][MANIFEST] keyring serial=1 keys=2"},
          {2,
           {&keys.demo},
           {&r[1], &r[2]},
           &keys.second,
           false,
           "orven-daw@13.0.0",
           "[HUB][MANIFEST][WARN] cached manifest refused: unknown key"}},
         "orven-daw@13.0.0"},
    };

    HubSettings settings;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // Removes the cache, its signature, the trust record and the kept keyring files next to
        // the cache, so each case starts from an empty data root while reusing the same settings.
        for (const auto* name :
             {"manifest.json", "manifest.json.minisig", "manifest-trust.json", "keyring.json", "keyring.json.minisig"})
            HubPaths::getCachedManifestFile().getSiblingFile (name).deleteFile();
        ManifestService service (settings, ManifestService::Locations::fromHubPaths(), keys.trust());

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];
            SCOPED_TRACE ("step " + std::to_string (i + 1));
            // Any keyring from an earlier step is withdrawn first, so a step with serial 0 serves
            // none.
            testWorld::stopServing (testWorld::hubHost, "/keyring.json");
            testWorld::stopServing (testWorld::hubHost, "/keyring.json.minisig");
            if (step.serial > 0)
                serveKeyring (step.serial, step.listed, step.roots);
            testWorld::serveSignedManifest (
                manifestJson ({productJson ("drum-pack", juce::String ((int)i + 1) + ".0.0")}), *step.signer,
                1000 + (juce::int64)i);
            log.clear();

            const auto done = refresh (service);
            EXPECT_EQ (done.online, step.online);
            EXPECT_EQ (ids (done.products), step.products);
            // log.contains checks only the step's one required line. Other lines may come before
            // or after it.
            EXPECT_TRUE (log.contains (step.logged)) << lines (log.lines());
        }

        ManifestService next (settings, ManifestService::Locations::fromHubPaths(), keys.trust());
        // A second service built on the files left behind must show the same catalogue as the case
        // expects for the next start.
        EXPECT_EQ (ids (next.getCurrentProducts()), c.nextStart);
    }
}
} // namespace

namespace
{
// The record names the keyring it accepted: while that keyring is missing from the data root no key is believed (a
// deleted keyring cannot bring the build's own key back), until the server's copy is fetched again.
TEST_F (ManifestRefresh, AKeptKeyringThatGoesMissingLeavesNoKeyBelieved)
{
    const RotationKeys keys;
    const auto& r = keys.roots;
    HubSettings settings;
    const auto manifest = manifestJson ({productJson ("drum-pack", "1.0.0")});
    {
        ManifestService service (settings, ManifestService::Locations::fromHubPaths(), keys.trust());
        // A keyring listing only the demo key is accepted together with a demo-signed manifest.
        // Both are recorded before this service is destroyed.
        serveKeyring (1, {&keys.demo}, {&r[0], &r[1]});
        testWorld::serveSignedManifest (manifest, keys.demo, 1000);
        ASSERT_TRUE (refresh (service).online);
    }

    const auto dataRoot = HubPaths::getCachedManifestFile().getParentDirectory();
    // Only the kept keyring is deleted. The cache and the record that names the keyring stay.
    ASSERT_TRUE (dataRoot.getChildFile ("keyring.json").deleteFile());
    log.clear();
    ManifestService service (settings, ManifestService::Locations::fromHubPaths(), keys.trust());
    EXPECT_EQ (ids (service.getCurrentProducts()), "orven-daw@13.0.0");
    EXPECT_TRUE (log.contains ("[HUB][MANIFEST][WARN] cached manifest refused: unknown key")) << lines (log.lines());

    // Without the keyring on the server either, the demo key's manifest is still not believed.
    testWorld::stopServing (testWorld::hubHost, "/keyring.json");
    // With no keyring on the server either, a manifest signed by the demo key is still refused.
    EXPECT_FALSE (refresh (service).online);

    // The server's keyring brings it back.
    serveKeyring (1, {&keys.demo}, {&r[0], &r[1]});
    const auto done = refresh (service);
    EXPECT_TRUE (done.online);
    EXPECT_EQ (ids (done.products), "drum-pack@1.0.0, orven-daw@13.0.0");
    // The accepted keyring is written back into the data root.
    EXPECT_TRUE (dataRoot.getChildFile ("keyring.json").existsAsFile());
}
} // namespace
