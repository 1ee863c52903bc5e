#include "catalogue/Product.h"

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
