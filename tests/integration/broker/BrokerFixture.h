#pragma once

// A running broker with its collaborators: a key store (in memory unless a suite asks for the Secret Service of a
// private keyring), the real OpenAI client (reaching the OpenAI mock inside netns-run) and the real job service, all
// under a temporary home.

#include "ai/HubAiBrokerService.h"
#include "ai/HubCredentialStore.h"
#include "ai/HubOpenAiClient.h"
#include "app/HubPaths.h"
#include "creator/PublishingJobService.h"

#include "BrokerClient.h"

#include "support/CapturingLogger.h"
#include "support/FileFacts.h"
#include "support/MemoryKeyStore.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace brokerTest
{
const juce::String storedKey = "sk-broker_Test.Key-0123456789abcdef";

/** A key store in memory, safe from any thread. The broker only asks a store whether it holds a key, what it is
    called and (through the OpenAI client) for the key; the real stores have their own suites, and GLib's threads
    behind the Secret Service are not instrumented for the thread sanitizer. */
using orvenTest::MemoryKeyStore;

class BrokerFixture : public orvenTest::TempHomeTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** The key store the broker and the OpenAI client are given. */
    virtual std::unique_ptr<HubCredentialStore> makeStore() { return std::make_unique<MemoryKeyStore>(); }

    /** start() and wait for the first descriptor. */
    brokerClient::Descriptor startBroker();

    /** Waits for a descriptor written after the given time stamp (or any, when empty). */
    brokerClient::Descriptor waitForDescriptor (const juce::String& newerThan = {}, int timeoutMs = 3000);

    /** One request through the published descriptor; the parsed response, or void when no response came. */
    juce::var send (const juce::String& op, const juce::String& requestId, const juce::String& input = {});

    /** One request built by the test, framed, through the published descriptor. */
    juce::var sendPayload (const juce::MemoryBlock& payload, const juce::String& op = "broker.health");

    void storeKey();

    /** A 30.5-second 8 kHz mono WAV and a valid job document for it. */
    juce::String makeJobDocument (const juce::String& jobId, const juce::String& title);

    /** Lines of the captured log that come from the broker. */
    juce::StringArray brokerLogLines() const;

    orvenTest::CapturingLogger logger;
    std::unique_ptr<HubCredentialStore> store;
    std::unique_ptr<HubOpenAiClient> client;
    std::unique_ptr<PublishingJobService> jobs;
    std::unique_ptr<HubAiBrokerService> broker;
    /** Every token a descriptor showed: none may reach the log. */
    juce::StringArray tokensSeen;
};

using orvenTest::entryAt;
using orvenTest::fifoIn;
using orvenTest::fifoOut;
} // namespace brokerTest
