/*
 * Checks a keyring document and its root signatures. readDocument parses the bytes and fills the
 * serial, expiry and keys, refusing anything that is not exactly a keyring. verify then splits the
 * signature text into four-line blocks, checks each against the pinned roots, and returns the
 * keyring only when enough distinct roots signed it and it has not expired. The refusal text names
 * the first check that failed, in that order.
 */
#include "catalogue/ManifestKeyring.h"

#include "platform/HubJsonFile.h"

#include <set>

namespace
{
// A member outside these four refuses the document, even if the required ones are all valid.
const juce::StringArray members{"keyringVersion", "serial", "keys", "expires"};

bool isWholeNumber (const juce::var& value)
{
    // Only integer vars pass, so a number with a fraction is refused rather than truncated into a
    // valid version or serial.
    return value.isInt() || value.isInt64();
}

/** The document's fields, or false when it is not exactly a keyring document. */
bool readDocument (const juce::MemoryBlock& bytes, ManifestKeyring& keyring)
{
    juce::var document;
    // The size is checked before parsing, so an oversized document is never parsed at all.
    if (bytes.getSize() > (size_t)ManifestKeyring::maxBytes ||
        hubJson::parse (bytes.getData(), bytes.getSize(), document).failed())
        return false;
    auto* object = document.getDynamicObject();
    if (object == nullptr)
        return false;
    for (const auto& property : object->getProperties())
        if (!members.contains (property.name.toString()))
            return false;

    const auto& version = document["keyringVersion"];
    const auto& serial = document["serial"];
    const auto& expires = document["expires"];
    const auto* keys = document["keys"].getArray();
    // The version must be exactly 1, the serial at least 1, a present expiry at least 1, and the
    // keys array must hold 1 to maxKeys entries.
    if (!isWholeNumber (version) || (int)version != 1 || !isWholeNumber (serial) || (juce::int64)serial < 1 ||
        (!expires.isVoid() && (!isWholeNumber (expires) || (juce::int64)expires < 1)) || keys == nullptr ||
        keys->isEmpty() || keys->size() > ManifestKeyring::maxKeys)
        return false;

    keyring.serial = (juce::int64)serial;
    // A missing expiry is stored as 0, which verify reads as never expiring.
    keyring.expires = expires.isVoid() ? 0 : (juce::int64)expires;
    std::set<juce::String> ids;
    for (const auto& line : *keys)
    {
        const auto key = line.isString() ? ManifestSignature::parsePublicKey (line.toString()) : std::nullopt;
        // A line that is not a string, does not parse as a public key, or repeats a key id refuses
        // the whole document.
        if (!key || !ids.insert (key->keyIdText()).second)
            return false;
        keyring.keys.push_back (*key);
    }
    return true;
}
} // namespace

std::optional<ManifestKeyring> ManifestKeyring::verify (const juce::MemoryBlock& bytes, const juce::String& signatures,
                                                        const std::vector<ManifestSignature::PublicKey>& roots,
                                                        juce::int64 now, juce::String& refusal)
{
    ManifestKeyring keyring;
    if (!readDocument (bytes, keyring))
    {
        refusal = "not a keyring document";
        return {};
    }

    // One signature after another, four lines each.
    juce::StringArray lines;
    lines.addLines (signatures);
    lines.removeEmptyStrings (true);
    // Empty lines are dropped first, so eight non-empty lines make two blocks; seven lines, or
    // more than maxSignatures blocks, refuse.
    if (lines.isEmpty() || lines.size() % 4 != 0 || lines.size() / 4 > maxSignatures)
    {
        refusal = "malformed signatures";
        return {};
    }

    std::set<juce::String> signers;
    for (int i = 0; i < lines.size(); i += 4)
    {
        const auto block = juce::StringArray (lines.begin() + i, 4).joinIntoString ("\n");
        const auto result = ManifestSignature::verify (bytes.getData(), bytes.getSize(), block, roots);
        switch (result.status)
        {
            case ManifestSignature::Status::valid:
                // signers is a set, so two signatures by one root count once toward threshold.
                signers.insert (result.keyId);
                break;
            case ManifestSignature::Status::unknownKey:
                break; // not a root of this build: passed over
            case ManifestSignature::Status::missing:
            case ManifestSignature::Status::malformed:
            case ManifestSignature::Status::badSignature:
                refusal = "bad root signature";
                return {};
        }
    }

    // With threshold 2, one valid root signature beside any number of unknown-key ones still
    // refuses.
    if ((int)signers.size() < threshold)
    {
        refusal = "signed by " + juce::String ((int)signers.size()) + " of the root keys, " + juce::String (threshold) +
                  " needed";
        return {};
    }
    // The expiry is checked only after the signatures; now equal to expires already counts as
    // expired.
    if (keyring.expires > 0 && now >= keyring.expires)
    {
        refusal = "expired";
        return {};
    }

    keyring.bytes = bytes;
    return keyring;
}
