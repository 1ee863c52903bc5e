// A sound pack takes the install service's road up to the worker, which hands the archive to the factory-content
// installer; lookups and start-up recovery reach the pack folders the same way.

#include "app/HubPaths.h"
#include "install/FactoryContentInstallService.h"
#include "install/InstallService.h"

#include "support/InstallFixture.h"
#include "support/TempHome.h"

namespace
{
class SoundPackInstallTest : public orvenTest::TempHomeTest
{
protected:
    /** A pack archive with its root folder, default patch and licence. */
    juce::File makeArchive (const juce::String& patchText)
    {
        const auto source = tempRoot().getChildFile ("pack-source");
        orvenTest::writeFile (source.getChildFile ("Keys/Default.patch"), patchText);
        orvenTest::writeFile (source.getChildFile ("Keys/LICENSE.txt"), "CC-BY-4.0");
        orvenTest::writeFile (source.getChildFile ("Keys/Samples/C4.wav"), "RIFF....WAVE");

        juce::ZipFile::Builder builder;
        for (const auto* path : {"Keys/Default.patch", "Keys/LICENSE.txt", "Keys/Samples/C4.wav"})
            builder.addFile (source.getChildFile (path), 6, path);

        const auto archive = tempRoot().getChildFile ("ORVEN-Keys-1.0.0.zip");
        archive.deleteFile();
        juce::FileOutputStream out (archive);
        EXPECT_TRUE (builder.writeToStream (out, nullptr));
        out.flush();
        return archive;
    }

    Product packProduct (const juce::File& archive) const
    {
        auto product = orvenTest::dawProduct (archive, "1.0.0");
        product.id = "orven-keys";
        product.name = "ORVEN Keys";
        product.installType = Product::InstallType::factoryContent;
        product.content = {"orven-keys", "Keys", "Keys/Default.patch", "Keys/LICENSE.txt", "CC-BY-4.0", {}, {}};
        return product;
    }
};

TEST_F (SoundPackInstallTest, PackInstallsThroughTheServiceAndIsFoundAndRecovered)
{
    const auto archive = makeArchive ("first");
    const auto product = packProduct (archive);
    const auto vaulted = orvenTest::vaultInstaller (product, archive);

    const auto versionFolder = HubPaths::getFactoryContentDirectory().getChildFile ("orven-keys/1.0.0");
    {
        InstallService service;
        EXPECT_EQ (InstallService::findInstalledLocation (product), juce::File());

        const auto outcome = orvenTest::installAndWait (service, product, vaulted);
        ASSERT_TRUE (outcome.ok) << outcome.message;
        EXPECT_EQ (outcome.message, "Installed ORVEN Keys to " + versionFolder.getFullPathName() + ".");
        EXPECT_EQ (InstallService::findInstalledLocation (product), versionFolder);
        EXPECT_EQ (versionFolder.getChildFile ("Keys/Default.patch").loadFileAsString(), "first");
        // Packs have their own manifest; they never enter the applications record.
        EXPECT_FALSE (HubPaths::getInstallRecordFile().exists());
    }

    // A staging folder left by an install that died is cleared when the next service starts.
    const auto staging = versionFolder.getSiblingFile ("1.0.0.installing-0123456789abcdef0123456789abcdef");
    orvenTest::writeFile (staging.getChildFile ("Keys/Default.patch"), "half");
    InstallService restarted;
    EXPECT_FALSE (staging.exists());
    EXPECT_EQ (InstallService::findInstalledLocation (product), versionFolder);
}
} // namespace
