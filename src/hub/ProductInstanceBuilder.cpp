// The rules of the library's instances: one per offered product, its state from the work in progress, the Vault and
// the disk, then the Vault's products that are no longer offered.

#include "hub/ProductInstanceBuilder.h"

#include "catalogue/ManifestService.h"
#include "install/InstallService.h"
#include "install/InstalledVersionDetector.h"

#include <algorithm>

namespace
{
using State = ProductInstance::State;

/** What an installed copy's version is: a content pack has none of its own on disk, so it is the offered one. An
    application's comes from the cache when there is one (no process while its bundle is unchanged). */
juce::String installedVersionOf (const Product& product, const juce::File& location, InstalledVersionCache* versions)
{
    if (product.installType == Product::InstallType::factoryContent)
        return product.version;
    return versions != nullptr ? versions->versionAt (location) : InstalledVersionDetector::detectVersionAt (location);
}

/** One offered product's instance: its installer from the Vault's list (`vaulted`, or null), its installed copy, and
    its state, the first that applies of downloading, installing, installed or updateAvailable, cached and
    notInstalled; with its "[HUB][CATALOG]" log line. */
ProductInstance offeredInstance (const Product& product, const ProductInstance* vaulted,
                                 const std::map<juce::String, double>& downloads,
                                 const std::set<juce::String>& installs, InstalledVersionCache* versions)
{
    ProductInstance instance;
    instance.product = product;
    if (vaulted != nullptr)
    {
        instance.vaultedInstallerPath = vaulted->vaultedInstallerPath;
        instance.vaultedVersion = vaulted->product.version;
        if (const auto* record = vaulted->product.getAssetForCurrentPlatform())
            instance.vaultedSha256 = record->sha256;
    }
    const bool inVault = instance.vaultedInstallerPath.existsAsFile();
    if (!inVault)
        instance.vaultedVersion = instance.vaultedSha256 = {};

    const auto location = InstallService::findInstalledLocation (product);
    const bool installedCopy = location.exists();
    if (installedCopy)
        instance.installedVersion = installedVersionOf (product, location, versions);

    if (const auto download = downloads.find (product.id); download != downloads.end())
    {
        instance.state = State::downloading;
        instance.downloadProgress = download->second;
    }
    else if (installs.count (product.id) > 0)
    {
        instance.state = State::installing;
    }
    else if (installedCopy)
    {
        // An unreadable version counts as installed: never offer an update that cannot be compared.
        if (instance.installedVersion.isNotEmpty() &&
            compareProductVersions (instance.installedVersion, product.version) < 0)
        {
            instance.state = State::updateAvailable;
            instance.updateAvailable = true;
            instance.availableVersion = product.version;
        }
        else
        {
            instance.state = State::installed;
        }
    }
    else if (inVault)
    {
        instance.state = State::cached;
    }
    else
    {
        instance.state = State::notInstalled;
    }

    juce::Logger::writeToLog (
        "[HUB][CATALOG] id=" + product.id + " offered=" + product.version +
        " installed=" + (instance.installedVersion.isEmpty() ? juce::String ("none") : instance.installedVersion) +
        " state=" + ProductInstance::getStateLogWord (instance.state));

    return instance;
}
} // namespace

std::vector<ProductInstance> ProductInstanceBuilder::build (const std::vector<Product>& offered,
                                                            std::vector<ProductInstance> vaultedProducts,
                                                            const std::map<juce::String, double>& downloads,
                                                            const std::set<juce::String>& installs,
                                                            InstalledVersionCache* versions)
{
    std::vector<ProductInstance> list;

    // Each offered product's Vault installer comes from the Vault's own list, which holds every folder whose record
    // passes the Vault's checks: asking the Vault product by product repeats those checks on the Vault root and its
    // ancestry for every product, and a 200-product catalogue then takes several frames to rebuild.
    std::map<juce::String, const ProductInstance*> vaultedInstallers;
    for (const auto& vaulted : vaultedProducts)
        vaultedInstallers.emplace (vaulted.product.id, &vaulted);

    for (const auto& product : offered)
    {
        const auto found = vaultedInstallers.find (product.id);
        list.push_back (offeredInstance (product, found != vaultedInstallers.end() ? found->second : nullptr, downloads,
                                         installs, versions));
    }

    // Products only the Vault still holds (no longer offered), after the offered ones.
    const auto offeredCount = list.size();
    for (auto& vaulted : vaultedProducts)
    {
        const auto alreadyListed =
            std::any_of (list.begin(), list.begin() + (std::ptrdiff_t)offeredCount,
                         [&vaulted] (const ProductInstance& i) { return i.product.id == vaulted.product.id; });
        if (alreadyListed)
            continue;

        const auto location = InstallService::findInstalledLocation (vaulted.product);
        if (location.exists())
        {
            vaulted.installedVersion = installedVersionOf (vaulted.product, location, versions);
            vaulted.state = State::installed;
        }
        if (installs.count (vaulted.product.id) > 0)
            vaulted.state = State::installing;

        list.push_back (std::move (vaulted));
    }

    return list;
}
