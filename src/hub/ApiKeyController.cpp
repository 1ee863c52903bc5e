/*
 * Passes the settings page's key questions and actions to the shared credential store and to the
 * client it references. It adds only two choices of its own: which key a test uses, and a query
 * that holds its own share of the store.
 */
#include "hub/ApiKeyController.h"

ApiKeyController::ApiKeyController (std::shared_ptr<HubCredentialStore> credentialStore, HubOpenAiClient& openAiClient)
    : store (std::move (credentialStore))
    , client (openAiClient)
{
}

juce::String ApiKeyController::getBackendName() const
{
    return store->backendName();
}

juce::String ApiKeyController::getModelName()
{
    return HubOpenAiClient::modelName;
}

bool ApiKeyController::hasKey() const
{
    return store->hasOpenAiKey();
}

std::function<bool()> ApiKeyController::storedKeyQuery() const
{
    // The copy of the shared pointer keeps the store alive for as long as the returned function
    // exists, even after the controller is gone.
    return [kept = store] { return kept->hasOpenAiKey(); };
}

bool ApiKeyController::saveKey (const juce::String& key, juce::String& error)
{
    return store->storeOpenAiKey (key, error);
}

bool ApiKeyController::deleteKey (juce::String& error)
{
    return store->deleteOpenAiKey (error);
}

void ApiKeyController::testKey (const juce::String& key, TestCallback answer)
{
    if (key.isNotEmpty())
        client.testEnteredKeyAsync (key, std::move (answer));
    else
        client.testStoredKeyAsync (std::move (answer));
}
