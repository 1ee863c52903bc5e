#pragma once

#include <juce_core/juce_core.h>

/** Decides whether an application bundle is the product it claims to be and is signed the way this build trusts.
    Used on the bundle inside the mounted installer image and again on the copy in the destination folder.
*/
namespace bundleVerifier
{
/** The bundle identifier the product must carry: "com.orvendaw.app" for "orven-daw" (ignoring case), otherwise
    empty, since no other product may be installed as an application. */
juce::String expectedBundleIdentifier (const juce::String& productId);

/** The team whose signature this build requires, trimmed. Empty (the default) selects the ad-hoc policy. */
juce::String trustedTeamIdentifier();

/** Reads one key of the bundle's Contents/Info.plist through the property-list tool. True, with the trimmed value,
    when the file exists, is not a symbolic link, the tool printed the key with exit code 0 and the value is not
    empty. */
bool readPlistValue (const juce::File& bundle, const juce::String& key, juce::String& value);

/** Runs the identity, executable, signature, hardened-runtime, entitlement and signing-policy checks in order. True
    when the bundle passes; otherwise false with the first failure's message. The expected version is the one the
    product's Vault record names. Changes nothing on disk. */
bool verifyMacInstallBundle (const juce::String& productId, const juce::String& expectedVersion,
                             const juce::File& bundle, juce::String& message);
} // namespace bundleVerifier
