#pragma once

#include "ai/HubCredentialStore.h"

#include <atomic>

namespace orvenTest
{
/** A key store in memory, for tests about what uses the key rather than where it lives (the real stores have suites
    of their own). Keeps the real store's format check and texts; safe from any thread. */
class MemoryKeyStore final : public HubCredentialStore
{
public:
    bool storeOpenAiKey (const juce::String& key, juce::String& error) override;
    bool loadOpenAiKey (juce::MemoryBlock& out, juce::String& error) override;
    bool deleteOpenAiKey (juce::String& error) override;
    bool hasOpenAiKey() override;
    juce::String backendName() const override { return "Test memory"; }

    /** Puts raw bytes in place, bypassing the format check, as a damaged vault entry would. */
    void setRawBytes (const juce::String& text);

    std::atomic<int> loads{0};  // loadOpenAiKey calls
    std::atomic<int> probes{0}; // hasOpenAiKey calls

private:
    juce::CriticalSection lock;
    juce::MemoryBlock bytes;
};
} // namespace orvenTest
