/*
 * Installs a sound pack from a zip archive into the content root, under its product id and then
 * its version, finds an installed pack again, and recovers promotions that were interrupted.
 * installArchive first checks the product spec and the archive's declared entries, so nothing is
 * written until both pass. It then prepares the pack folder and extracts into a uniquely named
 * staging folder beside the target. The staging tree is validated, given manifest.json and the
 * files record, and flushed to disk. A PathPromotionTransaction then activates it at the target
 * and commits. findInstalledLocation accepts a version folder only when its manifest agrees with a
 * spec that isValidSpec approves. An empty root argument means the default content root
 * throughout.
 */
#include "install/FactoryContentInstallService.h"

#include "app/HubPaths.h"
#include "install/InstalledFileList.h"
#include "install/ZipArchiveReader.h"
#include "platform/DurableFile.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"
#include "security/PathPromotionTransaction.h"

#include <filesystem>
#include <system_error>

namespace
{
using hubSecurity::hasTrustedExistingAncestry;
using hubSecurity::isSecureContainedPath;

// An empty File stands for the hub's default content root; any other root is used exactly as
// given.
juce::File resolvedRoot (const juce::File& root)
{
    return root == juce::File() ? FactoryContentInstallService::getContentRoot() : root;
}

bool isPlainFile (const juce::File& file)
{
    // A symbolic link is refused even when it points at a regular file.
    return file.existsAsFile() && !file.isSymbolicLink();
}

bool isTrustedDirectory (const juce::File& directory)
{
    return directory.isDirectory() && hasTrustedExistingAncestry (directory);
}

/** True when nothing below the folder is a symbolic link. The walk never follows a link, so with none found every
    path it met lies inside the folder by canonical containment as well: no component of it can lead elsewhere. */
bool treeHoldsNoLinks (const juce::File& folder)
{
    namespace fs = std::filesystem;

    // Errors arrive through error_code, not exceptions. An error while opening the walk, or while
    // stepping it, ends the loop.
    std::error_code error;
    fs::recursive_directory_iterator walk (fs::path (folder.getFullPathName().toStdString()),
                                           fs::directory_options::none, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment (error))
    {
        // The entry's type comes from the directory listing itself; no extra call per file.
        if (walk->is_symlink (error) || error)
            return false;
    }
    // A walk that stopped on an error proves nothing, so it counts the same as finding a link.
    return !error;
}

bool validateExtractedTree (const juce::File& staging, const Product& product, juce::String& message)
{
    // These are the spec's relative paths joined onto the staging folder. Only the checks below
    // decide whether they really lie inside it.
    const auto archiveRoot = staging.getChildFile (product.content.archiveRoot);
    const auto patch = staging.getChildFile (product.content.defaultPatch);
    const auto licence = staging.getChildFile (product.content.licenseFile);

    // The archive root must be a real directory contained in staging, and the patch and licence
    // must be plain files contained in that root. isValidSpec has already required both paths to
    // begin with the root's name.
    if (!archiveRoot.isDirectory() || archiveRoot.isSymbolicLink() || !isPlainFile (patch) || !isPlainFile (licence) ||
        !isSecureContainedPath (staging, archiveRoot, true) || !isSecureContainedPath (archiveRoot, patch, false) ||
        !isSecureContainedPath (archiveRoot, licence, false))
    {
        message = "The archive is missing its trusted instrument patch or license.";
        return false;
    }

    // This runs only after the named files pass, so the link message is given only for an archive
    // that otherwise has its expected layout.
    if (!treeHoldsNoLinks (staging))
    {
        message = "The extracted content contains an unsafe link or escaped path.";
        return false;
    }

    return true;
}

bool writePackManifest (const Product& product, const juce::File& staging, juce::String& message)
{
    // The archive URL and digest stored in the manifest come from this platform's asset, so a
    // missing asset stops the install here.
    const auto* asset = product.getAssetForCurrentPlatform();
    if (asset == nullptr)
    {
        message = "The content archive identity is missing for this platform.";
        return false;
    }

    // The raw DynamicObject is handed to the juce::var below, which holds it by reference count
    // from then on.
    auto* manifest = new juce::DynamicObject();
    manifest->setProperty ("schema", 1);
    manifest->setProperty ("packId", product.content.packId);
    manifest->setProperty ("version", product.version);
    manifest->setProperty ("displayName", product.name);
    manifest->setProperty ("license", product.content.licenseId);
    manifest->setProperty ("defaultPatch", product.content.defaultPatch);
    manifest->setProperty ("sourceUrl", asset->url);
    // The digest is stored in lowercase, whatever letter case the catalogue used.
    manifest->setProperty ("archiveSha256", asset->sha256.toLowerCase());

    // The whole folder is promoted afterwards, so a plain write is enough; it replaces a manifest from the archive.
    const auto file = staging.getChildFile ("manifest.json");
    // Written as 8-bit text without a byte-order mark and with CRLF line ends. The final two
    // arguments of replaceWithText select this.
    if (!file.replaceWithText (hubJson::toFileText (juce::var (manifest)), false, false, "\r\n"))
    {
        message = "Could not create the canonical content manifest.";
        return false;
    }

    return true;
}

/** The list of the files placed, with their sizes and SHA-256, promoted together with them. */
bool writeFilesRecord (const juce::File& staging, juce::String& message)
{
    InstalledFileList list;
    // These two names are the files the hub writes itself into the pack: the manifest and this
    // record.
    const auto own = juce::StringArray ("manifest.json", InstalledFileList::packRecordName);
    // This runs before flushExtractedTree, so the record reaches the disk together with the files
    // it lists.
    if (InstalledFileList::fromTree (staging, own, list) &&
        staging.getChildFile (InstalledFileList::packRecordName)
            .replaceWithText (list.toRecordText(), false, false, "\r\n"))
        return true;

    message = "Could not record the installed files.";
    return false;
}

/** The promotion below makes the folder's move durable; its contents must reach the disk first, or a power cut
    soon after the commit (which deletes the previous version) could leave empty files behind. */
bool flushExtractedTree (const juce::File& staging, juce::String& message)
{
    if (durableFile::syncTree (staging))
        return true;

    message = "Could not flush the extracted content to disk.";
    return false;
}

/** The archive's entries judged by what the archive declares, before anything is written. */
bool checkArchiveEntries (const ZipArchiveReader& archive, juce::String& message)
{
    juce::StringArray names;
    // The name list is reserved up front to the entry count, so it does not regrow for large
    // archives.
    names.ensureStorageAllocated (static_cast<int> (archive.getEntries().size()));
    // Each entry's size is added to the running total before the comparison. An entry that would
    // push the sum past maxTotalBytes is refused, even if it is small on its own.
    juce::uint64 total = 0;

    for (const auto& entry : archive.getEntries())
    {
        // A name with surrounding white space would be checked in its trimmed form but created as stored.
        if (!entry.nameIsWellFormed || entry.isSymbolicLink() || !hubContent::isSafeArchiveEntry (entry.name) ||
            entry.name != entry.name.trim() || entry.uncompressedSize > FactoryContentInstallService::maxEntryBytes ||
            total + entry.uncompressedSize > FactoryContentInstallService::maxTotalBytes)
        {
            message = "The content archive contains an unsafe path, link, or size.";
            return false;
        }

        total += entry.uncompressedSize;
        names.add (entry.name);
    }

    // Uniqueness is judged over the whole name set, including names that differ only in letter
    // case. On a case-insensitive disk such names would land on the same file.
    if (!hubContent::archiveEntrySetIsUnique (names))
    {
        message = "The content archive contains duplicate or case-colliding paths.";
        return false;
    }

    return true;
}

/** The pack's folder inside the content root, both made when missing and both checked to be trusted, with no sibling
    differing only in letter case from the pack or its version. The empty File, with the message, otherwise. */
juce::File preparePackFolder (const Product& product, const juce::File& root, juce::String& message)
{
    const auto contentRoot = resolvedRoot (root);
    // Ancestry trust is checked before createDirectory, so nothing is created under an untrusted
    // parent. The root is checked again once it exists, and a sibling that differs from the
    // product id only in letter case is refused.
    if (!hasTrustedExistingAncestry (contentRoot) || !contentRoot.createDirectory() ||
        !isTrustedDirectory (contentRoot) || hubSecurity::hasCaseFoldedSiblingCollision (contentRoot, product.id))
    {
        message = "The factory-content root is unavailable or untrusted.";
        return {};
    }

    const auto packFolder = contentRoot.getChildFile (product.id);
    // A pack folder that already exists, for example from another version, is reused rather than
    // refused.
    if (!packFolder.createDirectory())
    {
        message = "Could not create the factory-content pack directory.";
        return {};
    }

    // Containment and trust are checked again after creation. The version name must not collide by
    // letter case with an existing child of the pack folder.
    if (!isSecureContainedPath (contentRoot, packFolder, true) || !isTrustedDirectory (packFolder) ||
        hubSecurity::hasCaseFoldedSiblingCollision (packFolder, product.version))
    {
        message = "The factory-content destination is untrusted.";
        return {};
    }
    return packFolder;
}
} // namespace

//==============================================================================
juce::File FactoryContentInstallService::getContentRoot()
{
    return HubPaths::getFactoryContentDirectory();
}

bool FactoryContentInstallService::isValidSpec (const Product& product)
{
    const auto& content = product.content;
    // The archive root is one path component, with no slash anywhere. The patch and licence must
    // then start with that root and a slash: root "Strings" accepts "Strings/a" and refuses
    // "Other/a".
    const auto rootPrefix = content.archiveRoot + "/";

    // The pack id must equal the product id, and the version must be usable as a single folder
    // name, because both become path components.
    return product.installType == Product::InstallType::factoryContent && content.packId == product.id &&
           hubSecurity::isValidProductId (product.id) && hubSecurity::isValidLeafFileName (product.version) &&
           hubContent::isSafeArchiveEntry (content.archiveRoot) && !content.archiveRoot.trim().endsWithChar ('/') &&
           !content.archiveRoot.containsChar ('/') && hubContent::isSafeContentFilePath (content.defaultPatch) &&
           hubContent::isSafeContentFilePath (content.licenseFile) && content.defaultPatch.startsWith (rootPrefix) &&
           content.licenseFile.startsWith (rootPrefix) && content.licenseId.isNotEmpty();
}

juce::File FactoryContentInstallService::findInstalledLocation (const Product& product, const juce::File& root)
{
    // An invalid spec is never looked up on disk. The empty File means the pack is not installed.
    if (!isValidSpec (product))
        return {};

    const auto contentRoot = resolvedRoot (root);
    const auto packFolder = contentRoot.getChildFile (product.id);
    const auto versionFolder = packFolder.getChildFile (product.version);

    if (!isSecureContainedPath (contentRoot, packFolder, true) ||
        !isSecureContainedPath (packFolder, versionFolder, true))
        return {};

    // The manifest is read under a size cap. A manifest that is unreadable, too large or not an
    // object leaves the pack not installed.
    const auto manifest = hubJson::parseFile (versionFolder.getChildFile ("manifest.json"),
                                              FactoryContentInstallService::maxPackManifestBytes);
    if (manifest.getDynamicObject() == nullptr)
        return {};

    const auto schema = manifest.getDynamicObject()->getProperty ("schema");
    // A missing schema counts as 0 and fails. A manifest for another pack, version, patch or
    // licence means this folder is not the pack the catalogue describes.
    if ((schema.isVoid() ? 0 : static_cast<int> (schema)) != 1 || manifest["packId"].toString() != product.id ||
        manifest["version"].toString() != product.version ||
        manifest["defaultPatch"].toString() != product.content.defaultPatch ||
        manifest["license"].toString() != product.content.licenseId)
        return {};

    // Both named files must still be plain files, so a folder that has lost either one reads as
    // not installed.
    if (!isPlainFile (versionFolder.getChildFile (product.content.defaultPatch)) ||
        !isPlainFile (versionFolder.getChildFile (product.content.licenseFile)))
        return {};

    return versionFolder;
}

bool FactoryContentInstallService::installArchive (const Product& product, const juce::File& archive,
                                                   juce::String& message, const juce::File& root)
{
    if (!isValidSpec (product) || !archive.existsAsFile() || archive.isSymbolicLink() ||
        !archive.hasFileExtension ("zip"))
    {
        message = "The factory-content identity or archive is invalid.";
        return false;
    }

    // The archive stays open from here to the end of the extraction.
    ZipArchiveReader reader (archive);
    // Reads the archive's entry list, refusing an archive that is empty, corrupt or has more than
    // maxArchiveEntries entries.
    if (reader.readDirectory (maxArchiveEntries) != ZipArchiveReader::Status::ok)
    {
        message = "The content archive is empty, corrupt, or exceeds the safe entry limit.";
        return false;
    }

    if (!checkArchiveEntries (reader, message))
        return false;

    // Nothing has been written up to here.
    const auto packFolder = preparePackFolder (product, root, message);
    if (packFolder == juce::File())
        return false;

    // A fresh Uuid in the staging name keeps this attempt apart from any other staging folder for
    // the same version. The staging folder sits inside the pack folder, next to the target.
    const auto staging = packFolder.getChildFile (
        hubSecurity::PathPromotionTransaction::ArtifactNames::staging (product.version, juce::Uuid().toString()));
    const auto target = packFolder.getChildFile (product.version);
    // An existing path with this name is refused rather than reused.
    if (staging.exists() || !staging.createDirectory())
    {
        message = "Could not create the content staging directory.";
        return false;
    }

    // reason collects the first failure of any later step. message is set only at the end, to
    // either the success text or that reason.
    juce::String reason;
    juce::String extractionError;
    bool installed = false;

    if (!reader.extractTo (staging, extractionError))
    {
        reason = "Could not extract the verified content archive: " + extractionError;
    }
    else if (validateExtractedTree (staging, product, reason) && writePackManifest (product, staging, reason) &&
             writeFilesRecord (staging, reason) && flushExtractedTree (staging, reason))
    {
        hubSecurity::PathPromotionTransaction transaction;
        juce::String notes;
        // If activate fails, its reason is kept. If commit fails, its notes become the reason. On
        // success, the notes are appended to the message.
        if (transaction.activate (staging, target, reason, {}))
        {
            if (transaction.commit (notes))
            {
                message = "Installed " + product.name + " to " + target.getFullPathName() + ".";
                if (notes.isNotEmpty())
                    message << " " << notes;
                installed = true;
            }
            else
            {
                reason = notes;
            }
        }
    }

    if (installed)
        return true;

    // Every failure path reaches here, including a failed activate or commit. The staging path is
    // removed whether it is a folder or a link left in its place.
    if (staging.exists() || staging.isSymbolicLink())
        hubSecurity::removePathChecked (staging);

    // A generic sentence is used when a step failed without giving a reason.
    message = reason.isNotEmpty() ? reason : juce::String ("The content installation failed safely.");
    return false;
}

void FactoryContentInstallService::recover (juce::StringArray& notes, const juce::File& root)
{
    const auto contentRoot = resolvedRoot (root);
    // Without a trusted content root there is nothing to recover, and no note is added.
    if (!isTrustedDirectory (contentRoot))
        return;

    auto packFolders = contentRoot.findChildFiles (juce::File::findDirectories, false, "*");
    // Sorted, so the pack folders are recovered, and their notes added, in a stable order.
    packFolders.sort();

    // Only folders named like a valid product id and contained in the root go to recoverDirectory;
    // any other folder is left untouched.
    for (const auto& packFolder : packFolders)
        if (hubSecurity::isValidProductId (packFolder.getFileName()) &&
            isSecureContainedPath (contentRoot, packFolder, true))
            hubSecurity::PathPromotionTransaction::recoverDirectory (packFolder, {}, notes, true);
}
