/*
 * Picks the platform vault at compile time and holds the checks every backend shares: key
 * validation before storing, and zeroing of key bytes after use.
 */
#include "ai/HubCredentialStore.h"

#if JUCE_MAC
#include "ai/HubCredentialStore_mac.h"
#else
#include "ai/HubCredentialStore_linux.h"
#endif

std::unique_ptr<HubCredentialStore> HubCredentialStore::create()
{
#if JUCE_MAC
    return createMacHubCredentialStore();
#else
    return createLinuxHubCredentialStore();
#endif
}

bool HubCredentialStore::isValidOpenAiKey (const juce::String& key)
{
    const auto bytes = key.getNumBytesAsUTF8();
    // Size is in UTF-8 bytes; since the loop below passes only ASCII, bytes equal characters for
    // every accepted key.
    if (bytes == 0 || bytes > (size_t)maximumKeyBytes)
        return false;

    // Checked by explicit ASCII ranges, so letters outside ASCII are refused.
    for (auto p = key.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                             c == '.' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

void HubCredentialStore::wipe (juce::MemoryBlock& bytes) noexcept
{
    // A volatile write cannot be removed as a dead store, unlike a memset right before the memory is released.
    auto* p = static_cast<volatile char*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
        p[i] = 0;
    bytes.reset();
}
