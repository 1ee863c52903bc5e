#pragma once

#include "ai/HubCredentialStore.h"
#include "ai/HubOpenAiClient.h"

#include <functional>
#include <memory>

/** The user's OpenAI API key as the settings page works with it: stored, tested and deleted through the credential
    store and the OpenAI client, which the page never holds itself. The client must outlive the controller; the store
    is shared, because a question to it may outlast the page that asked. Runs on the message thread, except the
    question returned by storedKeyQuery(), which is for a background job. */
class ApiKeyController
{
public:
    using TestResult = HubOpenAiClient::Result;
    using TestCallback = HubOpenAiClient::ResultCallback;

    ApiKeyController (std::shared_ptr<HubCredentialStore> credentialStore, HubOpenAiClient& openAiClient);

    /** The name of the place keys are kept ("Secret Service"). */
    juce::String getBackendName() const;

    /** The model the key is used with. */
    static juce::String getModelName();

    /** Whether a key is stored: asks the credential vault, which may take seconds. */
    bool hasKey() const;

    /** The same question, for a background job: it keeps the store alive while it runs. */
    std::function<bool()> storedKeyQuery() const;

    /** Stores the key; false with the store's sentence in `error`. */
    bool saveKey (const juce::String& key, juce::String& error);

    /** Deletes the stored key; false with the store's sentence in `error`. */
    bool deleteKey (juce::String& error);

    /** Tests the entered key, or the stored one when `key` is empty; the answer comes on the message thread while the
        client exists. */
    void testKey (const juce::String& key, TestCallback answer);

private:
    std::shared_ptr<HubCredentialStore> store;
    HubOpenAiClient& client;
};
