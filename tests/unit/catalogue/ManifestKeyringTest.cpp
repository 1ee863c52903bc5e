/*
 * Checks ManifestKeyring::verify. It takes the keyring bytes, a block of signatures, the pinned
 * root public keys and the current time, and returns the parsed keyring or nothing with a refusal
 * text. Signing keys for three roots, a stranger and a catalogue key are made on disk, and the
 * catalogue key is the one key listed in each document. One table varies the signatures over a
 * fixed document. A second loop signs each malformed document with two roots, so only the
 * document's shape can cause its refusal.
 */
#include "catalogue/ManifestKeyring.h"

#include "support/ManifestSigning.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <optional>

// The keyring document and its root signatures, as the hub reads them; rotation through refreshes is in
// tests/integration/manifest.
namespace
{
using namespace orvenTest;

// Takes the UTF-8 bytes without a terminator, so the bytes verified are exactly the text that was
// signed.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return {text.toRawUTF8(), text.getNumBytesAsUTF8()};
}

class ManifestKeyringTest : public TempHomeTest
{
};

TEST_F (ManifestKeyringTest, CountsOnlyAWellFormedKeyringSignedByTwoDistinctRoots)
{
    const auto folder = tempRoot().getChildFile ("keys");
    const SigningKey roots[] = {makeSigningKey (folder, "root-1"), makeSigningKey (folder, "root-2"),
                                makeSigningKey (folder, "root-3")};
    const auto stranger = makeSigningKey (folder, "stranger");
    const auto catalogue = makeSigningKey (folder, "catalogue");
    // Only the three roots are pinned, so the stranger's signature can never count toward the two
    // needed.
    std::vector<ManifestSignature::PublicKey> pinnedRoots;
    for (const auto& root : roots)
        pinnedRoots.push_back (*ManifestSignature::parsePublicKey (root.publicKeyLine));

    const auto now = unixNow();
    // Builds a version 1, serial 4 document listing the catalogue key. Extra members go just
    // before the closing brace.
    const auto document = [&catalogue] (const juce::String& extra)
    { return "{\"keyringVersion\": 1, \"serial\": 4, \"keys\": [\"" + catalogue.publicKeyLine + "\"]" + extra + "}"; };
    // Expires one day (86400 seconds) after now.
    const auto good = document (", \"expires\": " + juce::String (now + 86400));
    // Concatenates one signature per signer, each with a trusted comment stamped with the current
    // time. Listing a signer twice yields two signatures from one key.
    const auto signedBy = [] (const juce::String& text, std::initializer_list<const SigningKey*> signers)
    {
        juce::String signatures;
        for (const auto* signer : signers)
            signatures << signText (text, *signer, trustedComment (unixNow()));
        return signatures;
    };

    // Rows cover: two or three roots accepted, a stranger passed over, one root counted once even
    // when repeated, a root signature over different bytes, a truncated or empty signature block,
    // an expired document and an extra member.
    const struct
    {
        const char* why;
        juce::String text;
        juce::String signatures;
        const char* refusal; // nullptr: accepted
    } cases[] = {
        {"two of three roots", good, signedBy (good, {&roots[0], &roots[2]}), nullptr},
        {"all three roots", good, signedBy (good, {&roots[0], &roots[1], &roots[2]}), nullptr},
        {"a stranger's signature beside two roots is passed over", good,
         signedBy (good, {&stranger, &roots[1], &roots[2]}), nullptr},
        {"one root", good, signedBy (good, {&roots[1]}), "signed by 1 of the root keys, 2 needed"},
        {"one root twice", good, signedBy (good, {&roots[1], &roots[1]}), "signed by 1 of the root keys, 2 needed"},
        {"one root and a stranger", good, signedBy (good, {&roots[0], &stranger}),
         "signed by 1 of the root keys, 2 needed"},
        {"a root's signature of other bytes", good, signedBy (good, {&roots[0]}) + signedBy (good + " ", {&roots[1]}),
         "bad root signature"},
        {"a signature cut short", good,
         signedBy (good, {&roots[0], &roots[1]})
             .upToLastOccurrenceOf ("\n", false, false)
             .upToLastOccurrenceOf ("\n", false, false),
         "malformed signatures"},
        {"no signatures", good, "", "malformed signatures"},
        {"expired", document (", \"expires\": " + juce::String (now - 1)),
         signedBy (document (", \"expires\": " + juce::String (now - 1)), {&roots[0], &roots[1]}), "expired"},
        {"an unknown member", document (", \"comment\": \"x\""),
         signedBy (document (", \"comment\": \"x\""), {&roots[0], &roots[1]}), "not a keyring document"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        juce::String refusal;
        const auto keyring = ManifestKeyring::verify (bytesOf (c.text), c.signatures, pinnedRoots, now, refusal);
        // The refusal must be empty on success and match the expected text exactly otherwise.
        EXPECT_EQ (refusal, c.refusal == nullptr ? juce::String() : juce::String (c.refusal));
        ASSERT_EQ (keyring.has_value(), c.refusal == nullptr);
        if (keyring)
        {
            EXPECT_EQ (keyring->serial, 4);
            ASSERT_EQ (keyring->keys.size(), 1u);
            // The single key returned is the catalogue's, compared by key id.
            EXPECT_EQ (keyring->keys[0].keyIdText(),
                       ManifestSignature::parsePublicKey (catalogue.publicKeyLine)->keyIdText());
        }
    }

    // The document is strict: each of these, validly signed by two roots, is refused.
    const auto line = "\"" + catalogue.publicKeyLine + "\"";
    // Each text breaks one rule: not an object, version 2, serial 0, serial as text or a fraction,
    // no serial, an empty or unparsable key list, a repeated key, or a negative expiry.
    for (const juce::String& text :
         {juce::String ("[]"), juce::String ("{\"keyringVersion\": 2, \"serial\": 1, \"keys\": [" + line + "]}"),
          juce::String ("{\"keyringVersion\": 1, \"serial\": 0, \"keys\": [" + line + "]}"),
          juce::String ("{\"keyringVersion\": 1, \"serial\": \"1\", \"keys\": [" + line + "]}"),
          juce::String ("{\"keyringVersion\": 1, \"serial\": 1.5, \"keys\": [" + line + "]}"),
          juce::String ("{\"keyringVersion\": 1, \"keys\": [" + line + "]}"),
          juce::String ("{\"keyringVersion\": 1, \"serial\": 1, \"keys\": []}"),
          juce::String ("{\"keyringVersion\": 1, \"serial\": 1, \"keys\": [\"RWQ\"]}"),
          juce::String ("{\"keyringVersion\": 1, \"serial\": 1, \"keys\": [" + line + ", " + line + "]}"),
          juce::String ("{\"keyringVersion\": 1, \"serial\": 1, \"expires\": -5, \"keys\": [" + line + "]}")})
    {
        SCOPED_TRACE (text);
        juce::String refusal;
        EXPECT_FALSE (
            ManifestKeyring::verify (bytesOf (text), signedBy (text, {&roots[0], &roots[1]}), pinnedRoots, now, refusal)
                .has_value());
        // Every one of these gets the same refusal text, whichever rule it breaks.
        EXPECT_EQ (refusal, "not a keyring document");
    }
}
} // namespace
