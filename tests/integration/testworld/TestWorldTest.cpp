/*
 * Checks the test world's HTTPS hosts through JUCE's URL streams: serving text and bytes,
 * withdrawing a file, error pages, refused and unreachable addresses, and the certificate files on
 * disk. The get helper opens each URL with a 6-second connection timeout and records whether a
 * stream opened, its status, its reported length and its body. Each test starts with
 * ORVEN_REQUIRE_TESTWORLD, and the serving test clears earlier served files first.
 */
#include "support/TestWorld.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// The world every network suite relies on, checked through the same JUCE/libcurl path the hub uses.
namespace
{
using namespace orvenTest;

// A failed open returns these defaults untouched, so opened false with status 0 and length -1
// marks "no stream at all".
struct Answer
{
    bool opened = false;
    int status = 0;
    juce::int64 contentLength = -1;
    juce::String body;
};

Answer get (const juce::String& url)
{
    Answer answer;
    int status = 0;
    auto stream =
        juce::URL (url).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                               .withConnectionTimeoutMs (6000)
                                               .withStatusCode (&status));
    if (stream == nullptr)
        return answer;
    answer.opened = true;
    answer.status = status;
    // JUCE reports -1 here when the response declares no length.
    answer.contentLength = stream->getTotalLength();
    answer.body = stream->readEntireStreamAsString();
    return answer;
}

TEST (TestWorld, VendorHostsServeTheDocrootsOverVerifiedHttps)
{
    ORVEN_REQUIRE_TESTWORLD();
    testWorld::clearServedFiles();

    const auto manifestUrl = testWorld::serveText (testWorld::hubHost, "/manifest.json", "{\"manifestVersion\": 1}");
    EXPECT_EQ (manifestUrl, "https://hub.orven.example/manifest.json");
    const auto manifest = get (manifestUrl);
    ASSERT_TRUE (manifest.opened);
    EXPECT_EQ (manifest.status, 200);
    EXPECT_EQ (manifest.body, "{\"manifestVersion\": 1}");

    juce::MemoryBlock bytes;
    // Appends one byte of each counter value, so the block holds exactly 100000 bytes, the length
    // checked below.
    for (int i = 0; i < 100000; ++i)
        bytes.append (&i, 1);
    const auto installer = get (testWorld::serveBytes (testWorld::downloadsHost, "/downloads/x.dmg", bytes));
    ASSERT_TRUE (installer.opened);
    EXPECT_EQ (installer.status, 200);
    EXPECT_EQ (installer.contentLength, 100000);

    // Once withdrawn, the host still answers, so the stream opens, but with a 404 HTML page.
    testWorld::stopServing (testWorld::hubHost, "/manifest.json");
    const auto missing = get (manifestUrl);
    ASSERT_TRUE (missing.opened);
    EXPECT_EQ (missing.status, 404);
    EXPECT_TRUE (missing.body.containsIgnoreCase ("<html>"));
}

TEST (TestWorld, ErrorPagesRefusedHostsAndNoWayOut)
{
    ORVEN_REQUIRE_TESTWORLD();

    const auto error = get (testWorld::htmlErrorUrl (testWorld::hubHost, 503));
    ASSERT_TRUE (error.opened);
    EXPECT_EQ (error.status, 503);
    EXPECT_TRUE (error.body.contains ("<html>"));

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (get (testWorld::refusedUrl ("/manifest.json")).opened);
    // The 3000 ms limit is half the 6000 ms connect timeout, so passing shows the refusal ended
    // the attempt rather than the timeout.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 3000u) << "a refused connection must fail at once";

    // Nothing outside the namespace is reachable, and plain http has no server.
    EXPECT_FALSE (get ("https://example.com/").opened);
    EXPECT_FALSE (get ("http://hub.orven.example/manifest.json").opened);
}

TEST (TestWorld, CertificatesAreOnDisk)
{
    ORVEN_REQUIRE_TESTWORLD();
    EXPECT_TRUE (testWorld::caCertificate().loadFileAsString().contains ("BEGIN CERTIFICATE"));
    EXPECT_TRUE (testWorld::serverCertificate().existsAsFile());
    EXPECT_TRUE (testWorld::serverKey().existsAsFile());
    // The CA text is trimmed so its trailing newline cannot stop the match inside the system
    // bundle.
    EXPECT_TRUE (juce::File ("/etc/ssl/certs/ca-certificates.crt")
                     .loadFileAsString()
                     .contains (testWorld::caCertificate().loadFileAsString().trim()));
}
} // namespace
