#pragma once

#include "ai/HubCredentialStore.h"

/** The key in the Secret Service (GNOME Keyring, KWallet, KeePassXC) through libsecret: one item with the attributes
    service "com.orvendaw.hub.openai" and account "default", labelled "ORVEN Hub OpenAI API Key", created in the
    default collection and afterwards only given a new secret.

    The store never shows a prompt (a locked keyring is reported, not unlocked) and never falls back to a file. Before
    each operation it checks on a private bus connection, with short timeouts, that a Secret Service is running or can
    be started, so that a session without one fails at once instead of waiting for D-Bus's default timeout. Key bytes
    travel in libsecret's non-pageable memory, which libsecret wipes when it is released, over an encrypted session.
*/
class LinuxHubCredentialStore final : public HubCredentialStore
{
public:
    LinuxHubCredentialStore() = default;

    bool storeOpenAiKey (const juce::String& key, juce::String& error) override;
    bool loadOpenAiKey (juce::MemoryBlock& out, juce::String& error) override;
    bool deleteOpenAiKey (juce::String& error) override;
    bool hasOpenAiKey() override;
    juce::String backendName() const override;

    JUCE_DECLARE_NON_COPYABLE (LinuxHubCredentialStore)
};

std::unique_ptr<HubCredentialStore> createLinuxHubCredentialStore();
