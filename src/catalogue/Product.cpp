#include "catalogue/Product.h"

const Product::PlatformAsset* Product::getAssetForCurrentPlatform() const
{
    const auto found = platforms.find (currentPlatformKey);
    return found != platforms.end() ? &found->second : nullptr;
}
