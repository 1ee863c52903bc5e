// The broker service with its real thread and real FIFOs, spoken to as the DAW speaks to it (juce::NamedPipe), with
// the OpenAI client talking to the OpenAI mock (netns-run) and the real job service. The key store is one in memory
// here; BrokerKeyringTest runs the broker on the Secret Service store.

#include "BrokerFixture.h"

#include "ai/HubBrokerProtocol.h"
#include "platform/OwnerOnlyFile.h"
#include "platform/SecureFifo.h"
#include "platform/SecureRandom.h"

#include "support/HostileJson.h"
#include "support/OpenAiMock.h"
#include "support/OtherUser.h"
#include "support/TestWorld.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using namespace brokerTest;
using orvenTest::OpenAiMock;
using orvenTest::ScopedUmask;

class BrokerServiceTest : public BrokerFixture
{
};

bool isLowerHex (const juce::String& text, int length)
{
    return text.length() == length && text.containsOnly ("0123456789abcdef");
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

const char* const rejectedMessage = "The local broker request was rejected.";
} // namespace

// ---------------------------------------------------------------------------------------------------------------------
// What start publishes, and that no other user can ever open it

TEST_F (BrokerServiceTest, PublishesOwnerOnlyFifosAndADescriptorThatNamesThem)
{
    const ScopedUmask permissive (0);
    const auto other = orvenTest::OtherUser::unused();
    const auto runtime = HubPaths::getBrokerDirectory();

    // Let the other user reach the broker folder, so that only the folder's and the files' own modes stand in the way.
    for (auto dir = runtime.getParentDirectory(); dir != tempRoot().getParentDirectory();
         dir = dir.getParentDirectory())
        ::chmod (dir.getFullPathName().toRawUTF8(), 0711);

    struct Seen
    {
        juce::File path;
        unsigned permissions;
        int otherUserOpen;
    };
    std::mutex seenLock;
    std::vector<Seen> fifos, descriptors;

    const SecureFifo::ScopedCreationHook fifoHook (
        [&] (const juce::File& fifo)
        {
            Seen seen{fifo, entryAt (fifo).permissions, other.tryOpen (fifo, O_RDWR | O_NONBLOCK)};
            const std::lock_guard<std::mutex> lock (seenLock);
            fifos.push_back (seen);
        });
    const ownerOnlyFile::ScopedCreationHook descriptorHook (
        [&] (const juce::File& temp)
        {
            // Even were the folder open for passing through at that moment, the new file lets nobody else in.
            ::chmod (runtime.getFullPathName().toRawUTF8(), 0711);
            Seen seen{temp, entryAt (temp).permissions, other.tryOpen (temp, O_RDONLY)};
            ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
            const std::lock_guard<std::mutex> lock (seenLock);
            descriptors.push_back (seen);
        });

    const auto descriptor = startBroker();
    EXPECT_TRUE (broker->isThreadRunning());
    EXPECT_EQ (broker->getThreadName(), "ORVEN Hub AI broker");

    // The descriptor: version 2 over the named-pipe transport, a fresh name and token, this process, written now.
    EXPECT_EQ (descriptor.version, 2);
    EXPECT_EQ (descriptor.transport, "length_prefixed_named_pipe");
    EXPECT_TRUE (descriptor.pipeName.startsWith ("orven_hub_ai_")) << descriptor.pipeName;
    EXPECT_TRUE (isLowerHex (descriptor.pipeName.fromFirstOccurrenceOf ("orven_hub_ai_", false, false), 32));
    EXPECT_TRUE (isLowerHex (descriptor.token, 64)) << descriptor.token;
    EXPECT_EQ (descriptor.pid, (int)::getpid());
    const auto written = juce::Time::fromISO8601 (descriptor.startedAt);
    EXPECT_LT (std::abs (juce::Time::getCurrentTime().toMilliseconds() - written.toMilliseconds()), 5000)
        << descriptor.startedAt;

    // Multi-line JSON with CR LF line ends and its keys in order.
    const auto descriptorFile = runtime.getChildFile ("ai-broker.json");
    const auto text = descriptorFile.loadFileAsString();
    EXPECT_EQ (text, juce::JSON::toString (juce::JSON::parse (text), false, 15));
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
    int previous = -1;
    for (const auto* key : {"\"version\"", "\"transport\"", "\"pipeName\"", "\"token\"", "\"pid\"", "\"startedAt\""})
    {
        EXPECT_GT (text.indexOf (key), previous) << key;
        previous = text.indexOf (key);
    }
    EXPECT_TRUE (juce::JSON::parse (text)["version"].isInt());
    EXPECT_TRUE (juce::JSON::parse (text)["pid"].isInt());

    // Modes now: the FIFOs the descriptor names, the descriptor and its folder.
    for (const auto& fifo : {fifoIn (descriptor.pipeName), fifoOut (descriptor.pipeName)})
    {
        const auto entry = entryAt (fifo);
        EXPECT_TRUE (entry.fifo) << fifo.getFullPathName();
        EXPECT_EQ (entry.permissions, 0600u) << fifo.getFullPathName();
        EXPECT_EQ (entry.owner, (unsigned)::geteuid());
        EXPECT_EQ (other.tryOpen (fifo, O_RDWR | O_NONBLOCK), EACCES);
    }
    EXPECT_EQ (entryAt (descriptorFile).permissions, 0600u);
    EXPECT_EQ (entryAt (runtime).permissions, 0700u);
    EXPECT_EQ (other.tryOpen (descriptorFile, O_RDONLY), EACCES);

    // The lock file clients take turns on, beside it and as closed (the creation hook saw it too).
    const auto lockFile = runtime.getChildFile ("ai-broker.lock");
    EXPECT_TRUE (entryAt (lockFile).file);
    EXPECT_EQ (entryAt (lockFile).permissions, 0600u);
    EXPECT_EQ (other.tryOpen (lockFile, O_RDONLY), EACCES);

    // The probe can tell: a readable file in a passable folder does open for the other user.
    const auto control = runtime.getParentDirectory().getChildFile ("control.txt");
    ASSERT_TRUE (control.replaceWithText ("x"));
    ::chmod (control.getFullPathName().toRawUTF8(), 0644);
    EXPECT_EQ (other.tryOpen (control, O_RDONLY), 0);

    // A served request ends the cycle; the next one is as closed as the first.
    const auto answer = send ("broker.health", "probe-1");
    EXPECT_TRUE ((bool)answer["ok"]);
    waitForDescriptor (descriptor.startedAt);

    {
        const std::lock_guard<std::mutex> lock (seenLock);
        ASSERT_GE (fifos.size(), 4u);
        ASSERT_GE (descriptors.size(), 2u);
        for (const auto& seen : fifos)
        {
            EXPECT_EQ (seen.permissions, 0600u) << seen.path.getFullPathName();
            EXPECT_EQ (seen.otherUserOpen, EACCES) << seen.path.getFullPathName();
        }
        for (const auto& seen : descriptors)
        {
            EXPECT_EQ (seen.permissions, 0600u) << seen.path.getFullPathName();
            EXPECT_EQ (seen.otherUserOpen, EACCES) << seen.path.getFullPathName();
        }
    }

    broker->stop();
    EXPECT_FALSE (broker->isThreadRunning());
    EXPECT_FALSE (descriptorFile.exists());
    EXPECT_FALSE (entryAt (fifoIn (descriptor.pipeName)).exists);
    EXPECT_FALSE (entryAt (fifoOut (descriptor.pipeName)).exists);

    // The lock file stays: a client may still hold it open, and one made anew would not exclude that client.
    EXPECT_TRUE (entryAt (lockFile).file);
    {
        const std::lock_guard<std::mutex> lock (seenLock);
        EXPECT_TRUE (std::any_of (descriptors.begin(), descriptors.end(),
                                  [&] (const Seen& seen) { return seen.path == lockFile; }));
    }
}

// ---------------------------------------------------------------------------------------------------------------------
// Operations

TEST_F (BrokerServiceTest, HealthAndKeyStatusAnswerWithoutAKey)
{
    startBroker();

    const auto health = send ("broker.health", "health-1");
    ASSERT_TRUE (health.isObject());
    EXPECT_EQ ((int)health["version"], 2);
    EXPECT_EQ (health["requestId"].toString(), "health-1");
    EXPECT_TRUE ((bool)health["ok"]);
    EXPECT_TRUE ((bool)health["payload"]["ready"]);
    EXPECT_EQ (health["payload"]["model"].toString(), "gpt-5.6-terra");

    auto status = send ("key.status", "key-1");
    ASSERT_TRUE (status.isObject());
    EXPECT_EQ (status["requestId"].toString(), "key-1");
    EXPECT_TRUE (status["payload"]["present"].isBool());
    EXPECT_FALSE ((bool)status["payload"]["present"]);
    EXPECT_EQ (status["payload"]["backend"].toString(), "Test memory");

    storeKey();
    status = send ("key.status", "key-2");
    EXPECT_TRUE ((bool)status["payload"]["present"]);

    // The payload keys in their order.
    const auto raw = juce::JSON::toString (status, false, 15);
    EXPECT_LT (raw.indexOf ("\"present\""), raw.indexOf ("\"backend\""));

    EXPECT_EQ (brokerLogLines(), (juce::StringArray{"[HUB.AI] request id=health-1 status=health_ok",
                                                    "[HUB.AI] request id=key-1 status=key_status",
                                                    "[HUB.AI] request id=key-2 status=key_status"}));
}

TEST_F (BrokerServiceTest, RejectedRequestsGetTheParserCodeAndNoLogLine)
{
    const auto descriptor = startBroker();

    // A wrong token: "unauthorized", and no request id even though one was sent.
    const auto wrongToken = descriptor.token.replaceSection (0, 1, descriptor.token.startsWith ("0") ? "1" : "0");
    auto response = sendPayload (brokerClient::makeRequest (wrongToken, "broker.health", "sneaky-1"));
    ASSERT_TRUE (response.isObject());
    EXPECT_FALSE ((bool)response["ok"]);
    EXPECT_EQ (response["error"].toString(), "unauthorized");
    EXPECT_EQ (response["message"].toString(), rejectedMessage);
    EXPECT_EQ (response["requestId"].toString(), "");
    EXPECT_TRUE (response["httpStatus"].isInt());
    EXPECT_EQ ((int)response["httpStatus"], 0);

    // Past the token, the id as received is echoed, even an invalid one.
    response = sendPayload (brokerClient::makeRequest (descriptor.token, "files.delete", "bad id"));
    EXPECT_EQ (response["error"].toString(), "unsupported_operation");
    EXPECT_EQ (response["requestId"].toString(), "bad id");
    EXPECT_EQ (response["message"].toString(), rejectedMessage);

    response = sendPayload (brokerClient::makeRequest (descriptor.token, "openai.complete", "no-input"));
    EXPECT_EQ (response["error"].toString(), "input_size");
    EXPECT_EQ (response["requestId"].toString(), "no-input");

    response = sendPayload (brokerClient::makeRequest (descriptor.token, "broker.health", "x/y"));
    EXPECT_EQ (response["error"].toString(), "invalid_request_id");

    // A frame whose length is out of range gets no answer; the broker moves on to a fresh cycle.
    {
        brokerClient::Descriptor current;
        juce::String error;
        ASSERT_TRUE (brokerClient::waitForFreshDescriptor (broker->getDescriptorFile(), current, 8000, error));
        const unsigned char badHeader[] = {0x01, 0x00, 0x00, 0x01, '{', '}'};
        juce::MemoryBlock reply;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE (brokerClient::exchangeRaw (current.pipeName, juce::MemoryBlock (badHeader, sizeof (badHeader)),
                                                 reply, 10000, error));
        EXPECT_LT (millisecondsSince (start), 3000.0) << "the client sees its pipe go";
        EXPECT_EQ (reply.getSize(), 0u);
    }

    // A frame nested far deeper than any request, with no valid token: refused as unparsable before its token is
    // looked at, answered, and the broker goes on.
    {
        const auto deep = "{\"version\": 2, \"payload\": " + juce::String::repeatedString ("[", 300000) + "}";
        response = sendPayload (juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8()));
        EXPECT_EQ (response["error"].toString(), "invalid_json");
        EXPECT_EQ (response["message"].toString(), rejectedMessage);

        // Frames built to walk around a depth limit (signs, quotes and escapes between the brackets) likewise.
        for (const auto& document : orvenTest::depthWalkingSample())
        {
            response = sendPayload (orvenTest::asBytes (document));
            EXPECT_EQ (response["error"].toString(), "invalid_json") << document.substr (0, 24);
        }
    }

    EXPECT_TRUE ((bool)send ("broker.health", "after-1")["ok"]);
    EXPECT_EQ (brokerLogLines(), (juce::StringArray{"[HUB.AI] request id=after-1 status=health_ok"}));
}

TEST_F (BrokerServiceTest, CompletionGoesThroughTheOpenAiClient)
{
    ORVEN_REQUIRE_TESTWORLD();
    OpenAiMock mock;
    ASSERT_TRUE (mock.isRunning());
    storeKey();
    startBroker();

    const juce::String prompt = "Suggest a chord progression in D minor.";
    mock.script (OpenAiMock::Response::outputText ("Dm - Bb - F - C").withHeader ("x-request-id", "req_broker_1"));
    auto response = send ("openai.complete", "ai-1", prompt);
    ASSERT_TRUE (response.isObject());
    EXPECT_TRUE ((bool)response["ok"]);
    EXPECT_EQ (response["requestId"].toString(), "ai-1");
    EXPECT_EQ (response["payload"]["text"].toString(), "Dm - Bb - F - C");
    EXPECT_EQ (response["payload"]["upstreamRequestId"].toString(), "req_broker_1");

    auto requests = mock.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto body = juce::JSON::parse (requests[0].bodyText());
    EXPECT_EQ (body["input"].toString(), prompt);
    EXPECT_EQ ((int)body["max_output_tokens"], 2048);
    EXPECT_EQ (requests[0].header ("Authorization"), "Bearer " + storedKey);

    // A failure carries the error class as the code, the client's sentence and the upstream status.
    mock.script (OpenAiMock::Response::withStatus (429, "{\"error\": {\"code\": \"insufficient_quota\"}}"));
    response = send ("openai.complete", "ai-2", prompt);
    EXPECT_FALSE ((bool)response["ok"]);
    EXPECT_EQ (response["requestId"].toString(), "ai-2");
    EXPECT_EQ (response["error"].toString(), "billing");
    EXPECT_EQ (response["message"].toString(), "The OpenAI API account has no available credit or quota.");
    EXPECT_EQ ((int)response["httpStatus"], 429);

    mock.script (OpenAiMock::Response::withStatus (503, "busy"));
    response = send ("openai.complete", "ai-3", prompt);
    EXPECT_EQ (response["error"].toString(), "service_unavailable");
    EXPECT_EQ ((int)response["httpStatus"], 503);

    // No key: refused by the client before any traffic, status 0.
    juce::String error;
    store->deleteOpenAiKey (error);
    mock.script (OpenAiMock::Response::outputText ("unused"));
    response = send ("openai.complete", "ai-4", prompt);
    EXPECT_EQ (response["error"].toString(), "missing_key");
    EXPECT_EQ (response["message"].toString(), "No OpenAI API key is stored in ORVEN Hub.");
    EXPECT_EQ ((int)response["httpStatus"], 0);
    EXPECT_TRUE (mock.requests().empty());

    EXPECT_EQ (brokerLogLines(), (juce::StringArray{"[HUB.AI] request id=ai-1 status=complete_ok",
                                                    "[HUB.AI] request id=ai-2 status=billing",
                                                    "[HUB.AI] request id=ai-3 status=service_unavailable",
                                                    "[HUB.AI] request id=ai-4 status=missing_key"}));
    for (const auto& line : logger.lines())
        EXPECT_FALSE (line.contains ("D minor") || line.contains ("Dm - Bb")) << line;
}

TEST_F (BrokerServiceTest, PreviewDraftIsSavedReplayedAndRejectedWithTheJobServiceCode)
{
    startBroker();
    const juce::String jobId = "0123456789abcdef0123456789abcdef";
    const auto document = makeJobDocument (jobId, "First Light");

    auto response = send ("creator.preview.draft.save", "draft-1", document);
    ASSERT_TRUE (response.isObject());
    EXPECT_TRUE ((bool)response["ok"]) << juce::JSON::toString (response);
    const auto payload = response["payload"];
    EXPECT_TRUE ((bool)payload["accepted"]);
    EXPECT_EQ (payload["jobId"].toString(), jobId);
    EXPECT_EQ (payload["status"].toString(), "draft-local");
    EXPECT_TRUE (payload["idempotentReplay"].isBool());
    EXPECT_FALSE ((bool)payload["idempotentReplay"]);
    EXPECT_TRUE (payload["serviceAvailable"].isBool());
    EXPECT_FALSE ((bool)payload["serviceAvailable"]);
    EXPECT_TRUE ((bool)payload["requiresFreshHubConfirmation"]);

    const auto raw = juce::JSON::toString (payload, false, 15);
    int previous = -1;
    for (const auto* key : {"\"accepted\"", "\"jobId\"", "\"status\"", "\"idempotentReplay\"", "\"serviceAvailable\"",
                            "\"requiresFreshHubConfirmation\""})
    {
        EXPECT_GT (raw.indexOf (key), previous) << key;
        previous = raw.indexOf (key);
    }

    const auto draft = HubPaths::getPublishDraftsDirectory().getChildFile (jobId + ".json");
    ASSERT_TRUE (draft.existsAsFile());
    const auto savedOnce = draft.loadFileAsString();

    response = send ("creator.preview.draft.save", "draft-2", document);
    EXPECT_TRUE ((bool)response["ok"]);
    EXPECT_TRUE ((bool)response["payload"]["idempotentReplay"]);
    EXPECT_EQ (draft.loadFileAsString(), savedOnce);

    response = send ("creator.preview.draft.save", "draft-3", makeJobDocument (jobId, "Second Light"));
    EXPECT_FALSE ((bool)response["ok"]);
    EXPECT_EQ (response["requestId"].toString(), "draft-3");
    EXPECT_EQ (response["error"].toString(), "job_id_conflict");
    EXPECT_EQ (response["message"].toString(), "ORVEN Hub could not save the local preview draft.");
    EXPECT_EQ ((int)response["httpStatus"], 0);
    EXPECT_EQ (draft.loadFileAsString(), savedOnce);

    response = send ("creator.preview.draft.save", "draft-4", "[1]");
    EXPECT_EQ (response["error"].toString(), "unsupported_schema");

    EXPECT_EQ (brokerLogLines(),
               (juce::StringArray{"[HUB.CREATOR] request id=draft-1 status=draft_saved",
                                  "[HUB.CREATOR] request id=draft-2 status=draft_saved",
                                  "[HUB.CREATOR] request id=draft-3 status=draft_rejected reason=job_id_conflict",
                                  "[HUB.CREATOR] request id=draft-4 status=draft_rejected reason=unsupported_schema"}));
    for (const auto& line : logger.lines())
        EXPECT_FALSE (line.contains ("First Light")) << line;
}

// ---------------------------------------------------------------------------------------------------------------------
// Cycles and lifecycle

TEST_F (BrokerServiceTest, AnIdleBrokerRenewsItsDescriptorAboutEveryFiveSeconds)
{
    const auto first = startBroker();
    const auto firstFifo = entryAt (fifoIn (first.pipeName));

    const auto start = std::chrono::steady_clock::now();
    const auto second = waitForDescriptor (first.startedAt, 8000);
    const auto waited = millisecondsSince (start);

    EXPECT_GT (waited, 3500.0);
    EXPECT_LT (waited, 7000.0);
    EXPECT_EQ (second.pipeName, first.pipeName);
    EXPECT_EQ (second.token, first.token);
    EXPECT_GT (juce::Time::fromISO8601 (second.startedAt), juce::Time::fromISO8601 (first.startedAt));
    EXPECT_TRUE (entryAt (fifoIn (second.pipeName)).fifo);
    EXPECT_EQ (brokerLogLines().size(), 0);
    juce::ignoreUnused (firstFifo);
}

TEST_F (BrokerServiceTest, MakesItsFolderAgainWhenItHasGone)
{
    const auto first = startBroker();
    const auto runtime = HubPaths::getBrokerDirectory();
    ASSERT_TRUE (runtime.deleteRecursively());

    // The cycle that was listening still answers; the next one needs the folder back.
    juce::MemoryBlock response;
    juce::String error;
    ASSERT_TRUE (brokerClient::exchange (
        first.pipeName, brokerClient::makeRequest (first.token, "broker.health", "gone-1"), response, 10000, error))
        << error;

    const auto next = waitForDescriptor (first.startedAt);
    EXPECT_EQ (next.token, first.token);
    EXPECT_EQ (entryAt (runtime).permissions, 0700u);
    EXPECT_EQ (entryAt (runtime.getChildFile ("ai-broker.json")).permissions, 0600u);
}

// A FIFO that another local user makes under the broker's pipe name belongs to them, and the sticky /tmp keeps the hub
// from removing it: a name that cannot be used is given up for a fresh one, published with the same token.
TEST_F (BrokerServiceTest, ANameTakenBeforeStartIsGivenUpForAFreshOne)
{
    // Known random bytes, different on every call, give a known first pipe name (the second call, after the token).
    std::atomic<int> calls{0};
    const secureRandom::ScopedFillHook known (
        [&calls] (void* buffer, size_t size)
        {
            const int call = calls++;
            auto* bytes = static_cast<unsigned char*> (buffer);
            for (size_t i = 0; i < size; ++i)
                bytes[i] = (unsigned char)(0x11u * (unsigned)(call + 1) + i);
            return true;
        });
    unsigned char suffix[16];
    for (size_t i = 0; i < sizeof (suffix); ++i)
        suffix[i] = (unsigned char)(0x22u + i);
    const juce::String taken = "orven_hub_ai_" + juce::String::toHexString (suffix, (int)sizeof (suffix), 0);

    const auto other = orvenTest::OtherUser::unused();
    const auto squatter = fifoOut (taken);
    const auto squatterPath = squatter.getFullPathName();
    const char* rawSquatter = squatterPath.toRawUTF8();
    ::unlink (rawSquatter);
    ASSERT_EQ (other.run ([rawSquatter] { return ::mkfifo (rawSquatter, 0666) == 0 ? 0 : errno; }), 0);

    const auto descriptor = startBroker();
    EXPECT_NE (descriptor.pipeName, taken);
    EXPECT_TRUE (isLowerHex (descriptor.pipeName.fromFirstOccurrenceOf ("orven_hub_ai_", false, false), 32));
    EXPECT_TRUE ((bool)send ("broker.health", "fresh-1")["ok"]);

    // The other user's FIFO is theirs: left alone, and nothing of ours under the taken name.
    EXPECT_TRUE (entryAt (squatter).fifo);
    EXPECT_EQ (entryAt (squatter).owner, other.uid);
    EXPECT_FALSE (entryAt (fifoIn (taken)).exists);
    ::unlink (rawSquatter);
}

TEST_F (BrokerServiceTest, ANameTakenBetweenTwoCyclesIsGivenUpForAFreshOne)
{
    const auto other = orvenTest::OtherUser::unused();
    const auto first = startBroker();
    const auto squatter = fifoOut (first.pipeName);
    const auto squatterPath = squatter.getFullPathName();
    const char* rawSquatter = squatterPath.toRawUTF8();

    // In the next cycle, between the broker's making of "_in" and of "_out", the other user makes "_out".
    std::atomic<int> planted{-1};
    const SecureFifo::ScopedCreationHook squat (
        [&] (const juce::File& fifo)
        {
            if (planted < 0 && fifo == fifoIn (first.pipeName))
                planted = other.run ([rawSquatter] { return ::mkfifo (rawSquatter, 0666) == 0 ? 0 : errno; });
        });

    EXPECT_TRUE ((bool)send ("broker.health", "before")["ok"]);
    const auto next = waitForDescriptor (first.startedAt);
    EXPECT_EQ (planted.load(), 0);

    EXPECT_NE (next.pipeName, first.pipeName);
    EXPECT_EQ (next.token, first.token);
    EXPECT_TRUE ((bool)send ("broker.health", "after")["ok"]);
    EXPECT_EQ (entryAt (squatter).owner, other.uid);
    ::unlink (rawSquatter);
}

TEST_F (BrokerServiceTest, StopDuringACompletionCancelsItAndWritesNothing)
{
    ORVEN_REQUIRE_TESTWORLD();
    OpenAiMock mock;
    ASSERT_TRUE (mock.isRunning());
    OpenAiMock::Response silent;
    silent.hang = true;
    mock.script (silent);
    storeKey();

    const auto descriptor = startBroker();

    std::atomic<bool> answered{false}, finished{false};
    juce::String clientError;
    std::thread daw (
        [&]
        {
            juce::MemoryBlock response;
            answered = brokerClient::exchange (
                descriptor.pipeName,
                brokerClient::makeRequest (descriptor.token, "openai.complete", "slow-1", "Take your time."), response,
                20000, clientError);
            finished = true;
        });

    const auto requestSeen = [&]
    {
        for (int i = 0; i < 500 && mock.requests().empty(); ++i)
            juce::Thread::sleep (10);
        return !mock.requests().empty();
    };
    ASSERT_TRUE (requestSeen());

    const auto start = std::chrono::steady_clock::now();
    broker->stop();
    EXPECT_LT (millisecondsSince (start), 3000.0) << "the completion was cancelled, not waited out";
    daw.join();

    EXPECT_TRUE (finished.load());
    EXPECT_FALSE (answered.load()) << "a response was written after stop";
    EXPECT_FALSE (broker->getDescriptorFile().exists());
    EXPECT_FALSE (entryAt (fifoIn (descriptor.pipeName)).exists);
    EXPECT_FALSE (entryAt (fifoOut (descriptor.pipeName)).exists);
}

TEST_F (BrokerServiceTest, TokenAndNameLastFromStartToStop)
{
    const auto first = startBroker();

    juce::String error = "untouched";
    EXPECT_TRUE (broker->start (error));
    const auto stillFirst = waitForDescriptor();
    EXPECT_EQ (stillFirst.token, first.token);
    EXPECT_EQ (stillFirst.pipeName, first.pipeName);
    EXPECT_TRUE ((bool)send ("broker.health", "same-1")["ok"]);

    broker->stop();
    EXPECT_FALSE (broker->getDescriptorFile().exists());

    const auto second = startBroker();
    EXPECT_NE (second.token, first.token);
    EXPECT_NE (second.pipeName, first.pipeName);

    // The old token opens nothing any more.
    auto response = sendPayload (brokerClient::makeRequest (first.token, "broker.health", "old-1"));
    EXPECT_EQ (response["error"].toString(), "unauthorized");
    EXPECT_TRUE ((bool)send ("broker.health", "new-1")["ok"]);
}

TEST_F (BrokerServiceTest, StartFailsWithoutSecureRandomness)
{
    const secureRandom::ScopedFillHook failing ([] (void*, size_t) { return false; });

    juce::String error;
    EXPECT_FALSE (broker->start (error));
    EXPECT_EQ (error, "The operating system could not create secure broker randomness.");
    EXPECT_FALSE (broker->isThreadRunning());
    juce::Thread::sleep (100);
    EXPECT_FALSE (broker->getDescriptorFile().exists());
}
