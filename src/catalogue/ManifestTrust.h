#pragma once

#include "catalogue/ManifestKeyring.h"
#include "catalogue/ManifestSignature.h"

#include <juce_core/juce_core.h>

#if ORVEN_TEST_HOOKS
#include "platform/ScopedTestHook.h"
#endif

#include <optional>
#include <vector>

/** Which signed manifests the hub believes: signed by one of the pinned vendor keys, with plausible times, and not
    older than the newest one it has accepted before (its trusted comment's "timestamp:", remembered in a small state
    file). An "expires:" in the trusted comment makes a manifest stale after that time: still used, but shown as such.

    Trusted comment fields are tab- or space-separated "name:value" pairs; times are Unix seconds, one to ten decimal
    digits. A "timestamp:" or "expires:" that is malformed or given twice makes the signature invalid; a timestamp
    more than a day ahead of this computer's clock is refused (and never remembered, so a vendor's slip cannot lock
    the hub out of every later manifest).

    The state file is the only proof of what was accepted before, so it fails closed: missing while a cache exists,
    unreadable or malformed, the cache is not believed; only a manifest from the network whose timestamp is then
    written durably restores it.

    Keys rotate without a new build through a keyring (ManifestKeyring) signed by the root keys pinned in the build.
    Until a keyring has been accepted, the catalogue keys pinned in the build sign; once one has, the keys it lists
    are the only ones believed (the build's are believed only when it lists them), so a key left out of a newer
    keyring is revoked. The highest keyring serial accepted is remembered in the state file; a keyring with a lower
    serial is refused, and while the accepted keyring is missing from the data root no key is believed.

    Reads and writes only its state file and the kept keyring beside it; safe on any thread, one writer at a time (the
    manifest service holds its lock around the checks and the writes). */
class ManifestTrust
{
public:
    ManifestTrust (std::vector<ManifestSignature::PublicKey> pinnedKeys, juce::File stateFile, bool demoKeys = false,
                   std::vector<ManifestSignature::PublicKey> rootKeys = {});

    /** The keys pinned when the hub was built, with the state file in the data root. */
    static ManifestTrust fromBuild();

    /** The public keys pinned in this build (one, or two while a key is being rotated). */
    static std::vector<ManifestSignature::PublicKey> buildKeys();

    /** The root keys pinned in this build, which sign keyrings. */
    static std::vector<ManifestSignature::PublicKey> buildRootKeys();

    /** True when this build pins a throw-away demo key instead of the vendor's (demo and test builds). */
    static bool buildPinsDemoKey();

    /** Whether the keys this object checks against are a demo key. */
    bool pinsDemoKey() const noexcept { return demoKeys; }

    /** How far ahead of the local clock a signing time may be (clocks drift; a day is generous). */
    static constexpr juce::int64 maxClockAheadSeconds = 24 * 60 * 60;

    enum class Verdict
    {
        accepted,
        noSignature,
        unknownKey,
        badSignature, // the bytes or the trusted comment are not what was signed, or it is no "ED" signature
        badTimes,     // validly signed, but its "timestamp:" or "expires:" is malformed or repeated
        future,       // validly signed more than a day ahead of this computer's clock
        rollback      // validly signed, but older than the last accepted manifest
    };

    struct Check
    {
        Verdict verdict = Verdict::noSignature;
        juce::String keyId;        // the signing key's id, when the signature could be read
        juce::int64 timestamp = 0; // Unix seconds; 0 when the trusted comment has none
        juce::int64 expires = 0;   // Unix seconds; 0 when the manifest never expires

        bool isExpiredAt (juce::int64 unixSeconds) const noexcept { return expires > 0 && unixSeconds >= expires; }
    };

    /** Checks a manifest and its signature file's text against the build's catalogue keys and the clock (not its age:
        see isRollback). */
    Check check (const juce::MemoryBlock& manifest, const juce::String& signature) const;

    /** The same against the given keys (catalogueKeys). */
    Check check (const juce::MemoryBlock& manifest, const juce::String& signature,
                 const std::vector<ManifestSignature::PublicKey>& keys) const;

    /** The remembered state: the newest accepted timestamp, or why there is none to rely on. */
    struct State
    {
        enum class Status
        {
            ok,
            missing,    // no state file: a first start, or lost
            unreadable, // something is there that cannot be read as a file
            malformed   // not the object the hub writes, or a time in the future
        };

        Status status = Status::missing;
        juce::int64 acceptedTimestamp = 0; // ok only
        juce::int64 keyringSerial = 0;     // ok only: the highest keyring serial accepted, 0 for none
    };

    State readState() const;

    /** A verified manifest signed earlier than the remembered timestamp. With no usable state nothing counts as a
        rollback here: the caller decides what an unknown past allows. */
    static bool isRollback (const Check& check, const State& state) noexcept;

    /** Records an accepted manifest's timestamp, durably (flushed before it counts), unless the state already holds
        it or a newer one. False when the state file could not be written. */
    bool rememberAccepted (juce::int64 timestamp, const State& state) const;

    /** The same for a timestamp and a keyring serial together (each kept at the higher of the two). */
    bool remember (juce::int64 timestamp, juce::int64 keyringSerial, const State& state) const;

    /** A keyring offered by the server, checked against the root keys and the clock (not its serial). */
    std::optional<ManifestKeyring> verifyKeyring (const juce::MemoryBlock& bytes, const juce::String& signatures,
                                                  juce::String& refusal) const;

    /** The keyring kept in the data root, checked again as at every read; nothing when there is none, and a reason
        in `refusal` when the one there fails its checks. */
    std::optional<ManifestKeyring> keptKeyring (juce::String& refusal) const;

    /** Keeps an accepted keyring and its signatures in the data root, durably. */
    bool keepKeyring (const ManifestKeyring& keyring, const juce::String& signatures) const;

    /** The keys a catalogue may be signed with, given the kept (or just accepted) keyring and the state. */
    std::vector<ManifestSignature::PublicKey> catalogueKeys (const ManifestKeyring* keyring, const State& state) const;

    /** Why a manifest was refused, for the log: "no signature", "unknown key", "bad signature", ... */
    static juce::String describe (Verdict verdict);

    /** What is wrong with the state, for the log and the user: "is missing", "cannot be read", "is damaged". */
    static juce::String describe (State::Status status);

    const juce::File& getStateFile() const noexcept { return stateFile; }

    /** Where the accepted keyring and its signatures are kept. */
    juce::File keyringFile() const { return stateFile.getSiblingFile ("keyring.json"); }
    juce::File keyringSignatureFile() const { return stateFile.getSiblingFile ("keyring.json.minisig"); }

#if ORVEN_TEST_HOOKS
    /** Asked before the state file is written; false fails the write as a full or read-only disk would. */
    using ScopedStateWriteHook =
        platformHooks::ScopedTestHook<bool (const juce::File& stateFile), struct StateWriteTag>;
#endif

private:
    std::vector<ManifestSignature::PublicKey> keys;
    juce::File stateFile;
    bool demoKeys = false;
    std::vector<ManifestSignature::PublicKey> roots;
};
