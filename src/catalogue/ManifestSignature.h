#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

/** Detached signatures in minisign's format, checked with libsodium (the library minisign is built on): Ed25519 over
    the BLAKE2b-512 hash of the file ("ED", minisign's default), and a second Ed25519 signature over the first one and
    the trusted comment, so that the comment is signed too. minisign's legacy form ("Ed", the file itself signed) is
    refused: nothing the vendor makes needs it, and an "ED" signature relabelled "Ed" would be a valid signature of
    the hash bytes taken as a file.

    A signature file has four lines: an untrusted comment, base64 of (algorithm, 8-byte key id, 64-byte signature),
    "trusted comment: <text>", base64 of the 64-byte signature over (signature, text). A public key is base64 of
    ("Ed", key id, 32-byte key), optionally after an untrusted comment line.
*/
class ManifestSignature
{
public:
    struct PublicKey
    {
        std::array<unsigned char, 8> keyId{};
        std::array<unsigned char, 32> key{};

        /** The key id as minisign prints it: the id read as a little-endian number, in upper-case hex without
            leading zeros. */
        juce::String keyIdText() const;
    };

    /** The key in a public-key line or file; nothing when it is not one. */
    static std::optional<PublicKey> parsePublicKey (const juce::String& text);

    enum class Status
    {
        valid,
        missing,     // no signature text at all
        malformed,   // not a minisign signature, or an algorithm other than pre-hashed Ed25519 ("ED")
        unknownKey,  // signed by a key that is not among the given ones
        badSignature // the file or the trusted comment is not what was signed
    };

    struct Verification
    {
        Status status = Status::missing;
        juce::String keyId;          // the signing key's id (keyIdText), when the signature could be read
        juce::String trustedComment; // valid only
    };

    /** Checks the signature of the bytes against the keys. */
    static Verification verify (const void* data, size_t size, const juce::String& signatureText,
                                const std::vector<PublicKey>& keys);
};
