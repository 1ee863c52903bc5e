#include "vault/PublishedInstaller.h"

#include "security/HubSecurity.h"
#include "vault/DownloadMessages.h"
#include "vault/VaultService.h"

using namespace hubSecurity;

namespace
{
/** An installer name that cannot be mistaken for one of the Vault's own files. */
bool isUsableInstallerName (const juce::String& name)
{
    return isValidLeafFileName (name) && !VaultService::isVaultArtefactName (name);
}
} // namespace

namespace publishedInstaller
{
const Product::PlatformAsset* find (const Product& product, juce::String& message)
{
    const auto asset = product.platforms.find (platformKey.toStdString());
    const auto* published = asset != product.platforms.end() ? &asset->second : nullptr;

    if (!isValidProductId (product.id))
    {
        message = downloadMessages::invalidIdentity;
        return nullptr;
    }

    if (published == nullptr || published->url.trim().isEmpty())
    {
        message = downloadMessages::notPublished;
        return nullptr;
    }

    if (!isProductionHttpsUrl (published->url) || published->sizeBytes <= 0 || !isValidSha256Hex (published->sha256))
    {
        message = downloadMessages::incompleteIdentity;
        return nullptr;
    }
    return published;
}

juce::String fileName (const Product& product, const juce::String& url)
{
    auto name = juce::File::createLegalFileName (juce::URL (url).getFileName());
    if (isUsableInstallerName (name))
        return name;

    // A sound pack is installed from a zip archive, and its installer refuses any other name.
    const bool isContentPack = product.installType == Product::InstallType::factoryContent;
    return product.id + (isContentPack ? ".zip" : (platformKey == "mac" ? ".dmg" : ".exe"));
}
} // namespace publishedInstaller
