/*
 * Gives each test a temporary home holding a DAW installed from a freshly built signed image and a
 * sound pack installed from a freshly built zip archive, each installer first vaulted and then
 * installed through InstallService. SetUp has to run before either install, because every install
 * and check uses the locations it derives from the temporary root. The products and vaulted
 * installer paths are kept in fields, so tests can damage, verify, repair or uninstall them and
 * confirm the Vault copy is still there. check runs InstallMaintenance's verification against the
 * Vault found from the hub paths, and findings turns a report into one comparable string.
 */
#pragma once

// A test's own installs of the DAW (from a signed image) and of a sound pack (from a zip archive), both vaulted and
// installed through the install service.

#include "install/InstallMaintenance.h"
#include "vault/VaultLocation.h"

#include "InstalledProducts.h"
#include "support/InstallFixture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace orvenTest
{
class InstalledCareFixture : public TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Set only after the base SetUp, because tempRoot has to exist before the install
        // locations can be placed under it.
        locations = installed::locationsIn (tempRoot());
    }

    /** The DAW installed from a vaulted image; its bundle. */
    juce::File installDaw()
    {
        const auto image = tempRoot().getChildFile ("images/ORVEN-DAW.dmg");
        image.getParentDirectory().createDirectory();
        juce::String output;
        ImageBundle bundle;
        // The bank files are written before signing, so the image's seal covers them and damage to
        // Bank1 or Bank2 later shows up in a check and in codesign.
        bundle.beforeSigning = [] (const juce::File& b)
        {
            writeFile (b.getChildFile ("Contents/Resources/Banks/Bank1.bin"), "bank one bytes");
            writeFile (b.getChildFile ("Contents/Resources/Banks/Bank2.bin"), "bank two bytes");
        };
        // EXPECT instead of ASSERT, since ASSERT cannot be used in a function that returns a
        // value; a failed image build still fails the test.
        EXPECT_TRUE (makeImage (image, {bundle}, output)) << output;
        dawProduct = orvenTest::dawProduct (image);
        // The vaulted installer path is kept so repair tests can reinstall from it and uninstall
        // tests can confirm it survives.
        dawInstaller = vaultInstaller (dawProduct, image);

        InstallService service (locations);
        const auto outcome = installAndWait (service, dawProduct, dawInstaller);
        EXPECT_TRUE (outcome.ok) << outcome.message;
        return InstallService::findInstalledLocation (dawProduct.id, locations);
    }

    /** The pack installed from a vaulted archive; its version folder. */
    juce::File installPack()
    {
        const auto source = tempRoot().getChildFile ("pack-source");
        writeFile (source.getChildFile ("Keys/Default.patch"), "patch");
        writeFile (source.getChildFile ("Keys/LICENSE.txt"), "CC-BY-4.0");
        writeFile (source.getChildFile ("Keys/Samples/C4.wav"), "RIFF....WAVE C4");
        writeFile (source.getChildFile ("Keys/Samples/D4.wav"), "RIFF....WAVE D4");

        juce::ZipFile::Builder builder;
        for (const auto* path :
             {"Keys/Default.patch", "Keys/LICENSE.txt", "Keys/Samples/C4.wav", "Keys/Samples/D4.wav"})
            builder.addFile (source.getChildFile (path), 6, path);
        const auto archive = tempRoot().getChildFile ("ORVEN-Keys-1.0.0.zip");
        {
            juce::FileOutputStream out (archive);
            EXPECT_TRUE (builder.writeToStream (out, nullptr));
        }

        packProduct = orvenTest::dawProduct (archive, "1.0.0");
        const auto pack = installed::keysPack();
        // The product is built with the DAW helper and version "1.0.0", then given the pack's id,
        // name, install type and content, so it is installed as a pack.
        packProduct.id = pack.id;
        packProduct.name = pack.name;
        packProduct.installType = pack.installType;
        packProduct.content = pack.content;
        packInstaller = vaultInstaller (packProduct, archive);

        InstallService service (locations);
        const auto outcome = installAndWait (service, packProduct, packInstaller);
        EXPECT_TRUE (outcome.ok) << outcome.message;
        // Uses the Product overload, which yields the pack's version folder and not its parent.
        return InstallService::findInstalledLocation (packProduct, locations);
    }

    installedFileVerifier::Report check (const Product& product)
    {
        installedFileVerifier::Report report;
        juce::String failure;
        // A false return means the check itself could not run, which is separate from any damage
        // the report lists.
        EXPECT_TRUE (InstallMaintenance::verifyNow (product, locations, VaultLocation::fromHubPaths(), report, failure))
            << failure;
        return report;
    }

    static juce::String findings (const installedFileVerifier::Report& report)
    {
        // The detail lines are joined with "|" so tests can compare a single line such as
        // "missing: Keys/Samples/C4.wav".
        return report.detailLines().joinIntoString ("|");
    }

    InstallService::Locations locations;
    Product dawProduct, packProduct;
    juce::File dawInstaller, packInstaller;
};

} // namespace orvenTest
