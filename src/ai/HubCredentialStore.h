#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Keeps the user's OpenAI API key in the operating system's credential vault: the Keychain on macOS, the Secret
    Service (GNOME Keyring, KWallet, KeePassXC) on Linux. Never in a file of the hub's own, never in the log.

    Every operation is a self-contained sequence of calls into the vault, so one store may be used from the message
    thread, the OpenAI client's threads and the broker thread at once. Operations that can be refused return false
    and leave a sentence for the user in the error text; on success the error text is cleared.
*/
class HubCredentialStore
{
public:
    virtual ~HubCredentialStore() = default;

    /** Creates the item holding the key, or replaces the key in the existing item (its other attributes stay as they
        were created). A refused key leaves any stored key untouched. */
    virtual bool storeOpenAiKey (const juce::String& key, juce::String& error) = 0;

    /** Reads the stored key's bytes into `out` (reset first). The caller wipes them with wipe() after use. */
    virtual bool loadOpenAiKey (juce::MemoryBlock& out, juce::String& error) = 0;

    /** Removes the stored key; removing an absent key succeeds. */
    virtual bool deleteOpenAiKey (juce::String& error) = 0;

    /** Whether a key is stored and readable, without reading it. Any failure reads as no key. */
    virtual bool hasOpenAiKey() = 0;

    /** The vault's display name. */
    virtual juce::String backendName() const = 0;

    /** The platform's vault. */
    static std::unique_ptr<HubCredentialStore> create();

    /** 1 to 2048 bytes, each an ASCII letter, digit, '-', '.' or '_'. */
    static bool isValidOpenAiKey (const juce::String& key);

    /** Overwrites the bytes with zeros (in a way the compiler cannot drop) and empties the block. */
    static void wipe (juce::MemoryBlock& bytes) noexcept;

    static constexpr int maximumKeyBytes = 2048;
};
