#include "ai/HubCredentialStore_mac.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <cstring>
#include <memory>
#include <type_traits>

namespace
{
struct CFReleaser
{
    void operator() (CFTypeRef object) const
    {
        if (object != nullptr)
            CFRelease (object);
    }
};

using CFDictionaryPtr = std::unique_ptr<std::remove_pointer_t<CFMutableDictionaryRef>, CFReleaser>;
using CFTypePtr = std::unique_ptr<std::remove_pointer_t<CFTypeRef>, CFReleaser>;

CFDictionaryPtr makeDictionary()
{
    return CFDictionaryPtr (
        CFDictionaryCreateMutable (kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

/** The query every operation addresses the one item with. Null only when memory ran out. */
CFDictionaryPtr makeBaseQuery()
{
    auto query = makeDictionary();
    if (query != nullptr)
    {
        CFDictionarySetValue (query.get(), kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue (query.get(), kSecUseDataProtectionKeychain, kCFBooleanTrue);
        CFDictionarySetValue (query.get(), kSecUseAuthenticationUI, kSecUseAuthenticationUIFail);
        CFDictionarySetValue (query.get(), kSecAttrService, CFSTR ("com.orvendaw.hub.openai"));
        CFDictionarySetValue (query.get(), kSecAttrAccount, CFSTR ("default"));
    }
    return query;
}

juce::String statusMessage (OSStatus status)
{
    return "macOS Keychain operation failed (status " + juce::String ((int) status) + ").";
}
} // namespace

bool MacHubCredentialStore::storeOpenAiKey (const juce::String& key, juce::String& error)
{
    const auto length = key.getNumBytesAsUTF8();
    if (length == 0 || length > (size_t) maximumKeyBytes || ! isValidOpenAiKey (key))
    {
        error = "The API key contains an unsupported character or size.";
        return false;
    }

    CFMutableDataRef data = CFDataCreateMutable (kCFAllocatorDefault, (CFIndex) length);
    if (data == nullptr)
    {
        error = "macOS could not allocate protected credential memory.";
        return false;
    }
    CFDataSetLength (data, (CFIndex) length);

    auto* bytes = CFDataGetMutableBytePtr (data);
    if (bytes == nullptr)
    {
        CFRelease (data);
        error = "macOS could not prepare protected credential memory.";
        return false;
    }
    std::memcpy (bytes, key.toRawUTF8(), length);

    OSStatus status = errSecAllocate;
    {
        auto query = makeBaseQuery();
        auto attributes = makeDictionary();

        if (query != nullptr && attributes != nullptr)
        {
            CFDictionarySetValue (attributes.get(), kSecValueData, data);
            status = SecItemUpdate (query.get(), attributes.get());

            // Created once; a later store changes only the data, so the item keeps its label and accessibility.
            if (status == errSecItemNotFound)
            {
                CFDictionarySetValue (query.get(), kSecValueData, data);
                CFDictionarySetValue (query.get(), kSecAttrAccessible, kSecAttrAccessibleWhenUnlockedThisDeviceOnly);
                CFDictionarySetValue (query.get(), kSecAttrSynchronizable, kCFBooleanFalse);
                CFDictionarySetValue (query.get(), kSecAttrLabel, CFSTR ("ORVEN Hub OpenAI API Key"));
                status = SecItemAdd (query.get(), nullptr);
            }
        }
    } // both dictionaries release their references to the data here

    auto* volatileBytes = reinterpret_cast<volatile UInt8*> (bytes);
    for (size_t i = 0; i < length; ++i)
        volatileBytes[i] = 0;
    CFRelease (data);

    if (status != errSecSuccess)
    {
        error = statusMessage (status);
        return false;
    }

    error.clear();
    return true;
}

bool MacHubCredentialStore::loadOpenAiKey (juce::MemoryBlock& out, juce::String& error)
{
    out.reset();

    auto query = makeBaseQuery();
    if (query == nullptr)
    {
        error = statusMessage (errSecAllocate);
        return false;
    }
    CFDictionarySetValue (query.get(), kSecReturnData, kCFBooleanTrue);
    CFDictionarySetValue (query.get(), kSecMatchLimit, kSecMatchLimitOne);

    CFTypeRef rawResult = nullptr;
    const auto status = SecItemCopyMatching (query.get(), &rawResult);
    CFTypePtr result (rawResult);

    if (status == errSecItemNotFound)
    {
        error = "No OpenAI API key is stored in ORVEN Hub.";
        return false;
    }

    if (status == errSecSuccess && result != nullptr && CFGetTypeID (result.get()) == CFDataGetTypeID())
    {
        const auto data = static_cast<CFDataRef> (result.get());
        const auto length = CFDataGetLength (data);

        if (length < 1 || length > maximumKeyBytes)
        {
            error = "The stored API key has an invalid size.";
            return false;
        }

        out.append (CFDataGetBytePtr (data), (size_t) length);
        error.clear();
        return true;
    }

    error = statusMessage (status);
    return false;
}

bool MacHubCredentialStore::deleteOpenAiKey (juce::String& error)
{
    auto query = makeBaseQuery();
    const auto status = query != nullptr ? SecItemDelete (query.get()) : errSecAllocate;

    if (status != errSecSuccess && status != errSecItemNotFound)
    {
        error = statusMessage (status);
        return false;
    }

    error.clear();
    return true;
}

bool MacHubCredentialStore::hasOpenAiKey()
{
    auto query = makeBaseQuery();
    if (query == nullptr)
        return false;

    CFDictionarySetValue (query.get(), kSecReturnData, kCFBooleanFalse);
    CFDictionarySetValue (query.get(), kSecMatchLimit, kSecMatchLimitOne);

    // A locked Keychain or any other error reads as no key.
    return SecItemCopyMatching (query.get(), nullptr) == errSecSuccess;
}

juce::String MacHubCredentialStore::backendName() const
{
    return "macOS Keychain";
}

std::unique_ptr<HubCredentialStore> createMacHubCredentialStore()
{
    return std::make_unique<MacHubCredentialStore>();
}
