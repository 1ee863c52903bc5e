#include "catalogue/ManifestService.h"

#include "app/HubPaths.h"
#include "app/HubSettings.h"

#include "support/CapturingLogger.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/TestWorld.h"

#include <gtest/gtest.h>

#include <optional>

// The refresh over real HTTPS: nginx inside netns-run serves the vendor's manifest host with the test CA trusted
// through the system bundle, exactly as the hub's own default URL is reached.
namespace
{
using namespace orvenTest;

const juce::String digest = juce::String::repeatedString ("cd", 32);

juce::String productJson (const juce::String& id, const juce::String& version)
{
    return "{ \"id\": \"" + id + "\", \"name\": \"Product\", \"version\": \"" + version +
           "\", \"platforms\": { \"mac\": { \"url\": \"https://downloads.orven.example/" + id + ".dmg\", " +
           "\"sha256\": \"" + digest + "\", \"sizeBytes\": 10 } } }";
}

// Multi-line on purpose, with LF line ends, to show the cache gets CR LF.
juce::String manifestJson (const juce::StringArray& products, const juce::String& extra = {})
{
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

std::string lines (const juce::StringArray& l)
{
    return l.joinIntoString ("\n").toStdString();
}

struct Completion
{
    std::vector<Product> products;
    bool online = false;
};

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

    static juce::String serveManifest (const juce::String& text)
    {
        return testWorld::serveText (testWorld::hubHost, "/manifest.json", text);
    }

    // Starts a refresh and pumps the message loop until its completion has run.
    static Completion refresh (ManifestService& service, int timeoutMs = 20000)
    {
        std::optional<Completion> result;
        service.refreshManifestAsync (
            [&result] (const std::vector<Product>& products, bool online) {
                result = Completion{products, online};
            });
        EXPECT_TRUE (pumpUntil ([&result] { return result.has_value(); }, timeoutMs)) << "refresh never completed";
        return result.value_or (Completion{});
    }

    static juce::MemoryBlock cacheBytes()
    {
        juce::MemoryBlock bytes;
        HubPaths::getCachedManifestFile().loadFileAsData (bytes);
        return bytes;
    }

    CapturingLogger log;
};

TEST_F (ManifestRefresh, ValidRemoteManifestGoesOnlineAndIsCachedWithCrLf)
{
    const auto text = manifestJson ({productJson ("drum-pack", "1.0.0"), productJson ("orven-daw", "13.2.0")});
    const auto url = serveManifest (text);
    HubSettings settings;
    ASSERT_EQ (settings.getManifestUrl(), url) << "the hub's own default URL is the one served";

    ManifestService service (settings);
    log.clear();
    const auto done = refresh (service);

    EXPECT_TRUE (done.online);
    EXPECT_EQ (ids (done.products), "drum-pack@1.0.0, orven-daw@13.2.0");
    EXPECT_TRUE (service.isOnline());
    EXPECT_EQ (ids (service.getCurrentProducts()), ids (done.products));
    EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST] source=cached+bundled products=2");

    const auto cached = cacheBytes();
    EXPECT_EQ (cached.toString(), text.replace ("\n", "\r\n"));
    EXPECT_FALSE (cached.toString().replace ("\r\n", "").containsChar ('\n'));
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
    EXPECT_EQ (ids (done.products), "orven-daw@13.0.0");
    EXPECT_EQ (listener.waitUntilReady (true, 200), 0) << "a connection reached the http listener";
    EXPECT_FALSE (HubPaths::getCachedManifestFile().exists());
}

TEST_F (ManifestRefresh, BadAnswersCompleteOfflineAndLeaveTheCacheUnchanged)
{
    const auto cap = (int)ManifestService::maxRemoteManifestBytes;
    const auto small = manifestJson ({productJson ("drum-pack", "2.0.0")});
    const auto padded = [&small] (int size)
    {
        const auto head = small.upToLastOccurrenceOf ("}", false, false);
        const auto prefix = head + ", \"padding\": \"";
        return prefix + juce::String::repeatedString ("x", size - (int)prefix.getNumBytesAsUTF8() - 3) + "\"}\n";
    };
    ASSERT_FALSE (ManifestService::parseManifest (padded (cap + 1)).empty()) << "valid apart from its size";

    const struct
    {
        const char* why;
        std::function<juce::String()> url;
    } cases[] = {
        {"HTML error page (503)", [] { return testWorld::htmlErrorUrl (testWorld::hubHost, 503); }},
        {"HTML 404 page", [] { return testWorld::url (testWorld::hubHost, "/missing.json"); }},
        {"HTML page with status 200",
         [] { return testWorld::serveText (testWorld::hubHost, "/index.html", "<html><body>Welcome</body></html>"); }},
        {"valid manifest one byte over the cap", [&] { return serveManifest (padded (cap + 1)); }},
        {"empty body", [] { return serveManifest (""); }},
        {"valid JSON, invalid manifest", [] { return serveManifest (manifestJson ({productJson ("bad id", "1")})); }},
        {"connection refused", [] { return testWorld::refusedUrl ("/manifest.json"); }},
    };

    const auto previous = manifestJson ({productJson ("bass-pack", "1.0.0")});
    HubSettings settings;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        writeFile (HubPaths::getCachedManifestFile(), previous);
        settings.setManifestUrl (c.url());
        ManifestService service (settings);
        log.clear();

        const auto done = refresh (service);
        EXPECT_FALSE (done.online);
        EXPECT_EQ (ids (done.products), "bass-pack@1.0.0, orven-daw@13.0.0");
        EXPECT_EQ (cacheBytes().toString(), previous);
        EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST] source=cached+bundled products=2");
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
    EXPECT_EQ (cacheBytes().toString(), remote.replace ("\n", "\r\n")) << "the remote manifest is still cached";
    EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST] source=local-override products=2");
}

TEST_F (ManifestRefresh, DestroyingTheServiceMidRefreshLeavesTheCompletionHarmless)
{
    serveManifest (manifestJson ({productJson ("drum-pack", "1.0.0")}));
    HubSettings settings;

    std::optional<Completion> result;
    {
        ManifestService service (settings);
        service.refreshManifestAsync (
            [&result] (const std::vector<Product>& products, bool online) {
                result = Completion{products, online};
            });
        // The completion can only run once the loop is pumped, so the service is certainly gone by then.
    }

    ASSERT_TRUE (pumpUntil ([&result] { return result.has_value(); }, 20000));
    EXPECT_TRUE (result->online);
    EXPECT_EQ (ids (result->products), "drum-pack@1.0.0, orven-daw@13.0.0");

    // A service built afterwards sees what the orphaned refresh cached.
    ManifestService next (settings);
    EXPECT_EQ (ids (next.getCurrentProducts()), ids (result->products));
}

TEST_F (ManifestRefresh, StalledServerGivesUpAfterTheConnectionTimeout)
{
    // Accepts TCP connections (the kernel's backlog does) but never answers the TLS handshake.
    juce::StreamingSocket silent;
    ASSERT_TRUE (silent.createListener (443, "127.0.0.3"));

    HubSettings settings;
    settings.setManifestUrl ("https://scripted.orven.example/manifest.json");
    ManifestService service (settings);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto done = refresh (service, 30000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_FALSE (done.online);
    EXPECT_GE (elapsed, 5000.0);
    EXPECT_LT (elapsed, 20000.0);
}
} // namespace
