#include "vault/VaultService.h"

#include "app/HubPaths.h"
#include "platform/BackgroundWork.h"
#include "platform/DurableFile.h"
#include "platform/FileSha256.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"
#include "security/PathPromotionTransaction.h"

#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

using namespace hubSecurity;

namespace
{
const juce::String recordFileName = "vault.json";

// The record's keys, in the order they are written.
const juce::Identifier kId ("id");
const juce::Identifier kName ("name");
const juce::Identifier kVendor ("vendor");
const juce::Identifier kVersion ("version");
const juce::Identifier kDescription ("description");
const juce::Identifier kCategory ("category");
const juce::Identifier kPlatform ("platform");
const juce::Identifier kFileName ("fileName");
const juce::Identifier kSizeBytes ("sizeBytes");
const juce::Identifier kStoredAt ("downloadedAt");
const juce::Identifier kSha256 ("sha256");
const juce::Identifier kUrl ("url");
const juce::Identifier kInstallType ("installType");
const juce::Identifier kContent ("content");

const juce::Identifier kPackId ("packId");
const juce::Identifier kArchiveRoot ("archiveRoot");
const juce::Identifier kDefaultPatch ("defaultPatch");
const juce::Identifier kLicenseFile ("licenseFile");
const juce::Identifier kLicenseId ("licenseId");

// A partial download's record: "<installer>.part.json", written through a temporary "<installer>.part_temp<n>.json".
const juce::String partSuffix = ".part";
const juce::String partRecordSuffix = ".part.json";
const juce::String partRecordTemporaryMark = ".part_temp";

const juce::Identifier kBytesWritten ("bytesWritten");
const juce::Identifier kEtag ("etag");
const juce::Identifier kLastModified ("lastModified");

const juce::String applicationType = "application";
const juce::String factoryContentType = "factory-content";

/** A plain file, not a link (a dangling link included). */
bool isPlainFile (const juce::File& file)
{
    return file.existsAsFile() && !file.isSymbolicLink();
}

/** A content pack's paths: one archive root folder, and the default patch and licence file inside it. */
bool contentPathsAreSafe (const juce::String& archiveRoot, const juce::String& defaultPatch,
                          const juce::String& licenseFile)
{
    const auto prefix = archiveRoot + "/";
    return hubContent::isSafeContentFilePath (archiveRoot) && !archiveRoot.containsChar ('/') &&
           hubContent::isSafeContentFilePath (defaultPatch) && hubContent::isSafeContentFilePath (licenseFile) &&
           defaultPatch.startsWith (prefix) && licenseFile.startsWith (prefix);
}

/** The Vault root when it is a trusted directory, else the empty File. The default place is created when missing; a
    folder the user chose never is (a missing one is a drive that is not connected). */
juce::File getTrustedVaultRoot()
{
    const auto root = HubPaths::getVaultDirectory();
    if (!hasTrustedExistingAncestry (root))
        return {};

    if (!root.exists() && (HubPaths::isVaultDirectoryChosen() || !root.createDirectory()))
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

/** The record parsed to an object, or null. */
juce::var readRecord (const juce::File& record)
{
    auto parsed = hubJson::parseFile (record);
    return parsed.getDynamicObject() != nullptr ? parsed : juce::var();
}

juce::String stringProperty (const juce::var& object, const juce::Identifier& key)
{
    return hubJson::textOf (object.getProperty (key, {}));
}
} // namespace

//==============================================================================
bool VaultService::readProductRecord (const juce::File& recordFile, Record& result)
{
    result = {};
    if (!isPlainFile (recordFile))
        return false;

    const auto record = readRecord (recordFile);
    if (record.isVoid())
        return false;

    result.id = stringProperty (record, kId);
    result.fileName = stringProperty (record, kFileName);
    result.version = stringProperty (record, kVersion);
    result.sha256 = stringProperty (record, kSha256);
    const auto size = record.getProperty (kSizeBytes, {});
    result.sizeBytes = size.isInt() || size.isInt64() ? (juce::int64)size : 0;
    result.isFactoryContent = stringProperty (record, kInstallType) == factoryContentType;

    const auto content = record.getProperty (kContent, {});
    result.hasContent = content.getDynamicObject() != nullptr;
    if (result.hasContent)
    {
        result.content.packId = stringProperty (content, kPackId);
        result.content.archiveRoot = stringProperty (content, kArchiveRoot);
        result.content.defaultPatch = stringProperty (content, kDefaultPatch);
        result.content.licenseFile = stringProperty (content, kLicenseFile);
        result.content.licenseId = stringProperty (content, kLicenseId);
    }
    return true;
}

VaultService::VaultService (StartupRecovery recovery)
    : vaultDirectory (HubPaths::getVaultDirectory())
{
    vaultMissing = HubPaths::isVaultDirectoryChosen() && !vaultDirectory.exists();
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
juce::File VaultService::getProductVaultDirectory (const juce::String& productId)
{
    if (!isValidProductId (productId))
        return {};

    const auto root = getTrustedVaultRoot();
    if (root == juce::File())
        return {};

    if (hasCaseFoldedSiblingCollision (root, productId))
        return {};

    const auto folder = root.getChildFile (productId);
    return isSecureContainedPath (root, folder, true) ? folder : juce::File();
}

juce::File VaultService::getProductMetadataFile (const juce::String& productId)
{
    const auto folder = getProductVaultDirectory (productId);
    if (folder == juce::File())
        return {};

    const auto record = folder.getChildFile (recordFileName);
    return isDirectChildPath (folder, record) ? record : juce::File();
}

bool VaultService::writeProductMetadata (const Product& product, const juce::String& platform,
                                         const juce::File& installer)
{
    if (!isValidProductId (product.id))
        return false;

    if (platform != "mac" && platform != "win")
        return false;

    if (!isPlainFile (installer) || !isValidLeafFileName (installer.getFileName()))
        return false;

    const auto assetIt = product.platforms.find (platform.toStdString());
    if (assetIt == product.platforms.end())
        return false;

    const auto& asset = assetIt->second;
    const auto installerSize = installer.getSize();
    if (!isValidSha256Hex (asset.sha256) || asset.sizeBytes != installerSize)
        return false;

    const bool isContentPack = product.installType == Product::InstallType::factoryContent;
    if (isContentPack &&
        (product.content.packId != product.id || !isProductionHttpsUrl (asset.url) ||
         !contentPathsAreSafe (product.content.archiveRoot, product.content.defaultPatch, product.content.licenseFile)))
        return false;

    const auto folder = getProductVaultDirectory (product.id);
    if (folder == juce::File() || !isSecureContainedPath (folder, installer, true))
        return false;

    auto* record = new juce::DynamicObject();
    const juce::var recordVar (record);
    record->setProperty (kId, product.id);
    record->setProperty (kName, product.name);
    record->setProperty (kVendor, product.vendor);
    record->setProperty (kVersion, product.version);
    record->setProperty (kDescription, product.description);
    record->setProperty (kCategory, product.category);
    record->setProperty (kPlatform, platform);
    record->setProperty (kFileName, installer.getFileName());
    record->setProperty (kSizeBytes, installerSize);
    record->setProperty (kStoredAt, juce::Time::getCurrentTime().toISO8601 (true));
    record->setProperty (kSha256, asset.sha256.toLowerCase());
    record->setProperty (kUrl, asset.url);
    record->setProperty (kInstallType, isContentPack ? factoryContentType : applicationType);

    if (isContentPack)
    {
        auto* content = new juce::DynamicObject();
        content->setProperty (kPackId, product.content.packId);
        content->setProperty (kArchiveRoot, product.content.archiveRoot);
        content->setProperty (kDefaultPatch, product.content.defaultPatch);
        content->setProperty (kLicenseFile, product.content.licenseFile);
        content->setProperty (kLicenseId, product.content.licenseId);
        record->setProperty (kContent, juce::var (content));
    }

    const auto recordFile = getProductMetadataFile (product.id);
    if (recordFile == juce::File())
        return false;

    recordFile.getParentDirectory().createDirectory();

    // Durable: the promotion journals "committed" on the strength of this record being on disk.
    return durableFile::writeTextAtomically (recordFile, hubJson::toFileText (recordVar));
}

juce::File VaultService::getVaultedInstallerPath (const juce::String& productId)
{
    if (!isValidProductId (productId))
        return {};

    // The listing's own checks, so that what the cards offer and what an install accepts never disagree.
    ProductInstance instance;
    if (!readVaultedProduct (getProductVaultDirectory (productId), instance))
        return {};

    return instance.vaultedInstallerPath;
}

//==============================================================================
juce::File VaultService::getPartialDownloadFile (const juce::File& installer)
{
    return installer.getSiblingFile (installer.getFileName() + partSuffix);
}

juce::File VaultService::getPartialDownloadRecordFile (const juce::File& partFile)
{
    return partFile.getSiblingFile (partFile.getFileName() + ".json");
}

bool VaultService::writePartialDownloadRecord (const juce::File& partFile, const PartialDownload& record)
{
    auto* object = new juce::DynamicObject();
    const juce::var recordVar (object);
    object->setProperty (kUrl, record.url);
    object->setProperty (kSizeBytes, record.sizeBytes);
    object->setProperty (kSha256, record.sha256.toLowerCase());
    object->setProperty (kBytesWritten, record.bytesWritten);
    object->setProperty (kEtag, record.etag);
    object->setProperty (kLastModified, record.lastModified);
    return hubJson::writeFileAtomically (getPartialDownloadRecordFile (partFile), recordVar);
}

bool VaultService::readPartialDownloadRecord (const juce::File& partFile, PartialDownload& record)
{
    const auto recordFile = getPartialDownloadRecordFile (partFile);
    if (!isOwnPartialDownload (partFile) || !isPlainFile (recordFile))
        return false;

    const auto parsed = readRecord (recordFile);
    if (parsed.isVoid())
        return false;

    const auto number = [&parsed] (const juce::Identifier& key)
    {
        const auto value = parsed.getProperty (key, {});
        return value.isInt() || value.isInt64() ? (juce::int64)value : (juce::int64)-1;
    };

    PartialDownload read;
    read.url = stringProperty (parsed, kUrl);
    read.sizeBytes = number (kSizeBytes);
    read.sha256 = stringProperty (parsed, kSha256).toLowerCase();
    read.bytesWritten = number (kBytesWritten);
    read.etag = stringProperty (parsed, kEtag);
    read.lastModified = stringProperty (parsed, kLastModified);

    if (!isProductionHttpsUrl (read.url) || !isValidSha256Hex (read.sha256) || read.sizeBytes <= 0 ||
        read.bytesWritten <= 0 || read.bytesWritten > read.sizeBytes || partFile.getSize() < read.bytesWritten)
        return false;

    record = read;
    return true;
}

bool VaultService::removePartialDownload (const juce::File& partFile)
{
    const auto recordFile = getPartialDownloadRecordFile (partFile);
    const bool partGone = !(partFile.exists() || partFile.isSymbolicLink()) || removePathChecked (partFile);
    const bool recordGone = !(recordFile.exists() || recordFile.isSymbolicLink()) || removePathChecked (recordFile);
    return partGone && recordGone;
}

bool VaultService::isOwnPartialDownload (const juce::File& partFile)
{
    struct stat info = {};
    return ::lstat (partFile.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) &&
           info.st_nlink == 1 && info.st_uid == ::geteuid();
}

bool VaultService::removeForeignPartialDownload (const juce::File& partFile)
{
    struct stat info = {};
    const bool present = ::lstat (partFile.getFullPathName().toRawUTF8(), &info) == 0;
    return !present || isOwnPartialDownload (partFile) || removePartialDownload (partFile);
}

bool VaultService::isVaultArtefactName (const juce::String& name)
{
    return name.equalsIgnoreCase (recordFileName) || name.startsWithChar ('.') || name.endsWith (partSuffix) ||
           name.endsWith (partRecordSuffix) || name.contains (partRecordTemporaryMark) ||
           hubSecurity::PathPromotionTransaction::ArtifactNames::isArtifact (name);
}

//==============================================================================
bool VaultService::readVaultedProduct (const juce::File& folder, ProductInstance& instance)
{
    const auto id = folder.getFileName();
    if (folder == juce::File() || folder.isSymbolicLink() || !isValidProductId (id))
        return false;

    const auto recordFile = folder.getChildFile (recordFileName);
    if (!isPlainFile (recordFile) || !isSecureContainedPath (folder, recordFile, true))
        return false;

    const auto record = readRecord (recordFile);
    if (record.isVoid())
        return false;

    const auto fileName = stringProperty (record, kFileName);
    if (stringProperty (record, kId) != id || !isValidLeafFileName (fileName))
        return false;

    const auto installer = folder.getChildFile (fileName);
    if (!isSecureContainedPath (folder, installer, true) || !isPlainFile (installer))
        return false;

    const auto installType =
        record.hasProperty (kInstallType) ? stringProperty (record, kInstallType) : applicationType;
    Product product;
    product.id = id;

    if (installType == factoryContentType)
    {
        const auto content = record.getProperty (kContent, {});
        if (content.getDynamicObject() == nullptr)
            return false;

        product.installType = Product::InstallType::factoryContent;
        product.content.packId = stringProperty (content, kPackId);
        product.content.archiveRoot = stringProperty (content, kArchiveRoot);
        product.content.defaultPatch = stringProperty (content, kDefaultPatch);
        product.content.licenseFile = stringProperty (content, kLicenseFile);
        product.content.licenseId = stringProperty (content, kLicenseId);

        if (product.content.packId != id ||
            !contentPathsAreSafe (product.content.archiveRoot, product.content.defaultPatch,
                                  product.content.licenseFile))
            return false;
    }
    else if (installType != applicationType)
    {
        return false;
    }

    const auto installerSize = installer.getSize();
    product.name = stringProperty (record, kName);
    product.vendor = stringProperty (record, kVendor);
    product.version = stringProperty (record, kVersion);
    product.description = stringProperty (record, kDescription);
    product.category = stringProperty (record, kCategory);
    product.sizeBytes = installerSize;

    Product::PlatformAsset asset;
    asset.url = stringProperty (record, kUrl);
    asset.sha256 = stringProperty (record, kSha256);
    asset.sizeBytes = installerSize;
    product.platforms[stringProperty (record, kPlatform).toStdString()] = asset;

    instance = {};
    instance.product = std::move (product);
    instance.state = ProductInstance::State::cached;
    instance.vaultedInstallerPath = installer;
    return true;
}

std::vector<ProductInstance> VaultService::getVaultedProducts() const
{
    std::vector<ProductInstance> instances;
    if (!vaultReady)
        return instances;

    for (const auto& folder : vaultDirectory.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        const auto id = folder.getFileName();
        if (folder.isSymbolicLink() || !isValidProductId (id))
            continue;

        // Refused folders, case-colliding ones included, are not the product's folder.
        if (getProductVaultDirectory (id) != folder)
            continue;

        ProductInstance instance;
        if (readVaultedProduct (folder, instance))
            instances.push_back (std::move (instance));
    }

    return instances;
}

void VaultService::deleteFromVault (const juce::String& productId)
{
    const auto folder = getProductVaultDirectory (productId);
    if (folder == juce::File())
        return;

    const auto root = HubPaths::getVaultDirectory();
    if (!root.isDirectory() || !hasTrustedExistingAncestry (root) || !isSecureContainedPath (root, folder, true) ||
        !folder.exists())
        return;

    removePathChecked (folder);
}

juce::int64 VaultService::getAvailableSpace() const
{
    return vaultReady ? vaultDirectory.getBytesFreeOnVolume() : 0;
}

juce::int64 VaultService::getVaultSize() const
{
    if (!vaultReady)
        return 0;

    // Links are neither followed nor counted: what they point at is not the Vault's, and a loop would never end.
    juce::int64 total = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (vaultDirectory, true, "*", juce::File::findFiles,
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
