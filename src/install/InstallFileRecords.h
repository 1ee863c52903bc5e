#pragma once

#include "catalogue/Product.h"
#include "install/InstalledFileList.h"
#include "vault/VaultLocation.h"

/** Where the lists of installed files live, and which list an installed product is checked against.

    An application's list is kept beside "installed.json", in "installed-files/<product id>-<token>.json"; the install
    record's entry names the token, so a list counts only once the install it describes was committed, and a list
    left by an install that did not finish is never read. A sound pack's list is "installed-files.json" inside its
    installed folder, promoted together with the pack. */
namespace installFileRecords
{
/** The folder of the applications' lists. */
juce::File folder();

/** The list file of a token. */
juce::File fileFor (const juce::String& productId, const juce::String& token);

/** Writes the list of an application bundle just verified, taken from its seal with the sizes on the disk, under a
    fresh token. The token, or empty when no list could be written (the seal then stands in for it). */
juce::String writeForBundle (const juce::String& productId, const juce::File& bundle);

/** Removes the product's lists other than the one of `keepToken` (all of them when it is empty). */
void removeOthers (const juce::String& productId, const juce::String& keepToken);

/** The list an installed product is checked against: its record; failing that the bundle's seal (an application)
    or the vaulted archive of the installed version (a sound pack). False with the reason when there is none. */
bool load (const Product& product, const juce::File& installedLocation, const VaultLocation& vault,
           InstalledFileList& list, juce::String& reason);
} // namespace installFileRecords
