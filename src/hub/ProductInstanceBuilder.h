#pragma once

#include "catalogue/Product.h"
#include "catalogue/ProductInstance.h"
#include "install/InstalledVersionCache.h"

#include <map>
#include <set>
#include <vector>

/** The library's rules: what instances a catalogue, the Vault, the disk and the work in progress make. */
struct ProductInstanceBuilder
{
    /** One instance per offered product in order, its state from the work in progress, the Vault and the disk
        (downloading, installing, installed or updateAvailable, cached, notInstalled; the first that applies), each
        with its "[HUB][CATALOG]" log line; then the Vault's products that are not offered (exact id comparison),
        installed when found on disk, without a log line. `vaultedProducts` is the Vault's list
        (VaultService::getVaultedProducts): an offered product's installer is the one listed under exactly its id.
        Installed applications' versions come from `versions` when given, else they are read afresh. */
    static std::vector<ProductInstance> build (const std::vector<Product>& offered,
                                               std::vector<ProductInstance> vaultedProducts,
                                               const std::map<juce::String, double>& downloads,
                                               const std::set<juce::String>& installs,
                                               InstalledVersionCache* versions = nullptr);
};
