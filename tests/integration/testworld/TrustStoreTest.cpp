#include "net/HttpsClient.h"
#include "support/TestWorld.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/mount.h>
#include <thread>
#include <vector>

// The trust store the hub reads once per process: shared by requests on many threads at once, and read again when the
// system's bundle changes (here: the world's bundle, which adds the test CA, covered by one that lacks it).
namespace
{
using namespace orvenTest;

constexpr const char* systemBundle = "/etc/ssl/certs/ca-certificates.crt";

HttpsClient::Response fetch (const juce::String& url)
{
    HttpsClient::Request request;
    request.transfer.url = url;
    request.transfer.limits.connectSeconds = 10;
    request.maxBodyBytes = 1 << 20;
    return HttpsClient::fetch (request);
}

/** Any one certificate authority the test CA's server certificate does not chain to. */
juce::File unrelatedAuthority()
{
    const auto found =
        juce::File ("/usr/share/ca-certificates/mozilla").findChildFiles (juce::File::findFiles, false, "*.crt");
    return found.isEmpty() ? juce::File() : found.getFirst();
}
} // namespace

TEST (TrustStore, RequestsOnManyThreadsAtOnceShareIt)
{
    ORVEN_REQUIRE_TESTWORLD();
    testWorld::clearServedFiles();
    const auto url = testWorld::serveText (testWorld::hubHost, "/manifest.json", "{\"manifestVersion\": 1}");

    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back (
            [&]
            {
                for (int i = 0; i < 3; ++i)
                    if (fetch (url).isSuccess())
                        ++good;
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (good.load(), 24);
}

TEST (TrustStore, FollowsTheSystemBundleWhenItChanges)
{
    ORVEN_REQUIRE_TESTWORLD();
    testWorld::clearServedFiles();
    const auto url = testWorld::serveText (testWorld::hubHost, "/manifest.json", "{\"manifestVersion\": 1}");
    const auto other = unrelatedAuthority();
    ASSERT_TRUE (other.existsAsFile()) << "no certificate authority to stand in for the bundle";

    ASSERT_TRUE (fetch (url).isSuccess()) << "the world's bundle is read and kept";

    ASSERT_EQ (::mount (other.getFullPathName().toRawUTF8(), systemBundle, nullptr, MS_BIND, nullptr), 0)
        << "cannot cover the bundle";
    const auto untrusted = fetch (url);
    ::umount2 (systemBundle, MNT_DETACH);
    EXPECT_EQ (untrusted.outcome, HttpsClient::Outcome::failed) << "a kept store outlived the bundle it was read from";
    EXPECT_EQ (untrusted.status, 0);

    EXPECT_TRUE (fetch (url).isSuccess()) << "the world's bundle again";
}

// The store finds a bundle's certificates by subject as verifications ask for them; a bundle holding anything but plain
// certificates (here the test CA with trust settings of its own) is read whole by OpenSSL instead, and still trusted.
TEST (TrustStore, ABundleWithTrustSettingsIsReadWhole)
{
    ORVEN_REQUIRE_TESTWORLD();
    testWorld::clearServedFiles();
    const auto url = testWorld::serveText (testWorld::hubHost, "/manifest.json", "{\"manifestVersion\": 1}");
    const auto bundle = juce::File::createTempFile (".crt");
    juce::ChildProcess openssl;
    ASSERT_TRUE (
        openssl.start (juce::StringArray{"openssl", "x509", "-in", testWorld::caCertificate().getFullPathName(),
                                         "-addtrust", "serverAuth", "-trustout"}));
    const auto trusted = openssl.readAllProcessOutput();
    ASSERT_TRUE (trusted.contains ("-----BEGIN TRUSTED CERTIFICATE-----")) << trusted;
    const auto other = unrelatedAuthority();
    ASSERT_TRUE (bundle.replaceWithText (other.loadFileAsString() + "\n" + trusted));

    ASSERT_EQ (::mount (bundle.getFullPathName().toRawUTF8(), systemBundle, nullptr, MS_BIND, nullptr), 0)
        << "cannot cover the bundle";
    const auto response = fetch (url);
    ::umount2 (systemBundle, MNT_DETACH);
    bundle.deleteFile();
    EXPECT_TRUE (response.isSuccess()) << response.error;

    EXPECT_TRUE (fetch (url).isSuccess()) << "the world's bundle again";
}

// Requests that take turns with one connection cache, each on a thread of its own (as one refresh after another does),
// go over one connection: the second opens none. Without the cache every request opens its own.
TEST (TrustStore, RequestsTakingTurnsWithOneCacheShareAConnection)
{
    ORVEN_REQUIRE_TESTWORLD();
    testWorld::clearServedFiles();
    const auto manifest = testWorld::serveText (testWorld::hubHost, "/manifest.json", "{\"manifestVersion\": 1}");
    const auto signature = testWorld::serveText (testWorld::hubHost, "/manifest.json.minisig", "untrusted comment: x");

    HttpsTransfer::ConnectionCache connections;
    const auto fetchOnAThreadOfItsOwn = [&connections] (const juce::String& url)
    {
        HttpsClient::Response response;
        std::thread thread (
            [&]
            {
                HttpsClient::Request request;
                request.transfer.url = url;
                request.transfer.connections = &connections;
                request.transfer.limits.connectSeconds = 10;
                request.maxBodyBytes = 1 << 20;
                response = HttpsClient::fetch (request);
            });
        thread.join();
        return response;
    };

    const auto first = fetchOnAThreadOfItsOwn (manifest);
    ASSERT_TRUE (first.isSuccess()) << first.error;
    EXPECT_EQ (first.connectionsOpened, 1);
    const auto second = fetchOnAThreadOfItsOwn (signature);
    ASSERT_TRUE (second.isSuccess()) << second.error;
    EXPECT_EQ (second.connectionsOpened, 0) << "the signature did not reuse the manifest's connection";
    EXPECT_EQ (fetchOnAThreadOfItsOwn (manifest).connectionsOpened, 0);

    const auto uncached = fetch (manifest);
    ASSERT_TRUE (uncached.isSuccess());
    EXPECT_EQ (uncached.connectionsOpened, 1);
}
