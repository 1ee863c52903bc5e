#include "install/InstallService.h"

#include "app/HubPaths.h"
#include "install/BundleVerifier.h"
#include "install/FactoryContentInstallService.h"
#include "install/InstallFileRecords.h"
#include "install/InstallMaintenance.h"
#include "install/InstallNames.h"
#include "install/SystemTools.h"
#include "platform/BackgroundWork.h"
#include "platform/FileSha256.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"
#include "vault/VaultService.h"

using hubSecurity::PathPromotionTransaction;
using installNames::bundleNameMatches;

namespace
{
const juce::String notTrustedPayload = "The installer is not the exact trusted payload recorded for this product.";
const juce::String recordMismatch = "The vaulted installer no longer matches its verified identity record.";
const juce::String packMismatch = "The vaulted sound pack does not match its current trusted manifest.";

/** Serialises whole install workflows, applications and sound packs alike. */
juce::CriticalSection& installWorkflowLock()
{
    return InstallService::workflowLock();
}

/** Guards every read-modify-write and lookup of "installed.json". Never held while the workflow lock is requested. */
juce::CriticalSection& installRecordLock()
{
    static juce::CriticalSection lock;
    return lock;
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

/** The largest install record read: a few hundred bytes per installed product. */
constexpr juce::int64 maxInstallRecordBytes = 16 * 1024 * 1024;

/** "installed.json" as an object; an empty one when it is missing or not an object. */
juce::var loadInstallRecord()
{
    const auto file = HubPaths::getInstallRecordFile();
    auto parsed = file.existsAsFile() ? hubJson::parseFile (file, maxInstallRecordBytes) : juce::var();
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var (new juce::DynamicObject());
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
bool checkVaultedInstaller (const VaultLocation& vault, const Product& product, const juce::File& installer,
                            VaultedPayload& payload, juce::String& message)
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

    const auto folder = VaultService::getProductVaultDirectory (vault, product.id);
    const auto recordFile = VaultService::getProductMetadataFile (vault, product.id);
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

    // The list of files goes beside the install record under a name of its own; the record names it, so that the
    // list counts only once the install it describes has been committed.
    const auto filesToken = installFileRecords::writeForBundle (product.id, installedBundle);

    juce::String recordNotes;
    const bool recordWritten =
        InstallService::recordInstall (product.id, installedBundle, recordNotes, locations, filesToken);
    const bool installed = finalisePromotion (transaction, recordWritten, recordNotes, message);
    installFileRecords::removeOthers (product.id, installed ? filesToken : InstallService::readFilesToken (product.id));
    return installed;
}

/** What opening a bundle means here: on macOS the system opens it; elsewhere its declared executable is run
    directly, never through a shell, since the name comes from the bundle. */
bool openApplicationBundle (const juce::File& bundle, const std::shared_ptr<std::atomic<bool>>& running)
{
#if JUCE_MAC
    juce::ignoreUnused (running);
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

    return systemTools::launchDetached ({executable.getFullPathName()}, running);
#endif
}
} // namespace

//==============================================================================
InstallService::Locations InstallService::Locations::standard()
{
    return {HubPaths::getApplicationsDirectory(), HubPaths::getUserApplicationsDirectory(), {}};
}

InstallService::InstallService (Locations locationsToUse, StartupRecovery recovery, VaultLocation vaultLocation)
    : locations (std::move (locationsToUse))
    , vault (std::move (vaultLocation))
{
    if (recovery == StartupRecovery::skip)
        return;

    // Recovery must never meet a promotion in progress: a service made while another one is installing waits.
    const juce::ScopedLock workflow (installWorkflowLock());

    // What each unfinished change was doing, so that the log can say which way its recovery went.
    std::map<juce::File, juce::String> pending;
    const auto contentRoot = locations.factoryContentRoot == juce::File()
                                 ? FactoryContentInstallService::getContentRoot()
                                 : locations.factoryContentRoot;
    auto folders = contentRoot.findChildFiles (juce::File::findDirectories, false, "*");
    folders.add (locations.systemApplications);
    folders.add (locations.userApplications);
    for (const auto& folder : folders)
        pending.merge (InstallMaintenance::describePendingChanges (folder));

    for (const auto& folder : {locations.systemApplications, locations.userApplications})
        if (folder.isDirectory() && hubSecurity::hasTrustedExistingAncestry (folder))
            PathPromotionTransaction::recoverDirectory (folder, HubPaths::getInstallRecordFile(), recoveryNotes, false);

    FactoryContentInstallService::recover (recoveryNotes, locations.factoryContentRoot);

    for (const auto& note : recoveryNotes)
        juce::Logger::writeToLog ("[INSTALL RECOVERY] " + note);

    recoveredChanges = InstallMaintenance::describeRecoveredChanges (pending);
    for (const auto& line : recoveredChanges)
        juce::Logger::writeToLog ("[INSTALL RECOVERY] " + line);
}

InstallService::~InstallService()
{
    // The poster member goes first: completions still in flight find the service gone.
}

void InstallService::installProduct (const Product& product, const juce::File& installer, CompletionCallback onDone)
{
    VaultedPayload payload;
    juce::String message;
    if (!checkVaultedInstaller (vault, product, installer, payload, message))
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
    auto running = std::make_shared<std::atomic<bool>> (false);
    if (!location.exists() || !openApplicationBundle (location, running))
        return false;
    startedApplications[productId] = running;
    return true;
}

bool InstallService::isStartedApplicationRunning (const juce::String& productId) const
{
    const auto found = startedApplications.find (productId);
    return found != startedApplications.end() && found->second->load();
}

bool InstallService::recordInstall (const juce::String& productId, const juce::File& location, juce::String& error,
                                    const Locations& locations, const juce::String& filesToken)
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
    if (filesToken.isNotEmpty())
        entry->setProperty ("files", filesToken);
    entries->setProperty (juce::Identifier (productId), juce::var (entry));

    return writeInstallRecord (record, error);
}

juce::String InstallService::readFilesToken (const juce::String& productId)
{
    if (!hubSecurity::isValidProductId (productId))
        return {};

    const juce::ScopedLock recordLock (installRecordLock());
    return loadInstallRecord().getProperty (juce::Identifier (productId), {}).getProperty ("files", {}).toString();
}

bool InstallService::removeInstallRecord (const juce::String& productId, juce::String& error)
{
    if (!hubSecurity::isValidProductId (productId))
    {
        error = "Invalid product identity.";
        return false;
    }

    const juce::ScopedLock recordLock (installRecordLock());
    auto record = loadInstallRecord();
    auto* entries = record.getDynamicObject();
    if (!entries->hasProperty (juce::Identifier (productId)))
        return true;

    entries->removeProperty (juce::Identifier (productId));
    return writeInstallRecord (record, error);
}

juce::CriticalSection& InstallService::workflowLock()
{
    static juce::CriticalSection lock;
    return lock;
}

bool InstallService::writeInstallRecord (const juce::var& record, juce::String& error)
{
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
