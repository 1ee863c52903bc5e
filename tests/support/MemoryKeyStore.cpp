/*
 * Keeps one key in memory behind a CriticalSection for tests that need a HubCredentialStore.
 * storeOpenAiKey applies isValidOpenAiKey before storing, while setRawBytes skips that check. The
 * loads and probes counters record how often the key was read or checked.
 */
#include "MemoryKeyStore.h"

namespace orvenTest
{
bool MemoryKeyStore::storeOpenAiKey (const juce::String& key, juce::String& error)
{
    if (!isValidOpenAiKey (key))
    {
        error = "The API key contains an unsupported character or size.";
        return false;
    }
    setRawBytes (key);
    error.clear();
    return true;
}

bool MemoryKeyStore::loadOpenAiKey (juce::MemoryBlock& out, juce::String& error)
{
    const juce::ScopedLock sl (lock);
    ++loads;
    // out is cleared first, so a failed load never leaves earlier bytes in it.
    out.reset();
    if (bytes.getSize() == 0)
    {
        error = "No OpenAI API key is stored in ORVEN Hub.";
        return false;
    }
    out = bytes;
    error.clear();
    return true;
}

bool MemoryKeyStore::deleteOpenAiKey (juce::String& error)
{
    const juce::ScopedLock sl (lock);
    wipe (bytes);
    error.clear();
    return true;
}

bool MemoryKeyStore::hasOpenAiKey()
{
    const juce::ScopedLock sl (lock);
    ++probes;
    return bytes.getSize() > 0;
}

void MemoryKeyStore::setRawBytes (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    wipe (bytes);
    bytes = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace orvenTest
