// The studio cache the README recommends, as shipped in packaging/studio-cache: nginx caching the vendor's installers
// in slices, in front of the test world's vendor hosts. Five machines (five homes) install the DAW through it at
// once; the vendor sends the installer's bytes once.

#include "catalogue/ManifestService.h"

#include "support/ManifestSigning.h"
#include "support/TempHome.h"
#include "support/TestWorld.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace
{
using namespace orvenTest;

// One MiB. The vendor's byte count below may exceed the installer's size by at most this much.
constexpr juce::int64 sliceBytes = 1024 * 1024;
// Loopback address where the cache listens on port 80; every machine names it as its only mirror,
// and its log must name it as the source.
const juce::String cacheAddress = "127.0.0.6";

// Resolves a program that sits two directories above the test executable.
juce::File program (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile (name);
}

/** The shipped configuration inside an nginx of the test's own, listening on cacheAddress:80. */
class StudioCache
{
public:
    // Copies the shipped site configuration into the prefix, with the cache path and the listen
    // address rewritten. It wraps that file in a minimal nginx.conf and starts nginx, then polls
    // the port every 50 ms, up to 200 times (ten seconds), until it accepts a connection.
    explicit StudioCache (const juce::File& folder)
        : prefix (folder)
    {
        // The configuration points nginx's cache, logs and temporary files into these folders, so
        // they must exist before nginx starts.
        for (const auto* sub : {"cache", "logs", "tmp"})
            prefix.getChildFile (sub).createDirectory();

        const auto shipped = juce::File (ORVEN_SOURCE_DIR).getChildFile ("packaging/studio-cache/orven-hub-cache.conf");
        const auto site = shipped.loadFileAsString()
                              .replace ("/var/cache/nginx/orven-hub", prefix.getChildFile ("cache").getFullPathName())
                              .replace ("listen 80;", "listen " + cacheAddress + ":80;");
        prefix.getChildFile ("site.conf").replaceWithText (site);
        const auto p = prefix.getFullPathName();
        // With "daemon off", nginx stays the child process this object owns, so the destructor can
        // stop it. The pid file, logs and temp paths all live under the prefix, so nothing outside
        // the test root is touched.
        prefix.getChildFile ("nginx.conf")
            .replaceWithText ("daemon off;\nuser root;\npid " + p + "/nginx.pid;\nerror_log " + p +
                              "/logs/error.log info;\nevents { worker_connections 256; }\nhttp {\n  access_log " + p +
                              "/logs/access.log;\n  client_body_temp_path " + p + "/tmp/body;\n  proxy_temp_path " + p +
                              "/tmp/proxy;\n  include " + p + "/site.conf;\n}\n");

        juce::StringArray command ("nginx", "-p");
        command.addArray ({p, "-c", p + "/nginx.conf"});
        started = process.start (command, 0);
        for (int i = 0; started && i < 200 && !answers(); ++i)
            juce::Thread::sleep (50);
    }

    // Stops nginx and waits up to five seconds for it to exit.
    ~StudioCache()
    {
        process.kill();
        process.waitForProcessToFinish (5000);
    }

    // The cache counts as answering when a TCP connection to port 80 opens within 200 ms.
    bool answers() const
    {
        juce::StreamingSocket socket;
        return socket.connect (cacheAddress, 80, 200);
    }

    // True once the process was launched; whether it listens is checked separately with answers().
    bool started = false;

private:
    juce::File prefix;
    juce::ChildProcess process;
};

/** orven-hub in a home of its own, as one machine of the studio. */
struct Machine
{
    juce::File home;
    // juce::ChildProcess cannot be copied, so it is held by pointer; this lets Machine live in a
    // std::vector.
    std::unique_ptr<juce::ChildProcess> process = std::make_unique<juce::ChildProcess>();

    // Runs the hub through env with DISPLAY unset. HOME, the XDG folders and TMPDIR all point into
    // this machine's home, so the five machines keep separate settings, Vaults and logs.
    juce::StringArray command (const juce::StringArray& arguments) const
    {
        juce::StringArray line ("env", "-u", "DISPLAY");
        line.addArray (
            {"HOME=" + home.getFullPathName(), "XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName(),
             "XDG_STATE_HOME=" + home.getChildFile (".local/state").getFullPathName(),
             "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
             "TMPDIR=" + home.getChildFile ("tmp").getFullPathName(), program ("orven-hub").getFullPathName()});
        line.addArray (arguments);
        return line;
    }

    // Creates the tmp folder that TMPDIR names, then writes a settings.json, under the data folder
    // that command() sets, naming the cache as the only mirror.
    void writeMirrors() const
    {
        home.getChildFile ("tmp").createDirectory();
        const auto settings = home.getChildFile (".local/share/ORVEN Hub/settings.json");
        settings.getParentDirectory().createDirectory();
        settings.replaceWithText (R"({"mirrors": ["http://)" + cacheAddress + R"(/"]})");
    }

    juce::String log() const { return home.getChildFile (".local/state/ORVEN Hub/hub.log").loadFileAsString(); }
};

/** The body bytes the vendor's nginx sent for the path in the access log's lines after `from`. */
juce::int64 bytesSentFor (const juce::String& path, juce::int64 from, int& requests)
{
    // The whole access log is loaded, but only the text from byte offset `from` onwards is
    // decoded, so requests from before the cache started are not counted. requests is reset and
    // then counted alongside the total.
    juce::MemoryBlock log;
    testWorld::root().getChildFile ("logs/access.log").loadFileAsData (log);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (log.getData()) + from,
                                              (int)((juce::int64)log.getSize() - from));
    juce::int64 total = 0;
    requests = 0;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (!line.contains ("\"GET " + path + " "))
            continue;
        // combined format: ... "GET /path HTTP/1.1" <status> <body bytes> "<referer>" ...
        const auto afterRequest = line.fromFirstOccurrenceOf (" HTTP/1.1\" ", false, false);
        // Double quotes group tokens, so the text after the request splits into status, body
        // bytes, and so on; for example, `200 1048576 "-" ...` gives 1048576 at index 1.
        total += juce::StringArray::fromTokens (afterRequest, " ", "\"")[1].getLargeIntValue();
        ++requests;
    }
    return total;
}

// Gives each test a temporary home; no other behaviour is added.
class StudioCacheTest : public TempHomeTest
{
};

TEST_F (StudioCacheTest, FiveMachinesInstallTheDawThroughTheCacheAndTheVendorSendsItOnce)
{
    ORVEN_REQUIRE_TESTWORLD();
    if (juce::File ("/Applications").exists())
        GTEST_SKIP() << "/Applications exists on this machine";

    // The vendor publishes the DAW in its signed catalogue and its image at the published URL.
    const auto builtIn = ManifestService::getBuiltInManifestText();
    const auto products = ManifestService::parseManifest (builtIn);
    ASSERT_EQ (products.size(), 1u);
    // The built-in catalogue must hold exactly one product with an asset for this platform, and
    // the demo image it names must exist at its default size.
    const auto* asset = products.front().getAssetForCurrentPlatform();
    ASSERT_NE (asset, nullptr);
    const juce::URL published (asset->url);
    const auto path = "/" + published.getSubPath();
    const juce::File image (juce::String (ORVEN_DEMO_DIR) + "/" + published.getFileName());
    ASSERT_TRUE (image.existsAsFile()) << image.getFullPathName();
    if (image.getSize() != asset->sizeBytes)
        GTEST_SKIP() << "the demo image was built with a non-default padding";
    testWorld::serveFile (testWorld::downloadsHost, path, image);
    testWorld::serveSignedManifest (builtIn);

    // Lives until the end of the test, when its destructor stops nginx.
    const StudioCache cache (tempRoot().getChildFile ("cache"));
    ASSERT_TRUE (cache.started && cache.answers()) << "the studio cache did not start";
    // Offset in bytes where the vendor's access log ends now, so only requests made after this
    // point are counted below.
    const auto logStart = testWorld::root().getChildFile ("logs/access.log").getSize();

    // All five installs are started before any of them is waited on, so they reach the cache at
    // the same time. Each uses its own home, machine-0 to machine-4.
    std::vector<Machine> machines (5);
    for (size_t i = 0; i < machines.size(); ++i)
    {
        machines[i].home = tempRoot().getChildFile ("machine-" + juce::String ((int)i));
        machines[i].writeMirrors();
        ASSERT_TRUE (machines[i].process->start (machines[i].command ({"install", "--download", "orven-daw"}),
                                                 juce::ChildProcess::wantStdOut));
    }
    for (auto& machine : machines)
    {
        SCOPED_TRACE (machine.home.getFullPathName());
        // All output is read before waiting; each install then has up to 300000 ms (five minutes)
        // to finish.
        const auto output = machine.process->readAllProcessOutput();
        ASSERT_TRUE (machine.process->waitForProcessToFinish (300000));
        EXPECT_EQ (machine.process->getExitCode(), 0u) << output << machine.log();
        // Each machine's log must name the cache as the installer's source, and the app must be
        // installed in that machine's home.
        EXPECT_TRUE (machine.log().contains ("[HUB][DOWNLOAD] id=orven-daw served by " + cacheAddress))
            << machine.log();
        EXPECT_TRUE (machine.home.getChildFile ("Applications/ORVEN DAW.app").isDirectory());
    }

    // The vendor sent the installer once: its bytes, and at most one slice more.
    int requests = 0;
    // The count and the request total are recorded as test properties and printed, so they are
    // kept even when the test passes.
    const auto sent = bytesSentFor (path, logStart, requests);
    RecordProperty ("vendorBytesSent", std::to_string (sent));
    RecordProperty ("vendorRequests", requests);
    std::cout << "the vendor sent " << sent << " bytes of a " << asset->sizeBytes << "-byte installer in " << requests
              << " requests\n";
    // At least the installer's size, because the vendor had to send the whole image once. At most
    // one slice more, so a slice fetched twice is tolerated but a second full copy is not.
    EXPECT_GE (sent, asset->sizeBytes) << requests << " requests";
    EXPECT_LE (sent, asset->sizeBytes + sliceBytes) << requests << " requests";

    // Every machine's Vault copy still matches its record.
    for (auto& machine : machines)
    {
        // Each machine's verify must exit 0 and report ok as true, matching JSON written with or
        // without a space after the colon.
        juce::ChildProcess verify;
        ASSERT_TRUE (verify.start (machine.command ({"--json", "verify"}), juce::ChildProcess::wantStdOut));
        const auto output = verify.readAllProcessOutput();
        verify.waitForProcessToFinish (120000);
        EXPECT_EQ (verify.getExitCode(), 0u) << output;
        EXPECT_TRUE (output.contains ("\"ok\":true") || output.contains ("\"ok\": true")) << output;
    }
}
} // namespace
