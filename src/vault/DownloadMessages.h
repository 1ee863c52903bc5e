#pragma once

#include <juce_core/juce_core.h>

/** What a download tells its caller when it fails, in one place for the service and its verification worker. */
namespace downloadMessages
{
/** The refusal of a download the Vault's volume has no room for. */
juce::String noSpace (juce::int64 needed, juce::int64 available);

/** A transfer that could not write its bytes: the disk's fault (full, over quota, failing), never the network's. */
juce::String diskError (const juce::File& folder, int systemError);

inline juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

inline const juce::String invalidIdentity = "The product identity is invalid.";
inline const juce::String notPublished = "No download is published for this platform yet.";
inline const juce::String incompleteIdentity = "The published download identity is incomplete or invalid.";
inline const juce::String vaultFolder = "Could not create the vault folder: ";
inline const juce::String containment = "The vault destination failed canonical containment checks.";
inline const juce::String stalePart = "A stale partial download could not be removed safely.";
inline const juce::String cancelled = "Cancelled";
inline const juce::String paused = "Paused";
inline const juce::String activation = "Could not activate the staged payload.";
inline const juce::String recordRestored = "Could not update the vault record; the last-good installer was restored.";
inline const juce::String recordFailed = "Could not update the vault record. ";

// The dashes are em dashes (U+2014).
inline const juce::String offline = utf8 ("Could not start the download \xe2\x80\x94 you may be offline.");
inline const juce::String transferFailed = utf8 ("Download failed \xe2\x80\x94 check your connection and try again.");
inline const juce::String httpStatus = utf8 ("Download failed \xe2\x80\x94 the server answered HTTP ");
inline const juce::String sizeMismatch =
    utf8 ("Integrity check failed (size mismatch) \xe2\x80\x94 the download was discarded. Please try again.");
inline const juce::String digestMismatch =
    utf8 ("Integrity check failed (SHA-256 mismatch) \xe2\x80\x94 the download was discarded. Please try again.");
} // namespace downloadMessages
