// The product actions through the hub's own buttons, against the real services: downloads from the test world's
// vendor servers (a slow one to watch the progress, one that stalls to cancel, one that fails), installs of signed
// images and of a sound pack from the Vault, open, reveal, delete from the Vault, and every dialog's text.

#include "HubFixture.h"

#include "support/ComponentProbes.h"
#include "support/ComponentRender.h"
#include "support/CraftedZip.h"
#include "support/InstallFixture.h"
#include "support/ManifestSigning.h"
#include "support/ScriptedServer.h"
#include "support/TestWorld.h"
#include "support/UiDriving.h"
#include "support/VaultFixtures.h"
#include "vault/VaultLocation.h"

#include <atomic>
#include <sys/mount.h>

namespace
{
using namespace hubTest;
using orvenTest::ScriptedServer;
using Icon = HubDialogs::Icon;

// This machine has no /Applications folder.
const juce::String installedToUser = "Installed to ~/Applications (this system has no /Applications folder).";

class MainHubActionsTest : public HubTest
{
protected:
    static void SetUpTestSuite() { server = std::make_unique<ScriptedServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override
    {
        HubTest::SetUp();
        orvenTest::testWorld::clearServedFiles();
        // The vendor's server answers, so the hub is online and offers downloads.
        orvenTest::testWorld::serveSignedManifest (ManifestService::getBuiltInManifestText());
    }

    ProductCard& card (const juce::String& id)
    {
        auto* found = hub->getLibrary().getProductGrid().findCard (id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    /** The caption of the card's primary button. */
    juce::String caption (const juce::String& id)
    {
        auto* button = orvenTest::findChild<juce::TextButton> (card (id));
        return button != nullptr ? button->getButtonText() : juce::String();
    }

    /** Presses the card's primary button, which must read `expected`. */
    void press (const juce::String& id, const juce::String& expected)
    {
        auto* button = orvenTest::findTextButton (card (id), expected);
        ASSERT_NE (button, nullptr) << id << " has no " << expected << " button but " << caption (id);
        orvenTest::click (*button);
    }

    bool waitUntilIdle (int timeoutMs = 120000)
    {
        return orvenTest::pumpUntil (
            [this]
            { return hub->getModel().getActiveDownloads().empty() && hub->getModel().getActiveInstalls().empty(); },
            timeoutMs);
    }

    /** A signed image of the DAW at 13.0.0, in the Vault with its record; the catalogue offers it. */
    Product vaultedDaw()
    {
        const auto image = tempRoot().getChildFile ("images/ORVEN-DAW-13.0.0.dmg");
        image.getParentDirectory().createDirectory();
        juce::String output;
        EXPECT_TRUE (orvenTest::makeImage (image, {orvenTest::ImageBundle()}, output)) << output;
        const auto product = orvenTest::dawProduct (image);
        orvenTest::vaultInstaller (product, image);
        return product;
    }

    static std::unique_ptr<ScriptedServer> server;
};

std::unique_ptr<ScriptedServer> MainHubActionsTest::server;

TEST_F (MainHubActionsTest, ADownloadShowsItsProgressInPlaceAndEndsInTheVault)
{
    ORVEN_REQUIRE_TESTWORLD();
    ASSERT_TRUE (server->isRunning());

    // 1.5 MiB in 64 KiB pieces 50 ms apart: long enough to watch.
    const auto bytes = orvenTest::makeInstallerBytes (1536 * 1024, 11);
    const auto keys =
        orvenTest::makeProduct ("orven-keys", "1.0.0", server->serve ("slow", "keys/Keys.dmg", bytes), bytes);
    writeOverride ({keys});
    makeHub();
    hub->navigateToLibrary();
    hub->getLibrary().showDetail ("orven-keys");
    ASSERT_EQ (caption ("orven-keys"), "DOWNLOAD");

    auto* const cardBefore = &card ("orven-keys");
    log->clear();
    // Straight into the dispatcher, so that no progress report can be handled before the checks below.
    hub->getModel().handleProductAction ("orven-keys", "download");

    // At once, before any progress: downloading at 0 % on the card, the pane and the status bar.
    EXPECT_EQ (hub->getModel().getActiveDownloads(), (std::map<juce::String, double>{{"orven-keys", 0.0}}));
    EXPECT_EQ (instance ("orven-keys").state, State::downloading);
    EXPECT_EQ (caption ("orven-keys"), "0%");
    EXPECT_EQ (hub->getLibrary().getDetailPane().getPrimaryButton().getButtonText(), "0%");
    EXPECT_EQ (hub->getStatusBar().getDownloadProgress(), 0.0);
    EXPECT_EQ (catalogueLines ("orven-keys"),
               juce::StringArray ("[HUB][CATALOG] id=orven-keys offered=1.0.0 installed=none state=downloading"));

    // Progress patches the same card in place: no rebuild, no new card.
    ASSERT_TRUE (orvenTest::pumpUntil (
        [&]
        {
            const auto fraction = hub->getStatusBar().getDownloadProgress();
            return fraction > 0.2 && fraction < 0.9;
        },
        30000));
    const auto fraction = hub->getModel().getActiveDownloads().at ("orven-keys");
    EXPECT_EQ (instance ("orven-keys").downloadProgress, fraction);
    EXPECT_EQ (&card ("orven-keys"), cardBefore);
    const auto percent = juce::String (juce::roundToInt (fraction * 100.0)) + "%";
    EXPECT_EQ (caption ("orven-keys"), percent);
    EXPECT_EQ (hub->getLibrary().getDetailPane().getPrimaryButton().getButtonText(), percent);
    EXPECT_EQ (catalogueLines ("orven-keys").size(), 1) << "progress does not rebuild";
    orvenTest::keepRender (orvenTest::renderComponent (*hub), "hub-downloading-1100x720");

    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (instance ("orven-keys").state, State::cached);
    EXPECT_EQ (caption ("orven-keys"), "INSTALL");
    EXPECT_EQ (hub->getLibrary().getDetailPane().getPrimaryButton().getButtonText(), "INSTALL");
    EXPECT_LT (hub->getStatusBar().getDownloadProgress(), 0.0) << "the queue is empty: progress cleared";
    EXPECT_TRUE (dialogs.empty());
    EXPECT_EQ (catalogueLines ("orven-keys")[1],
               "[HUB][CATALOG] id=orven-keys offered=1.0.0 installed=none state=cached");
    EXPECT_TRUE (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-keys").existsAsFile());
}

TEST_F (MainHubActionsTest, CancelledDownloadsEndQuietlyAndAFailedOneSaysWhy)
{
    ORVEN_REQUIRE_TESTWORLD();
    ASSERT_TRUE (server->isRunning());

    const auto bytes = orvenTest::makeInstallerBytes (256 * 1024, 12);
    // The first never ends, the second waits behind it, the third is not on the server.
    const auto stalled =
        orvenTest::makeProduct ("orven-keys", "1.0.0", server->serve ("stall", "keys/Keys.dmg", bytes), bytes);
    const auto queued =
        orvenTest::makeProduct ("orven-bass", "1.0.0", server->serve ("full", "bass/Bass.dmg", bytes), bytes);
    const auto missing = orvenTest::makeProduct (
        "orven-drums", "1.0.0", orvenTest::testWorld::url (orvenTest::testWorld::downloadsHost, "/missing/Drums.dmg"),
        bytes);
    writeOverride ({stalled, queued, missing});
    makeHub();
    hub->navigateToLibrary();

    press ("orven-keys", "DOWNLOAD");
    press ("orven-bass", "DOWNLOAD");
    press ("orven-drums", "DOWNLOAD");
    EXPECT_EQ (hub->getModel().getActiveDownloads().size(), 3u);
    EXPECT_EQ (hub->getModel().getDownloadService().getQueueSize(), 3);

    // Cancelling the queued one: no dialog, its card goes back, and the status bar keeps the running download.
    hub->getModel().handleProductAction ("orven-bass", "cancel");
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return hub->getModel().getActiveDownloads().count ("orven-bass") == 0; }));
    EXPECT_EQ (instance ("orven-bass").state, State::notInstalled);
    EXPECT_EQ (caption ("orven-bass"), "DOWNLOAD");
    EXPECT_GE (hub->getStatusBar().getDownloadProgress(), 0.0);
    EXPECT_TRUE (dialogs.empty());

    // Cancelling the running one is as quiet; the missing one then runs and fails.
    hub->getModel().handleProductAction ("orven-keys", "cancel");
    ASSERT_TRUE (waitUntilIdle (60000));
    EXPECT_EQ (instance ("orven-keys").state, State::notInstalled);
    EXPECT_EQ (instance ("orven-drums").state, State::notInstalled);
    EXPECT_LT (hub->getStatusBar().getDownloadProgress(), 0.0);

    ASSERT_EQ (dialogs.size(), 1u);
    const auto& failed = dialogs.front();
    EXPECT_EQ (failed.icon, Icon::warning);
    EXPECT_EQ (failed.title, "Download Failed");
    const juce::String head = "Product orven-drums could not be downloaded.\n\n";
    const juce::String tail = "\n\nAlready-vaulted installers are unaffected.";
    EXPECT_TRUE (failed.message.startsWith (head) && failed.message.endsWith (tail)) << failed.message;
    const auto serviceMessage = failed.message.substring (head.length(), failed.message.length() - tail.length());
    EXPECT_TRUE (serviceMessage.isNotEmpty() && serviceMessage != "Cancelled") << serviceMessage;
}

TEST_F (MainHubActionsTest, ASuccessWithACleanupNoteWarnsOnlyWhenTheNoteSaysSomething)
{
    makeHub();
    const auto id = hub->getModel().getInstances().front().product.id;
    const auto quietBar = orvenTest::renderComponent (hub->getStatusBar());

    hub->getModel().handleDownloadComplete (id, true, " \r\n ");
    EXPECT_TRUE (dialogs.empty());
    EXPECT_EQ (orvenTest::countDifferentPixels (quietBar, orvenTest::renderComponent (hub->getStatusBar())), 0);

    hub->getModel().handleDownloadComplete (id, true, "  Rejected payload retained at /x  ");
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0].icon, Icon::warning);
    EXPECT_EQ (dialogs[0].title, "Download Completed with a Cleanup Warning");
    EXPECT_EQ (dialogs[0].message, "ORVEN DAW downloaded and passed verification, but ORVEN Hub retained a recovery "
                                   "artifact that needs attention.\n\nRejected payload retained at /x");
    // The status bar says so too: its message is drawn at the right end.
    EXPECT_GT (orvenTest::countDifferentPixels (quietBar, orvenTest::renderComponent (hub->getStatusBar())), 0);
    orvenTest::keepRender (orvenTest::renderComponent (*hub), "hub-cleanup-status-1100x720");
}

TEST_F (MainHubActionsTest, AnApplicationInstallsOpensReinstallsAndLeavesTheVault)
{
    if (juce::File ("/Applications").exists())
        GTEST_SKIP() << "/Applications exists on this machine; the install must not write there";

    const auto daw = vaultedDaw();
    const auto vaultCopy = VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw");
    writeOverride ({daw});
    makeHub();
    hub->navigateToLibrary();
    ASSERT_EQ (instance ("orven-daw").state, State::cached);

    press ("orven-daw", "INSTALL");
    EXPECT_EQ (hub->getModel().getActiveInstalls(), std::set<juce::String> ({"orven-daw"}));
    EXPECT_EQ (instance ("orven-daw").state, State::installing);
    EXPECT_EQ (caption ("orven-daw"), "INSTALLING" + juce::String::charToString (0x2026));
    ASSERT_TRUE (waitUntilIdle());

    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0].icon, Icon::info);
    EXPECT_EQ (dialogs[0].title, "Install Complete");
    EXPECT_EQ (dialogs[0].message, installedToUser);
    EXPECT_EQ (instance ("orven-daw").state, State::installed);
    EXPECT_EQ (instance ("orven-daw").installedVersion, "13.0.0");
    EXPECT_EQ (caption ("orven-daw"), "Open");
    const auto bundle = home().getChildFile ("Applications/ORVEN DAW.app");
    EXPECT_TRUE (bundle.isDirectory());

    // Open starts the installed program; nothing to say.
    press ("orven-daw", "Open");
    EXPECT_EQ (dialogs.size(), 1u);

    // REINSTALL from the detail pane installs the Vault copy over the installed one.
    hub->getLibrary().showDetail ("orven-daw");
    auto& reinstall = hub->getLibrary().getDetailPane().getReinstallButton();
    ASSERT_TRUE (reinstall.isVisible() && reinstall.isEnabled());
    orvenTest::click (reinstall);
    EXPECT_EQ (instance ("orven-daw").state, State::installing);
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (dialogs.size(), 2u);
    EXPECT_EQ (dialogs[1].title, "Install Complete");
    EXPECT_EQ (instance ("orven-daw").state, State::installed);

    // Reveal shows the Vault copy while there is one.
    orvenTest::click (hub->getLibrary().getDetailPane().getShowInFileBrowserLink());
    EXPECT_EQ (revealed, juce::StringArray (vaultCopy.getFullPathName()));

    // Delete from the Vault asks; Cancel keeps the copy, Delete removes it.
    hub->getModel().handleProductAction ("orven-daw", "delete-vault");
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0].title, "Delete from Vault");
    EXPECT_EQ (questions[0].message,
               "Remove the cached installer for ORVEN DAW from the Vault?\n\nInstalled copies are "
               "not affected, but you will need to download the installer again before you can "
               "reinstall offline.");
    EXPECT_EQ (questions[0].okText, "Delete");
    EXPECT_EQ (questions[0].cancelText, "Cancel");
    questions[0].answer (false);
    EXPECT_TRUE (vaultCopy.existsAsFile());

    hub->getModel().handleProductAction ("orven-daw", "delete-vault");
    ASSERT_EQ (questions.size(), 2u);
    questions[1].answer (true);
    EXPECT_FALSE (vaultCopy.existsAsFile());
    EXPECT_EQ (instance ("orven-daw").state, State::installed) << "the installed copy stays";
    // Online, the details offer to fetch the installer again rather than a REINSTALL that cannot work.
    EXPECT_TRUE (hub->getLibrary().getDetailPane().getReinstallButton().isEnabled());
    EXPECT_EQ (hub->getLibrary().getDetailPane().getReinstallButton().getButtonText(), "DOWNLOAD INSTALLER");

    // Without the Vault copy, reveal shows the installed bundle, and an install has nothing to install from.
    hub->getModel().handleProductAction ("orven-daw", "reveal");
    EXPECT_EQ (revealed[1], bundle.getFullPathName());

    hub->getModel().handleProductAction ("orven-daw", "reinstall");
    ASSERT_EQ (dialogs.size(), 3u);
    EXPECT_EQ (dialogs[2].icon, Icon::warning);
    EXPECT_EQ (dialogs[2].title, "Not in Vault");
    EXPECT_EQ (dialogs[2].message, "There is no cached installer for ORVEN DAW in the Vault. Download it once, and "
                                   "reinstalls will work offline forever after.");
    EXPECT_TRUE (hub->getModel().getActiveInstalls().empty());

    // A question still open when the hub goes away is answered into nothing.
    hub->getModel().handleProductAction ("orven-daw", "delete-vault");
    auto late = std::move (questions.back().answer);
    hub.reset();
    late (true);
}

TEST_F (MainHubActionsTest, ASoundPackInstallsAndRevealsItsVaultCopyFirst)
{
    const auto archive = tempRoot().getChildFile ("packs/pack-1.0.0.zip");
    orvenTest::writeBytes (archive, orvenTest::craftZip ({{"Pack/", "", false, {}, {}, 040755},
                                                          {"Pack/LICENSE.txt", "licence"},
                                                          {"Pack/Default.patch", "<patch/>", true}}));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (archive.loadFileAsData (bytes));
    auto pack = orvenTest::makeContentPack ("orven-synths", "1.0.0", "https://downloads.orven.example/p.zip", bytes);
    pack.name = "ORVEN Synths";
    orvenTest::vaultInstaller (pack, archive);
    const auto vaultCopy = VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-synths");
    writeOverride ({pack});
    makeHub();
    hub->navigateToLibrary();

    press ("orven-synths", "INSTALL");
    EXPECT_EQ (instance ("orven-synths").state, State::installing);
    ASSERT_TRUE (waitUntilIdle());
    for (const auto& d : dialogs)
        EXPECT_EQ (d.title, "Install Complete") << d.message;

    EXPECT_EQ (instance ("orven-synths").state, State::installed);
    EXPECT_EQ (instance ("orven-synths").installedVersion, "1.0.0");
    EXPECT_EQ (caption ("orven-synths"), "REVEAL");
    const auto installed = InstallService::findInstalledLocation (pack);
    ASSERT_TRUE (installed.isDirectory());

    press ("orven-synths", "REVEAL");
    EXPECT_EQ (revealed, juce::StringArray (vaultCopy.getFullPathName()));

    hub->getModel().handleProductAction ("orven-synths", "delete-vault");
    ASSERT_EQ (questions.size(), 1u);
    questions[0].answer (true);
    press ("orven-synths", "REVEAL");
    EXPECT_EQ (revealed[1], installed.getFullPathName());
}

TEST_F (MainHubActionsTest, ActionsWithoutWhatTheyNeedSayWhyOrDoNothing)
{
    const auto bytes = orvenTest::makeInstallerBytes (4096, 13);
    auto keys = orvenTest::makeProduct ("orven-keys", "1.0.0", "https://downloads.orven.example/k.dmg", bytes);
    keys.name = "ORVEN Keys";
    auto broken = orvenTest::makeProduct ("orven-broken", "1.0.0", "https://downloads.orven.example/b.dmg", bytes);
    broken.name = "ORVEN Broken";
    const auto installer = tempRoot().getChildFile ("Broken.dmg");
    ASSERT_TRUE (installer.replaceWithData (bytes.getData(), bytes.getSize()));
    orvenTest::vaultInstaller (keys, installer);
    orvenTest::vaultInstaller (broken, installer);
    writeOverride ({keys, broken});
    makeHub();
    hub->navigateToLibrary();
    ASSERT_EQ (instance ("orven-keys").state, State::cached);

    // The Vault copy went behind the hub's back: the card still offers INSTALL, the install says why it cannot.
    VaultLocation::fromHubPaths().directory.getChildFile ("orven-keys").deleteRecursively();
    press ("orven-keys", "INSTALL");
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0].title, "Not in Vault");
    EXPECT_TRUE (hub->getModel().getActiveInstalls().empty());

    hub->getModel().handleProductAction ("orven-keys", "open");
    ASSERT_EQ (dialogs.size(), 2u);
    EXPECT_EQ (dialogs[1].icon, Icon::warning);
    EXPECT_EQ (dialogs[1].title, "Open Failed");
    EXPECT_EQ (dialogs[1].message, "No installed copy of ORVEN Keys could be found. Use Install (or Reinstall from the "
                                   "Vault) first.");

    // Installed, but its program cannot start (a bundle with nothing to run): said so, with where it is to copy.
    const auto bundle = home().getChildFile ("Applications/ORVEN Keys.app");
    ASSERT_TRUE (bundle.getChildFile ("Contents").createDirectory());
    const auto questionsBefore = questions.size();
    hub->getModel().handleProductAction ("orven-keys", "open");
    ASSERT_EQ (questions.size(), questionsBefore + 1);
    EXPECT_EQ (questions.back().title, "Could Not Open ORVEN Keys");
    EXPECT_EQ (questions.back().message,
               "ORVEN Keys did not start. Where it is installed, to copy:\n\n" + bundle.getFullPathName());
    EXPECT_EQ (questions.back().okText, "Copy");
    EXPECT_EQ (dialogs.size(), 2u);
    bundle.deleteRecursively();

    // Nothing on disk at all: reveal opens the Vault folder, as the status bar's link does.
    hub->getModel().handleProductAction ("orven-keys", "reveal");
    auto& statusBar = hub->getStatusBar();
    orvenTest::renderComponent (statusBar); // the link is where it was last drawn
    statusBar.mouseUp (orvenTest::mouseEventAt (statusBar, statusBar.getVaultPathArea().getCentre()));
    const auto vaultPath = VaultLocation::fromHubPaths().directory.getFullPathName();
    EXPECT_EQ (opened, juce::StringArray (vaultPath, vaultPath));
    EXPECT_TRUE (revealed.isEmpty());

    // Unknown actions and ids that differ only in letter case do nothing.
    const auto catalogueLinesBefore = log->count ("[HUB][CATALOG]");
    hub->getModel().handleProductAction ("ORVEN-KEYS", "download");
    hub->getModel().handleProductAction ("orven-keys", "Download");
    hub->getModel().handleProductAction ("orven-keys", "remove");
    EXPECT_TRUE (hub->getModel().getActiveDownloads().empty());
    EXPECT_EQ (log->count ("[HUB][CATALOG]"), catalogueLinesBefore);
    EXPECT_EQ (dialogs.size(), 2u);

    // An installer that is not a disk image fails the install with the service's sentence.
    press ("orven-broken", "INSTALL");
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (dialogs.size(), 3u);
    EXPECT_EQ (dialogs[2].icon, Icon::warning);
    EXPECT_EQ (dialogs[2].title, "Install Failed");
    EXPECT_TRUE (dialogs[2].message.startsWith ("ORVEN Broken could not be installed.\n\n")) << dialogs[2].message;
    EXPECT_GT (dialogs[2].message.length(), juce::String ("ORVEN Broken could not be installed.\n\n").length());
    EXPECT_EQ (instance ("orven-broken").state, State::cached);
}

// Settings' Import from folder… goes through the model: the folder is asked for through the hub's dialogs, and a
// folder without a signed catalogue is refused in a message box that says so, with nothing taken in.
TEST_F (MainHubActionsTest, ImportFromFolderAsksThroughTheDialogsAndRefusesAFolderWithoutACatalogue)
{
    makeHub();
    const auto folder = tempRoot().getChildFile ("usb");
    folder.createDirectory();
    int chooserCalls = 0;
    hub->dialogs.chooseFolder =
        [&] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> chosen)
    {
        ++chooserCalls;
        chosen (folder);
    };
    hub->onSidebarNavigation (Sidebar::Tab::settings);
    const auto before = dialogs.size();

    auto* button =
        orvenTest::findTextButton (hub->getSettingsPage(), juce::CharPointer_UTF8 ("Import from folder\xe2\x80\xa6"));
    ASSERT_NE (button, nullptr);
    orvenTest::click (*button);
    EXPECT_EQ (chooserCalls, 1);
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return dialogs.size() > before; }, 10000));
    EXPECT_EQ (dialogs.back().icon, Icon::warning);
    EXPECT_EQ (dialogs.back().title, "Vault Not Imported");
    EXPECT_EQ (dialogs.back().message, "The folder holds no catalogue (manifest.json).");
    EXPECT_FALSE (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw").exists());
}
} // namespace

#if ORVEN_TEST_HOOKS // the move is held at a step while the pictures are taken
// The Vault moved through the settings page to a drive of its own (a tmpfs in this test's mount namespace): the
// page and the status bar while the move runs and after it, downloads refused meanwhile, then an install from the
// new place.
TEST_F (MainHubActionsTest, TheVaultMovesThroughTheSettingsPageAndInstallsFromItsNewPlace)
{
    if (juce::File ("/Applications").exists())
        GTEST_SKIP() << "/Applications exists on this machine; the install must not write there";

    const auto drive = tempRoot().getChildFile ("drive");
    drive.createDirectory();
    ASSERT_EQ (::mount ("tmpfs", drive.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=256m"), 0);
    const auto to = drive.getChildFile ("ORVEN Vault");

    const auto daw = vaultedDaw();
    writeOverride ({daw});
    makeHub();
    int chooserCalls = 0;
    hub->dialogs.chooseFolder =
        [&] (const juce::String&, const juce::File&, std::function<void (const juce::File&)> chosen)
    {
        ++chooserCalls;
        chosen (to);
    };
    hub->onSidebarNavigation (Sidebar::Tab::settings);
    auto& page = hub->getSettingsPage();
    const auto from = VaultLocation::fromHubPaths().directory;

    // Hold the move before its verification until the pictures are taken.
    std::atomic<bool> held{false}, release{false};
    VaultMove::ScopedStepHook hook (
        [&] (VaultMove::Step step, const juce::File&)
        {
            if (step == VaultMove::Step::verifyProduct)
            {
                held = true;
                for (int i = 0; i < 3000 && !release; ++i)
                    juce::Thread::sleep (10);
            }
            return true;
        });

    auto& reset = *orvenTest::findTextButton (page, "Reset to default");
    EXPECT_FALSE (reset.isEnabled()) << "the Vault is in its default place";
    orvenTest::click (*orvenTest::findTextButton (page, juce::CharPointer_UTF8 ("Change\xe2\x80\xa6")));
    EXPECT_EQ (chooserCalls, 1);
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return held.load(); }, 20000));
    orvenTest::flushMessages();

    EXPECT_TRUE (hub->getModel().getVaultMoveService().isRunning());
    EXPECT_NE (orvenTest::findTextButton (page, "Cancel Move"), nullptr);
    EXPECT_GE (hub->getStatusBar().getDownloadProgress(), 0.0);
    orvenTest::keepRender (orvenTest::renderComponent (page, 940, 574), "vault-move-settings-during");
    orvenTest::keepRender (orvenTest::renderComponent (hub->getStatusBar(), 940, 40), "vault-move-statusbar-during");

    // Installs wait for the move.
    hub->getModel().handleProductAction ("orven-daw", "install");
    ASSERT_FALSE (dialogs.empty());
    EXPECT_EQ (dialogs.back().title, "Vault Move in Progress");
    EXPECT_TRUE (hub->getModel().getActiveInstalls().empty());

    release = true;
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return !hub->getModel().getVaultMoveService().isRunning(); }, 60000));
    orvenTest::flushMessages();

    EXPECT_EQ (VaultLocation::fromHubPaths().directory, to);
    EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw")
                   .getParentDirectory()
                   .getParentDirectory(),
               to);
    EXPECT_FALSE (from.getChildFile ("orven-daw").exists());
    EXPECT_NE (orvenTest::findLabel (page, to.getFullPathName()), nullptr);
    EXPECT_NE (orvenTest::findLabel (page, "The Vault was moved to " + to.getFullPathName() + "."), nullptr);
    EXPECT_TRUE (reset.isEnabled());
    EXPECT_EQ (hub->getStatusBar().getTooltip(), "Vault: " + to.getFullPathName());
    orvenTest::keepRender (orvenTest::renderComponent (page, 940, 574), "vault-move-settings-after");
    orvenTest::keepRender (orvenTest::renderComponent (hub->getStatusBar(), 940, 40), "vault-move-statusbar-after");

    // "Open Vault" and the status bar's link open the new place.
    orvenTest::click (*orvenTest::findTextButton (page, "Open Vault"));
    EXPECT_EQ (opened.joinIntoString ("|"), to.getFullPathName());

    hub->navigateToLibrary();
    const auto dialogsBefore = dialogs.size();
    press ("orven-daw", "INSTALL");
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (dialogs.size(), dialogsBefore + 1);
    EXPECT_EQ (dialogs.back().title, "Install Complete");
    EXPECT_EQ (instance ("orven-daw").state, State::installed);

    hub.reset();
    ::umount2 (drive.getFullPathName().toRawUTF8(), MNT_DETACH);
}
#endif

TEST_F (MainHubActionsTest, AChosenVaultThatIsNotThereIsReportedOnceAndRefusesDownloads)
{
    const auto missing = home().getChildFile ("Unplugged/Vault");
    HubPaths::ensureDirectoriesExist();
    ASSERT_TRUE (HubSettings().setVaultDirectory (missing));
    const auto expected = "The Vault at " + missing.getFullPathName() +
                          " is not available. Connect its drive, or choose another place in Settings.";

    makeHub();
    orvenTest::pumpFor (100);
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0].title, "Vault Not Available");
    EXPECT_EQ (dialogs[0].message, expected);
    EXPECT_EQ (log->count ("[HUB][VAULT] not available"), 1);
    for (const auto& i : hub->getModel().getInstances())
        EXPECT_NE (i.state, State::cached) << i.product.id;

    hub->navigateToLibrary();
    ASSERT_FALSE (hub->getModel().getInstances().empty());
    hub->getModel().handleProductAction (hub->getModel().getInstances().front().product.id, "download");
    ASSERT_EQ (dialogs.size(), 2u);
    EXPECT_EQ (dialogs[1].message, expected);
    EXPECT_TRUE (hub->getModel().getActiveDownloads().empty());
    EXPECT_FALSE (missing.exists());
    EXPECT_FALSE (missing.getParentDirectory().exists());
}
