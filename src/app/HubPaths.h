#pragma once

#include <juce_core/juce_core.h>

/** Where every file of the hub lives. The only place that knows the directory layout.

    On Linux the per-user folders follow the XDG base directories:
      data root     $XDG_DATA_HOME/ORVEN Hub           (default ~/.local/share/ORVEN Hub)
      logs          $XDG_STATE_HOME/ORVEN Hub          (default ~/.local/state/ORVEN Hub)
      sound packs   $XDG_DATA_HOME/ORVEN DAW/Factory Content
    On macOS they are ~/Library/ORVEN Hub, ~/Library/Logs/ORVEN Hub and
    ~/Library/Application Support/ORVEN DAW/Factory Content.

    Every function is stateless; only ensureDirectoriesExist() touches the disk.
*/
namespace HubPaths
{
/** Creates the data root and its (default) Vault, Runtime, Creator and Creator/Publish Drafts folders, refusing any
   step that would pass through a symbolic link or leave the root. True when all of them exist as trusted directories.
 */
bool ensureDirectoriesExist();

juce::File getDataRoot();

/** The Vault's default place: data root / "Vault". Where the Vault is in use is a setting (VaultLocation). */
juce::File getDefaultVaultDirectory();

/** The journal of a Vault move in progress: data root / "vault-move.json". */
juce::File getVaultMoveJournalFile();
juce::File getBrokerDirectory();
juce::File getCreatorDirectory();
juce::File getPublishDraftsDirectory();
juce::File getSettingsFile();
juce::File getCachedManifestFile();
juce::File getLocalManifestOverrideFile();
/** The newest signed manifest's timestamp the hub has accepted (no going back to an older one). */
juce::File getManifestTrustFile();
juce::File getInstallRecordFile();
juce::File getLogDirectory();
juce::File getLogFile();

/** The system-wide and the per-user applications folders, and the DAW bundle inside each. */
juce::File getApplicationsDirectory();
juce::File getUserApplicationsDirectory();
juce::File getInstalledDawDirectory();
juce::File getUserInstalledDawDirectory();

/** The DAW's factory-content root, where sound packs are installed. */
juce::File getFactoryContentDirectory();
} // namespace HubPaths
