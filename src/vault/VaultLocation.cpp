/*
 * Turns the vault folder named in the settings into a VaultLocation, with an unset folder meaning
 * the hub's default place.
 */
#include "vault/VaultLocation.h"

#include "app/HubPaths.h"
#include "app/HubSettings.h"

namespace
{
VaultLocation locationOf (const juce::File& chosenFolder)
{
    // The empty File means no folder was chosen, so the default place is returned with chosen
    // false.
    if (chosenFolder == juce::File())
        return {HubPaths::getDefaultVaultDirectory(), false};
    return {chosenFolder, true};
}
} // namespace

VaultLocation VaultLocation::fromSettings (const HubSettings& settings)
{
    return locationOf (settings.getVaultDirectory());
}

VaultLocation VaultLocation::fromHubPaths()
{
    return locationOf (HubSettings::readVaultDirectory (HubPaths::getSettingsFile()));
}
