// Where the hub model keeps the Vault: the place it decided at its start, whatever settings.json says later, and after
// a move the new place for every service (downloads, installs, the Vault's own listing and deletes).

#include "app/HubPaths.h"
#include "app/HubSettings.h"
#include "hub/HubModel.h"

#include "support/CapturingLogger.h"
#include "support/ManifestText.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/TestWorld.h"
#include "support/VaultFixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvenTest;

struct Outcomes : HubModel::Listener
{
    void downloadFinished (const juce::String& id, bool ok, const juce::String& message) override
    {
        downloads.add (id + (ok ? " ok" : " failed: " + message));
    }
    void installFinished (const juce::String& id, bool ok, const juce::String& message) override
    {
        installs.add (id + (ok ? " ok" : " failed: " + message));
    }
    void vaultMoveEnded (bool wasMoved, const juce::String& text) override
    {
        moved = wasMoved;
        moveText = text;
        moveEnded = true;
    }

    juce::StringArray downloads, installs;
    bool moveEnded = false, moved = false;
    juce::String moveText;
};

class HubModelVaultPlaceTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        testWorld::clearServedFiles();
    }

    void TearDown() override
    {
        if (model != nullptr)
            model->removeListener (&outcomes);
        model.reset();
        pumpFor (50);
        TempHomeTest::TearDown();
    }

    Product served (const juce::String& id, juce::uint32 seed)
    {
        const auto bytes = makeInstallerBytes (64 * 1024, seed);
        auto product = makeProduct (id, "1.0.0",
                                    testWorld::serveBytes (testWorld::downloadsHost, "/" + id + ".dmg", bytes), bytes);
        product.name = id;
        return product;
    }

    void download (const juce::String& id)
    {
        const auto before = outcomes.downloads.size();
        model->handleProductAction (id, "download");
        ASSERT_TRUE (pumpUntil ([&] { return outcomes.downloads.size() > before; }, 60000));
        EXPECT_EQ (outcomes.downloads[outcomes.downloads.size() - 1], id + " ok");
    }

    CapturingLogger log;
    Outcomes outcomes;
    std::unique_ptr<HubModel> model;
};

TEST_F (HubModelVaultPlaceTest, TheVaultStaysWhereTheModelPutItUntilItMovesThenEveryServiceUsesTheNewPlace)
{
    ORVEN_REQUIRE_TESTWORLD();
    const auto keys = served ("orven-keys", 1);
    const auto drums = served ("orven-drums", 2);
    HubPaths::ensureDirectoriesExist();
    HubPaths::getLocalManifestOverrideFile().replaceWithText (manifestText ({keys, drums}));

    model = std::make_unique<HubModel>();
    model->dialogs.askOkCancel = [] (const juce::String&, const juce::String&, const juce::String&, const juce::String&,
                                     std::function<void (bool)> answer) { answer (true); };
    model->addListener (&outcomes);
    model->start();
    const auto startPlace = HubPaths::getDefaultVaultDirectory();
    ASSERT_EQ (model->getVaultDirectory(), startPlace);

    // settings.json is edited behind the running hub, to a folder that exists: the hub goes on using its Vault.
    const auto edited = home().getChildFile ("Edited/Vault");
    ASSERT_TRUE (edited.createDirectory());
    ASSERT_TRUE (HubSettings().setVaultDirectory (edited));

    download ("orven-keys");
    EXPECT_TRUE (startPlace.getChildFile ("orven-keys/orven-keys.dmg").existsAsFile());
    EXPECT_FALSE (edited.getChildFile ("orven-keys").exists()) << "nothing lands where the edited file points";
    EXPECT_EQ (model->getVaultDirectory(), startPlace);
    EXPECT_FALSE (model->isVaultDirectoryChosen());
    ASSERT_NE (model->findInstance ("orven-keys"), nullptr);
    EXPECT_EQ (model->findInstance ("orven-keys")->vaultedInstallerPath.getParentDirectory().getParentDirectory(),
               startPlace);

    // A move: from the place in use (not the edited one) to the new place, and every service follows.
    const auto movedTo = home().getChildFile ("Moved/Vault");
    model->startVaultMove (movedTo);
    ASSERT_TRUE (pumpUntil ([&] { return outcomes.moveEnded; }, 60000));
    ASSERT_TRUE (outcomes.moved) << outcomes.moveText;
    EXPECT_EQ (model->getVaultDirectory(), movedTo);
    EXPECT_TRUE (model->isVaultDirectoryChosen());
    EXPECT_EQ (model->getVaultService().getVaultDirectory(), movedTo);
    EXPECT_EQ (model->getDownloadService().getVaultLocation().directory, movedTo);
    EXPECT_EQ (HubSettings().getVaultDirectory(), movedTo) << "the hub's own settings were written, the edit with them";
    EXPECT_FALSE (startPlace.getChildFile ("orven-keys").exists());
    EXPECT_FALSE (edited.getChildFile ("orven-keys").exists());

    // A download lands in the new place.
    download ("orven-drums");
    EXPECT_TRUE (movedTo.getChildFile ("orven-drums/orven-drums.dmg").existsAsFile());
    EXPECT_FALSE (startPlace.getChildFile ("orven-drums").exists());

    // An install takes the installer and its record from the new place: the record checks pass, and what stops it is
    // the installer itself (these bytes are no disk image), not a record it could not find.
    model->handleProductAction ("orven-keys", "install");
    ASSERT_TRUE (pumpUntil ([&] { return outcomes.installs.size() == 1; }, 60000));
    EXPECT_TRUE (outcomes.installs[0].startsWith ("orven-keys failed: ")) << outcomes.installs[0];
    EXPECT_FALSE (outcomes.installs[0].contains ("not the exact trusted payload")) << outcomes.installs[0];
    EXPECT_FALSE (outcomes.installs[0].contains ("Installer not found")) << outcomes.installs[0];

    // A delete removes the copy in the new place.
    model->handleProductAction ("orven-drums", "delete-vault");
    EXPECT_FALSE (movedTo.getChildFile ("orven-drums").exists());
    EXPECT_TRUE (movedTo.getChildFile ("orven-keys").exists());
}
} // namespace
