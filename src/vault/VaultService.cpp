#include "vault/VaultService.h"

#include "platform/BackgroundWork.h"
#include "platform/DurableFile.h"
#include "platform/FileSha256.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"
#include "security/PathPromotionTransaction.h"
#include "vault/VaultRecordFormat.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace hubSecurity;
using namespace vaultRecordFormat;

namespace
{
/** The Vault root when it is a trusted directory, else the empty File. The default place is created when missing; a
    folder the user chose never is (a missing one is a drive that is not connected). */
juce::File getTrustedVaultRoot (const VaultLocation& vault)
{
    const auto& root = vault.directory;
    if (root == juce::File() || !hasTrustedExistingAncestry (root))
        return {};

    if (!root.exists() && (vault.chosen || !root.createDirectory()))
        return {};

    if (!root.isDirectory() || !hasTrustedExistingAncestry (root))
        return {};

    return root;
}

/** The names in the folder that a partial download takes, whatever is at them (dangling links included). */
juce::StringArray partialDownloadNamesIn (const juce::File& folder)
{
    juce::StringArray names;
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator entry (folder.getFullPathName().toStdString(), error), end; !error && entry != end;
         entry.increment (error))
    {
        const auto bytes = entry->path().filename().string();
        const auto name = juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
        if (name.endsWith (partSuffix))
            names.add (name);
    }
    return names;
}
} // namespace

//==============================================================================
VaultService::VaultService (VaultLocation vaultLocation, StartupRecovery recovery)
    : location (std::move (vaultLocation))
{
    open (recovery);
}

void VaultService::reopenAfterMove (const VaultLocation& newLocation)
{
    location = newLocation;
    // The new place is complete and verified: nothing there to recover.
    open (StartupRecovery::skip);
}

void VaultService::open (StartupRecovery recovery)
{
    const auto& vaultDirectory = location.directory;
    vaultReady = false;
    vaultMissing = location.chosen && !vaultDirectory.exists();
    if (!vaultMissing && hasTrustedExistingAncestry (vaultDirectory))
    {
        const bool exists = vaultDirectory.exists() || vaultDirectory.createDirectory();
        if (exists && vaultDirectory.isDirectory())
            vaultReady = hasTrustedExistingAncestry (vaultDirectory);
    }

    if (!vaultReady || recovery == StartupRecovery::skip)
        return;

    // A partial download that can be continued is kept; the recovery removes every other one.
    const auto isResumable = [] (const juce::File& partFile)
    {
        PartialDownload record;
        return readPartialDownloadRecord (partFile, record);
    };

    for (const auto& folder : vaultDirectory.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        if (!isValidProductId (folder.getFileName()) || !isSecureContainedPath (vaultDirectory, folder, true))
            continue;

        // Not the Vault's own files: a link to elsewhere would also fail every containment check below, for good.
        for (const auto& name : partialDownloadNamesIn (folder))
            removeForeignPartialDownload (folder.getChildFile (name));

        hubSecurity::PathPromotionTransaction::recoverDirectory (folder, folder.getChildFile (recordFileName),
                                                                 recoveryNotes, true, isResumable);

        // A partial download's record without it, or a temporary left by a record being written, describes nothing.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
        {
            const auto name = file.getFileName();
            const bool orphanRecord =
                name.endsWith (partRecordSuffix) && !isPlainFile (file.getSiblingFile (name.dropLastCharacters (5)));
            const bool temporary = name.contains (partRecordTemporaryMark);
            if ((orphanRecord || temporary) && isSecureContainedPath (folder, file, true))
                removePathChecked (file);
        }
    }

    for (const auto& note : recoveryNotes)
        juce::Logger::writeToLog ("[VAULT RECOVERY] " + note);
}

VaultService::~VaultService()
{
    // The poster member goes first: completions still in flight find the service gone.
}

//==============================================================================
juce::File VaultService::getProductVaultDirectory (const VaultLocation& vault, const juce::String& productId)
{
    if (!isValidProductId (productId))
        return {};

    const auto root = getTrustedVaultRoot (vault);
    if (root == juce::File())
        return {};

    if (hasCaseFoldedSiblingCollision (root, productId))
        return {};

    const auto folder = root.getChildFile (productId);
    return isSecureContainedPath (root, folder, true) ? folder : juce::File();
}

juce::File VaultService::getProductMetadataFile (const VaultLocation& vault, const juce::String& productId)
{
    const auto folder = getProductVaultDirectory (vault, productId);
    if (folder == juce::File())
        return {};

    const auto record = folder.getChildFile (recordFileName);
    return isDirectChildPath (folder, record) ? record : juce::File();
}

juce::File VaultService::getVaultedInstallerPath (const VaultLocation& vault, const juce::String& productId)
{
    if (!isValidProductId (productId))
        return {};

    // The listing's own checks, so that what the cards offer and what an install accepts never disagree.
    ProductInstance instance;
    if (!readVaultedProduct (getProductVaultDirectory (vault, productId), instance))
        return {};

    return instance.vaultedInstallerPath;
}

bool VaultService::isVaultArtefactName (const juce::String& name)
{
    return name.equalsIgnoreCase (recordFileName) || name.startsWithChar ('.') || name.endsWith (partSuffix) ||
           name.endsWith (partRecordSuffix) || name.contains (partRecordTemporaryMark) ||
           hubSecurity::PathPromotionTransaction::ArtifactNames::isArtifact (name);
}

//==============================================================================
std::vector<ProductInstance> VaultService::getVaultedProducts() const
{
    std::vector<ProductInstance> instances;
    if (!vaultReady)
        return instances;

    for (const auto& folder : location.directory.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        const auto id = folder.getFileName();
        if (folder.isSymbolicLink() || !isValidProductId (id))
            continue;

        // Refused folders, case-colliding ones included, are not the product's folder.
        if (getProductVaultDirectory (location, id) != folder)
            continue;

        ProductInstance instance;
        if (readVaultedProduct (folder, instance))
            instances.push_back (std::move (instance));
    }

    return instances;
}

void VaultService::deleteFromVault (const juce::String& productId)
{
    const auto folder = getProductVaultDirectory (location, productId);
    if (folder == juce::File())
        return;

    const auto& root = location.directory;
    if (!root.isDirectory() || !hasTrustedExistingAncestry (root) || !isSecureContainedPath (root, folder, true) ||
        !folder.exists())
        return;

    removePathChecked (folder);
}

juce::int64 VaultService::getAvailableSpace() const
{
    return vaultReady ? location.directory.getBytesFreeOnVolume() : 0;
}

juce::int64 VaultService::getVaultSize() const
{
    if (!vaultReady)
        return 0;

    // Links are neither followed nor counted: what they point at is not the Vault's, and a loop would never end.
    juce::int64 total = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (location.directory, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
        if (!entry.getFile().isSymbolicLink())
            total += entry.getFileSize();

    return total;
}

void VaultService::verifyVaultIntegrity (IntegrityCallback callback)
{
    auto instances = getVaultedProducts();

    // The worker reads files only and never touches the service: the owner asked, so it gets its answer even if the
    // service has gone meanwhile. The callback moves on to the message thread and is called and destroyed there.
    auto job = [instances, callback, owner = poster.handle()]() mutable
    {
        std::vector<juce::String> failed;

        for (const auto& instance : instances)
        {
            juce::String expected;
            for (const auto& [platform, asset] : instance.product.platforms)
                if (asset.sha256.isNotEmpty())
                    expected = asset.sha256;

            if (!isValidSha256Hex (expected) ||
                fileSha256::compute (instance.vaultedInstallerPath) != expected.trim().toLowerCase())
                failed.push_back (instance.product.id);
        }

        // The result needs nothing of the service, so it is delivered even when the service has gone.
        owner.postAnyway (
            [failed = std::move (failed), callback = std::move (callback)] (bool)
            {
                if (callback)
                    callback (failed.empty(), failed);
            });
    };

    if (backgroundWork::launch ("Vault check", std::move (job)))
        return;

    // Nothing could be checked: every product counts as unverified.
    std::vector<juce::String> unchecked;
    for (const auto& instance : instances)
        unchecked.push_back (instance.product.id);
    poster.handle().postAnyway (
        [unchecked, callback] (bool)
        {
            if (callback)
                callback (unchecked.empty(), unchecked);
        });
}
