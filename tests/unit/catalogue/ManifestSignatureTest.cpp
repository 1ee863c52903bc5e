#include "catalogue/ManifestSignature.h"

#include "support/ManifestSigning.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>

// Signatures made by the real minisign (pre-hashed "ED" and legacy "Ed"), checked by the hub's verifier.
namespace
{
using namespace orvenTest;
using Status = ManifestSignature::Status;

const juce::String manifest =
    "{\"manifestVersion\": 1, \"products\": [{\"sha256\": \"" + juce::String::repeatedString ("ab", 32) + "\"}]}\n";

/** The signature file's four lines. */
juce::StringArray linesOf (const juce::String& signature)
{
    juce::StringArray lines;
    lines.addLines (signature);
    lines.removeEmptyStrings();
    return lines;
}

/** The signature file with its decoded line 1 (algorithm, key id, signature) changed. */
juce::String withSignatureLine (const juce::String& signature, const std::function<void (juce::MemoryBlock&)>& change)
{
    auto lines = linesOf (signature);
    juce::MemoryOutputStream decoded;
    juce::Base64::convertFromBase64 (decoded, lines[1]);
    auto bytes = decoded.getMemoryBlock();
    change (bytes);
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
    const auto pinned = ManifestSignature::parsePublicKey (key.publicKeyLine);
    ASSERT_TRUE (pinned.has_value());

    const auto comment = trustedComment (1700000000, 1800000000);
    const auto prehashed = signText (manifest, key, comment);
    const auto legacy = signText (manifest, key, comment, true);
    ASSERT_TRUE (linesOf (prehashed)[1].startsWith ("RU")) << "minisign's default is pre-hashed (ED)";
    ASSERT_TRUE (linesOf (legacy)[1].startsWith ("RW")) << "-l signs the file itself (Ed)";

    auto tamperedText = manifest.replaceFirstOccurrenceOf ("abab", "abac");
    auto tamperedComment = linesOf (prehashed);
    tamperedComment.set (2, "trusted comment: " + trustedComment (1900000000, 1800000000));
    auto truncated = linesOf (prehashed);
    truncated.set (1, truncated[1].dropLastCharacters (8));

    const struct
    {
        const char* name;
        juce::String text;
        juce::String signature;
        Status expected;
    } cases[] = {
        {"good ED", manifest, prehashed, Status::valid},
        {"good Ed (legacy)", manifest, legacy, Status::valid},
        {"signed by another key", manifest, signText (manifest, other, comment), Status::unknownKey},
        {"wrong key id", manifest, withSignatureLine (prehashed, [] (juce::MemoryBlock& b) { b[2] ^= 1; }),
         Status::unknownKey},
        {"tampered file byte", tamperedText, prehashed, Status::badSignature},
        {"tampered file byte, legacy", tamperedText, legacy, Status::badSignature},
        {"tampered trusted comment", manifest, tamperedComment.joinIntoString ("\n"), Status::badSignature},
        {"tampered signature byte", manifest, withSignatureLine (prehashed, [] (juce::MemoryBlock& b) { b[20] ^= 1; }),
         Status::badSignature},
        {"truncated base64", manifest, truncated.joinIntoString ("\n"), Status::malformed},
        {"wrong algorithm", manifest, withSignatureLine (prehashed, [] (juce::MemoryBlock& b) { b[1] = 'X'; }),
         Status::malformed},
        {"not a signature", manifest, "<html>404</html>", Status::malformed},
        {"no signature", manifest, "", Status::missing},
    };

    for (const auto& c : cases)
    {
        const auto result =
            ManifestSignature::verify (c.text.toRawUTF8(), c.text.getNumBytesAsUTF8(), c.signature, {*pinned});
        EXPECT_EQ (result.status, c.expected) << c.name;
        EXPECT_EQ (result.trustedComment, c.expected == Status::valid ? comment : juce::String()) << c.name;
    }

    // A key rotation pins two keys: either one's signature counts, and the key that signed is named.
    const auto second = ManifestSignature::parsePublicKey (other.publicKeyLine);
    ASSERT_TRUE (second.has_value());
    const auto rotated = ManifestSignature::verify (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8(),
                                                    signText (manifest, other, comment), {*pinned, *second});
    EXPECT_EQ (rotated.status, Status::valid);
    EXPECT_EQ (rotated.keyId, second->keyIdText());
}

TEST_F (ManifestSignatureTest, ReadsPublicKeysAsMinisignWritesThemAndNamesThemByItsKeyId)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("keys");
    const auto key = makeSigningKey (folder, "vendor");
    const auto file = folder.getChildFile ("vendor.pub").loadFileAsString();

    const auto fromLine = ManifestSignature::parsePublicKey (key.publicKeyLine);
    const auto fromFile = ManifestSignature::parsePublicKey (file);
    ASSERT_TRUE (fromLine.has_value());
    ASSERT_TRUE (fromFile.has_value());
    EXPECT_EQ (fromLine->key, fromFile->key);
    // minisign's own comment line names the key by the same id.
    EXPECT_TRUE (file.contains ("minisign public key " + fromFile->keyIdText())) << file;

    // minisign prints the id without leading zeros; one key in sixteen has a zero first digit.
    ManifestSignature::PublicKey leadingZero;
    leadingZero.keyId = {0xe4, 0x65, 0x37, 0xab, 0x91, 0xd8, 0xc1, 0x01};
    EXPECT_EQ (leadingZero.keyIdText(), "1C1D891AB3765E4");

    for (const auto* bad : {"", "RWQ", "not base64 at all", "untrusted comment: x\nRWQ\nRWQ"})
        EXPECT_FALSE (ManifestSignature::parsePublicKey (bad).has_value()) << bad;
}
} // namespace
