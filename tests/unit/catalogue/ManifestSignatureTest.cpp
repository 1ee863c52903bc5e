/*
 * Checks ManifestSignature against signatures made by the minisign helpers in the test support
 * code. verify takes manifest bytes, a signature file and a list of pinned public keys, and
 * returns a status plus the trusted comment, which is filled in only when the status is valid. A
 * table of altered inputs covers each status the verifier can report. A second verify call shows
 * that with two keys pinned, either key's signature passes and the reported key id is the
 * signer's. The second test checks that parsePublicKey reads minisign's bare key line and its
 * whole .pub file alike, and how a key id is printed.
 */
#include "catalogue/ManifestSignature.h"

#include "support/ManifestSigning.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <functional>

// Signatures made by the real minisign, checked by the hub's verifier: pre-hashed ("ED") only, never the legacy form.
namespace
{
using namespace orvenTest;
using Status = ManifestSignature::Status;

const juce::String manifest =
    "{\"manifestVersion\": 1, \"products\": [{\"sha256\": \"" + juce::String::repeatedString ("ab", 32) + "\"}]}\n";

// Copies only the UTF-8 bytes, with no terminating zero, so the length handed to verify is the
// text's byte count.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

/** The signature file's four lines. */
juce::StringArray linesOf (const juce::String& signature)
{
    juce::StringArray lines;
    lines.addLines (signature);
    // Dropping empty lines keeps the indices fixed: 0 untrusted comment, 1 signature, 2 trusted
    // comment, 3 global signature, even with blank lines or a trailing newline.
    lines.removeEmptyStrings();
    return lines;
}

/** The signature file with its decoded line 1 (algorithm, key id, signature) changed. */
juce::String withSignatureLine (const juce::String& signature, const std::function<void (juce::MemoryBlock&)>& change)
{
    auto lines = linesOf (signature);
    juce::MemoryOutputStream decoded;
    // Index 1 holds base64, decoded to raw bytes so the lambda can change single bytes: the first
    // two are the algorithm name, the next eight the key id, the rest the signature.
    juce::Base64::convertFromBase64 (decoded, lines[1]);
    auto bytes = decoded.getMemoryBlock();
    change (bytes);
    // Re-encoding keeps the base64 well-formed, so each case exercises the changed field rather
    // than a decoding error.
    lines.set (1, juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
    return lines.joinIntoString ("\n") + "\n";
}

class ManifestSignatureTest : public TempHomeTest
{
};

TEST_F (ManifestSignatureTest, VerifiesMinisignSignaturesAndRefusesEveryAlteration)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("keys");
    const auto key = makeSigningKey (folder, "vendor");
    const auto other = makeSigningKey (folder, "other");
    // The verifier takes parsed keys, so a key line that fails to parse stops the test before any
    // case runs.
    const auto pinned = ManifestSignature::parsePublicKey (key.publicKeyLine);
    ASSERT_TRUE (pinned.has_value());

    const auto comment = trustedComment (1700000000, 1800000000);
    // The same manifest and comment are signed twice, in minisign's default pre-hashed mode and
    // with the legacy flag; the decoded algorithm bytes show in base64 as the prefixes asserted
    // below.
    const auto prehashed = signText (manifest, key, comment);
    const auto legacy = signText (manifest, key, comment, true);
    ASSERT_TRUE (linesOf (prehashed)[1].startsWith ("RU")) << "minisign's default is pre-hashed (ED)";
    ASSERT_TRUE (linesOf (legacy)[1].startsWith ("RW")) << "-l signs the file itself (Ed)";

    const auto manifestBytes = bytesOf (manifest);
    // BLAKE2b-512 of the manifest, which an "ED" signature signs.
    juce::MemoryBlock hashBytes (64);
    // Unkeyed 64-byte hash, needed only by the relabel case, which presents these bytes as the
    // signed file.
    crypto_generichash (static_cast<unsigned char*> (hashBytes.getData()), 64,
                        reinterpret_cast<const unsigned char*> (manifest.toRawUTF8()), manifest.getNumBytesAsUTF8(),
                        nullptr, 0);

    // Changes one hex digit inside the sha256 value, so the length is unchanged and only the
    // content differs.
    auto tamperedText = manifest.replaceFirstOccurrenceOf ("abab", "abac");
    auto tamperedComment = linesOf (prehashed);
    // Rewrites the trusted-comment line with a different first time and keeps the global signature
    // that covered the old line.
    tamperedComment.set (2, "trusted comment: " + trustedComment (1900000000, 1800000000));
    auto truncated = linesOf (prehashed);
    // Dropping eight base64 characters shortens the decoded signature line; verify must call that
    // malformed, not a bad signature.
    truncated.set (1, truncated[1].dropLastCharacters (8));

    // Only the vendor key is pinned in these rows. A signature from the other key, or one with a
    // flipped key-id byte, is unknownKey. Altered content under the right key id is badSignature.
    // Any legacy "Ed" line is malformed, even one whose signature would check out.
    const struct
    {
        const char* name;
        juce::MemoryBlock text;
        juce::String signature;
        Status expected;
    } cases[] = {
        {"good ED", manifestBytes, prehashed, Status::valid},
        {"legacy Ed, validly signed", manifestBytes, legacy, Status::malformed},
        // The hash bytes signed as "ED" are a valid legacy signature of a file holding those bytes.
        {"ED relabelled Ed, over the hash bytes", hashBytes,
         withSignatureLine (prehashed, [] (juce::MemoryBlock& b) { b[1] = 'd'; }), Status::malformed},
        {"signed by another key", manifestBytes, signText (manifest, other, comment), Status::unknownKey},
        {"wrong key id", manifestBytes, withSignatureLine (prehashed, [] (juce::MemoryBlock& b) { b[2] ^= 1; }),
         Status::unknownKey},
        {"tampered file byte", bytesOf (tamperedText), prehashed, Status::badSignature},
        {"tampered trusted comment", manifestBytes, tamperedComment.joinIntoString ("\n"), Status::badSignature},
        {"tampered signature byte", manifestBytes,
         withSignatureLine (prehashed, [] (juce::MemoryBlock& b) { b[20] ^= 1; }), Status::badSignature},
        {"truncated base64", manifestBytes, truncated.joinIntoString ("\n"), Status::malformed},
        {"wrong algorithm", manifestBytes, withSignatureLine (prehashed, [] (juce::MemoryBlock& b) { b[1] = 'X'; }),
         Status::malformed},
        {"not a signature", manifestBytes, "<html>404</html>", Status::malformed},
        {"no signature", manifestBytes, "", Status::missing},
    };

    for (const auto& c : cases)
    {
        const auto result = ManifestSignature::verify (c.text.getData(), c.text.getSize(), c.signature, {*pinned});
        EXPECT_EQ (result.status, c.expected) << c.name;
        // Every status other than valid must come back with an empty trusted comment.
        EXPECT_EQ (result.trustedComment, c.expected == Status::valid ? comment : juce::String()) << c.name;
    }

    // A key rotation pins two keys: either one's signature counts, and the key that signed is named.
    const auto second = ManifestSignature::parsePublicKey (other.publicKeyLine);
    ASSERT_TRUE (second.has_value());
    // Rotation: both keys are pinned and the other key signs.
    const auto rotated = ManifestSignature::verify (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8(),
                                                    signText (manifest, other, comment), {*pinned, *second});
    EXPECT_EQ (rotated.status, Status::valid);
    // keyId is reported in the same text form that keyIdText produces.
    EXPECT_EQ (rotated.keyId, second->keyIdText());
}

TEST_F (ManifestSignatureTest, ReadsPublicKeysAsMinisignWritesThemAndNamesThemByItsKeyId)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("keys");
    const auto key = makeSigningKey (folder, "vendor");
    // minisign's public key file: a comment line followed by the key line.
    const auto file = folder.getChildFile ("vendor.pub").loadFileAsString();

    const auto fromLine = ManifestSignature::parsePublicKey (key.publicKeyLine);
    const auto fromFile = ManifestSignature::parsePublicKey (file);
    ASSERT_TRUE (fromLine.has_value());
    ASSERT_TRUE (fromFile.has_value());
    // Both inputs must parse to the same key.
    EXPECT_EQ (fromLine->key, fromFile->key);
    // minisign's own comment line names the key by the same id.
    EXPECT_TRUE (file.contains ("minisign public key " + fromFile->keyIdText())) << file;

    // minisign prints the id without leading zeros; one key in sixteen has a zero first digit.
    ManifestSignature::PublicKey leadingZero;
    // The id bytes are stored least significant first. Reversed they read 01 C1 D8 91 AB 37 65 E4,
    // and printing them as one hexadecimal number drops the leading zero.
    leadingZero.keyId = {0xe4, 0x65, 0x37, 0xab, 0x91, 0xd8, 0xc1, 0x01};
    EXPECT_EQ (leadingZero.keyIdText(), "1C1D891AB3765E4");

    // Empty input, a three-character fragment too short for a key, text that is not base64, and a
    // three-line file whose key line is that fragment all parse to nothing.
    for (const auto* bad : {"", "RWQ", "not base64 at all", "untrusted comment: x\nRWQ\nRWQ"})
        EXPECT_FALSE (ManifestSignature::parsePublicKey (bad).has_value()) << bad;
}
} // namespace
