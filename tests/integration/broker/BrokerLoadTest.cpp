// Many clients at once against one broker. The broker serves one request per pipe cycle and hands its answer to
// whichever reader comes first; clients that take their turn through the lock beside the descriptor never share a
// cycle, and no client ever takes an answer that does not echo its own request id.

#include "BrokerFixture.h"

#include "BrokerLock.h"

#include "ai/HubBrokerProtocol.h"
#include "platform/OwnerOnlyFile.h"
#include "platform/SecureFifo.h"

#include "support/BrokerClientTool.h"

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <unistd.h>

namespace
{
using namespace brokerTest;
using orvenTest::brokerClientExecutable;
using orvenTest::BrokerClientRun;
using orvenTest::runBrokerClient;
using orvenTest::runBrokerClientsTogether;

// These are the exact stderr lines, with prefix and newline, that the tool prints when it gives
// up. busy is expected when its turn never comes; noResponse when no acceptable answer came within
// its wait.
const juce::String busy = "orven-broker-client: The broker is busy.\n";
const juce::String noResponse = "orven-broker-client: No response from the broker.\n";

/** What a client run did with the answer: its own, printed; or none, with one of the two give-up messages. Never an
    answer with someone else's id. */
void expectOwnAnswerOrGiveUp (const BrokerClientRun& run, const juce::String& requestId)
{
    SCOPED_TRACE (requestId.toStdString());
    // Exit code 0 or 1 means the tool printed a response, and that response has to carry this
    // run's own id.
    if (run.exitCode == 0 || run.exitCode == 1)
    {
        EXPECT_EQ (run.response["requestId"].toString(), requestId) << run.output;
        return;
    }
    // Any other exit has to be a give-up: code 3, nothing on stdout, and one of the two messages.
    EXPECT_EQ (run.exitCode, 3) << run.output << run.errorOutput;
    EXPECT_TRUE (run.output.isEmpty()) << run.output;
    EXPECT_TRUE (run.errorOutput == busy || run.errorOutput == noResponse) << run.errorOutput;
}

class BrokerLoadTest : public BrokerFixture
{
protected:
    void SetUp() override
    {
        BrokerFixture::SetUp();
        ASSERT_TRUE (brokerClientExecutable().existsAsFile()) << brokerClientExecutable().getFullPathName();
    }

    /** How often each request id reached the broker, from its log. */
    std::map<juce::String, int> servedIds() const
    {
        // Each broker line's id is the text between "request id=" and the next space. For example,
        // "[HUB.AI] request id=ring-1 status=key_status" counts once for ring-1.
        std::map<juce::String, int> served;
        for (const auto& line : brokerLogLines())
            ++served[line.fromFirstOccurrenceOf ("request id=", false, false)
                         .upToFirstOccurrenceOf (" ", false, false)];
        return served;
    }
};

/** A client as a DAW that knows nothing of the lock might be: it reads the descriptor, talks through juce::NamedPipe,
    and takes whatever answer comes. Runs until told to stop, counting what it saw. */
class UnlockedClient
{
public:
    // worker is declared after stop, so stop is already false when the constructor starts the
    // thread.
    UnlockedClient (juce::File descriptorFile, juce::String name)
        : descriptor (std::move (descriptorFile))
        , prefix (std::move (name))
        , worker ([this] { run(); })
    {
    }

    ~UnlockedClient()
    {
        // The loop checks stop once per attempt, so join waits for at most one attempt's timeouts.
        stop = true;
        worker.join();
    }

    // These counters are updated by the worker and read by the test thread, so they are atomic.
    std::atomic<int> sent{0}, ownAnswers{0}, foreignAnswers{0};

private:
    void run()
    {
        // A failed step skips to the next id, so ids are never reused, even for requests that were
        // never sent.
        for (int n = 0; !stop; ++n)
        {
            brokerClient::Descriptor current;
            juce::String error;
            if (!brokerClient::readDescriptor (descriptor, current, error))
            {
                juce::Thread::sleep (1);
                continue;
            }

            const auto id = prefix + "-" + juce::String (n);
            juce::MemoryBlock frame;
            HubBrokerProtocol::encodeFrame (brokerClient::makeRequest (current.token, "broker.health", id), frame,
                                            error);

            juce::NamedPipe pipe;
            // Writes time out after 200 ms and reads after 100 ms, so a client that loses a cycle
            // moves on quickly instead of waiting it out.
            if (!pipe.openExisting (current.pipeName) ||
                pipe.write (frame.getData(), (int)frame.getSize(), 200) != (int)frame.getSize())
                continue;
            ++sent;

            unsigned char header[4];
            juce::uint32 length = 0;
            if (pipe.read (header, 4, 100) != 4 || !HubBrokerProtocol::decodeFrameLength (header, 4, length, error))
                continue;
            juce::MemoryBlock body (length);
            if (pipe.read (body.getData(), (int)length, 100) != (int)length)
                continue;

            const auto answer = juce::JSON::parse (body.toString());
            // The ternary selects which counter to increment: ownAnswers when the id matches,
            // otherwise foreignAnswers.
            ++(answer["requestId"].toString() == id ? ownAnswers : foreignAnswers);
        }
    }

    const juce::File descriptor;
    const juce::String prefix;
    std::atomic<bool> stop{false};
    std::thread worker;
};

/** A stand-in hub: pipe cycles as the broker runs them (fresh owner-only FIFOs, a fresh descriptor, one request per
    cycle, the lock file beside the descriptor), but each request is answered with what the test chooses. */
class ScriptedBroker : public juce::Thread
{
public:
    using Answer = std::function<juce::MemoryBlock (const juce::String& requestId, int requestNumber)>;

    ScriptedBroker (juce::File folder, Answer answerWith)
        : juce::Thread ("scripted broker")
        , directory (std::move (folder))
        , answer (std::move (answerWith))
    {
        // The folder and the lock file are prepared before the thread starts, so a client can take
        // its turn as soon as the first descriptor appears.
        EXPECT_TRUE (ownerOnlyFile::prepareDirectory (directory));
        EXPECT_TRUE (ownerOnlyFile::ensureFile (directory.getChildFile ("ai-broker.lock")));
        startThread();
    }

    ~ScriptedBroker() override
    {
        // The first close makes a pending read return, so stopThread does not wait out the read's
        // timeout. The second close covers whatever pipe the thread had open when it stopped.
        signalThreadShouldExit();
        pipe.close();
        stopThread (5000);
        pipe.close();
        descriptorFile().deleteFile();
    }

    juce::File descriptorFile() const { return directory.getChildFile ("ai-broker.json"); }

    std::atomic<int> requests{0};

    void run() override
    {
        // The name is the same for every cycle of this hub, and the UUID keeps hubs from separate
        // cases from sharing FIFOs.
        const auto name = "orven_scripted_broker_" + juce::Uuid().toString();
        while (!threadShouldExit())
        {
            // Each cycle makes the FIFOs fresh and then publishes a descriptor naming them. If
            // either step fails, the cycle retries after 50 ms.
            if (!pipe.createNewPipe (name) || !writeDescriptor (name))
            {
                pipe.close();
                wait (50);
                continue;
            }

            unsigned char header[4];
            juce::uint32 length = 0;
            juce::String error;
            // One request is read per cycle, allowing 1 s for the header and 1 s for the body.
            if (pipe.read (header, 4, 1000) == 4 && HubBrokerProtocol::decodeFrameLength (header, 4, length, error))
            {
                juce::MemoryBlock body (length);
                if (pipe.read (body.getData(), (int)length, 1000) == (int)length)
                {
                    const auto id = juce::JSON::parse (body.toString())["requestId"].toString();
                    juce::MemoryBlock frame;
                    // requests is incremented before the answer is built, so the first request is
                    // numbered 1. The case that answers with a foreign id first relies on that
                    // numbering.
                    HubBrokerProtocol::encodeFrame (answer (id, ++requests), frame, error);
                    pipe.write (frame.getData(), (int)frame.getSize(), 1000);
                }
            }
            // The descriptor is deleted and the pipe closed at the end of every cycle, answered or
            // not, so a client has to see a new descriptor before it tries again.
            descriptorFile().deleteFile();
            pipe.close();
        }
    }

private:
    bool writeDescriptor (const juce::String& name)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("version", 2);
        object->setProperty ("transport", "length_prefixed_named_pipe");
        object->setProperty ("pipeName", name);
        object->setProperty ("token", juce::String::repeatedString ("ab", 32));
        object->setProperty ("pid", (int)::getpid());
        object->setProperty ("startedAt", juce::Time::getCurrentTime().toISO8601 (true));
        // The descriptor is written atomically, so a client polling for it never reads a
        // half-written file.
        return ownerOnlyFile::writeTextAtomically (descriptorFile(), juce::JSON::toString (juce::var (object)));
    }

    const juce::File directory;
    const Answer answer;
    SecureFifo pipe;
};

juce::var healthPayload()
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("ready", true);
    return juce::var (payload);
}
} // namespace

// This runs 4 rounds of 20 clients started together, 80 requests in all. The clients with i % 4 ==
// 3, 5 per round, ask key.status and the rest ask broker.health.
TEST_F (BrokerLoadTest, TwentyClientsAtOnceEachGetTheirOwnAnswerRoundAfterRound)
{
    startBroker();
    storeKey();

    juce::StringArray allIds;
    for (int round = 0; round < 4; ++round)
    {
        std::vector<juce::StringArray> clients;
        juce::StringArray ids;
        for (int i = 0; i < 20; ++i)
        {
            ids.add ("load-" + juce::String (round) + "-" + juce::String (i));
            clients.push_back ({"--request-id", ids[i], i % 4 == 3 ? "key.status" : "broker.health"});
        }

        const auto runs = runBrokerClientsTogether (clients);
        for (int i = 0; i < 20; ++i)
        {
            SCOPED_TRACE (ids[i].toStdString());
            EXPECT_EQ (runs[(size_t)i].exitCode, 0) << runs[(size_t)i].output << runs[(size_t)i].errorOutput;
            EXPECT_EQ (runs[(size_t)i].response["requestId"].toString(), ids[i]);
            EXPECT_TRUE ((bool)runs[(size_t)i].response["ok"]);
            // Only key.status payloads carry "present", so this also shows each client got the
            // answer to its own operation.
            EXPECT_EQ (runs[(size_t)i].response["payload"].hasProperty ("present"), i % 4 == 3);
        }
        allIds.addArray (ids);
    }

    // Each request reached the broker, none of them more than once: no two clients ever shared a cycle.
    const auto served = servedIds();
    // The number of distinct served ids has to equal the 80 sent, and each has to be served
    // exactly once.
    EXPECT_EQ (served.size(), (size_t)allIds.size());
    for (const auto& id : allIds)
        EXPECT_EQ (served.count (id) > 0 ? served.at (id) : 0, 1) << id;

    // The lock they took turns on: made by the hub beside the descriptor, for this user alone.
    const auto lock = orvenTest::entryAt (broker->getLockFile());
    EXPECT_TRUE (lock.file);
    EXPECT_EQ (lock.permissions, 0600u);
    EXPECT_EQ (lock.owner, (unsigned)::geteuid());
}

// Six threads that skip the lock keep sending throughout 3 rounds of 20 locked clients, each
// locked client allowed a 30 s wait. The locked clients may give up, but they may never print
// another client's answer.
TEST_F (BrokerLoadTest, LockedClientsNeverTakeAnAnswerFromBesideClientsThatDoNotLock)
{
    startBroker();

    std::vector<BrokerClientRun> runs;
    juce::StringArray ids;
    int unlockedSent = 0, unlockedForeign = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        std::vector<std::unique_ptr<UnlockedClient>> unlocked;
        for (int i = 0; i < 6; ++i)
            unlocked.push_back (
                std::make_unique<UnlockedClient> (broker->getDescriptorFile(), "daw" + juce::String (i)));

        for (int round = 0; round < 3; ++round)
        {
            std::vector<juce::StringArray> clients;
            for (int i = 0; i < 20; ++i)
            {
                ids.add ("locked-" + juce::String (round) + "-" + juce::String (i));
                clients.push_back ({"--wait", "30", "--request-id", ids[ids.size() - 1], "broker.health"});
            }
            for (auto& run : runBrokerClientsTogether (clients))
                runs.push_back (std::move (run));
        }

        for (const auto& daw : unlocked)
        {
            // The counters are read inside the block, before the unlocked clients are destroyed at
            // its end.
            unlockedSent += daw->sent;
            unlockedForeign += daw->foreignAnswers;
        }
    }

    int answered = 0;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        // runs and ids were appended in the same order, so index i pairs each run with its own id.
        expectOwnAnswerOrGiveUp (runs[i], ids[(int)i]);
        answered += runs[i].exitCode == 0 ? 1 : 0;
    }

    // The rounds were mixed: the clients that do not lock were served too.
    const auto served = servedIds();
    int unlockedServed = 0, lockedServed = 0;
    for (const auto& [id, count] : served)
        (id.startsWith ("daw") ? unlockedServed : lockedServed) += count;
    EXPECT_GT (unlockedServed, 0);

    // This report is informational only. How many locked clients were answered is printed, not
    // asserted.
    std::cout << "[          ] " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start)
              << " ms: locked clients answered " << answered << " of " << runs.size() << " (their requests served "
              << lockedServed << " times); clients without the lock sent " << unlockedSent << ", were served "
              << unlockedServed << " times and read " << unlockedForeign << " answers meant for others\n";
}

TEST_F (BrokerLoadTest, GivesUpWithItsMessageWhenItsTurnNeverComes)
{
    startBroker();

    // Another client holds its turn for longer than this one waits.
    BrokerLock held (broker->getLockFile());
    // The lock is held with a 1 s deadline for acquiring it. The client run below waits 1 s for
    // its own turn and so never gets it.
    ASSERT_EQ (held.acquire (juce::Time::getMillisecondCounterHiRes() + 1000), BrokerLock::Result::acquired);

    const auto run = runBrokerClient ({"--wait", "1", "--request-id", "waiting-1", "broker.health"});
    EXPECT_EQ (run.exitCode, 3);
    EXPECT_EQ (run.errorOutput, busy);
    EXPECT_TRUE (run.output.isEmpty());
    // The tool has to have waited out its full second, but not much longer.
    EXPECT_GE (run.milliseconds, 1000.0);
    EXPECT_LT (run.milliseconds, 4000.0);
    // A client that never got its turn must not have reached the broker.
    EXPECT_EQ (servedIds().count ("waiting-1"), 0u);

    // Its turn over, the next client is served.
    held.release();
    const auto next = runBrokerClient ({"--wait", "5", "--request-id", "waiting-2", "broker.health"});
    EXPECT_EQ (next.exitCode, 0) << next.errorOutput;
    EXPECT_EQ (next.response["requestId"].toString(), "waiting-2");
}

// A hub that hands a client the wrong answer: only its own, or the token's refusal (which carries no id), is taken.
TEST_F (BrokerLoadTest, TakesOnlyAnAnswerThatEchoesItsRequestId)
{
    // foreign answers every request with a fixed id that is not the client's.
    const auto foreign = [] (const juce::String&, int)
    { return HubBrokerProtocol::makeSuccessResponse ("someone-else", healthPayload()); };
    const auto own = [] (const juce::String& id, int)
    { return HubBrokerProtocol::makeSuccessResponse (id, healthPayload()); };

    struct Case
    {
        const char* name;
        ScriptedBroker::Answer answer;
        int exitCode;
        juce::String errorOutput;
    };
    // Exit code 3 with noResponse means the client rejected the answer and kept trying until its
    // wait ran out. A refusal of the token, which carries no id, is still taken and gives exit
    // code 1.
    const std::vector<Case> cases{
        {"another client's answer", foreign, 3, noResponse},
        {"an answer without an id that is not a refusal of the token",
         [] (const juce::String&, int)
         { return HubBrokerProtocol::makeErrorResponse ("", "invalid_json", "rejected", 0); },
         3, noResponse},
        {"the id differing only in case",
         [] (const juce::String& id, int)
         { return HubBrokerProtocol::makeSuccessResponse (id.toUpperCase(), healthPayload()); },
         3, noResponse},
        {"the refusal of the token, which carries no id",
         [] (const juce::String&, int) {
             return HubBrokerProtocol::makeErrorResponse ("", "unauthorized", "The local broker request was rejected.",
                                                          0);
         },
         1,
         {}},
        {"another client's answer, then its own in the next cycle",
         [=] (const juce::String& id, int number) { return number == 1 ? foreign (id, number) : own (id, number); },
         0,
         {}},
        {"its own answer", own, 0, {}},
    };

    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case uses its own folder, so no descriptor or lock file from an earlier case is
        // left in it.
        ScriptedBroker hub (tempRoot().getChildFile ("scripted-" + juce::String (++index)), c.answer);
        const auto run = runBrokerClient ({"--descriptor", hub.descriptorFile().getFullPathName(), "--wait", "1",
                                           "--request-id", "mine-1", "broker.health"});

        EXPECT_EQ (run.exitCode, c.exitCode) << run.output << run.errorOutput;
        EXPECT_EQ (run.errorOutput, c.errorOutput);
        if (c.exitCode == 3)
        {
            EXPECT_TRUE (run.output.isEmpty()) << run.output;
            // The client's one-second wait spans several of the hub's cycles, so an answer it
            // rejected is followed by at least one more request.
            EXPECT_GE (hub.requests.load(), 2) << "the client tried again in later cycles until its wait was over";
            EXPECT_GE (run.milliseconds, 1000.0);
        }
        else
        {
            EXPECT_TRUE (run.response.isObject()) << run.output;
        }
    }
}
