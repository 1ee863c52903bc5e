#include "install/InstallService.h"

#include "app/HubPaths.h"
#include "install/BundleVerifier.h"
#include "install/FactoryContentInstallService.h"
#include "install/SystemTools.h"
#include "platform/BackgroundWork.h"
#include "platform/FileSha256.h"
#include "platform/HubJsonFile.h"
#include "platform/SecureRandom.h"
#include "security/HubSecurity.h"
#include "vault/VaultService.h"

#include <sys/stat.h>

using hubSecurity::PathPromotionTransaction;
using systemTools::Tool;

namespace
{
const juce::String notTrustedPayload = "The installer is not the exact trusted payload recorded for this product.";
const juce::String recordMismatch = "The vaulted installer no longer matches its verified identity record.";
const juce::String packMismatch = "The vaulted sound pack does not match its current trusted manifest.";
const juce::String installedToSystem = "Installed to /Applications.";
const juce::String installedToUser = "Installed to ~/Applications (no permission to write /Applications).";

/** Serialises whole install workflows, applications and sound packs alike. */
juce::CriticalSection& installWorkflowLock()
{
    static juce::CriticalSection lock;
    return lock;
}

/** Guards every read-modify-write and lookup of "installed.json". Never held while the workflow lock is requested. */
juce::CriticalSection& installRecordLock()
{
    static juce::CriticalSection lock;
    return lock;
}

/** 32 lowercase hexadecimal digits from the system's cryptographic source: the staged copy sits in a folder other
    users may be able to write to, so its name must not be guessable in advance. */
juce::String newArtifactId()
{
    unsigned char bytes[16];
    if (!secureRandom::fill (bytes, sizeof (bytes)))
        return juce::Uuid().toString();

    return juce::String::toHexString (bytes, (int)sizeof (bytes), 0);
}

//==============================================================================
void postResult (const OwnerScopedPoster::Handle& owner, InstallService::CompletionCallback onDone, bool ok,
                 const juce::String& message)
{
    // Called on the message thread whether or not the service still exists: the callback's owner guards itself.
    owner.postAnyway (
        [onDone = std::move (onDone), ok, message] (bool)
        {
            if (onDone)
                onDone (ok, message);
        });
}

juce::String firstLine (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false).trimEnd();
}

/** A bundle name (without ".app") for the product: the id itself, or the id with spaces for hyphens, ignoring case. */
bool bundleNameMatches (const juce::File& bundle, const juce::String& productId)
{
    const auto name = bundle.getFileNameWithoutExtension();
    return name.equalsIgnoreCase (productId) || name.equalsIgnoreCase (productId.replace ("-", " "));
}

/** An existing application bundle for the id, directly inside one of the two applications folders. */
bool isAllowedInstalledLocation (const juce::String& productId, const juce::File& location,
                                 const InstallService::Locations& locations)
{
    if (!hubSecurity::isValidProductId (productId))
        return false;

    if (!location.exists() || location.isSymbolicLink() || !location.isDirectory() ||
        !location.hasFileExtension ("app") || !bundleNameMatches (location, productId))
        return false;

    const auto parent = location.getParentDirectory();
    if (parent != locations.systemApplications && parent != locations.userApplications)
        return false;

    return hubSecurity::isSecureContainedPath (parent, location, true);
}

/** "installed.json" as an object; an empty one when it is missing or not an object. */
juce::var loadInstallRecord()
{
    const auto file = HubPaths::getInstallRecordFile();
    auto parsed = file.existsAsFile() ? hubJson::parseFile (file) : juce::var();
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var (new juce::DynamicObject());
}

juce::uint32 runTool (Tool tool, const juce::StringArray& arguments, juce::String& output)
{
    juce::StringArray command{systemTools::getToolPath (tool)};
    command.addArray (arguments);
    return systemTools::runProcess (command, output);
}

/** An image attached at a mount folder of our own: detached (forcibly if need be) and the folder removed when this
    goes out of scope, on every path. */
class MountedImage
{
public:
    explicit MountedImage (const juce::File& folder)
        : mountFolder (folder)
    {
    }

    ~MountedImage()
    {
        juce::String output;
        bool detached = runTool (Tool::hdiutil, {"detach", mountFolder.getFullPathName()}, output) == 0;
        if (!detached)
            detached = runTool (Tool::hdiutil, {"detach", mountFolder.getFullPathName(), "-force"}, output) == 0;

        // Only a detached folder is removed as a whole: while the volume may still be mounted, removing its tree
        // would reach into the image, so just the empty folder is taken away then.
        if (detached)
            hubSecurity::removePathChecked (mountFolder);
        else
            mountFolder.deleteFile();
    }

private:
    juce::File mountFolder;
    JUCE_DECLARE_NON_COPYABLE (MountedImage)
};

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

/** Commits the activated install once its record is written, or rolls it back when the record could not be written.
    The result and the message are the install's. */
bool finalisePromotion (PathPromotionTransaction& transaction, bool recordWritten, const juce::String& recordNotes,
                        juce::String& message)
{
    if (recordWritten)
    {
        juce::String notes;
        if (!transaction.commit (notes))
        {
            message = notes;
            return false;
        }
        if (notes.isNotEmpty())
            message << " " << notes;
        return true;
    }

    juce::String rollbackNotes;
    bool restored = true;
    if (transaction.activated || transaction.state == "backup_moved" || transaction.state == "activated")
        restored = transaction.rollbackInternal (rollbackNotes);

    message = "The product was copied, but its atomic install record could not be committed: " + recordNotes +
              (restored ? juce::String (" The previous install was restored.") : " " + rollbackNotes);
    if (restored && rollbackNotes.isNotEmpty())
        message << " " << rollbackNotes;
    return false;
}

/** What the Vault record says the installer is. */
struct VaultedPayload
{
    juce::String version, sha256;
    juce::int64 sizeBytes = 0;
};

/** The calling-thread checks of an install: the record is sound and names this installer. On success the record's
    payload comes back; otherwise the refusal's message. The bytes themselves are checked by the worker, just before
    it uses them (see runInstallWorkflow). */
bool checkVaultedInstaller (const Product& product, const juce::File& installer, VaultedPayload& payload,
                            juce::String& message)
{
    if (!installer.existsAsFile())
    {
        message = "Installer not found in the vault. Download it first.";
        return false;
    }

    if (!hubSecurity::isValidProductId (product.id))
    {
        message = "The product identity is invalid.";
        return false;
    }

    const auto folder = VaultService::getProductVaultDirectory (product.id);
    const auto recordFile = VaultService::getProductMetadataFile (product.id);
    if (folder == juce::File() || recordFile == juce::File() ||
        !hubSecurity::isSecureContainedPath (folder, installer, true) || !recordFile.existsAsFile() ||
        recordFile.isSymbolicLink())
    {
        message = notTrustedPayload;
        return false;
    }

    VaultService::Record record;
    const bool readable = VaultService::readProductRecord (recordFile, record);
    const auto sha256 = record.sha256.trim().toLowerCase();
    const auto sizeBytes = record.sizeBytes;
    const auto version = record.version.trim();

    if (!readable || record.id != product.id || record.fileName != installer.getFileName() || sizeBytes <= 0 ||
        !hubSecurity::isValidSha256Hex (sha256) || installer.getSize() != sizeBytes || version.isEmpty())
    {
        message = recordMismatch;
        return false;
    }

    if (product.installType == Product::InstallType::factoryContent)
    {
        const auto& pack = product.content;
        if (!record.isFactoryContent || version != product.version || !record.hasContent ||
            record.content.packId != pack.packId || record.content.archiveRoot != pack.archiveRoot ||
            record.content.defaultPatch != pack.defaultPatch || record.content.licenseFile != pack.licenseFile ||
            record.content.licenseId != pack.licenseId)
        {
            message = packMismatch;
            return false;
        }
    }

    payload = {version, sha256, sizeBytes};
    return true;
}

/** The worker's part of an install, run under the workflow lock. */
bool runInstallWorkflow (const Product& product, const juce::File& installer, const VaultedPayload& payload,
                         const InstallService::Locations& locations, juce::String& message)
{
    const juce::ScopedLock workflow (installWorkflowLock());

    // The bytes are proven here, once this install's turn has come and right before they are used: a file swapped
    // in while the install waited for the lock must not be installed on the strength of an earlier check.
    if (installer.getSize() != payload.sizeBytes || fileSha256::compute (installer) != payload.sha256)
    {
        message = recordMismatch;
        return false;
    }

    if (product.installType == Product::InstallType::factoryContent)
        return FactoryContentInstallService::installArchive (product, installer, message, locations.factoryContentRoot);

    if (!installer.hasFileExtension ("dmg"))
    {
        message = "Unsupported installer type for macOS: " + installer.getFileExtension();
        return false;
    }

    PathPromotionTransaction transaction;
    juce::File installedBundle;
    if (!InstallService::installMac (product.id, installer, payload.version, message, installedBundle, transaction,
                                     locations))
        return false;

    juce::String recordNotes;
    const bool recordWritten = InstallService::recordInstall (product.id, installedBundle, recordNotes, locations);
    return finalisePromotion (transaction, recordWritten, recordNotes, message);
}

/** What opening a bundle means here: on macOS the system opens it; elsewhere its declared executable is run
    directly, never through a shell, since the name comes from the bundle. */
bool openApplicationBundle (const juce::File& bundle)
{
#if JUCE_MAC
    return bundle.startAsProcess ({});
#else
    juce::String executableName;
    if (!bundleVerifier::readPlistValue (bundle, "CFBundleExecutable", executableName) ||
        !hubSecurity::isValidLeafFileName (executableName))
        return false;

    const auto executable = bundle.getChildFile ("Contents").getChildFile ("MacOS").getChildFile (executableName);
    if (!executable.existsAsFile() || executable.isSymbolicLink() ||
        !hubSecurity::isSecureContainedPath (bundle, executable, false))
        return false;

    return systemTools::launchDetached ({executable.getFullPathName()});
#endif
}
} // namespace

//==============================================================================
InstallService::Locations InstallService::Locations::standard()
{
    return {HubPaths::getApplicationsDirectory(), HubPaths::getUserApplicationsDirectory(), {}};
}

InstallService::InstallService (Locations locationsToUse, StartupRecovery recovery)
    : locations (std::move (locationsToUse))
{
    if (recovery == StartupRecovery::skip)
        return;

    // Recovery must never meet a promotion in progress: a service made while another one is installing waits.
    const juce::ScopedLock workflow (installWorkflowLock());

    for (const auto& folder : {locations.systemApplications, locations.userApplications})
        if (folder.isDirectory() && hubSecurity::hasTrustedExistingAncestry (folder))
            PathPromotionTransaction::recoverDirectory (folder, HubPaths::getInstallRecordFile(), recoveryNotes, false);

    FactoryContentInstallService::recover (recoveryNotes, locations.factoryContentRoot);

    for (const auto& note : recoveryNotes)
        juce::Logger::writeToLog ("[INSTALL RECOVERY] " + note);
}

InstallService::~InstallService()
{
    // The poster member goes first: completions still in flight find the service gone.
}

void InstallService::installProduct (const Product& product, const juce::File& installer, CompletionCallback onDone)
{
    VaultedPayload payload;
    juce::String message;
    if (!checkVaultedInstaller (product, installer, payload, message))
    {
        postResult (poster.handle(), std::move (onDone), false, message);
        return;
    }

    // The worker needs nothing of the service: the result is posted whether or not the service still exists.
    auto task = [product, installer, payload, onDone, from = locations, owner = poster.handle()]
    {
        juce::String result;
        const bool ok = runInstallWorkflow (product, installer, payload, from, result);
        postResult (owner, onDone, ok, result);
    };

    if (!backgroundWork::launch ("Install", std::move (task)))
        postResult (poster.handle(), std::move (onDone), false, "Could not start the installation.");
}

void InstallService::reinstallProduct (const Product& product, const juce::File& installer, CompletionCallback onDone)
{
    installProduct (product, installer, std::move (onDone));
}

juce::File InstallService::findInstalledLocation (const juce::String& productId, const Locations& locations)
{
    if (!hubSecurity::isValidProductId (productId))
        return {};

    {
        const juce::ScopedLock recordLock (installRecordLock());
        const auto path =
            loadInstallRecord().getProperty (juce::Identifier (productId), {}).getProperty ("path", {}).toString();
        if (juce::File::isAbsolutePath (path))
        {
            const juce::File recorded (path);
            if (isAllowedInstalledLocation (productId, recorded, locations))
                return recorded;
        }
    }

    for (const auto& folder : {locations.systemApplications, locations.userApplications})
    {
        if (!folder.isDirectory())
            continue;

        for (const auto& bundle : folder.findChildFiles (juce::File::findDirectories, false, "*.app"))
            if (bundleNameMatches (bundle, productId) && isAllowedInstalledLocation (productId, bundle, locations))
                return bundle;
    }

    return {};
}

juce::File InstallService::findInstalledLocation (const Product& product, const Locations& locations)
{
    if (product.installType == Product::InstallType::factoryContent)
        return FactoryContentInstallService::findInstalledLocation (product, locations.factoryContentRoot);
    return findInstalledLocation (product.id, locations);
}

bool InstallService::openInstalledProduct (const juce::String& productId)
{
    const auto location = findInstalledLocation (productId, locations);
    return location.exists() && openApplicationBundle (location);
}

bool InstallService::recordInstall (const juce::String& productId, const juce::File& location, juce::String& error,
                                    const Locations& locations)
{
    if (!isAllowedInstalledLocation (productId, location, locations))
    {
        error = "Invalid product identity or installed location.";
        return false;
    }

    const juce::ScopedLock recordLock (installRecordLock());
    auto record = loadInstallRecord();
    auto* entries = record.getDynamicObject();

    for (const auto& entry : entries->getProperties())
    {
        const auto key = entry.name.toString();
        if (key != productId && key.equalsIgnoreCase (productId))
        {
            error = "A case-colliding product identity already exists in the install record.";
            return false;
        }
    }

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("path", location.getFullPathName());
    entry->setProperty ("installedAt", juce::Time::getCurrentTime().toISO8601 (true));
    entries->setProperty (juce::Identifier (productId), juce::var (entry));

    HubPaths::ensureDirectoriesExist();

    juce::TemporaryFile temporary (HubPaths::getInstallRecordFile());
    if (!temporary.getFile().replaceWithText (hubJson::toFileText (record), false, false, "\r\n"))
    {
        error = "Could not write the temporary install record.";
        return false;
    }
    if (!temporary.overwriteTargetFileWithTemporary())
    {
        error = "Could not atomically replace the install record.";
        return false;
    }
    return true;
}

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
        message = installedToUser;
        return true;
    }

    message = "Could not copy " + mountedBundle.getFileName() + " to /Applications (" + firstLine (systemError) +
              ") or ~/Applications (" + firstLine (userError) + ").";
    return false;
}
