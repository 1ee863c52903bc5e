// InstallService::installMac: an application installed from its disk image into one of the applications folders.

#include "install/InstallService.h"

#include "app/HubPaths.h"
#include "install/BundleVerifier.h"
#include "install/InstallNames.h"
#include "install/MountedImage.h"
#include "install/SystemTools.h"
#include "platform/PlatformWords.h"
#include "security/HubSecurity.h"

#include <sys/stat.h>

using hubSecurity::PathPromotionTransaction;
using installNames::bundleNameMatches;
using installNames::newArtifactId;
using systemTools::runTool;
using systemTools::Tool;

namespace
{
const juce::String installedToSystem = "Installed to /Applications.";

juce::String firstLine (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false).trimEnd();
}

/** Copies the mounted bundle into the folder under a hidden name, checks and verifies the copy, and activates it in
    place of the folder's bundle of that name. On failure the staged copy is gone and error says why. */
bool copyIntoApplicationsFolder (const juce::File& folder, const juce::File& mountedBundle,
                                 PathPromotionTransaction& transaction, const juce::String& productId,
                                 const juce::String& expectedVersion, juce::File& installedBundle, juce::String& error)
{
    if (!folder.isDirectory() || !hubSecurity::hasTrustedExistingAncestry (folder))
    {
        error = "The application destination has untrusted symlink/reparse ancestry.";
        return false;
    }

    const auto bundleName = mountedBundle.getFileName();
    const auto target = folder.getChildFile (bundleName);
    const auto staged = folder.getChildFile (hubSecurity::PathPromotionTransaction::ArtifactNames::staging (
        hubSecurity::PathPromotionTransaction::ArtifactNames::sharedFolderPrefix + bundleName, newArtifactId()));

    // The copy goes into a folder made here, for this user alone: both the real ditto and the stand-in merge into a
    // folder that is already there, and a seal lists files, not folders, so one planted under this name by someone
    // who can write to the applications folder would become part of the installed bundle. mkdir refuses anything
    // already at the name, a link included; that is left alone.
    if (::mkdir (staged.getFullPathName().toRawUTF8(), 0700) != 0)
    {
        error = "Could not create the application staging folder.";
        return false;
    }

    const auto fail = [&staged]
    {
        if (staged.exists() || staged.isSymbolicLink())
            hubSecurity::removePathChecked (staged);
        return false;
    };

    juce::String output;
    if (runTool (Tool::ditto, {mountedBundle.getFullPathName(), staged.getFullPathName()}, output) != 0)
    {
        error = output;
        return fail();
    }

    if (staged.isSymbolicLink() || !staged.isDirectory() || !staged.getChildFile ("Contents").isDirectory())
    {
        error = "The staged application bundle is incomplete.";
        return fail();
    }

    if (!bundleVerifier::verifyMacInstallBundle (productId, expectedVersion, staged, error))
        return fail();

    if (!transaction.activate (staged, target, error, HubPaths::getInstallRecordFile()))
        return fail();

    installedBundle = target;
    return true;
}
} // namespace

//==============================================================================
bool InstallService::installMac (const juce::String& productId, const juce::File& image,
                                 const juce::String& expectedVersion, juce::String& message,
                                 juce::File& installedBundle, PathPromotionTransaction& transaction,
                                 const Locations& locations)
{
    // A fresh folder of our own: mkdir refuses anything already there, a planted link included.
    const auto mountFolder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("OrvenHubMount_" + newArtifactId());
    if (::mkdir (mountFolder.getFullPathName().toRawUTF8(), 0700) != 0)
    {
        message = "Could not create a temporary mount point.";
        return false;
    }

    juce::String output;
    if (runTool (Tool::hdiutil,
                 {"attach", image.getFullPathName(), "-nobrowse", "-noautoopen", "-readonly", "-mountpoint",
                  mountFolder.getFullPathName()},
                 output) != 0)
    {
        message = "Could not open the installer image: " + output;
        hubSecurity::removePathChecked (mountFolder);
        return false;
    }

    const MountedImage mounted (mountFolder);

    juce::Array<juce::File> matches;
    for (const auto& bundle : mountFolder.findChildFiles (juce::File::findDirectories, false, "*.app"))
        if (!bundle.isSymbolicLink() && bundleNameMatches (bundle, productId))
            matches.add (bundle);

    if (matches.isEmpty())
    {
        message = "The installer image does not contain the expected product application.";
        return false;
    }
    if (matches.size() > 1)
    {
        message = "The installer image contains multiple applications matching this product.";
        return false;
    }

    const auto mountedBundle = matches.getFirst();
    if (!bundleVerifier::verifyMacInstallBundle (productId, expectedVersion, mountedBundle, message))
        return false;

    juce::String systemError;
    if (copyIntoApplicationsFolder (locations.systemApplications, mountedBundle, transaction, productId,
                                    expectedVersion, installedBundle, systemError))
    {
        message = installedToSystem;
        return true;
    }

    // The previous bundle is still parked in its backup: installing elsewhere now would hide that.
    if (transaction.backup != juce::File() && (transaction.backup.exists() || transaction.backup.isSymbolicLink()))
    {
        message = systemError;
        return false;
    }

    const auto userFolder = locations.userApplications;
    if (!hubSecurity::hasTrustedExistingAncestry (userFolder) ||
        (!userFolder.exists() && !userFolder.createDirectory()))
    {
        message = "The user Applications folder could not be created safely.";
        return false;
    }

    juce::String userError;
    if (copyIntoApplicationsFolder (userFolder, mountedBundle, transaction, productId, expectedVersion, installedBundle,
                                    userError))
    {
        const auto systemFolder = locations.systemApplications;
        const bool systemFolderPresent = systemFolder.exists() || systemFolder.isSymbolicLink();
        if (systemFolderPresent)
            juce::Logger::writeToLog ("[HUB][INSTALL] " + systemFolder.getFullPathName() +
                                      " not used: " + firstLine (systemError));
        message = platformWords::installedToUserApplications (systemFolderPresent);
        return true;
    }

    message = "Could not copy " + mountedBundle.getFileName() + " to /Applications (" + firstLine (systemError) +
              ") or ~/Applications (" + firstLine (userError) + ").";
    return false;
}
