/*
 * Works out where each of the hub's folders and files lives, starting from the user's home
 * directory. On macOS the places sit under ~/Library; on other platforms they follow the XDG
 * variables and fall back to folders under home. Every getter only builds a path and never touches
 * the disk. ensureDirectoriesExist() is the one function that creates folders, and it checks each
 * one with hubSecurity before and after creating it.
 */
#include "app/HubPaths.h"

#include "platform/OwnerOnlyFile.h"
#include "security/HubSecurity.h"

namespace
{
juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

#if !JUCE_MAC
/** An XDG base directory: the variable when it holds an absolute path, the default under home otherwise. */
juce::File xdgDirectory (const char* variable, const char* relativeDefault)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    // A relative or empty value is ignored. For example, XDG_DATA_HOME="data" still yields
    // ~/.local/share.
    if (juce::File::isAbsolutePath (value))
        return juce::File (value);
    return home().getChildFile (relativeDefault);
}
#endif

juce::File userDataBase()
{
#if JUCE_MAC
    return home().getChildFile ("Library");
#else
    // On other platforms the default data base is ~/.local/share.
    return xdgDirectory ("XDG_DATA_HOME", ".local/share");
#endif
}

bool isTrustedDirectory (const juce::File& dir)
{
    return dir.isDirectory() && hubSecurity::hasTrustedExistingAncestry (dir);
}
} // namespace

namespace HubPaths
{
juce::File getDataRoot()
{
    return userDataBase().getChildFile ("ORVEN Hub");
}

juce::File getDefaultVaultDirectory()
{
    return getDataRoot().getChildFile ("Vault");
}

juce::File getVaultMoveJournalFile()
{
    return getDataRoot().getChildFile ("vault-move.json");
}
juce::File getBrokerDirectory()
{
    return getDataRoot().getChildFile ("Runtime");
}
juce::File getCreatorDirectory()
{
    return getDataRoot().getChildFile ("Creator");
}
juce::File getPublishDraftsDirectory()
{
    return getCreatorDirectory().getChildFile ("Publish Drafts");
}
juce::File getSettingsFile()
{
    return getDataRoot().getChildFile ("settings.json");
}
juce::File getCachedManifestFile()
{
    return getDataRoot().getChildFile ("manifest.json");
}
juce::File getLocalManifestOverrideFile()
{
    return getDataRoot().getChildFile ("manifest.local.json");
}
juce::File getManifestTrustFile()
{
    return getDataRoot().getChildFile ("manifest-trust.json");
}
juce::File getInstallRecordFile()
{
    return getDataRoot().getChildFile ("installed.json");
}

juce::File getLogDirectory()
{
#if JUCE_MAC
    return home().getChildFile ("Library").getChildFile ("Logs").getChildFile ("ORVEN Hub");
#else
    return xdgDirectory ("XDG_STATE_HOME", ".local/state").getChildFile ("ORVEN Hub");
#endif
}

juce::File getLogFile()
{
    return getLogDirectory().getChildFile ("hub.log");
}

juce::File getApplicationsDirectory()
{
    // This is a fixed absolute path on every platform; it is not derived from home.
    return juce::File ("/Applications");
}
juce::File getUserApplicationsDirectory()
{
    return home().getChildFile ("Applications");
}
juce::File getInstalledDawDirectory()
{
    return getApplicationsDirectory().getChildFile ("ORVEN DAW.app");
}
juce::File getUserInstalledDawDirectory()
{
    return getUserApplicationsDirectory().getChildFile ("ORVEN DAW.app");
}

juce::File getFactoryContentDirectory()
{
#if JUCE_MAC
    // On macOS this sits under Application Support, unlike the data root, which lives directly
    // under ~/Library.
    return home().getChildFile ("Library/Application Support/ORVEN DAW/Factory Content");
#else
    return userDataBase().getChildFile ("ORVEN DAW").getChildFile ("Factory Content");
#endif
}

bool ensureDirectoriesExist()
{
    const auto root = getDataRoot();

    // The ancestry is checked before the root is created, so no folder is made beneath a path that
    // fails the check.
    if (!hubSecurity::hasTrustedExistingAncestry (root))
        return false;
    if (!root.exists() && !root.createDirectory())
        return false;
    // The root is checked again after creation, because it may have existed already or been made
    // in the meantime.
    if (!isTrustedDirectory (root))
        return false;

    // Order matters here: Creator comes before Publish Drafts, so the parent has been created and
    // checked before its child is made.
    for (const auto& dir :
         {getDefaultVaultDirectory(), getBrokerDirectory(), getCreatorDirectory(), getPublishDraftsDirectory()})
    {
        // The root is re-checked on every pass, and each folder must resolve inside it, so a child
        // that leads out of the root stops the whole setup.
        if (!isTrustedDirectory (root) || !hubSecurity::canonicalContains (root, dir, false) ||
            !hubSecurity::hasTrustedExistingAncestry (dir))
            return false;
        // The broker's folder holds the pipe descriptor with its token: owner-only from the moment it exists.
        if (!dir.exists() &&
            !(dir == getBrokerDirectory() ? ownerOnlyFile::prepareDirectory (dir) : dir.createDirectory().wasOk()))
            return false;
        // A folder that already existed must pass the same check as a freshly made one.
        if (!isTrustedDirectory (dir))
            return false;
    }

    // Reached only when the root and all four folders exist and passed every check.
    return true;
}
} // namespace HubPaths
