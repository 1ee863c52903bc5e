// orven-hub's Ctrl-C: a download paused part-way keeps its bytes in the Vault across runs, is listed as paused, and
// the next run continues it with a range request from the vendor's server (or starts over when the file changed
// there), verifying what it gets. The runs are held to a speed limit from settings.json so that the pause lands
// part-way; the speed they report stays with the limit.

#include "CommandLineFixture.h"
#include "support/HelperProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace
{
using namespace orvenTest;

constexpr juce::int64 mebibyte = 1024 * 1024;
constexpr juce::int64 limit = 4 * mebibyte; // bytes a second
const juce::String productId = "orven-daw";

/** What nginx answered to each request for the path, in order: (status, body bytes sent). */
std::vector<std::pair<int, juce::int64>> nginxAnswersFor (const juce::String& path)
{
    std::vector<std::pair<int, juce::int64>> answers;
    juce::StringArray lines;
    testWorld::root().getChildFile ("logs/access.log").readLines (lines);
    const auto request = "\"GET " + path + " HTTP/1.1\" ";
    for (const auto& line : lines)
        if (line.contains (request))
        {
            const auto words =
                juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (request, false, false), " ", "");
            answers.emplace_back (words[0].getIntValue(), words[1].getLargeIntValue());
        }
    return answers;
}

juce::String sha256Of (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return referenceSha256 (bytes);
}

class DownloadPauseTest : public CommandLineTest
{
protected:
    void SetUp() override
    {
        CommandLineTest::SetUp();
        ORVEN_REQUIRE_TESTWORLD();
        bytes = makeInstallerBytes ((size_t)(16 * mebibyte), 38);
        path = "/downloads/" + juce::Uuid().toString().substring (0, 8) + "/Daw.dmg";
        const auto url = testWorld::serveBytes (testWorld::downloadsHost, path, bytes);
        auto product = makeProduct (productId, "13.0.0", url, bytes);
        product.name = "ORVEN DAW";
        testWorld::serveSignedManifest (manifestText ({product}));
        writeSettings ("{\"downloadSpeedLimit\": " + juce::String (limit) + "}");
    }

    /** Runs `orven-hub --json download` and presses Ctrl-C once about `fraction` of the file is in. The run's events,
        parsed, and its exit code. */
    CliRun downloadAndInterrupt (double fraction)
    {
        HelperProcess hub ("../orven-hub", {"--json", "download", productId});
        EXPECT_TRUE (hub.started());
        CliRun run;
        bool interrupted = false;
        for (auto line = hub.readLine (30000); !line.empty(); line = hub.readLine (30000))
        {
            const auto event = juce::JSON::parse (juce::String (line));
            run.events.push_back (event);
            if (!interrupted && event["event"].toString() == "progress" && (double)event["fraction"] >= fraction)
            {
                hub.sendSignal (SIGINT);
                interrupted = true;
            }
        }
        const auto status = hub.wait();
        run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        if (!run.events.empty())
            run.result = run.events.back();
        EXPECT_TRUE (interrupted) << "the download ended before it could be interrupted";
        return run;
    }

    juce::File installer() const
    {
        return VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), productId);
    }

    juce::MemoryBlock bytes;
    juce::String path;
};

TEST_F (DownloadPauseTest, CtrlCPausesAndTheNextRunResumesWithARangeRequest)
{
    const auto interrupted = downloadAndInterrupt (0.45);
    EXPECT_EQ (interrupted.exitCode, 130);
    EXPECT_FALSE ((bool)interrupted.result["ok"]);
    EXPECT_TRUE (interrupted.result["message"].toString().contains ("orven-hub download " + productId))
        << interrupted.result["message"].toString();

    // The paused event says how far it got: about half, the bytes kept in the Vault with their record.
    juce::int64 pausedAt = 0;
    for (const auto& event : interrupted.events)
    {
        if (event["event"].toString() == "paused")
            pausedAt = (juce::int64)event["bytesDone"];
    }
    const auto total = (juce::int64)bytes.getSize();
    EXPECT_GT (pausedAt, total * 4 / 10);
    EXPECT_LT (pausedAt, total * 8 / 10);

    // The speed shown stays with the limit once it is measured.
    for (const auto& event : interrupted.events)
    {
        if (event["event"].toString() == "progress" && (juce::int64)event["bytesDone"] > total / 4)
        {
            EXPECT_NEAR ((double)event["bytesPerSecond"], (double)limit, 0.1 * (double)limit);
        }
    }

    // Listed as paused, with RESUME, by a new run of the hub.
    const auto listed = run ({"--json", "list"});
    const auto product = productIn (listed, productId);
    EXPECT_EQ ((juce::int64)product["pausedBytes"], pausedAt) << listed.output;
    EXPECT_EQ (product["action"]["label"].toString(), "RESUME");
    EXPECT_EQ (product["action"]["id"].toString(), "resume");

    // Resumed without the limit: the rest comes as a 206 of exactly the bytes still missing, and the file verifies.
    writeSettings ("{}");
    const auto resumed = run ({"--json", "download", productId});
    ASSERT_EQ (resumed.exitCode, 0) << resumed.output;
    EXPECT_TRUE (resumed.hasEvent ("downloaded", productId));
    EXPECT_EQ (sha256Of (installer()), referenceSha256 (bytes));
    const auto answers = nginxAnswersFor (path);
    ASSERT_EQ (answers.size(), 2u);
    EXPECT_EQ (answers[1].first, 206);
    EXPECT_EQ (answers[1].second, total - pausedAt);
    EXPECT_TRUE (logText().contains ("continuing at " + juce::String (pausedAt))) << logText();
}

TEST_F (DownloadPauseTest, APausedDownloadWhoseFileChangedOnTheServerStartsOverAndVerifies)
{
    const auto interrupted = downloadAndInterrupt (0.3);
    ASSERT_EQ (interrupted.exitCode, 130);

    // The vendor publishes the file again (same bytes, a new date): the kept bytes' validator no longer holds.
    const auto served = testWorld::root()
                            .getChildFile ("www")
                            .getChildFile (testWorld::downloadsHost)
                            .getChildFile (path.substring (1));
    ASSERT_TRUE (served.existsAsFile());
    ASSERT_TRUE (served.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));

    writeSettings ("{}");
    const auto resumed = run ({"--json", "download", productId});
    ASSERT_EQ (resumed.exitCode, 0) << resumed.output;
    EXPECT_EQ (sha256Of (installer()), referenceSha256 (bytes));

    // The range request carried the old validator; nginx sent the whole new file instead (If-Range).
    const auto answers = nginxAnswersFor (path);
    ASSERT_EQ (answers.size(), 2u);
    EXPECT_EQ (answers[1].first, 200);
    EXPECT_EQ (answers[1].second, (juce::int64)bytes.getSize());
}
} // namespace
