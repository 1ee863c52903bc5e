/*
 * Keeps and finds the lists of installed files that installed products are checked against. An
 * application's list is a JSON file in a folder beside the install record, named by product id and
 * a random token: writeForBundle writes one and returns its token, and removeOthers deletes the
 * product's other lists. load picks the list for an installed product. For a pack it uses the
 * record inside the version folder, or else the vaulted archive of that version. For an
 * application it uses the list whose token InstallService reads back, or else the bundle's seal.
 */
#include "install/InstallFileRecords.h"

#include "app/HubPaths.h"
#include "install/InstallService.h"
#include "platform/FileSha256.h"
#include "security/HubSecurity.h"
#include "vault/VaultService.h"

namespace installFileRecords
{
juce::File folder()
{
    return HubPaths::getInstallRecordFile().getSiblingFile ("installed-files");
}

juce::File fileFor (const juce::String& productId, const juce::String& token)
{
    // Only a valid product id and a non-empty token of lowercase hex digits can form a name, so
    // neither part can carry a separator or "..". Anything else yields the empty File.
    if (!hubSecurity::isValidProductId (productId) || token.isEmpty() || !token.containsOnly ("0123456789abcdef"))
        return {};
    return folder().getChildFile (productId + "-" + token + ".json");
}

juce::String writeForBundle (const juce::String& productId, const juce::File& bundle)
{
    InstalledFileList list;
    if (!InstalledFileList::fromBundleSeal (bundle, true, list))
        return {};

    // The seal itself is one of the files placed, and a damaged one fails the bundle's own check.
    InstalledFileList::Entry seal;
    seal.path = InstalledFileList::sealPath;
    seal.size = bundle.getChildFile (seal.path).getSize();
    seal.sha256 = fileSha256::compute (bundle.getChildFile (seal.path));
    if (seal.sha256.isEmpty())
        return {};
    list.entries.push_back (seal);
    // ownFiles is cleared before the record is written.
    list.ownFiles.clear();

    // The token is a fresh juce::Uuid string (32 hex digits), so each call names a new file and
    // never overwrites an earlier list.
    const auto token = juce::Uuid().toString();
    const auto file = fileFor (productId, token);
    if (file == juce::File() || !folder().createDirectory() || !list.writeRecord (file))
    {
        // Drops whatever a failed write left behind.
        file.deleteFile();
        return {};
    }
    return token;
}

void removeOthers (const juce::String& productId, const juce::String& keepToken)
{
    if (!hubSecurity::isValidProductId (productId) || !folder().isDirectory())
        return;

    const auto keep = fileFor (productId, keepToken);
    for (const auto& file : folder().findChildFiles (juce::File::findFiles, false, productId + "-*.json"))
    {
        // Another product whose id starts with this one's and a dash is not ours to touch.
        const auto token = file.getFileNameWithoutExtension().substring (productId.length() + 1);
        // An empty keepToken makes keep the empty File, which equals no found file, so every list
        // of the product is deleted.
        if (file != keep && token.length() == 32 && token.containsOnly ("0123456789abcdef"))
            file.deleteFile();
    }
}

bool load (const Product& product, const juce::File& installedLocation, const VaultLocation& vault,
           InstalledFileList& list, juce::String& reason)
{
    if (product.installType == Product::InstallType::factoryContent)
    {
        const auto ownFiles = juce::StringArray ("manifest.json", InstalledFileList::packRecordName);
        if (InstalledFileList::readRecord (installedLocation.getChildFile (InstalledFileList::packRecordName), list))
        {
            list.ownFiles = ownFiles;
            return true;
        }

        VaultService::Record record;
        const auto archive = VaultService::getVaultedInstallerPath (vault, product.id);
        // The archive is used only when the Vault record's version equals the installed version
        // folder's name; otherwise its contents could describe another version.
        if (archive != juce::File() &&
            VaultService::readProductRecord (VaultService::getProductMetadataFile (vault, product.id), record) &&
            record.version == installedLocation.getFileName() && InstalledFileList::fromArchive (archive, list))
        {
            list.ownFiles = ownFiles;
            return true;
        }

        reason = "No record of the installed files was found, and the Vault does not hold this version's archive.";
        return false;
    }

    const auto token = InstallService::readFilesToken (product.id);
    if (token.isNotEmpty() && InstalledFileList::readRecord (fileFor (product.id, token), list))
        return true;

    if (InstalledFileList::fromBundleSeal (installedLocation, false, list))
        return true;

    reason = "No record of the installed files was found, and the application carries no readable seal.";
    return false;
}
} // namespace installFileRecords
