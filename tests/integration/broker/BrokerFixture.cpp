/*
 * Builds, for each broker test, a temporary home with the hub's folders, a key store emptied of
 * any OpenAI key, and the real OpenAI client, job service and broker wired to that store. TearDown
 * takes them down in the reverse order and then scans the captured log. Tests start the broker,
 * wait for its descriptor to appear, and send framed requests through the descriptor's pipe using
 * the same brokerClient functions the command-line tool uses. Every token read from a descriptor
 * is remembered in tokensSeen, so TearDown can check that no token, and nothing containing "sk-",
 * reached the log.
 */
#include "BrokerFixture.h"

#include "platform/SecureFifo.h"

#include <sys/stat.h>
#include <thread>

namespace brokerTest
{
void BrokerFixture::SetUp()
{
    TempHomeTest::SetUp();
    ASSERT_TRUE (HubPaths::ensureDirectoriesExist());

    store = makeStore();
    juce::String error;
    // The key is deleted before any test runs, so a keyring-backed store from makeStore starts
    // without a key left by an earlier run, and key.status begins as absent.
    ASSERT_TRUE (store->deleteOpenAiKey (error)) << error;

    client = std::make_unique<HubOpenAiClient> (*store);
    jobs = std::make_unique<PublishingJobService> (HubPaths::getPublishDraftsDirectory());
    // The broker keeps references to the store, client and job service, so it is built last, and
    // all three must outlive it.
    broker = std::make_unique<HubAiBrokerService> (*store, *client, *jobs, HubPaths::getBrokerDirectory());
}

void BrokerFixture::TearDown()
{
    // The order is the reverse of SetUp: the broker goes first because it refers to the job
    // service, client and store.
    broker.reset();
    jobs.reset();
    client.reset();

    if (store != nullptr)
    {
        juce::String error;
        store->deleteOpenAiKey (error);
    }

    // Nothing secret ever reaches the log.
    for (const auto& line : logger.lines())
    {
        EXPECT_FALSE (line.contains ("sk-")) << line;
        for (const auto& token : tokensSeen)
            EXPECT_FALSE (line.contains (token)) << line;
    }

    TempHomeTest::TearDown();
}

brokerClient::Descriptor BrokerFixture::startBroker()
{
    // The error starts non-empty so the next check proves start cleared it on success rather than
    // just leaving it unset.
    juce::String error = "untouched";
    EXPECT_TRUE (broker->start (error)) << error;
    EXPECT_TRUE (error.isEmpty());
    return waitForDescriptor();
}

// newerThan is compared by string inequality with startedAt, not as a time: any descriptor whose
// stamp differs counts, and with the empty default any readable descriptor does. The loop polls
// every 5 ms until the deadline, which is 3000 ms by default.
brokerClient::Descriptor BrokerFixture::waitForDescriptor (const juce::String& newerThan, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    brokerClient::Descriptor descriptor;
    juce::String error;

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        if (brokerClient::readDescriptor (broker->getDescriptorFile(), descriptor, error) &&
            descriptor.startedAt != newerThan)
        {
            // Each token is recorded once, so TearDown can look for it in every log line.
            tokensSeen.addIfNotAlreadyThere (descriptor.token);
            return descriptor;
        }
        juce::Thread::sleep (5);
    }

    ADD_FAILURE() << "no descriptor appeared: " << error;
    return {};
}

juce::var BrokerFixture::sendPayload (const juce::MemoryBlock& payload, const juce::String& op)
{
    brokerClient::Descriptor descriptor;
    juce::String error;
    // This waits up to 8 s for a descriptor the client calls fresh, as the tool does before an
    // exchange.
    if (!brokerClient::waitForFreshDescriptor (broker->getDescriptorFile(), descriptor, 8000, error))
    {
        ADD_FAILURE() << error;
        return {};
    }

    juce::MemoryBlock response;
    // The response timeout depends on the operation. A failed exchange returns a void var without
    // adding a failure, so tests can check for no answer themselves.
    if (!brokerClient::exchange (descriptor.pipeName, payload, response, brokerClient::responseTimeoutFor (op), error))
        return {};

    return juce::JSON::parse (response.toString());
}

juce::var BrokerFixture::send (const juce::String& op, const juce::String& requestId, const juce::String& input)
{
    brokerClient::Descriptor descriptor;
    juce::String error;
    // If the descriptor cannot be read yet, the broker is waited for. The second read fills the
    // descriptor whose token signs the request, whatever the first read left in it.
    if (!brokerClient::readDescriptor (broker->getDescriptorFile(), descriptor, error))
        waitForDescriptor();
    brokerClient::readDescriptor (broker->getDescriptorFile(), descriptor, error);
    return sendPayload (brokerClient::makeRequest (descriptor.token, op, requestId, input), op);
}

void BrokerFixture::storeKey()
{
    juce::String error;
    ASSERT_TRUE (store->storeOpenAiKey (storedKey, error)) << error;
}

juce::String BrokerFixture::makeJobDocument (const juce::String& jobId, const juce::String& title)
{
    const auto wav = tempRoot().getChildFile ("renders").getChildFile ("song.wav");
    if (!wav.existsAsFile())
    {
        wav.getParentDirectory().createDirectory();
        const int sampleRate = 8000;
        // 8000 * 61 / 2 = 244000 frames, which is 30.5 s at 8000 one-byte frames per second.
        const int frames = sampleRate * 61 / 2; // 30.5 s at one byte per frame

        juce::FileOutputStream out (wav);
        out.write ("RIFF", 4);
        // The RIFF size counts everything after this field: the 4-byte "WAVE", 24 bytes of fmt
        // chunk and 8 bytes of data header, which make 36, plus the sample bytes.
        out.writeInt (36 + frames);
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1); // PCM
        out.writeShort (1); // mono
        out.writeInt (sampleRate);
        out.writeInt (sampleRate); // byte rate
        out.writeShort (1);        // block align
        out.writeShort (8);        // bits per sample
        out.write ("data", 4);
        out.writeInt (frames);
        for (int i = 0; i < frames; ++i)
            out.writeByte ((char)(128 + (i % 32)));
    }

    auto* job = new juce::DynamicObject();
    job->setProperty ("schemaVersion", 1);
    job->setProperty ("jobId", jobId);
    job->setProperty ("sourcePath", wav.getFullPathName());
    job->setProperty ("title", title);
    job->setProperty ("description", "Rendered in the broker test.");
    job->setProperty ("genre", "Test");
    job->setProperty ("visibility", "private");
    job->setProperty ("rightsConfirmed", true);
    job->setProperty ("rightsConfirmedAt", "2026-03-01T10:00:00.000+00:00");
    job->setProperty ("origin", "orven-daw-render-complete");
    job->setProperty ("previewStartSeconds", 0);
    // A 30-second preview starting at 0 fits inside the 30.5-second render.
    job->setProperty ("previewDurationSeconds", 30);
    job->setProperty ("tags", juce::Array<juce::var>{"demo"});
    job->setProperty ("coverArtPath", "");
    job->setProperty ("fullReleaseUrl", "");
    return juce::JSON::toString (juce::var (job));
}

juce::StringArray BrokerFixture::brokerLogLines() const
{
    juce::StringArray lines;
    for (const auto& line : logger.lines())
        if (line.startsWith ("[HUB.AI]") || line.startsWith ("[HUB.CREATOR]"))
            lines.add (line);
    return lines;
}
} // namespace brokerTest
