#include "catalogue/ManifestTrust.h"

#include "app/HubPaths.h"
#include "platform/DurableFile.h"
#include "platform/HubJsonFile.h"

#ifndef ORVEN_MANIFEST_PUBLIC_KEYS
#define ORVEN_MANIFEST_PUBLIC_KEYS ""
#endif
#ifndef ORVEN_MANIFEST_DEMO_KEY
#define ORVEN_MANIFEST_DEMO_KEY 0
#endif

namespace
{
constexpr const char* stateKey = "acceptedTimestamp";

/** The state file is one small object; anything larger is not one the hub wrote. */
constexpr juce::int64 maxStateBytes = 4096;

/** Unix seconds as the trusted comment carries them: one to ten decimal digits (up to the year 2286). */
constexpr int maxTimeDigits = 10;

juce::int64 nowSeconds()
{
    return juce::Time::currentTimeMillis() / 1000;
}

/** A time field of a trusted comment: absent (0), present once and well-formed (its value), or neither. */
struct TimeField
{
    bool valid = true;
    juce::int64 seconds = 0;
};

TimeField timeField (const juce::StringArray& fields, const juce::String& name)
{
    TimeField result;
    bool seen = false;
    for (const auto& field : fields)
    {
        if (!field.startsWith (name + ":"))
            continue;
        const auto value = field.fromFirstOccurrenceOf (":", false, false);
        if (seen || value.isEmpty() || value.length() > maxTimeDigits || !value.containsOnly ("0123456789"))
            return {false, 0};
        seen = true;
        result.seconds = value.getLargeIntValue();
    }
    return result;
}
} // namespace

ManifestTrust::ManifestTrust (std::vector<ManifestSignature::PublicKey> pinnedKeys, juce::File state, bool demo)
    : keys (std::move (pinnedKeys))
    , stateFile (std::move (state))
    , demoKeys (demo)
{
}

ManifestTrust ManifestTrust::fromBuild()
{
    return {buildKeys(), HubPaths::getManifestTrustFile(), buildPinsDemoKey()};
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

bool ManifestTrust::buildPinsDemoKey()
{
    return ORVEN_MANIFEST_DEMO_KEY != 0;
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

    juce::StringArray fields;
    fields.addTokens (verification.trustedComment, " \t", "");
    const auto timestamp = timeField (fields, "timestamp");
    const auto expires = timeField (fields, "expires");
    if (!timestamp.valid || !expires.valid)
    {
        result.verdict = Verdict::badTimes;
        return result;
    }

    result.timestamp = timestamp.seconds;
    result.expires = expires.seconds;
    result.verdict = result.timestamp > nowSeconds() + maxClockAheadSeconds ? Verdict::future : Verdict::accepted;
    return result;
}

ManifestTrust::State ManifestTrust::readState() const
{
    State state;
    if (!stateFile.exists())
        return state;

    state.status = State::Status::unreadable;
    if (!stateFile.existsAsFile())
        return state;

    juce::MemoryBlock bytes;
    {
        juce::FileInputStream stream (stateFile);
        if (!stream.openedOk())
            return state;
        state.status = State::Status::malformed;
        if (stream.getTotalLength() > maxStateBytes)
            return state;
        state.status = State::Status::unreadable;
        if (stream.readIntoMemoryBlock (bytes) != (size_t)stream.getTotalLength())
            return state;
    }

    // The strict reader on the bytes as they are: UTF-16, a truncated object or a number of another type is damage.
    state.status = State::Status::malformed;
    juce::var document;
    if (hubJson::parse (bytes.getData(), bytes.getSize(), document).failed() || !document.isObject())
        return state;

    const auto& value = document[stateKey];
    if (!(value.isInt() || value.isInt64()))
        return state;
    const auto timestamp = (juce::int64)value;
    if (timestamp < 0 || timestamp > nowSeconds() + maxClockAheadSeconds)
        return state;

    state.status = State::Status::ok;
    state.acceptedTimestamp = timestamp;
    return state;
}

bool ManifestTrust::isRollback (const Check& check, const State& state) noexcept
{
    return state.status == State::Status::ok && check.timestamp < state.acceptedTimestamp;
}

bool ManifestTrust::rememberAccepted (juce::int64 timestamp, const State& state) const
{
    if (state.status == State::Status::ok && timestamp <= state.acceptedTimestamp)
        return true;

#if ORVEN_TEST_HOOKS
    if (const auto hook = ScopedStateWriteHook::current())
        if (!(*hook) (stateFile))
            return false;
#endif

    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty (stateKey, timestamp);
    // A folder standing where the file goes is never replaced: the write fails and says so.
    return !stateFile.isDirectory() && stateFile.getParentDirectory().createDirectory() &&
           durableFile::writeTextAtomically (stateFile, hubJson::toFileText (juce::var (object.get())));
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
        case Verdict::badTimes:
            return "bad signature (malformed or repeated timestamp or expiry)";
        case Verdict::future:
            return "signed more than a day ahead of this computer's clock";
        case Verdict::rollback:
            return "older than the last accepted";
    }
    return {};
}

juce::String ManifestTrust::describe (State::Status status)
{
    switch (status)
    {
        case State::Status::ok:
            return "is in order";
        case State::Status::missing:
            return "is missing";
        case State::Status::unreadable:
            return "cannot be read";
        case State::Status::malformed:
            return "is damaged";
    }
    return {};
}
