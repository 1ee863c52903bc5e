// The command-line client (tools/broker-client) run as its own process against a running broker, as the DAW would
// reach it: through the descriptor in the user's runtime folder and the FIFOs it names.

#include "BrokerFixture.h"

#include "platform/OwnerOnlyFile.h"

#include "support/BrokerClientTool.h"
#include "support/HostileJson.h"
#include "support/OpenAiMock.h"
#include "support/OtherUser.h"
#include "support/TestWorld.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace brokerTest;
using orvenTest::brokerClientExecutable;
using orvenTest::OpenAiMock;
using orvenTest::runBrokerClient;
using orvenTest::ScopedUmask;

// Every test here runs the built broker-client tool as a child process against this fixture's
// broker. The tool finds the broker through the descriptor in the temporary home unless
// --descriptor names another one.
class BrokerClientToolTest : public BrokerFixture
{
protected:
    void SetUp() override
    {
        BrokerFixture::SetUp();
        // Without the built tool every test would fail obscurely. The assertion stops the test
        // before its body and prints the path that was searched.
        ASSERT_TRUE (brokerClientExecutable().existsAsFile()) << brokerClientExecutable().getFullPathName();
    }
};
} // namespace

// The tool echoes a --request-id it is given. Without one, it makes its own id starting with
// "cli-". Exit code 0 goes with a successful answer.
TEST_F (BrokerClientToolTest, AsksForHealthAndKeyStatus)
{
    startBroker();

    auto run = runBrokerClient ({"--request-id", "cli-health-1", "broker.health"});
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.response["requestId"].toString(), "cli-health-1");
    EXPECT_TRUE ((bool)run.response["payload"]["ready"]);
    EXPECT_EQ (run.response["payload"]["model"].toString(), "gpt-5.6-terra");

    // The response is printed as the broker sent it.
    EXPECT_TRUE (run.output.contains ("\r\n"));

    // The key is stored only after the first request, so key.status reports it as present. The
    // backend name is the one MemoryKeyStore, the fixture's default store, reports.
    storeKey();
    run = runBrokerClient ({"key.status"});
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.response["requestId"].toString().startsWith ("cli-"));
    EXPECT_TRUE ((bool)run.response["payload"]["present"]);
    EXPECT_EQ (run.response["payload"]["backend"].toString(), "Test memory");

    // An explicit descriptor path works too.
    run = runBrokerClient ({"--descriptor", broker->getDescriptorFile().getFullPathName(), "broker.health"});
    EXPECT_EQ (run.exitCode, 0) << run.output;
}

// A completion the broker reports as failed gives exit code 1, not 0. This keeps it apart from
// usage errors (2) and runs where no exchange took place (3), which other tests expect.
TEST_F (BrokerClientToolTest, CompletesAndReportsAFailedCompletionWithAnErrorStatus)
{
    ORVEN_REQUIRE_TESTWORLD();
    OpenAiMock mock;
    ASSERT_TRUE (mock.isRunning());
    storeKey();
    startBroker();

    // The mock is scripted before each request. The recorded request body shows that the prompt
    // reached the upstream "input" field unchanged.
    mock.script (OpenAiMock::Response::outputText ("Try a suspended fourth."));
    auto run = runBrokerClient ({"openai.complete", "How do I add tension?"});
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.response["payload"]["text"].toString(), "Try a suspended fourth.");
    ASSERT_EQ (mock.requests().size(), 1u);
    EXPECT_EQ (juce::JSON::parse (mock.requests()[0].bodyText())["input"].toString(), "How do I add tension?");

    // A 401 from upstream becomes the broker's invalid_key error, and the HTTP status is carried
    // in the response.
    mock.script (OpenAiMock::Response::withStatus (401, "{}"));
    run = runBrokerClient ({"openai.complete", "How do I add tension?"});
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.response["error"].toString(), "invalid_key");
    EXPECT_EQ ((int)run.response["httpStatus"], 401);
}

// The first save of a job id writes a draft named after that id and is not a replay. Saving the
// same id with different content is refused with job_id_conflict and exit code 1.
TEST_F (BrokerClientToolTest, SavesAPreviewDraftFromAJobFile)
{
    startBroker();
    const juce::String jobId = "fedcba9876543210fedcba9876543210";
    const auto jobFile = tempRoot().getChildFile ("job.json");
    ASSERT_TRUE (jobFile.replaceWithText (makeJobDocument (jobId, "Night Drive")));

    auto run = runBrokerClient ({"creator.preview.draft.save", jobFile.getFullPathName()});
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.response["payload"]["jobId"].toString(), jobId);
    EXPECT_FALSE ((bool)run.response["payload"]["idempotentReplay"]);
    EXPECT_TRUE (HubPaths::getPublishDraftsDirectory().getChildFile (jobId + ".json").existsAsFile());

    ASSERT_TRUE (jobFile.replaceWithText (makeJobDocument (jobId, "Night Drive (edit)")));
    run = runBrokerClient ({"creator.preview.draft.save", jobFile.getFullPathName()});
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.response["error"].toString(), "job_id_conflict");
}

// Each argument list here has to be refused with exit code 2. The lists are: no operation, a
// completion without a prompt, an extra argument, an unknown operation, a missing job file, a wait
// that is not a number, and a negative wait. The broker log staying empty proves none of them sent
// a request.
TEST_F (BrokerClientToolTest, RefusesBadUsageWithoutTouchingTheBroker)
{
    startBroker();

    for (const auto& arguments :
         {juce::StringArray{}, juce::StringArray{"openai.complete"}, juce::StringArray{"broker.health", "extra"},
          juce::StringArray{"files.delete"}, juce::StringArray{"creator.preview.draft.save", "/no/such/job.json"},
          juce::StringArray{"--wait", "soon", "broker.health"}, juce::StringArray{"--wait", "-1", "broker.health"}})
    {
        const auto run = runBrokerClient (arguments);
        EXPECT_EQ (run.exitCode, 2) << arguments.joinIntoString (" ");
    }
    EXPECT_EQ (brokerLogLines().size(), 0);
}

// Anything at the pipe's paths that is not this user's own owner-only FIFO may be another user's, waiting to read the
// prompt: the client writes its request only after both FIFOs have proved to be this user's alone.
TEST_F (BrokerClientToolTest, WritesOnlyToFifosThatAreThisUsersAlone)
{
    const auto other = orvenTest::OtherUser::unused();
    const juce::String prompt = "the unreleased chorus, word for word";

    // The mkfifo call runs as the other user. The child returns errno, so the result is true only
    // when the FIFO was made. raw points into path, which lives until this lambda returns.
    const auto makeFifoAsOther = [other] (const juce::File& fifo, mode_t mode)
    {
        const auto path = fifo.getFullPathName();
        const char* raw = path.toRawUTF8();
        return other.run ([raw, mode] { return ::mkfifo (raw, mode) == 0 ? 0 : errno; }) == 0;
    };
    const auto makeOwnFifo = [] (const juce::File& fifo, mode_t mode)
    {
        // With the umask cleared, the FIFO gets exactly the mode asked for. Otherwise 0666 would
        // be masked down and the "open to everyone" case could not be built.
        const ScopedUmask open (0);
        return ::mkfifo (fifo.getFullPathName().toRawUTF8(), mode) == 0;
    };
    // This is the target of the symlink case. It is unlinked along with the FIFOs before and after
    // each case.
    const auto elsewhere = tempRoot().getChildFile ("elsewhere_in");

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File& in, const juce::File& out)> make;
        juce::File requestsReadFrom; // empty: the "_in" path itself
        // This says whether the prompt has to reach the listener. Only the case with two
        // owner-only FIFOs owned by this user delivers it.
        bool delivered;
    };
    const std::vector<Case> cases{
        {"another user's FIFOs, owner-only",
         [&] (const juce::File& in, const juce::File& out)
         { return makeFifoAsOther (in, 0600) && makeFifoAsOther (out, 0600); },
         {},
         false},
        {"another user's FIFOs, open to all, as juce::NamedPipe makes them",
         [&] (const juce::File& in, const juce::File& out)
         { return makeFifoAsOther (in, 0666) && makeFifoAsOther (out, 0666); },
         {},
         false},
        {"ours, but open to everyone",
         [&] (const juce::File& in, const juce::File& out)
         { return makeOwnFifo (in, 0666) && makeOwnFifo (out, 0600); },
         {},
         false},
        {"ours, but the response FIFO is another user's",
         [&] (const juce::File& in, const juce::File& out)
         { return makeOwnFifo (in, 0600) && makeFifoAsOther (out, 0600); },
         {},
         false},
        {"the request path is a link to an owner-only FIFO of ours",
         [&] (const juce::File& in, const juce::File& out)
         { return makeOwnFifo (elsewhere, 0600) && orvenTest::makeSymlink (elsewhere, in) && makeOwnFifo (out, 0600); },
         elsewhere, false},
        {"ours and owner-only: the request arrives",
         [&] (const juce::File& in, const juce::File& out)
         { return makeOwnFifo (in, 0600) && makeOwnFifo (out, 0600); },
         {},
         true},
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own pipe name: the case number in hex, padded to 32 digits, so case 1
        // ends in thirty-one zeros and a "1".
        const auto pipeName = "orven_hub_ai_" + juce::String::toHexString (++index).paddedLeft ('0', 32);
        const auto in = fifoIn (pipeName), out = fifoOut (pipeName);
        // Entries left from an earlier case or run are removed, so mkfifo does not fail because
        // the path already exists.
        for (const auto& path : {in, out, elsewhere})
            ::unlink (path.getFullPathName().toRawUTF8());
        ASSERT_TRUE (c.make (in, out));

        // Whoever made the FIFOs is listening on the request side.
        const auto requests = c.requestsReadFrom == juce::File() ? in : c.requestsReadFrom;
        // With O_NONBLOCK, opening a FIFO's read end returns at once even though no writer is
        // open. Reads then return nothing until a client writes, and the reader loop sleeps in
        // that case.
        const int listener = ::open (requests.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE (listener, 0);

        // The descriptor is written by hand so its pipe name points at the FIFOs this case
        // prepared. No broker is started in this test.
        auto* object = new juce::DynamicObject();
        object->setProperty ("version", 2);
        object->setProperty ("transport", "length_prefixed_named_pipe");
        object->setProperty ("pipeName", pipeName);
        object->setProperty ("token", juce::String::repeatedString ("ab", 32));
        object->setProperty ("pid", 1);
        object->setProperty ("startedAt", juce::Time::getCurrentTime().toISO8601 (true));
        const auto descriptorFile = tempRoot().getChildFile ("descriptor.json");
        ASSERT_TRUE (descriptorFile.replaceWithText (juce::JSON::toString (juce::var (object))));
        // The lock file is derived from the descriptor path and made owner-only, as the hub makes
        // it, so the client can take its turn before it checks the FIFOs.
        ASSERT_TRUE (ownerOnlyFile::ensureFile (brokerClient::lockFileFor (descriptorFile)));

        // When a request arrives, the response FIFO goes, as a hub's does at the end of a cycle without an answer.
        juce::MemoryBlock received;
        // Set after the client exits so the reader thread stops polling.
        std::atomic<bool> finished{false};
        std::thread reader (
            [&]
            {
                char buffer[4096];
                while (!finished)
                {
                    const auto got = ::read (listener, buffer, sizeof (buffer));
                    if (got > 0)
                    {
                        // Once any request bytes arrive, the response FIFO is unlinked. The client
                        // waiting for an answer then finds nothing to read from.
                        received.append (buffer, (size_t)got);
                        ::unlink (out.getFullPathName().toRawUTF8());
                    }
                    else
                        juce::Thread::sleep (5);
                }
            });

        // One second: the descriptor is never renewed, so after its one attempt the client waits out its wait.
        const auto run = runBrokerClient (
            {"--descriptor", descriptorFile.getFullPathName(), "--wait", "1", "openai.complete", prompt});
        // The thread is stopped and joined before received is read, because the reader thread
        // appends to it.
        finished = true;
        reader.join();
        ::close (listener);

        // Every case ends with exit code 3: either the client refused the FIFOs, or its request
        // got no answer within the one-second wait.
        EXPECT_EQ (run.exitCode, 3) << run.output;
        // The frame starts with its binary length: search the bytes, not a C string.
        const std::string bytes (static_cast<const char*> (received.getData()), received.getSize());
        EXPECT_EQ (bytes.find (prompt.toStdString()) != std::string::npos, c.delivered) << bytes.size();
        if (!c.delivered)
        {
            // Refusing means not writing even the length prefix, so no bytes at all may arrive.
            EXPECT_EQ (received.getSize(), 0u);
        }

        for (const auto& path : {in, out, elsewhere})
            ::unlink (path.getFullPathName().toRawUTF8());
    }
}

// A descriptor built to walk around a depth limit is not a descriptor: refused in the client's words, and the tool
// ends without an exchange instead of crashing.
TEST_F (BrokerClientToolTest, RefusesADepthWalkingDescriptor)
{
    const auto file = tempRoot().getChildFile ("broker.json");
    for (const auto& document : orvenTest::depthWalkingDocuments())
    {
        ASSERT_TRUE (file.replaceWithData (document.data(), document.size()));
        brokerClient::Descriptor descriptor;
        juce::String error;
        // readDescriptor is called in-process first, to check the exact message for each nested
        // document.
        EXPECT_FALSE (brokerClient::readDescriptor (file, descriptor, error)) << document.substr (0, 24);
        EXPECT_EQ (error, "The broker descriptor is not a JSON object.") << document.substr (0, 24);
    }

    const auto document = orvenTest::depthWalkingSample().front();
    ASSERT_TRUE (file.replaceWithData (document.data(), document.size()));
    // The tool itself is then run on one such document, and exit code 3 shows it ended without an
    // exchange.
    const auto run = runBrokerClient ({"--descriptor", file.getFullPathName(), "broker.health"});
    EXPECT_EQ (run.exitCode, 3) << run.output;
}
