#pragma once

#include "catalogue/Product.h"

/** What the catalogue publishes as a product's installer for this platform, as a download and an import from a
    folder both read it: the record, and the name the installer takes in the product's Vault folder. */
namespace publishedInstaller
{
/** The catalogue's platform key of the installers the hub fetches. */
inline const juce::String platformKey = "mac";

/** The product's published installer when its identity is complete and valid (a valid product id, an https URL,
    a size and a SHA-256); null with the failure message (the download's words) otherwise. */
const Product::PlatformAsset* find (const Product& product, juce::String& message);

/** The installer's name in the Vault: the URL's file name, or one made from the product id when that name is
    unusable. */
juce::String fileName (const Product& product, const juce::String& url);
} // namespace publishedInstaller
