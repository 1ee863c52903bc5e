#include "catalogue/ManifestTrust.h"

#include "app/HubPaths.h"
#include "platform/HubJsonFile.h"

#ifndef ORVEN_MANIFEST_PUBLIC_KEYS
#define ORVEN_MANIFEST_PUBLIC_KEYS ""
#endif

namespace
{
constexpr const char* stateKey = "acceptedTimestamp";

/** A trusted comment field's value as Unix seconds, 0 when it is absent or not a plain decimal number. */
juce::int64 secondsField (const juce::String& comment, const juce::String& name)
{
    juce::StringArray fields;
    fields.addTokens (comment, " \t", "");
    for (const auto& field : fields)
    {
        if (!field.startsWith (name + ":"))
            continue;
        const auto value = field.fromFirstOccurrenceOf (":", false, false);
        if (value.isEmpty() || value.length() > 15 || !value.containsOnly ("0123456789"))
            return 0;
        return value.getLargeIntValue();
    }
    return 0;
}
} // namespace

ManifestTrust::ManifestTrust (std::vector<ManifestSignature::PublicKey> pinnedKeys, juce::File state)
    : keys (std::move (pinnedKeys))
    , stateFile (std::move (state))
{
}

ManifestTrust ManifestTrust::fromBuild()
{
    return {buildKeys(), HubPaths::getManifestTrustFile()};
}

std::vector<ManifestSignature::PublicKey> ManifestTrust::buildKeys()
{
    juce::StringArray lines;
    lines.addTokens (ORVEN_MANIFEST_PUBLIC_KEYS, " ;", "");
    lines.removeEmptyStrings();

    std::vector<ManifestSignature::PublicKey> pinned;
    for (const auto& line : lines)
        if (const auto key = ManifestSignature::parsePublicKey (line))
            pinned.push_back (*key);
    return pinned;
}

ManifestTrust::Check ManifestTrust::check (const juce::MemoryBlock& manifest, const juce::String& signature) const
{
    Check result;
    const auto verification = ManifestSignature::verify (manifest.getData(), manifest.getSize(), signature, keys);
    result.keyId = verification.keyId;

    switch (verification.status)
    {
        case ManifestSignature::Status::valid:
            break;
        case ManifestSignature::Status::missing:
            result.verdict = Verdict::noSignature;
            return result;
        case ManifestSignature::Status::unknownKey:
            result.verdict = Verdict::unknownKey;
            return result;
        case ManifestSignature::Status::malformed:
        case ManifestSignature::Status::badSignature:
            result.verdict = Verdict::badSignature;
            return result;
    }

    result.timestamp = secondsField (verification.trustedComment, "timestamp");
    result.expires = secondsField (verification.trustedComment, "expires");
    result.verdict = result.timestamp < lastAcceptedTimestamp() ? Verdict::rollback : Verdict::accepted;
    return result;
}

juce::int64 ManifestTrust::lastAcceptedTimestamp() const
{
    if (!stateFile.existsAsFile())
        return 0;
    const auto state = hubJson::parse (stateFile.loadFileAsString());
    const auto& value = state[stateKey];
    return value.isInt() || value.isInt64() ? juce::jmax ((juce::int64)0, (juce::int64)value) : 0;
}

bool ManifestTrust::rememberAccepted (juce::int64 timestamp) const
{
    if (timestamp <= lastAcceptedTimestamp())
        return true;

    juce::DynamicObject::Ptr state (new juce::DynamicObject());
    state->setProperty (stateKey, timestamp);
    return stateFile.getParentDirectory().createDirectory() &&
           hubJson::writeFileAtomically (stateFile, juce::var (state.get()));
}

juce::String ManifestTrust::describe (Verdict verdict)
{
    switch (verdict)
    {
        case Verdict::accepted:
            return "accepted";
        case Verdict::noSignature:
            return "no signature";
        case Verdict::unknownKey:
            return "unknown key";
        case Verdict::badSignature:
            return "bad signature";
        case Verdict::rollback:
            return "older than the last accepted";
    }
    return {};
}
