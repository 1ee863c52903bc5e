#pragma once

#include <juce_core/juce_core.h>

#include <gio/gio.h>

#include <vector>

namespace orvenTest
{
/** Looks at the Secret Service from outside the store, over plain D-Bus calls: which items carry given attributes,
    their labels, creation times, collections and secrets, and locks or unlocks the default collection. */
class SecretServiceProbe
{
public:
    struct Item
    {
        juce::String path;
        juce::String label;
        juce::uint64 created = 0;
        juce::StringPairArray attributes;
        bool locked = false;
    };

    SecretServiceProbe();
    ~SecretServiceProbe();

    bool isConnected() const { return connection != nullptr; }

    /** Every item whose attributes include these, unlocked ones first. */
    std::vector<Item> findItems (const juce::StringPairArray& attributes);

    /** The secret's bytes, read through a plain-text session. Empty when it cannot be read. */
    juce::MemoryBlock readSecret (const juce::String& itemPath);

    bool setLabel (const juce::String& itemPath, const juce::String& label);

    /** The object path the "default" alias names, or empty. */
    juce::String defaultCollection();

    bool lockDefaultCollection();

    /** Unlocks the default collection with the test keyring's password, without a prompt. */
    bool unlockDefaultCollection (const juce::String& password);

    juce::String lastError;

private:
    GVariant* call (const char* path, const char* interface, const char* method, GVariant* parameters,
                    const char* replyType);
    juce::String plainSession();

    GDBusConnection* connection = nullptr;
    juce::String session;
};
} // namespace orvenTest
