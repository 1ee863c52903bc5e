#pragma once

#include "catalogue/Product.h"
#include "install/InstallService.h"

#include "support/MacBundleFixture.h"

#include <functional>
#include <vector>

/** Vaulted installers and installer images for the install service's tests. */
namespace orvenTest
{
/** The DAW's catalogue record at a version, with a "mac" asset describing the installer file (its size and
    SHA-256; the URL is the built-in one's form). */
Product dawProduct (const juce::File& installer, const juce::String& version = "13.0.0");

/** Copies the installer into the product's Vault folder and has the Vault write its "vault.json", as a finished
    download does; `edit` may then change the record. Returns the vaulted installer. */
juce::File vaultInstaller (const Product& product, const juce::File& installer,
                           const std::function<void (juce::DynamicObject&)>& edit = {});

/** One bundle of an image: its name at the volume's top, its contents and how it is signed. `afterSigning`, when set,
    runs on the signed bundle before the image is made. */
struct ImageBundle
{
    juce::String name = "ORVEN DAW.app";
    BundleSpec bundle;
    SigningSpec signing;
    std::function<void (const juce::File& bundle)> beforeSigning;
    std::function<void (const juce::File& bundle)> afterSigning;
};

/** Builds the bundles in a scratch folder beside the image, signs them and packs them with make-image. */
bool makeImage (const juce::File& image, const std::vector<ImageBundle>& bundles, juce::String& output);

struct InstallOutcome
{
    bool done = false;
    bool ok = false;
    juce::String message;
};

/** Calls installProduct and pumps the message loop until onDone has run. */
InstallOutcome installAndWait (InstallService& service, const Product& product, const juce::File& installer,
                               int timeoutMs = 120000);

/** "OrvenHubMount_" folders in the temporary folder. */
juce::Array<juce::File> mountFolders();

/** Entries of an applications folder that an install leaves only while it runs or after a failure: hidden staged
    copies, backups and promotion journals. */
juce::StringArray installArtefacts (const juce::File& applicationsFolder);
} // namespace orvenTest
