/*
 * Keeps the hub's user settings as one JSON object, read from the settings file at construction,
 * and merges each value with a machine policy. When the policy enforces a key, the policy's value
 * wins and the setter returns early, reporting false where the setter returns a bool. Otherwise
 * the user's valid value is used, and failing that the policy's value or a built-in default.
 * Setters change the in-memory object, then write the whole object back. Only setVaultDirectory
 * checks that write and rolls back on failure. readVaultDirectory gives the same Vault answer
 * straight from a file, without building a settings object.
 */
#include "app/HubSettings.h"

#include "app/HubPaths.h"
#include "platform/DurableFile.h"
#include "platform/HubJsonFile.h"

namespace
{
const juce::Identifier& manifestUrlKey()
{
    static const juce::Identifier key ("manifestUrl");
    return key;
}

const juce::Identifier& desktopNotificationsKey()
{
    static const juce::Identifier key ("desktopNotifications");
    return key;
}

const juce::Identifier& speedLimitKey()
{
    static const juce::Identifier key ("downloadSpeedLimit");
    return key;
}

const juce::Identifier& clearCacheKey()
{
    static const juce::Identifier key ("clearManifestCacheOnStartup");
    return key;
}
const juce::Identifier& vaultDirectoryKey()
{
    static const juce::Identifier key ("vaultDirectory");
    return key;
}

/** The settings file's object, through the strict reader with the file's own cap; an empty object when the file is
    missing, oversized or not an object. Every read of the file goes through here, so that what the settings object
    sees and what the Vault's location is taken from are one reading of the same bytes. */
juce::var readState (const juce::File& file)
{
    const auto parsed = file.existsAsFile() ? hubJson::parseFile (file, HubSettings::maxFileBytes) : juce::var();
    // Contents that are not an object, such as an array or a number, are replaced by a fresh empty
    // object, so object() can always dereference it.
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var (new juce::DynamicObject());
}

juce::File vaultDirectoryFrom (const juce::var& state)
{
    const auto path = hubJson::textOf (state.getProperty (vaultDirectoryKey(), {})).trim();
    // A relative path such as "Vault" gives an empty File, which callers treat as "not set".
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

/** The Vault folder under the policy: its own when enforced, else the user's choice, else its default. */
juce::File vaultDirectoryUnder (const MachinePolicy& policy, const juce::var& state)
{
    if (policy.enforces ("vaultDirectory"))
        return policy.getVaultDirectory();
    const auto chosen = vaultDirectoryFrom (state);
    // Falls back to the policy's folder when the user's entry is missing or relative.
    return chosen != juce::File() ? chosen : policy.getVaultDirectory();
}
} // namespace

const juce::String HubSettings::defaultManifestUrl ("https://hub.orven.example/manifest.json");

HubSettings::HubSettings (juce::File settingsFile, MachinePolicy machinePolicy)
    : file (settingsFile == juce::File() ? HubPaths::getSettingsFile() : settingsFile)
    , policy (std::move (machinePolicy))
{
    // A policy problem is logged once, here, and the hub then keeps to its own defaults.
    if (policy.getProblem().isNotEmpty())
        juce::Logger::writeToLog ("[HUB][POLICY][ERROR] " + policy.getProblem() + " The hub runs on its own defaults.");
    else if (policy.getFile().existsAsFile())
        juce::Logger::writeToLog ("[HUB][POLICY] applied " + policy.getFile().getFullPathName() +
                                  (policy.userMayChange() ? " (defaults the user may change)" : " (enforced)"));
    load();
}

void HubSettings::load()
{
    state = readState (file);
}

void HubSettings::save()
{
    HubPaths::ensureDirectoriesExist();
    hubJson::writeFileAtomically (file, state);
}

juce::DynamicObject& HubSettings::object()
{
    // This is valid because state is assigned only from readState, which always returns an object.
    return *state.getDynamicObject();
}

const juce::DynamicObject* HubSettings::object() const
{
    return state.getDynamicObject();
}

juce::String HubSettings::getManifestUrl() const
{
    if (policy.enforces ("manifestUrl"))
        return policy.getManifestUrl();
    // An empty stored URL counts as unset, so the order is: the user's URL, then the policy's URL,
    // then defaultManifestUrl.
    const auto value = object()->getProperty (manifestUrlKey()).toString();
    if (value.isNotEmpty())
        return value;
    return policy.getManifestUrl().isNotEmpty() ? policy.getManifestUrl() : defaultManifestUrl;
}

void HubSettings::setManifestUrl (const juce::String& url)
{
    if (policy.enforces ("manifestUrl"))
        return;
    object().setProperty (manifestUrlKey(), url.trim());
    save();
}

bool HubSettings::isManifestUrlDefault() const
{
    // This compares the effective URL, so a policy URL equal to the default also counts as
    // default.
    return getManifestUrl() == defaultManifestUrl;
}

bool HubSettings::shouldClearManifestCacheOnStartup() const
{
    // A missing key gives a void var, which converts to false.
    return static_cast<bool> (object()->getProperty (clearCacheKey()));
}

void HubSettings::setClearManifestCacheOnStartup (bool shouldClear)
{
    object().setProperty (clearCacheKey(), shouldClear);
    save();
}

juce::File HubSettings::getVaultDirectory() const
{
    return vaultDirectoryUnder (policy, state);
}

bool HubSettings::setVaultDirectory (const juce::File& folder)
{
    if (policy.enforces ("vaultDirectory"))
        return false;

    // Both the old value and whether the key existed are captured, so the exact earlier state can
    // be restored below.
    const auto previous = object().getProperty (vaultDirectoryKey());
    const bool hadKey = object().hasProperty (vaultDirectoryKey());

    if (folder == juce::File())
        object().removeProperty (vaultDirectoryKey());
    else
        object().setProperty (vaultDirectoryKey(), folder.getFullPathName());

    HubPaths::ensureDirectoriesExist();
    // Unlike save(), this writes through durableFile and checks the result.
    if (durableFile::writeTextAtomically (file, hubJson::toFileText (state)))
        return true;

    // Rolling back keeps the in-memory object matching the file that is still on disk.
    if (hadKey)
        object().setProperty (vaultDirectoryKey(), previous);
    else
        object().removeProperty (vaultDirectoryKey());
    return false;
}

juce::File HubSettings::readVaultDirectory (const juce::File& settingsFile)
{
    // Uses the machine's current policy and a fresh read of the given file, so no settings object
    // is needed.
    return vaultDirectoryUnder (MachinePolicy::forMachine(), readState (settingsFile));
}

juce::StringArray HubSettings::getMirrors() const
{
    if (policy.enforces ("mirrors"))
        return policy.getMirrors();

    if (const auto* items = object()->getProperty ("mirrors").getArray())
    {
        juce::StringArray mirrors;
        for (const auto& item : *items)
        {
            const juce::URL url (item.toString());
            if (!item.isString() || url.getDomain().isEmpty() ||
                (url.getScheme() != "http" && url.getScheme() != "https"))
                return policy.getMirrors(); // a malformed list counts as none of the user's
            mirrors.add (item.toString());
        }
        return mirrors;
    }
    return policy.getMirrors();
}

bool HubSettings::areDesktopNotificationsOn() const
{
    // On unless switched off: a file written before the switch existed has no key.
    const auto value = object()->getProperty (desktopNotificationsKey());
    // Any non-bool value, such as the number 0, also counts as on.
    return value.isBool() ? static_cast<bool> (value) : true;
}

void HubSettings::setDesktopNotificationsOn (bool on)
{
    object().setProperty (desktopNotificationsKey(), on);
    save();
}

juce::int64 HubSettings::getDownloadSpeedLimit() const
{
    if (policy.enforces ("downloadSpeedLimit"))
        return policy.getDownloadSpeedLimit();

    // A whole number of bytes a second; anything else in the file counts as not set.
    const auto value = object()->getProperty (speedLimitKey());
    // For example, -5 or 1.5 in the file falls back to the policy's limit.
    if ((value.isInt() || value.isInt64()) && (juce::int64)value >= 0)
        return (juce::int64)value;
    return policy.getDownloadSpeedLimit();
}

bool HubSettings::setDownloadSpeedLimit (juce::int64 bytesPerSecond)
{
    if (policy.enforces ("downloadSpeedLimit"))
        return false;

    // Negative input is clamped, so -100 is stored as 0.
    object().setProperty (speedLimitKey(), juce::jmax ((juce::int64)0, bytesPerSecond));
    save();
    return true;
}
