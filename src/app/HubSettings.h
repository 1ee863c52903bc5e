#pragma once

#include <juce_core/juce_core.h>

/** The persisted user settings (settings.json in the data root): the manifest URL and the clear-cache switch.

    The state is always a JSON object. Keys the hub does not know are kept and written back unchanged. Every setter
    saves at once; nothing re-reads the file after load().
*/
class HubSettings
{
public:
    /** The vendor's manifest URL, used whenever no URL is set. */
    static const juce::String defaultManifestUrl;

    /** Loads from the given file (the hub's settings file unless a test hands it another). */
    explicit HubSettings (juce::File settingsFile = {});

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

    /** Whether a finished download or install is announced on the desktop while the hub is not the active window
        ("desktopNotifications"; on when the file does not say). */
    bool areDesktopNotificationsOn() const;
    void setDesktopNotificationsOn (bool on);

    const juce::var& getState() const noexcept { return state; }

private:
    juce::DynamicObject& object();
    const juce::DynamicObject* object() const;

    juce::File file;
    juce::var state;
};
