#pragma once

#include <juce_core/juce_core.h>

class HubSettings;

/** Where the Vault is: decided once from the settings (with the machine policy), then handed to every piece of code
    that reads or writes the Vault. A move hands the new place on; nothing reads the settings file again per call. */
struct VaultLocation
{
    /** The Vault root. */
    juce::File directory;

    /** True for a folder the user (or the administrator) chose. Such a folder is never created by the hub outside a
        move: a missing one is a drive that is not connected. The default place is created when missing. */
    bool chosen = false;

    /** The folder the settings name ("vaultDirectory", under the machine policy), or the default place. */
    static VaultLocation fromSettings (const HubSettings& settings);

    /** The place settings.json and the machine policy give now, read once (for a service made without the model). */
    static VaultLocation fromHubPaths();

    bool operator== (const VaultLocation& other) const
    {
        return directory == other.directory && chosen == other.chosen;
    }
    bool operator!= (const VaultLocation& other) const { return !(*this == other); }
};
