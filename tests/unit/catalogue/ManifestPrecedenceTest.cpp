/*
 * Checks how the service chooses its start-up catalogue from a local override file, a signed
 * cached manifest and the built-in manifest. Each test writes files under HubPaths inside a
 * temporary home, then constructs a ManifestService from fresh HubSettings. It compares the
 * resulting id@version list and the captured log lines. A valid override is used alone. Otherwise,
 * a readable cache is merged with the built-in manifest. Failing that, the built-in manifest
 * stands alone. Other checks cover clearing the cache, which origin may name the hub's latest
 * version, and reconcileCachedAndBundled called directly.
 */
#include "catalogue/ManifestService.h"

#include "app/HubPaths.h"
#include "app/HubSettings.h"

#include "support/CapturingLogger.h"
#include "support/ManifestSigning.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvenTest;

// A 64-character hex digest, so every product built here passes the digest check.
const juce::String digest = juce::String::repeatedString ("ab", 32);

juce::String productJson (const juce::String& id, const juce::String& version, const juce::String& name = "Product")
{
    // id and name are inserted without escaping, so they must not contain quotes or backslashes.
    return "{ \"id\": \"" + id + "\", \"name\": \"" + name + "\", \"version\": \"" + version +
           "\", \"platforms\": { \"mac\": { \"url\": \"https://downloads.orven.example/" + id + ".dmg\", " +
           "\"sha256\": \"" + digest + "\", \"sizeBytes\": 10 } } }";
}

juce::String manifestJson (const juce::StringArray& products)
{
    // products is joined as it stands, so an empty array gives a manifest with no products, which
    // is refused.
    return "{ \"manifestVersion\": 1, \"products\": [ " + products.joinIntoString (", ") + " ] }";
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

class ManifestPrecedence : public TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Runs after the base set-up so the directories are created inside the temporary home.
        // ASSERT ends the test if they cannot be created.
        ASSERT_TRUE (HubPaths::ensureDirectoriesExist());
    }

    /** The cache as a refresh leaves it: the manifest with its signature by the vendor's key, and the record of its
        signing time. */
    static void writeCache (const juce::String& text)
    {
        // The manifest, its signature made with the demo key, and a trust record are written
        // together. This is how the cache is left when it reads as signed; the trusted comment and
        // acceptedTimestamp both carry 1000.
        writeFile (HubPaths::getCachedManifestFile(), text);
        writeFile (ManifestService::Locations::fromHubPaths().cachedSignature(),
                   orvenTest::signText (text, orvenTest::demoSigningKey(), orvenTest::trustedComment (1000)));
        writeFile (HubPaths::getManifestTrustFile(), "{\"acceptedTimestamp\": 1000}");
    }
    static void writeOverride (const juce::String& text) { writeFile (HubPaths::getLocalManifestOverrideFile(), text); }

    // Builds the service the way the hub does and returns its start-up catalogue.
    std::vector<Product> startUp()
    {
        // Fresh settings on every call. Construction alone loads the catalogue, as the
        // clear-on-start-up test shows.
        HubSettings settings;
        ManifestService service (settings);
        return service.getCurrentProducts();
    }

    // Collects the service's log lines. Loops clear it before each case.
    CapturingLogger log;
};

TEST_F (ManifestPrecedence, NoOverrideNoCacheUsesTheBuiltInManifest)
{
    const auto products = startUp();
    EXPECT_EQ (ids (products), "orven-daw@13.0.0");
    EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST] source=bundled products=1");
}

TEST_F (ManifestPrecedence, ValidOverrideIsUsedAloneOverCacheAndBuiltIn)
{
    writeCache (manifestJson ({productJson ("cached-pack", "1.0.0")}));
    writeOverride (manifestJson ({productJson ("local-a", "1.0.0"), productJson ("local-b", "2.0.0")}));

    // Neither cached-pack nor the built-in DAW appears: a valid override replaces both.
    EXPECT_EQ (ids (startUp()), "local-a@1.0.0, local-b@2.0.0");
    EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST] source=local-override products=2");
}

TEST_F (ManifestPrecedence, InvalidOverrideFallsThroughWithAWarning)
{
    const struct
    {
        const char* why;
        juce::String override;
    } cases[] = {{"invalid JSON", "{ not json"},
                 {"valid JSON, invalid manifest", manifestJson ({productJson ("bad id", "1.0.0")})},
                 {"no products", manifestJson ({})}};

    // The cache is written once. Each case then overwrites the override, and the result falls back
    // to cache first, then the built-in DAW appended.
    writeCache (manifestJson ({productJson ("cached-pack", "1.0.0")}));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        log.clear();
        writeOverride (c.override);
        EXPECT_EQ (ids (startUp()), "cached-pack@1.0.0, orven-daw@13.0.0");
        EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST][WARN] invalid local override; falling through\n"
                                        "[HUB][MANIFEST] source=cached+bundled products=2");
    }
}

TEST_F (ManifestPrecedence, CacheIsMergedWithTheBuiltInManifest)
{
    const struct
    {
        const char* why;
        juce::StringArray cache;
        std::string expected;
        int count;
    } cases[] = {
        {"older cached DAW replaced by the built-in record",
         {productJson ("orven-daw", "12.0.0")},
         "orven-daw@13.0.0",
         1},
        {"newer cached DAW kept", {productJson ("orven-daw", "13.1.0")}, "orven-daw@13.1.0", 1},
        {"same version kept", {productJson ("orven-daw", "13.0")}, "orven-daw@13.0", 1},
        {"id in other letter case merges", {productJson ("ORVEN-DAW", "12.9.9")}, "orven-daw@13.0.0", 1},
        {"pack only: pack, then the built-in DAW",
         {productJson ("drum-pack", "1.0.0")},
         "drum-pack@1.0.0, orven-daw@13.0.0",
         2},
        {"cache order kept, replaced in place",
         {productJson ("drum-pack", "1.0.0"), productJson ("orven-daw", "2"), productJson ("bass-pack", "1.0.0")},
         "drum-pack@1.0.0, orven-daw@13.0.0, bass-pack@1.0.0",
         3},
    };

    // Versions are compared by number, so "13.0" equals 13.0.0 and the cached record stays. Ids
    // match regardless of case, and the built-in record replaces an older one at its cached
    // position. Built-in products missing from the cache are appended at the end.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        log.clear();
        writeCache (manifestJson (c.cache));
        EXPECT_EQ (ids (startUp()), c.expected);
        EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST] source=cached+bundled products=" + std::to_string (c.count));
    }
}

TEST_F (ManifestPrecedence, NewerBuiltInRecordWinsWhole)
{
    writeCache (manifestJson ({productJson ("orven-daw", "12.0.0", "Old Name")}));
    const auto products = startUp();
    ASSERT_EQ (products.size(), 1u);
    // The built-in record replaces the cached one whole: name, both platforms and release notes
    // all come from the built-in record.
    EXPECT_EQ (products[0].name, "ORVEN DAW");
    EXPECT_EQ (products[0].platforms.size(), 2u);
    EXPECT_EQ (products[0].releaseNotes.size(), 1u);
}

TEST_F (ManifestPrecedence, InvalidCacheIsIgnoredSilently)
{
    writeCache ("<html><body>502 Bad Gateway</body></html>");
    EXPECT_EQ (ids (startUp()), "orven-daw@13.0.0");
    // An unreadable cache leaves no warning, unlike an invalid override.
    EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST] source=bundled products=1");
}

TEST_F (ManifestPrecedence, ClearOnStartUpDeletesTheCacheBeforeLoading)
{
    writeCache (manifestJson ({productJson ("drum-pack", "1.0.0")}));
    HubSettings settings;
    settings.setClearManifestCacheOnStartup (true);

    ManifestService service (settings);
    // The file is already gone after construction, so it was deleted before the catalogue was
    // loaded.
    EXPECT_FALSE (HubPaths::getCachedManifestFile().exists());
    EXPECT_EQ (ids (service.getCurrentProducts()), "orven-daw@13.0.0");
    EXPECT_EQ (lines (log.lines()), "[HUB][MANIFEST] source=bundled products=1");
}

TEST_F (ManifestPrecedence, ClearCachedManifestKeepsTheCurrentCatalogue)
{
    writeCache (manifestJson ({productJson ("drum-pack", "1.0.0")}));
    HubSettings settings;
    ManifestService service (settings);
    // Two products: the cached drum-pack plus the appended built-in DAW. No refresh has run, so
    // the service is not online.
    ASSERT_EQ (service.getCurrentProducts().size(), 2u);
    EXPECT_FALSE (service.isOnline());

    service.clearCachedManifest();
    EXPECT_FALSE (HubPaths::getCachedManifestFile().exists());
    EXPECT_EQ (service.getCurrentProducts().size(), 2u);
    // The in-memory catalogue is unchanged. A fresh load without the cache gives the built-in
    // manifest alone.
    EXPECT_EQ (ids (service.loadManifestWithPrecedence()), "orven-daw@13.0.0");

    service.clearCachedManifest(); // nothing there: no harm
    EXPECT_FALSE (HubPaths::getCachedManifestFile().exists());
}

TEST_F (ManifestPrecedence, OnlyTheSignedCatalogueNamesTheHubsOwnNewestVersion)
{
    const auto naming = [] (const juce::String& hub)
    {
        return "{ \"manifestVersion\": 1, \"hub\": " + hub + ", \"products\": [ " +
               productJson ("orven-daw", "13.0.0") + " ] }";
    };
    const auto origin = []
    {
        HubSettings settings;
        return ManifestService (settings).getCatalogueOrigin();
    };

    const struct
    {
        const char* hub;
        const char* read;
    } cases[] = {
        {R"({"latestVersion": "13.1.0"})", "13.1.0"},
        {R"({"latestVersion": "14"})", "14"},
        {R"({"latestVersion": "13.1.0.7"})", "13.1.0.7"},
        {R"({"latestVersion": "13.1.0-beta"})", ""},
        {R"({"latestVersion": "1.2.3.4.5"})", ""},
        {R"({"latestVersion": "13..1"})", ""},
        {R"({"latestVersion": "13."})", ""},
        {R"({"latestVersion": " 13.1"})", ""},
        {R"({"latestVersion": "1234567.0"})", ""},
        {R"({"latestVersion": 14})", ""},
        {R"("13.1.0")", ""},
    };
    // latestVersion is taken only as a string of up to four dot-separated numbers with no empty
    // parts, spaces or suffix. The test also expects "1234567.0" and a non-string value to be
    // rejected. The products are read either way.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hub);
        writeCache (naming (c.hub));
        const auto read = origin();
        EXPECT_EQ (read.source, ManifestService::Origin::Source::signedCache) << "the products stand either way";
        EXPECT_EQ (read.hubLatestVersion, juce::String (c.read));
    }

    // A local override is nobody's signature: it cannot announce a hub.
    writeOverride (naming (R"({"latestVersion": "99.0.0"})"));
    const auto overridden = origin();
    EXPECT_EQ (overridden.source, ManifestService::Origin::Source::localOverride);
    EXPECT_TRUE (overridden.hubLatestVersion.isEmpty());
}

TEST (ManifestMerge, ReconcileAppendsUnknownAndReplacesOlder)
{
    const auto cached = ManifestService::parseManifest (
        manifestJson ({productJson ("a", "1.0"), productJson ("B", "1.0"), productJson ("c", "3.0")}));
    const auto builtIn = ManifestService::parseManifest (
        manifestJson ({productJson ("b", "1.0.1"), productJson ("C", "2.9"), productJson ("d", "1")}));

    // Precedence rules: "B" 1.0 gives way to the built-in "b" 1.0.1, which takes the built-in id's
    // case, while "c" 3.0 beats "C" 2.9. "a" keeps its place, and "d" is appended.
    EXPECT_EQ (ids (ManifestService::reconcileCachedAndBundled (cached, builtIn)), "a@1.0, b@1.0.1, c@3.0, d@1");
    // With an empty cache, the result is the built-in list unchanged.
    EXPECT_EQ (ids (ManifestService::reconcileCachedAndBundled ({}, builtIn)), ids (builtIn));
}
} // namespace
