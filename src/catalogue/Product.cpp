/*
 * Finds the delta patch published from a given installer digest, finds the asset stored under this
 * build's platform key, and tells whether a product id names the DAW, either ignoring letter case
 * or exactly.
 */
#include "catalogue/Product.h"

const Product::DeltaPatch* Product::PlatformAsset::findDeltaFrom (const juce::String& installerSha256) const
{
    // Trimmed and lower-cased because stored digests are lower-case hex, so callers may pass any
    // case or stray spaces.
    const auto digest = installerSha256.trim().toLowerCase();
    // An empty digest, or the asset's own digest, gives null: no patch leads from the asset to
    // itself.
    if (digest.isEmpty() || digest == sha256)
        return nullptr;
    for (const auto& delta : deltas)
        if (delta.fromSha256 == digest)
            return &delta;
    return nullptr;
}

const Product::PlatformAsset* Product::getAssetForCurrentPlatform() const
{
    const auto found = platforms.find (currentPlatformKey);
    return found != platforms.end() ? &found->second : nullptr;
}

bool hub::isDawProduct (const juce::String& productId)
{
    return productId.equalsIgnoreCase (dawProductId);
}

bool hub::isDawProductSpeltExactly (const juce::String& productId)
{
    return productId == dawProductId;
}
