/*
 * Builds deterministic catalogue fixtures: pseudo-random installer bytes, their SHA-256, and
 * Product records whose single "mac" asset describes those bytes at a URL. makeContentPack extends
 * makeProduct with factory-content fields.
 */
#include "support/VaultFixtures.h"

#include <juce_cryptography/juce_cryptography.h>

namespace orvenTest
{
juce::MemoryBlock makeInstallerBytes (size_t size, juce::uint32 seed)
{
    juce::MemoryBlock bytes (size);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    // Mixing the seed this way means seed 0 starts at state 1 instead of 0, a state that xorshift
    // would leave at 0 forever.
    juce::uint32 state = seed * 2654435761u + 1u;
    for (size_t i = 0; i < size; ++i)
    {
        // One xorshift32 step (shifts 13, 17, 5) per byte, so the same seed and size always give
        // the same bytes.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Takes the top 8 bits of the state as the byte.
        data[i] = (juce::uint8) (state >> 24);
    }
    return bytes;
}

juce::String referenceSha256 (const juce::MemoryBlock& bytes)
{
    return juce::SHA256 (bytes.getData(), bytes.getSize()).toHexString();
}

Product makeProduct (const juce::String& id, const juce::String& version, const juce::String& url,
                     const juce::MemoryBlock& bytes)
{
    Product p;
    p.id = id;
    p.name = "Product " + id;
    p.vendor = "ORVEN";
    p.version = version;
    p.description = "A product for the tests.";
    p.category = "Instrument";
    p.sizeBytes = (juce::int64)bytes.getSize();
    // The asset's hash and size come from the same bytes, so a download of exactly those bytes
    // matches it.
    p.platforms["mac"] = {url, referenceSha256 (bytes), (juce::int64)bytes.getSize()};
    return p;
}

Product makeContentPack (const juce::String& id, const juce::String& version, const juce::String& url,
                         const juce::MemoryBlock& bytes)
{
    // Reuses the application product, including its "mac" asset, and then marks it as factory
    // content with paths under "Pack".
    auto p = makeProduct (id, version, url, bytes);
    p.installType = Product::InstallType::factoryContent;
    p.content.packId = id;
    p.content.archiveRoot = "Pack";
    p.content.defaultPatch = "Pack/Default.patch";
    p.content.licenseFile = "Pack/LICENSE.txt";
    p.content.licenseId = "CC-BY-4.0";
    return p;
}
} // namespace orvenTest
