#pragma once

#include "catalogue/ManifestSignature.h"

#include <juce_core/juce_core.h>

#include <vector>

/** Which signed manifests the hub believes: signed by one of the pinned vendor keys, and not older than the newest one
    it has accepted before (its trusted comment's "timestamp:", remembered in a small state file). An "expires:" in
    the trusted comment makes a manifest stale after that time: still used, but shown as such.

    Trusted comment fields are tab- or space-separated "name:value" pairs; times are Unix seconds. Reads and writes
    only its state file; safe on any thread, one writer at a time (the manifest service's refresh). */
class ManifestTrust
{
public:
    ManifestTrust (std::vector<ManifestSignature::PublicKey> pinnedKeys, juce::File stateFile);

    /** The keys pinned when the hub was built, with the state file in the data root. */
    static ManifestTrust fromBuild();

    /** The public keys pinned in this build (one, or two while a key is being rotated). */
    static std::vector<ManifestSignature::PublicKey> buildKeys();

    enum class Verdict
    {
        accepted,
        noSignature,
        unknownKey,
        badSignature,
        rollback // validly signed, but older than the last accepted manifest
    };

    struct Check
    {
        Verdict verdict = Verdict::noSignature;
        juce::String keyId;        // the signing key's id, when the signature could be read
        juce::int64 timestamp = 0; // Unix seconds; 0 when the trusted comment has none
        juce::int64 expires = 0;   // Unix seconds; 0 when the manifest never expires

        bool isExpiredAt (juce::int64 unixSeconds) const noexcept { return expires > 0 && unixSeconds >= expires; }
    };

    /** Checks a manifest and its signature file's text against the pinned keys and the remembered timestamp. */
    Check check (const juce::MemoryBlock& manifest, const juce::String& signature) const;

    /** Remembers an accepted manifest's timestamp when it is newer than the remembered one. False when the state file
        could not be written. */
    bool rememberAccepted (juce::int64 timestamp) const;

    /** The timestamp of the newest manifest accepted so far, 0 when none. */
    juce::int64 lastAcceptedTimestamp() const;

    /** Why a manifest was refused, for the log: "no signature", "unknown key", "bad signature", "older than the last
        accepted". */
    static juce::String describe (Verdict verdict);

private:
    std::vector<ManifestSignature::PublicKey> keys;
    juce::File stateFile;
};
