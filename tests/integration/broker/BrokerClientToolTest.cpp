// The command-line client (tools/broker-client) run as its own process against a running broker, as the DAW would
// reach it: through the descriptor in the user's runtime folder and the FIFOs it names.

#include "BrokerFixture.h"

#include "support/OpenAiMock.h"
#include "support/TestWorld.h"

namespace
{
using namespace brokerTest;
using orvenTest::OpenAiMock;

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
    juce::var response;
};

juce::File toolExecutable()
{
    const auto fromBuild = juce::SystemStats::getEnvironmentVariable ("ORVEN_BIN_DIR", {});
    const auto binDir = fromBuild.isNotEmpty() ? juce::File (fromBuild)
                                               : juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                     .getParentDirectory()
                                                     .getParentDirectory();
    return binDir.getChildFile ("orven-broker-client");
}

/** Runs the client with the test's environment (its temporary home, so the hub's descriptor is found there). */
ToolRun runTool (const juce::StringArray& arguments, int timeoutMs = 60000)
{
    juce::StringArray command{toolExecutable().getFullPathName()};
    command.addArray (arguments);

    ToolRun run;
    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdOut))
        return run;

    run.output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return run;
    }
    run.exitCode = (int)process.getExitCode();
    run.response = juce::JSON::parse (run.output);
    return run;
}

class BrokerClientToolTest : public BrokerFixture
{
protected:
    void SetUp() override
    {
        BrokerFixture::SetUp();
        ASSERT_TRUE (toolExecutable().existsAsFile()) << toolExecutable().getFullPathName();
    }
};
} // namespace

TEST_F (BrokerClientToolTest, AsksForHealthAndKeyStatus)
{
    startBroker();

    auto run = runTool ({"--request-id", "cli-health-1", "broker.health"});
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.response["requestId"].toString(), "cli-health-1");
    EXPECT_TRUE ((bool)run.response["payload"]["ready"]);
    EXPECT_EQ (run.response["payload"]["model"].toString(), "gpt-5.6-terra");

    // The response is printed as the broker sent it.
    EXPECT_TRUE (run.output.contains ("\r\n"));

    storeKey();
    run = runTool ({"key.status"});
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.response["requestId"].toString().startsWith ("cli-"));
    EXPECT_TRUE ((bool)run.response["payload"]["present"]);
    EXPECT_EQ (run.response["payload"]["backend"].toString(), "Test memory");

    // An explicit descriptor path works too.
    run = runTool ({"--descriptor", broker->getDescriptorFile().getFullPathName(), "broker.health"});
    EXPECT_EQ (run.exitCode, 0) << run.output;
}

TEST_F (BrokerClientToolTest, CompletesAndReportsAFailedCompletionWithAnErrorStatus)
{
    ORVEN_REQUIRE_TESTWORLD();
    OpenAiMock mock;
    ASSERT_TRUE (mock.isRunning());
    storeKey();
    startBroker();

    mock.script (OpenAiMock::Response::outputText ("Try a suspended fourth."));
    auto run = runTool ({"openai.complete", "How do I add tension?"});
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.response["payload"]["text"].toString(), "Try a suspended fourth.");
    ASSERT_EQ (mock.requests().size(), 1u);
    EXPECT_EQ (juce::JSON::parse (mock.requests()[0].bodyText())["input"].toString(), "How do I add tension?");

    mock.script (OpenAiMock::Response::withStatus (401, "{}"));
    run = runTool ({"openai.complete", "How do I add tension?"});
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.response["error"].toString(), "invalid_key");
    EXPECT_EQ ((int)run.response["httpStatus"], 401);
}

TEST_F (BrokerClientToolTest, SavesAPreviewDraftFromAJobFile)
{
    startBroker();
    const juce::String jobId = "fedcba9876543210fedcba9876543210";
    const auto jobFile = tempRoot().getChildFile ("job.json");
    ASSERT_TRUE (jobFile.replaceWithText (makeJobDocument (jobId, "Night Drive")));

    auto run = runTool ({"creator.preview.draft.save", jobFile.getFullPathName()});
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.response["payload"]["jobId"].toString(), jobId);
    EXPECT_FALSE ((bool)run.response["payload"]["idempotentReplay"]);
    EXPECT_TRUE (HubPaths::getPublishDraftsDirectory().getChildFile (jobId + ".json").existsAsFile());

    ASSERT_TRUE (jobFile.replaceWithText (makeJobDocument (jobId, "Night Drive (edit)")));
    run = runTool ({"creator.preview.draft.save", jobFile.getFullPathName()});
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.response["error"].toString(), "job_id_conflict");
}

TEST_F (BrokerClientToolTest, RefusesBadUsageWithoutTouchingTheBroker)
{
    startBroker();

    for (const auto& arguments :
         {juce::StringArray{}, juce::StringArray{"openai.complete"}, juce::StringArray{"broker.health", "extra"},
          juce::StringArray{"files.delete"}, juce::StringArray{"creator.preview.draft.save", "/no/such/job.json"}})
    {
        const auto run = runTool (arguments);
        EXPECT_EQ (run.exitCode, 2) << arguments.joinIntoString (" ");
    }
    EXPECT_EQ (brokerLogLines().size(), 0);
}
