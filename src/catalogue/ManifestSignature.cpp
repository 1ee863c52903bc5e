/*
 * Parses public-key lines and checks detached signatures with libsodium. verify splits the
 * signature text into non-empty lines and decodes the signature line and the global signature from
 * base64. It then matches the signature's key id against the given keys and checks the Ed25519
 * signature over the BLAKE2b-512 hash of the data. A second Ed25519 signature, over that signature
 * followed by the trusted comment text, is checked last. Each stage sets the status it would fail
 * with before it runs, so an early return reports the furthest stage reached.
 */
#include "catalogue/ManifestSignature.h"

#include <sodium.h>

#include <cstring>

namespace
{
// Layout of a decoded signature line: 2 algorithm bytes, an 8-byte key id, then the 64-byte
// signature, 74 bytes in all; a public-key line is 2 + 8 + 32 = 42 bytes.
constexpr size_t algorithmBytes = 2, keyIdBytes = 8, signatureBytes = crypto_sign_BYTES;
constexpr size_t signatureLineBytes = algorithmBytes + keyIdBytes + signatureBytes;
constexpr size_t publicKeyLineBytes = algorithmBytes + keyIdBytes + crypto_sign_PUBLICKEYBYTES;
constexpr const char* trustedCommentPrefix = "trusted comment: ";

bool initialiseSodium()
{
    // The function-local static runs sodium_init once, thread-safely, and caches the result, so a
    // failed initialisation stays failed for both entry points.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

/** Exactly `size` bytes decoded from standard base64 (with padding), or false. */
bool decodeBase64 (const juce::String& text, unsigned char* out, size_t size)
{
    const auto* chars = text.toRawUTF8();
    size_t decoded = 0;
    const char* end = nullptr;
    // The whole string must be consumed, with end at the terminator, and exactly size bytes
    // produced, so trailing text or a shorter payload fails.
    return sodium_base642bin (out, size, chars, std::strlen (chars), nullptr, &decoded, &end,
                              sodium_base64_VARIANT_ORIGINAL) == 0 &&
           decoded == size && end != nullptr && *end == 0;
}

juce::StringArray linesOf (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    // Whitespace-only lines are dropped too, so blank lines between or after entries do not change
    // the line count the callers test.
    lines.removeEmptyStrings (true);
    return lines;
}
} // namespace

juce::String ManifestSignature::PublicKey::keyIdText() const
{
    // The 64-bit id read little-endian, in hex without leading zeros, as minisign prints it.
    juce::uint64 id = 0;
    // Bytes are taken from last to first, so keyId[0] lands in the lowest 8 bits; bytes 01 02
    // followed by six zeros give 0x201, printed "201".
    for (auto i = keyId.size(); i-- > 0;)
        id = (id << 8) | keyId[i];
    return juce::String::toHexString ((juce::int64)id).toUpperCase();
}

std::optional<ManifestSignature::PublicKey> ManifestSignature::parsePublicKey (const juce::String& text)
{
    auto lines = linesOf (text);
    // The comment line is dropped only when exactly two lines are present, so a key alone on one
    // line also parses.
    if (lines.size() == 2 && lines[0].startsWith ("untrusted comment:"))
        lines.remove (0);
    if (lines.size() != 1 || !initialiseSodium())
        return {};

    unsigned char bytes[publicKeyLineBytes];
    // The decoded line must be exactly 42 bytes and begin with 'E','d'.
    if (!decodeBase64 (lines[0].trim(), bytes, sizeof (bytes)) || bytes[0] != 'E' || bytes[1] != 'd')
        return {};

    PublicKey key;
    std::memcpy (key.keyId.data(), bytes + algorithmBytes, keyIdBytes);
    std::memcpy (key.key.data(), bytes + algorithmBytes + keyIdBytes, key.key.size());
    return key;
}

ManifestSignature::Verification ManifestSignature::verify (const void* data, size_t size,
                                                           const juce::String& signatureText,
                                                           const std::vector<PublicKey>& keys)
{
    Verification result;
    if (signatureText.trim().isEmpty())
        return result;

    // From here, every early return reports malformed until a key id has been read.
    result.status = Status::malformed;
    const auto lines = linesOf (signatureText);
    unsigned char signature[signatureLineBytes], global[signatureBytes];
    if (lines.size() != 4 || !lines[0].startsWith ("untrusted comment:") ||
        !lines[2].startsWith (trustedCommentPrefix) || !initialiseSodium() ||
        !decodeBase64 (lines[1].trim(), signature, sizeof (signature)) ||
        !decodeBase64 (lines[3].trim(), global, sizeof (global)))
        return result;

    // Only the pre-hashed algorithm is accepted; a signature labelled 'E','d' stops here as
    // malformed.
    if (signature[0] != 'E' || signature[1] != 'D')
        return result;

    const auto* const signed_ = signature + algorithmBytes + keyIdBytes;
    const auto found =
        std::find_if (keys.begin(), keys.end(),
                      [&] (const PublicKey& key)
                      { return std::memcmp (key.keyId.data(), signature + algorithmBytes, keyIdBytes) == 0; });
    // The key id text is filled in even when no key matches, so a refusal can name the unknown
    // signer.
    PublicKey signer;
    std::memcpy (signer.keyId.data(), signature + algorithmBytes, keyIdBytes);
    result.keyId = signer.keyIdText();
    if (found == keys.end())
    {
        result.status = Status::unknownKey;
        return result;
    }

    result.status = Status::badSignature;
    unsigned char hash[crypto_generichash_BYTES_MAX];
    // crypto_generichash with no key and the 64-byte maximum output gives the BLAKE2b-512 hash of
    // the data, which is what the first signature covers.
    if (crypto_generichash (hash, sizeof (hash), static_cast<const unsigned char*> (data), size, nullptr, 0) != 0 ||
        crypto_sign_verify_detached (signed_, hash, sizeof (hash), found->key.data()) != 0)
        return result;

    // The trusted comment is signed together with the file's signature.
    const auto comment = lines[2].substring ((int)std::strlen (trustedCommentPrefix));
    // The global signature covers the 64 signature bytes followed directly by the comment's UTF-8
    // bytes, with no separator.
    juce::MemoryBlock signedComment (signed_, signatureBytes);
    signedComment.append (comment.toRawUTF8(), comment.getNumBytesAsUTF8());
    if (crypto_sign_verify_detached (global, static_cast<const unsigned char*> (signedComment.getData()),
                                     signedComment.getSize(), found->key.data()) != 0)
        return result;

    result.status = Status::valid;
    result.trustedComment = comment;
    return result;
}
