/*
 * Helpers that put installers where the install service expects them and run installs to the end.
 * dawProduct describes an installer file by its hash and size, and vaultInstaller copies the file
 * into the Vault and has VaultService write the record. makeImage builds, signs and packs bundles,
 * and installAndWait turns InstallService's asynchronous callback into a return value by pumping
 * the message loop. The two listing helpers let tests check what an install left behind.
 */
#include "support/InstallFixture.h"

#include "app/HubPaths.h"
#include "install/SystemTools.h"
#include "vault/VaultService.h"

#include "support/MessagePump.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

namespace orvenTest
{
// The asset's SHA-256 and size are read from the installer file itself, so the record matches
// whatever bytes the test wrote.
Product dawProduct (const juce::File& installer, const juce::String& version)
{
    Product product;
    product.id = "orven-daw";
    product.name = "ORVEN DAW";
    product.vendor = "ORVEN DAW";
    product.version = version;
    product.description = "Audio workstation";
    product.category = "DAW";
    product.platforms["mac"] = {"https://downloads.orven.example/downloads/" + installer.getFileName(),
                                juce::SHA256 (installer).toHexString(), installer.getSize()};
    return product;
}

// Copy and record failures use ADD_FAILURE, so the test goes on and the returned path may not
// exist.
juce::File vaultInstaller (const Product& product, const juce::File& installer,
                           const std::function<void (juce::DynamicObject&)>& edit)
{
    const auto folder = VaultLocation::fromHubPaths().directory.getChildFile (product.id);
    folder.createDirectory();
    const auto vaulted = folder.getChildFile (installer.getFileName());
    if (!installer.copyFileTo (vaulted))
        ADD_FAILURE() << "could not copy " << installer.getFullPathName();

    // The record the Vault itself writes, so that the installer's checks are held to the real format.
    if (!VaultService::writeProductMetadata (VaultLocation::fromHubPaths(), product, "mac", vaulted))
        ADD_FAILURE() << "the Vault refused the record of " << product.id;

    // The record is reread and handed to the callback as an object, then written back with CRLF
    // line ends; if it does not parse to an object, the callback is skipped but the text is still
    // rewritten.
    if (edit)
    {
        const auto recordFile = VaultService::getProductMetadataFile (VaultLocation::fromHubPaths(), product.id);
        auto record = juce::JSON::parse (recordFile);
        if (auto* object = record.getDynamicObject())
            edit (*object);
        recordFile.replaceWithText (juce::JSON::toString (record), false, false, "\r\n");
    }
    return vaulted;
}

// The scratch folder is wiped first so leftovers of an earlier run never reach the image.
// beforeSigning changes what the signature will cover, and afterSigning alters a bundle that is
// already signed. A failed signing returns false at once and leaves the folder in place.
bool makeImage (const juce::File& image, const std::vector<ImageBundle>& bundles, juce::String& output)
{
    const auto volume = image.getSiblingFile (image.getFileNameWithoutExtension() + "-volume");
    volume.deleteRecursively();
    volume.createDirectory();

    for (const auto& spec : bundles)
    {
        const auto bundle = makeBundle (volume, spec.name, spec.bundle);
        if (spec.beforeSigning)
            spec.beforeSigning (bundle);
        if (!signBundle (bundle, spec.signing, output))
            return false;
        if (spec.afterSigning)
            spec.afterSigning (bundle);
    }

    const bool made =
        systemTools::runProcess (
            {macToolsExecutable(), "make-image", volume.getFullPathName(), image.getFullPathName()}, output) == 0;
    volume.deleteRecursively();
    return made;
}

// The callback captures a shared_ptr, so a call that arrives after the timeout still writes to
// live memory; on timeout the returned copy has done false.
InstallOutcome installAndWait (InstallService& service, const Product& product, const juce::File& installer,
                               int timeoutMs)
{
    auto outcome = std::make_shared<InstallOutcome>();
    service.installProduct (product, installer,
                            [outcome] (bool ok, const juce::String& message)
                            {
                                outcome->done = true;
                                outcome->ok = ok;
                                outcome->message = message;
                            });
    pumpUntil ([outcome] { return outcome->done; }, timeoutMs);
    return *outcome;
}

juce::Array<juce::File> mountFolders()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "OrvenHubMount_*");
}

// Only the folder's top level is scanned, so leftovers nested deeper are not reported.
juce::StringArray installArtefacts (const juce::File& applicationsFolder)
{
    juce::StringArray names;
    for (const auto& entry :
         juce::RangedDirectoryIterator (applicationsFolder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (name.startsWith (".orven-") || name.contains (".backup-") || name.contains (".installing-"))
            names.add (name);
    }
    return names;
}
} // namespace orvenTest
