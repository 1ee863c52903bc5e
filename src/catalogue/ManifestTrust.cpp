/*
 * Decides which signed manifests and keyrings the hub believes, and persists what it has accepted.
 * check runs ManifestSignature::verify and maps its status to a Verdict. It then reads the
 * timestamp and expires fields from the trusted comment and refuses a timestamp too far ahead of
 * the clock. readState and remember read and write a small JSON state file holding the newest
 * accepted timestamp and keyring serial; isRollback and catalogueKeys compare checks and keyrings
 * against that state. Keyrings are verified against the root keys and kept as two files beside the
 * state file, the signatures written first.
 */
#include "catalogue/ManifestTrust.h"

#include "app/HubPaths.h"
#include "platform/DurableFile.h"
#include "platform/HubJsonFile.h"

#ifndef ORVEN_MANIFEST_PUBLIC_KEYS
// Without a definition the list is empty and keysIn yields no keys.
#define ORVEN_MANIFEST_PUBLIC_KEYS ""
#endif
#ifndef ORVEN_MANIFEST_ROOT_KEYS
#define ORVEN_MANIFEST_ROOT_KEYS ""
#endif
#ifndef ORVEN_MANIFEST_DEMO_KEY
// Without a definition the build counts as one that pins no demo key.
#define ORVEN_MANIFEST_DEMO_KEY 0
#endif

namespace
{
constexpr const char* stateKey = "acceptedTimestamp";
constexpr const char* keyringSerialKey = "keyringSerial";

/** The state file is one small object; anything larger is not one the hub wrote. */
constexpr juce::int64 maxStateBytes = 4096;

/** Unix seconds as the trusted comment carries them: one to ten decimal digits (up to the year 2286). */
constexpr int maxTimeDigits = 10;

juce::int64 nowSeconds()
{
    // Whole Unix seconds, truncated, to compare with the trusted comment's times.
    return juce::Time::currentTimeMillis() / 1000;
}

std::vector<ManifestSignature::PublicKey> keysIn (const char* lineList)
{
    juce::StringArray lines;
    // Keys are separated by spaces or semicolons, so each token must be a bare key line; a token
    // that does not parse is skipped without error.
    lines.addTokens (lineList, " ;", "");
    lines.removeEmptyStrings();

    std::vector<ManifestSignature::PublicKey> pinned;
    for (const auto& line : lines)
        if (const auto key = ManifestSignature::parsePublicKey (line))
            pinned.push_back (*key);
    return pinned;
}

/** A small file's bytes, or nothing when it is missing, larger than the cap or unreadable. */
std::optional<juce::MemoryBlock> smallFile (const juce::File& file, juce::int64 cap)
{
    juce::MemoryBlock bytes;
    // The size is checked before reading, so an oversized file is never loaded; missing, oversized
    // and unreadable files all give nothing.
    if (!file.existsAsFile() || file.getSize() > cap || !file.loadFileAsData (bytes))
        return {};
    return bytes;
}

/** The bytes exactly as given (signed bytes keep their line ends), flushed before they replace the target. */
bool writeBytesDurably (const juce::File& target, const juce::MemoryBlock& bytes)
{
    // The hidden temporary sits beside the target, so the replacement stays in one folder; it is
    // flushed before it replaces the target.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    return temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize()) &&
           durableFile::syncFile (temporary.getFile()) && durableFile::replaceFile (temporary.getFile(), target);
}

/** A time field of a trusted comment: absent (0), present once and well-formed (its value), or neither. */
struct TimeField
{
    // Starts valid with seconds 0, which is what an absent field returns.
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
        // A second occurrence, an empty value, more than ten digits or any non-digit invalidates
        // the field; "timestamp:17x" and two "timestamp:" entries both give {false, 0}.
        if (seen || value.isEmpty() || value.length() > maxTimeDigits || !value.containsOnly ("0123456789"))
            return {false, 0};
        seen = true;
        // At most ten digits keeps the value at or below 9999999999, well inside int64.
        result.seconds = value.getLargeIntValue();
    }
    return result;
}
} // namespace

ManifestTrust::ManifestTrust (std::vector<ManifestSignature::PublicKey> pinnedKeys, juce::File state, bool demo,
                              std::vector<ManifestSignature::PublicKey> rootKeys)
    : keys (std::move (pinnedKeys))
    , stateFile (std::move (state))
    , demoKeys (demo)
    , roots (std::move (rootKeys))
{
}

ManifestTrust ManifestTrust::fromBuild()
{
    return {buildKeys(), HubPaths::getManifestTrustFile(), buildPinsDemoKey(), buildRootKeys()};
}

std::vector<ManifestSignature::PublicKey> ManifestTrust::buildKeys()
{
    return keysIn (ORVEN_MANIFEST_PUBLIC_KEYS);
}

std::vector<ManifestSignature::PublicKey> ManifestTrust::buildRootKeys()
{
    return keysIn (ORVEN_MANIFEST_ROOT_KEYS);
}

bool ManifestTrust::buildPinsDemoKey()
{
    return ORVEN_MANIFEST_DEMO_KEY != 0;
}

ManifestTrust::Check ManifestTrust::check (const juce::MemoryBlock& manifest, const juce::String& signature) const
{
    return check (manifest, signature, keys);
}

ManifestTrust::Check ManifestTrust::check (const juce::MemoryBlock& manifest, const juce::String& signature,
                                           const std::vector<ManifestSignature::PublicKey>& signers) const
{
    Check result;
    const auto verification = ManifestSignature::verify (manifest.getData(), manifest.getSize(), signature, signers);
    // The key id is copied before the switch, so refusals still name the signer whenever the
    // signature could be read.
    result.keyId = verification.keyId;

    // Malformed and bad signatures share one verdict; only a valid signature goes on to the time
    // checks.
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
    // Fields are split on spaces and tabs; fields other than timestamp and expires are ignored.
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
    // Only the timestamp is compared with the clock; a manifest already past its expiry is still
    // accepted and shows as stale through isExpiredAt. A timestamp 90000 s ahead exceeds the 86400
    // s allowance and is future.
    result.verdict = result.timestamp > nowSeconds() + maxClockAheadSeconds ? Verdict::future : Verdict::accepted;
    return result;
}

ManifestTrust::State ManifestTrust::readState() const
{
    State state;
    // Nothing at the path is missing; anything there that is not a readable file, such as a
    // folder, is unreadable.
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
        // A file over 4096 bytes counts as damaged rather than unreadable.
        if (stream.getTotalLength() > maxStateBytes)
            return state;
        state.status = State::Status::unreadable;
        // A short read, such as from a file shrinking while it is read, counts as unreadable.
        if (stream.readIntoMemoryBlock (bytes) != (size_t)stream.getTotalLength())
            return state;
    }

    // The strict reader on the bytes as they are: UTF-16, a truncated object or a number of another type is damage.
    state.status = State::Status::malformed;
    juce::var document;
    if (hubJson::parse (bytes.getData(), bytes.getSize(), document).failed() || !document.isObject())
        return state;

    const auto& value = document[stateKey];
    // Only integer JSON values are accepted; a double, string or absent value is damage.
    if (!(value.isInt() || value.isInt64()))
        return state;
    const auto timestamp = (juce::int64)value;
    // A negative time, or one beyond the clock allowance, makes the state malformed instead of
    // serving as the rollback floor.
    if (timestamp < 0 || timestamp > nowSeconds() + maxClockAheadSeconds)
        return state;
    const auto& serial = document[keyringSerialKey];
    // The serial is optional: absent it reads as 0, while a present one must be a non-negative
    // integer.
    if (!serial.isVoid() && (!(serial.isInt() || serial.isInt64()) || (juce::int64)serial < 0))
        return state;

    state.status = State::Status::ok;
    state.acceptedTimestamp = timestamp;
    state.keyringSerial = serial.isVoid() ? 0 : (juce::int64)serial;
    return state;
}

bool ManifestTrust::isRollback (const Check& check, const State& state) noexcept
{
    // An equal timestamp is not a rollback, so the same manifest can be accepted again.
    return state.status == State::Status::ok && check.timestamp < state.acceptedTimestamp;
}

bool ManifestTrust::rememberAccepted (juce::int64 timestamp, const State& state) const
{
    return remember (timestamp, state.keyringSerial, state);
}

bool ManifestTrust::remember (juce::int64 timestamp, juce::int64 keyringSerial, const State& state) const
{
    if (state.status == State::Status::ok)
    {
        // Nothing is written when neither value would rise; otherwise each is raised to the higher
        // of old and new, so stored (100, 3) and new (90, 4) write (100, 4). State that is not ok
        // is overwritten with the given values.
        if (timestamp <= state.acceptedTimestamp && keyringSerial <= state.keyringSerial)
            return true;
        timestamp = juce::jmax (timestamp, state.acceptedTimestamp);
        keyringSerial = juce::jmax (keyringSerial, state.keyringSerial);
    }

#if ORVEN_TEST_HOOKS
    if (const auto hook = ScopedStateWriteHook::current())
        if (!(*hook) (stateFile))
            return false;
#endif

    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty (stateKey, timestamp);
    // A zero serial is left out, and readState reads its absence as 0.
    if (keyringSerial > 0)
        object->setProperty (keyringSerialKey, keyringSerial);
    // A folder standing where the file goes is never replaced: the write fails and says so.
    return !stateFile.isDirectory() && stateFile.getParentDirectory().createDirectory() &&
           durableFile::writeTextAtomically (stateFile, hubJson::toFileText (juce::var (object.get())));
}

std::optional<ManifestKeyring> ManifestTrust::verifyKeyring (const juce::MemoryBlock& bytes,
                                                             const juce::String& signatures,
                                                             juce::String& refusal) const
{
    // The serial is not compared here; catalogueKeys compares it with the remembered one.
    return ManifestKeyring::verify (bytes, signatures, roots, nowSeconds(), refusal);
}

std::optional<ManifestKeyring> ManifestTrust::keptKeyring (juce::String& refusal) const
{
    // No keyring file gives nothing with refusal untouched; a keyring without readable signatures,
    // or either file over its cap, sets refusal.
    if (!keyringFile().exists())
        return {};
    const auto bytes = smallFile (keyringFile(), ManifestKeyring::maxBytes);
    const auto signatures = smallFile (keyringSignatureFile(), ManifestKeyring::maxSignatureBytes);
    if (!bytes || !signatures)
    {
        refusal = "unreadable";
        return {};
    }
    return verifyKeyring (*bytes, signatures->toString(), refusal);
}

bool ManifestTrust::keepKeyring (const ManifestKeyring& keyring, const juce::String& signatures) const
{
    // The signatures go first: a keyring beside another's signatures fails its checks, never passes them.
    return writeBytesDurably (keyringSignatureFile(),
                              juce::MemoryBlock (signatures.toRawUTF8(), signatures.getNumBytesAsUTF8())) &&
           writeBytesDurably (keyringFile(), keyring.bytes);
}

std::vector<ManifestSignature::PublicKey> ManifestTrust::catalogueKeys (const ManifestKeyring* keyring,
                                                                        const State& state) const
{
    // A keyring at or above the remembered serial replaces the build's keys entirely; serial 4
    // against a remembered 5 falls through.
    if (keyring != nullptr && keyring->serial >= state.keyringSerial)
        return keyring->keys;
    // With serial 5 remembered and no keyring at 5 or above, the empty list makes every check
    // unknownKey.
    if (state.keyringSerial > 0)
        return {}; // the accepted keyring has gone: no key is believed until it is fetched again
    // The build's pinned catalogue keys apply only while no keyring has ever been accepted.
    return keys;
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
