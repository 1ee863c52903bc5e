#pragma once

#include "catalogue/Product.h"

#include <juce_core/juce_core.h>

namespace orvenTest
{
/** The next release of an installer, as releases differ: `old` with a few regions rewritten and some bytes inserted
    (`changedBytes` of new content in all), the rest identical though shifted. Deterministic for a seed. */
juce::MemoryBlock makeNextRelease (const juce::MemoryBlock& old, juce::uint32 seed, size_t changedBytes);

/** Runs the vendor's scripts/make-delta on the two files and returns the entry it printed, published at `url`.
    An entry with an empty url when the script failed. */
Product::DeltaPatch makeDelta (const juce::File& oldFile, const juce::File& newFile, const juce::File& patchFile,
                               const juce::String& url);

/** The requests nginx logged for the path so far (any status). */
int nginxRequestsFor (const juce::String& path);
} // namespace orvenTest
