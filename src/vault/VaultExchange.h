#pragma once

#include "catalogue/Product.h"

#include "vault/VaultLocation.h"

#include <juce_core/juce_core.h>

#include <utility>

/** The Vault's installers carried on a folder (a USB stick) to a machine without network: written beside the signed
    catalogue by an export, admitted by an import under exactly the rules of a download (the size and SHA-256 the
    signed catalogue publishes, then the durable promotion with the product's record).

    In the folder each installer lies at "<product id>/<installer name>", the name it has in the Vault. Every function
    blocks and touches only files; call them from a worker. */
namespace vaultExchange
{
/** Where the product's installer lies in an exported folder. */
juce::File installerIn (const juce::File& folder, const Product& product);

/** Copies the product's Vault installer into the folder when it is the catalogue's published installer (its
    record's digest and size are the catalogue's) and its bytes still hash to them. False with the reason
    otherwise. */
std::pair<bool, juce::String> exportInstaller (const VaultLocation& vault, const Product& product,
                                               const juce::File& folder);

/** Admits the product's installer found in the folder into the Vault, as a download of it would be: a plain file
    of the published size whose SHA-256 is the published one, promoted with its record. (promoted, message): the
    hub's own integrity message when the bytes are not the published ones, and nothing of them is kept then. */
std::pair<bool, juce::String> importInstaller (const VaultLocation& vault, const Product& product,
                                               const juce::File& folder);

/** The short README an export writes beside the installers. */
juce::String readmeText();
} // namespace vaultExchange
