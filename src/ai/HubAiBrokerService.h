#pragma once

#include "ai/HubCredentialStore.h"
#include "ai/HubOpenAiClient.h"
#include "app/HubPaths.h"
#include "creator/PublishingJobService.h"
#include "platform/SecureFifo.h"

#include <juce_core/juce_core.h>

/** Lets the DAW use the hub's AI and publishing services without ever seeing the user's OpenAI key.

    A background thread owns a pair of FIFOs in /tmp (see SecureFifo), publishes their name and a per-start secret
    token in the descriptor "ai-broker.json" (mode 0600 in the broker folder, mode 0700), serves exactly one request
    per pipe cycle and answers it with one response; then the pipe and the descriptor go and a fresh pair is published
    under the same name and token. An idle cycle ends after 5 s without a request, so the descriptor is rewritten
    about every 5 s. The descriptor exists only while a cycle is listening. A pipe name that cannot be used (something
    already at its paths, such as another user's FIFO) is replaced by a fresh random one, published by the next
    descriptor; the token stays.

    Beside the descriptor lies "ai-broker.lock", an empty owner-only file that the broker makes and never removes:
    clients take turns by holding an exclusive flock on it from reading the descriptor to reading their answer, so that
    two of them never write into the same cycle and read each other's answer. The broker itself never takes the lock,
    so a client that does not lock is served exactly as before.

    Requests are served strictly one at a time on the broker thread, which calls the credential store, the OpenAI
    client (blocking, under the client's own deadline) and the job service directly. Keys, tokens and request inputs
    never reach the log.

    The collaborators must outlive the service; the destructor stops it.
*/
class HubAiBrokerService : public juce::Thread
{
public:
    static constexpr const char* threadName = "ORVEN Hub AI broker";
    static constexpr const char* descriptorFileName = "ai-broker.json";
    static constexpr const char* lockFileName = "ai-broker.lock";
    static constexpr const char* pipeNamePrefix = "orven_hub_ai_";
    static constexpr int ioTimeoutMs = 5000;
    static constexpr int retryDelayMs = 250;
    static constexpr int stopTimeoutMs = 35000;
    static constexpr int completionOutputTokens = 2048;

    /** The descriptor goes into brokerDirectory (the hub's "Runtime" folder unless a test gives another). Does not
        start the thread. */
    HubAiBrokerService (HubCredentialStore& credentialStore, HubOpenAiClient& openAiClient,
                        PublishingJobService& jobService, juce::File brokerDirectory = HubPaths::getBrokerDirectory());

    ~HubAiBrokerService() override;

    /** Makes a token and a pipe name and starts the thread. True, changing nothing, when it is already running.
        False with a sentence when no secure randomness is available or the thread cannot be started. Call on the
        message thread. */
    bool start (juce::String& error);

    /** Removes the descriptor, cancels a completion in flight, closes the pipe and waits (up to 35 s) for the thread;
        then forgets the token and pipe name, so a later start() makes new ones. Nothing is written after a stop has
        begun. Call on the message thread. */
    void stop();

    juce::File getDescriptorFile() const { return brokerDirectory.getChildFile (descriptorFileName); }
    juce::File getLockFile() const { return brokerDirectory.getChildFile (lockFileName); }

    void run() override;

private:
    void choosePipeName();
    void removeDescriptor();
    bool hardenPosixPipePermissions();
    bool writeDescriptor();
    bool readFrame (juce::MemoryBlock& buffer);
    juce::MemoryBlock handleMessage (const juce::MemoryBlock& requestPayload);
    bool writeFrame (const juce::MemoryBlock& responsePayload);

    HubCredentialStore& credentialStore;
    HubOpenAiClient& openAiClient;
    PublishingJobService& jobService;
    const juce::File brokerDirectory;

    SecureFifo pipe;
    // Written by start() and stop() only while the thread is stopped; the thread reads both and replaces the pipe
    // name when it cannot be used.
    juce::String token;
    juce::String pipeName;

    JUCE_DECLARE_NON_COPYABLE (HubAiBrokerService)
};
