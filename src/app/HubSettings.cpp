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
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var (new juce::DynamicObject());
}

juce::File vaultDirectoryFrom (const juce::var& state)
{
    const auto path = hubJson::textOf (state.getProperty (vaultDirectoryKey(), {})).trim();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

const juce::String HubSettings::defaultManifestUrl ("https://hub.orven.example/manifest.json");

HubSettings::HubSettings (juce::File settingsFile)
    : file (settingsFile == juce::File() ? HubPaths::getSettingsFile() : settingsFile)
{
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
    return *state.getDynamicObject();
}

const juce::DynamicObject* HubSettings::object() const
{
    return state.getDynamicObject();
}

juce::String HubSettings::getManifestUrl() const
{
    const auto value = object()->getProperty (manifestUrlKey()).toString();
    return value.isEmpty() ? defaultManifestUrl : value;
}

void HubSettings::setManifestUrl (const juce::String& url)
{
    object().setProperty (manifestUrlKey(), url.trim());
    save();
}

bool HubSettings::isManifestUrlDefault() const
{
    return getManifestUrl() == defaultManifestUrl;
}

bool HubSettings::shouldClearManifestCacheOnStartup() const
{
    return static_cast<bool> (object()->getProperty (clearCacheKey()));
}

void HubSettings::setClearManifestCacheOnStartup (bool shouldClear)
{
    object().setProperty (clearCacheKey(), shouldClear);
    save();
}

juce::File HubSettings::getVaultDirectory() const
{
    return vaultDirectoryFrom (state);
}

bool HubSettings::setVaultDirectory (const juce::File& folder)
{
    const auto previous = object().getProperty (vaultDirectoryKey());
    const bool hadKey = object().hasProperty (vaultDirectoryKey());

    if (folder == juce::File())
        object().removeProperty (vaultDirectoryKey());
    else
        object().setProperty (vaultDirectoryKey(), folder.getFullPathName());

    HubPaths::ensureDirectoriesExist();
    if (durableFile::writeTextAtomically (file, hubJson::toFileText (state)))
        return true;

    if (hadKey)
        object().setProperty (vaultDirectoryKey(), previous);
    else
        object().removeProperty (vaultDirectoryKey());
    return false;
}

juce::File HubSettings::readVaultDirectory (const juce::File& settingsFile)
{
    return vaultDirectoryFrom (readState (settingsFile));
}

bool HubSettings::areDesktopNotificationsOn() const
{
    // On unless switched off: a file written before the switch existed has no key.
    const auto value = object()->getProperty (desktopNotificationsKey());
    return value.isBool() ? static_cast<bool> (value) : true;
}

void HubSettings::setDesktopNotificationsOn (bool on)
{
    object().setProperty (desktopNotificationsKey(), on);
    save();
}
