#pragma once

#include "catalogue/ManifestSignature.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The catalogue keys a vendor publishes beside its manifest, so that keys can be rotated and revoked without a new
    build: keyring.json, signed by at least `threshold` of the root keys pinned in the build.

    keyring.json is one JSON object with exactly these members:
        "keyringVersion"  1
        "serial"          an integer from 1 up: a keyring with a lower serial than one accepted before is refused
        "keys"            an array of 1 to maxKeys minisign public-key lines ("RW..."), no key twice
        "expires"         optional: Unix seconds after which the keyring is refused
    keyring.json.minisig holds one minisign signature of keyring.json per root key (each as minisign -S writes it,
    four lines), one after another. Signatures by keys that are not roots are passed over; a malformed signature, or
    one by a root that does not match, refuses the whole keyring.
*/
class ManifestKeyring
{
public:
    /** How many distinct root keys must sign a keyring. */
    static constexpr int threshold = 2;
    static constexpr int maxKeys = 16;
    static constexpr int maxSignatures = 8;
    static constexpr juce::int64 maxBytes = 64 * 1024;
    static constexpr juce::int64 maxSignatureBytes = 16 * 1024;

    juce::int64 serial = 0;
    juce::int64 expires = 0; // 0: never
    std::vector<ManifestSignature::PublicKey> keys;
    juce::MemoryBlock bytes; // the document as signed

    /** The keyring in the bytes when they are a keyring document, not expired at `now` (Unix seconds), and validly
        signed by at least `threshold` distinct keys of `roots`. Otherwise nothing, with the reason in `refusal`. */
    static std::optional<ManifestKeyring> verify (const juce::MemoryBlock& bytes, const juce::String& signatures,
                                                  const std::vector<ManifestSignature::PublicKey>& roots,
                                                  juce::int64 now, juce::String& refusal);
};
