#pragma once

#include "ai/HubCredentialStore.h"

/** The key as a generic-password item in the data-protection Keychain: service "com.orvendaw.hub.openai", account
    "default", readable only while the device is unlocked, never synchronised, never prompting. */
class MacHubCredentialStore final : public HubCredentialStore
{
public:
    MacHubCredentialStore() = default;

    bool storeOpenAiKey (const juce::String& key, juce::String& error) override;
    bool loadOpenAiKey (juce::MemoryBlock& out, juce::String& error) override;
    bool deleteOpenAiKey (juce::String& error) override;
    bool hasOpenAiKey() override;
    juce::String backendName() const override;

    JUCE_DECLARE_NON_COPYABLE (MacHubCredentialStore)
};

std::unique_ptr<HubCredentialStore> createMacHubCredentialStore();
