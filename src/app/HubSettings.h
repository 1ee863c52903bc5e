#pragma once

#include "app/MachinePolicy.h"

#include <juce_core/juce_core.h>

/** The persisted user settings (settings.json in the data root): the manifest URL, the clear-cache switch and the
    Vault folder the user chose.

    The state is always a JSON object. Keys the hub does not know are kept and written back unchanged. Every setter
    saves at once; nothing re-reads the file after load().
*/
class HubSettings
{
public:
    /** The largest settings file read: a few keys take a few hundred bytes; a larger file counts as no settings. */
    static constexpr juce::int64 maxFileBytes = 1024 * 1024;

    /** The vendor's manifest URL, used whenever no URL is set. */
    static const juce::String defaultManifestUrl;

    /** Loads from the given file (the hub's settings file unless a test hands it another), under the machine's
        policy: a key the policy enforces wins over the file and cannot be changed here; one it only sets is the
        default. A refused policy file is logged and the hub runs on its own defaults. */
    explicit HubSettings (juce::File settingsFile = {}, MachinePolicy policy = MachinePolicy::forMachine());

    /** Resets to an empty object, then takes the file's content when it parses as a JSON object. Writes nothing. */
    void load();

    /** Writes the state as multi-line JSON with CR LF line ends through a temporary file. Failures are silent and
        leave the old file as it was. */
    void save();

    juce::String getManifestUrl() const;
    void setManifestUrl (const juce::String& url);
    bool isManifestUrlDefault() const;

    bool shouldClearManifestCacheOnStartup() const;
    void setClearManifestCacheOnStartup (bool shouldClear);

    /** The Vault folder the user chose ("vaultDirectory"), or the empty File when the default place is in use (the
        key absent, empty, or not an absolute path). */
    juce::File getVaultDirectory() const;

    /** Stores the Vault folder (the empty File for the default place) and writes the file durably: a Vault move
        counts as done once this is on disk. False when the write failed; the stored value is then unchanged. */
    bool setVaultDirectory (const juce::File& folder);

    /** The "vaultDirectory" value of a settings file as HubSettings reads it (the same strict reading of the same
        bytes), without a settings object. */
    static juce::File readVaultDirectory (const juce::File& settingsFile);

    /** Whether a finished download or install is announced on the desktop while the hub is not the active window
        ("desktopNotifications"; on when the file does not say). */
    bool areDesktopNotificationsOn() const;
    void setDesktopNotificationsOn (bool on);

    /** The mirrors' base URLs ("mirrors"), tried in order before the vendor's hosts: the policy's when it enforces
        them, else settings.json's (when it is an array of http or https URLs), else the policy's defaults. */
    juce::StringArray getMirrors() const;

    /** The download speed limit in bytes a second ("downloadSpeedLimit"; 0 for none): the policy's when it enforces
        one, else settings.json's (a whole number of 0 or more), else the policy's default, else none. */
    juce::int64 getDownloadSpeedLimit() const;
    /** Stores the limit (0 or less for none). False, storing nothing, when the policy enforces it. */
    bool setDownloadSpeedLimit (juce::int64 bytesPerSecond);

    /** Whether the machine policy sets the key ("manifestUrl", "vaultDirectory", "mirrors", "downloadSpeedLimit") and
        the user may not
        change it: Settings shows it as set by the administrator. */
    bool isSetByAdministrator (const juce::String& key) const { return policy.enforces (key); }

    const MachinePolicy& getPolicy() const noexcept { return policy; }

    const juce::var& getState() const noexcept { return state; }

private:
    juce::DynamicObject& object();
    const juce::DynamicObject* object() const;

    juce::File file;
    MachinePolicy policy;
    juce::var state;
};
