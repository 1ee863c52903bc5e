#pragma once

#include "catalogue/ProductInstance.h"

/** What a download of the offered version costs when the catalogue publishes a patch from the installer the Vault
    holds: the window, the detail pane and the command line say it the same way. */
namespace hub
{
/** The patch a download of the offered installer fetches in place of the whole one: published from the Vault copy's
    digest, for a Vault copy of another version. Null otherwise. */
const Product::DeltaPatch* findUpdatePatch (const ProductInstance& instance);

/** "Update 8.3 MB instead of 128.3 MB"; empty when no patch applies. */
juce::String getUpdateSizeText (const ProductInstance& instance);

/** "8.3 MB, a patch from 12.0.0 (128.3 MB in full)"; empty when no patch applies. */
juce::String getUpdatePatchText (const ProductInstance& instance);

} // namespace hub
