#pragma once

#include <juce_core/juce_core.h>

/** The names the install service gives to what it stages and recognises in an applications folder. */
namespace installNames
{
/** 32 lowercase hexadecimal digits from the system's cryptographic source: the staged copy sits in a folder other
    users may be able to write to, so its name must not be guessable in advance. */
juce::String newArtifactId();

/** A bundle name (without ".app") for the product: the id itself, or the id with spaces for hyphens, ignoring case. */
bool bundleNameMatches (const juce::File& bundle, const juce::String& productId);
} // namespace installNames
