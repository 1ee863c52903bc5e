/*
 * Finds the catalogue's delta patch that turns the Vault's installer into the offered one, and
 * phrases that patch's size next to the size of the full installer.
 */
#include "hub/UpdateSize.h"

#include "platform/ByteSizeText.h"

namespace hub
{
const Product::DeltaPatch* findUpdatePatch (const ProductInstance& instance)
{
    const auto* asset = instance.product.getAssetForCurrentPlatform();
    // With no Vault copy, or one already at the offered version, there is nothing to patch from.
    // Otherwise the patch is looked up by the Vault copy's digest, not by its version.
    if (asset == nullptr || instance.vaultedVersion.isEmpty() || instance.vaultedVersion == instance.product.version)
        return nullptr;
    return asset->findDeltaFrom (instance.vaultedSha256);
}

juce::String getUpdateSizeText (const ProductInstance& instance)
{
    const auto* patch = findUpdatePatch (instance);
    // The asset is not null here: a patch is only ever returned after findUpdatePatch has found
    // that asset.
    return patch != nullptr ? "Update " + byteSizeText::format (patch->sizeBytes) + " instead of " +
                                  byteSizeText::format (instance.product.getAssetForCurrentPlatform()->sizeBytes)
                            : juce::String();
}

juce::String getUpdatePatchText (const ProductInstance& instance)
{
    const auto* patch = findUpdatePatch (instance);
    if (patch == nullptr)
        return {};
    return byteSizeText::format (patch->sizeBytes) + ", a patch from " + patch->fromVersion + " (" +
           byteSizeText::format (instance.product.getAssetForCurrentPlatform()->sizeBytes) + " in full)";
}

} // namespace hub
