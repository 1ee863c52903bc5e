#pragma once

#include "catalogue/Product.h"

namespace orvenTest
{
/** Installer-like bytes: deterministic for a seed, with every byte value (NUL, CR, LF) in them. */
juce::MemoryBlock makeInstallerBytes (size_t size, juce::uint32 seed);

/** SHA-256 through JUCE's own implementation, independent of the hub's, as 64 lowercase hex digits. */
juce::String referenceSha256 (const juce::MemoryBlock& bytes);

/** An application product with one "mac" asset describing the bytes served at the URL. */
Product makeProduct (const juce::String& id, const juce::String& version, const juce::String& url,
                     const juce::MemoryBlock& bytes);

/** A factory content pack product (pack id = id, archive root "Pack") with one "mac" asset. */
Product makeContentPack (const juce::String& id, const juce::String& version, const juce::String& url,
                         const juce::MemoryBlock& bytes);
} // namespace orvenTest
