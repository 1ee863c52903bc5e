// The Vault's product record "vault.json": written after a verified download, read back for the listing, the
// installer's path and the other services.

#include "vault/VaultService.h"

#include "platform/DurableFile.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"
#include "vault/VaultRecordFormat.h"

using namespace hubSecurity;
using namespace vaultRecordFormat;

namespace
{
/** A content pack's paths: one archive root folder, and the default patch and licence file inside it. */
bool contentPathsAreSafe (const juce::String& archiveRoot, const juce::String& defaultPatch,
                          const juce::String& licenseFile)
{
    // The trailing slash keeps "PackExtra/x" from passing under the root "Pack". "Pack/Init.patch"
    // passes, while a root such as "a/b" or a licence at "Other/x" is refused.
    const auto prefix = archiveRoot + "/";
    return hubContent::isSafeContentFilePath (archiveRoot) && !archiveRoot.containsChar ('/') &&
           hubContent::isSafeContentFilePath (defaultPatch) && hubContent::isSafeContentFilePath (licenseFile) &&
           defaultPatch.startsWith (prefix) && licenseFile.startsWith (prefix);
}
} // namespace

//==============================================================================
bool VaultService::readProductRecord (const juce::File& recordFile, Record& result)
{
    // The result is cleared first, so an early false leaves no fields from an earlier call.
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
    result.source = stringProperty (record, kSource);
    const auto size = record.getProperty (kSizeBytes, {});
    // A missing or non-integer size reads as 0.
    result.sizeBytes = size.isInt() || size.isInt64() ? (juce::int64)size : 0;
    // Any install type other than factory content, an absent one included, reads as an
    // application.
    result.isFactoryContent = stringProperty (record, kInstallType) == factoryContentType;

    const auto content = record.getProperty (kContent, {});
    // Content is read whenever the object is present, whatever the install type, and without the
    // path checks readVaultedProduct applies.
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

bool VaultService::writeProductMetadata (const VaultLocation& vault, const Product& product,
                                         const juce::String& platform, const juce::File& installer,
                                         const juce::String& source)
{
    if (!isValidProductId (product.id))
        return false;

    // Only "mac" and "win" are accepted; the name is also the key looked up in product.platforms.
    if (platform != "mac" && platform != "win")
        return false;

    if (!isPlainFile (installer) || !isValidLeafFileName (installer.getFileName()))
        return false;

    const auto assetIt = product.platforms.find (platform.toStdString());
    if (assetIt == product.platforms.end())
        return false;

    const auto& asset = assetIt->second;
    const auto installerSize = installer.getSize();
    // The catalogue's size must equal the installer on disk, so a truncated or grown file is not
    // recorded.
    if (!isValidSha256Hex (asset.sha256) || asset.sizeBytes != installerSize)
        return false;

    const bool isContentPack = product.installType == Product::InstallType::factoryContent;
    // A content pack also needs its packId to be the product id, a production https url and paths
    // that pass contentPathsAreSafe.
    if (isContentPack &&
        (product.content.packId != product.id || !isProductionHttpsUrl (asset.url) ||
         !contentPathsAreSafe (product.content.archiveRoot, product.content.defaultPatch, product.content.licenseFile)))
        return false;

    const auto folder = getProductVaultDirectory (vault, product.id);
    // The installer must lie inside the product's own folder. An empty folder means the id or
    // Vault root was refused.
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
    // The size comes from disk, and the check above made it equal the catalogue's size.
    record->setProperty (kSizeBytes, installerSize);
    record->setProperty (kStoredAt, juce::Time::getCurrentTime().toISO8601 (true));
    record->setProperty (kSha256, asset.sha256.toLowerCase());
    record->setProperty (kUrl, asset.url);
    // When the source is left out, readers get an empty string for it.
    if (source.isNotEmpty())
        record->setProperty (kSource, source);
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

    const auto recordFile = getProductMetadataFile (vault, product.id);
    if (recordFile == juce::File())
        return false;

    recordFile.getParentDirectory().createDirectory();

    // Durable: the promotion journals "committed" on the strength of this record being on disk.
    return durableFile::writeTextAtomically (recordFile, hubJson::toFileText (recordVar));
}

bool VaultService::readVaultedProduct (const juce::File& folder, ProductInstance& instance)
{
    // The folder name is the product id, and the record's id must match it below.
    const auto id = folder.getFileName();
    if (folder == juce::File() || folder.isSymbolicLink() || !isValidProductId (id))
        return false;

    const auto recordFile = folder.getChildFile (recordFileName);
    // The record must be a plain file inside this folder, not a link leading elsewhere.
    if (!isPlainFile (recordFile) || !isSecureContainedPath (folder, recordFile, true))
        return false;

    const auto record = readRecord (recordFile);
    if (record.isVoid())
        return false;

    const auto fileName = stringProperty (record, kFileName);
    if (stringProperty (record, kId) != id || !isValidLeafFileName (fileName))
        return false;

    const auto installer = folder.getChildFile (fileName);
    // The record's file name was checked as a single leaf name; the installer must also be
    // contained in the folder and be a plain file.
    if (!isSecureContainedPath (folder, installer, true) || !isPlainFile (installer))
        return false;

    // A record without an install type is read as an application.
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

        // The same path rules as writeProductMetadata apply, so a record that would not have been
        // written is not listed.
        if (product.content.packId != id ||
            !contentPathsAreSafe (product.content.archiveRoot, product.content.defaultPatch,
                                  product.content.licenseFile))
            return false;
    }
    else if (installType != applicationType)
    {
        // An unknown install type makes the whole folder unreadable.
        return false;
    }

    // Sizes come from the installer on disk, not from the record's sizeBytes.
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
    // This is the only platform entry, keyed by the record's platform string; verifyVaultIntegrity
    // compares the installer against its sha256.
    product.platforms[stringProperty (record, kPlatform).toStdString()] = asset;

    // The caller's instance is replaced only on success; every false return leaves it as it was.
    instance = {};
    instance.product = std::move (product);
    instance.state = ProductInstance::State::cached;
    instance.vaultedInstallerPath = installer;
    return true;
}
