// Where a published file is asked for: each usable mirror with the vendor URL's path, then the vendor.

#include "net/MirrorSources.h"

#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

namespace
{
TEST (MirrorSourcesTest, AMirrorTakesTheVendorUrlsPathAndQuery)
{
    struct Row
    {
        const char* base;
        const char* vendor;
        const char* expected; // empty: no URL can be made
    };
    const Row rows[] = {
        {"http://cache.lan/", "https://downloads.orven.example/a/b.dmg", "http://cache.lan/a/b.dmg"},
        {"http://cache.lan", "https://downloads.orven.example/a/b.dmg", "http://cache.lan/a/b.dmg"},
        {"https://mirror.example/orven/", "https://hub.orven.example/manifest.json?v=2#top",
         "https://mirror.example/orven/manifest.json?v=2"},
        {"http://10.0.0.5:8080/", "https://downloads.orven.example/x.zip", "http://10.0.0.5:8080/x.zip"},
        {"http://cache.lan/", "https://downloads.orven.example", "http://cache.lan/"},
        {"ftp://cache.lan/", "https://downloads.orven.example/x.zip", ""},
        {"http://cache.lan/?q=1", "https://downloads.orven.example/x.zip", ""},
        {"http:///", "https://downloads.orven.example/x.zip", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ (MirrorSources::mirrorUrlFor (row.base, row.vendor), juce::String (row.expected))
            << row.base << " + " << row.vendor;
}

TEST (MirrorSourcesTest, AFailedMirrorIsLoggedOnceAndLeftOutForTheRestOfTheRun)
{
    orvenTest::CapturingLogger log;
    MirrorSources mirrors (juce::StringArray ({"http://one.lan/", "https://two.example/"}));
    const juce::String vendor = "https://downloads.orven.example/a.dmg";

    auto sources = mirrors.sourcesFor (vendor);
    ASSERT_EQ (sources.size(), 3u);
    EXPECT_EQ (sources[0].url, "http://one.lan/a.dmg");
    EXPECT_TRUE (sources[0].isPlainHttp());
    EXPECT_FALSE (sources[1].isPlainHttp());
    EXPECT_EQ (sources[2].url, vendor);
    EXPECT_FALSE (sources[2].isMirror());
    EXPECT_EQ (MirrorSources::describe (sources[2]), "vendor");

    mirrors.markFailed (sources[0], "HTTP 404");
    mirrors.markFailed (sources[0], "HTTP 404");
    mirrors.markFailed (sources[2], "the vendor is never left out");
    EXPECT_EQ (log.count ("[HUB][MIRROR][WARN] one.lan failed (HTTP 404); skipped for the rest of this run"), 1);

    sources = mirrors.sourcesFor ("https://hub.orven.example/manifest.json");
    ASSERT_EQ (sources.size(), 2u);
    EXPECT_EQ (sources[0].url, "https://two.example/manifest.json");
    EXPECT_EQ (sources[1].url, "https://hub.orven.example/manifest.json");
}
} // namespace
