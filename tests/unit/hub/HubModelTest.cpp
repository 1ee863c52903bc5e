// The hub model on its own, with its real services in a temporary home: what a start, the product actions, a
// download's reports, an install and a Vault move do to the instances, what the listeners hear and what the user is
// told through the dialogs seam. No display and no network: the catalogue is the hand-placed override and the
// refresh finds no server.

#include "hub/HubModel.h"
#include "app/HubPaths.h"
#include "app/HubSettings.h"
#include "catalogue/ManifestService.h"

#include "support/CapturingLogger.h"
#include "support/InstallFixture.h"
#include "support/ManifestSigning.h"
#include "support/ManifestText.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/VaultFixtures.h"
#include "vault/VaultLocation.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
using State = ProductInstance::State;

/** Everything the model told its listeners, in order, one word per report. */
struct RecordingListener : HubModel::Listener
{
    void hubStarted() override { heard.add ("started"); }
    void libraryChanged() override { heard.add ("library"); }
    void productChanged (const ProductInstance& i) override { changed.push_back (i); }
    void connectionChanged (bool online) override { heard.add (online ? "online" : "offline"); }
    void catalogueChanged() override { heard.add ("catalogue"); }
    void statusMessageChanged (const juce::String& text) override { status.add (text); }
    void downloadProgressChanged (const juce::String& name, double fraction,
                                  const ProductInstance::DownloadFigures&) override
    {
        progress.add (name + " " + juce::String (fraction, 2));
    }
    void progressCleared() override { heard.add ("cleared"); }
    void vaultStateChanged (const juce::String& text) override { vaultStates.add (text); }

    juce::StringArray heard, status, progress, vaultStates;
    std::vector<ProductInstance> changed;
};

struct Shown
{
    HubDialogs::Icon icon;
    juce::String title, message;
};

/** Two products on no server that answers: one in the Vault, one not. */
struct Catalogue
{
    juce::MemoryBlock bytes = orvenTest::makeInstallerBytes (4096, 7);
    Product keys =
        named (orvenTest::makeProduct ("orven-keys", "1.0.0", "https://127.0.0.1:9/keys.dmg", bytes), "ORVEN Keys");
    Product drums =
        named (orvenTest::makeProduct ("orven-drums", "2.0.0", "https://127.0.0.1:9/drums.dmg", bytes), "ORVEN Drums");

    static Product named (Product p, const juce::String& name)
    {
        p.name = name;
        return p;
    }
};

class HubModelTest : public orvenTest::TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        log = std::make_unique<orvenTest::CapturingLogger>();
        HubPaths::ensureDirectoriesExist();
    }

    void TearDown() override
    {
        if (model != nullptr)
            model->removeListener (&listener);
        model.reset();
        orvenTest::pumpFor (50); // workers the model started may still log
        log.reset();
        TempHomeTest::TearDown();
    }

    static void writeOverride (const std::vector<Product>& products)
    {
        HubPaths::getLocalManifestOverrideFile().replaceWithText (orvenTest::manifestText (products));
    }

    /** A started model with recorders in its seams, its catalogue refresh back. */
    HubModel& startModel()
    {
        model = std::make_unique<HubModel>();
        model->dialogs.showMessage = [this] (HubDialogs::Icon icon, const juce::String& title, const juce::String& text)
        {
            shown.push_back ({icon, title, text});
        };
        model->dialogs.askOkCancel = [this] (const juce::String& title, const juce::String&, const juce::String&,
                                             const juce::String&, std::function<void (bool)> answer)
        {
            questions.add (title);
            pendingAnswer = std::move (answer);
        };
        model->openFolderInFileBrowser = [this] (const juce::File& f)
        {
            opened.add (f.getFullPathName());
            return true;
        };
        model->addListener (&listener);
        model->start();
        EXPECT_TRUE (orvenTest::pumpUntil (
            [this] { return listener.heard.contains ("offline") || listener.heard.contains ("online"); }, 20000));
        orvenTest::pumpFor (20);
        return *model;
    }

    const ProductInstance& instance (const juce::String& id) const
    {
        const auto* found = model->findInstance (id);
        EXPECT_NE (found, nullptr) << id;
        static const ProductInstance none;
        return found != nullptr ? *found : none;
    }

    /** The keys' installer (bytes that are no disk image) in the Vault with its record. */
    void vaultKeys (const Catalogue& c);

    bool waitUntilIdle()
    {
        return orvenTest::pumpUntil (
            [this] { return model->getActiveDownloads().empty() && model->getActiveInstalls().empty(); }, 60000);
    }

    std::unique_ptr<orvenTest::CapturingLogger> log;
    std::unique_ptr<HubModel> model;
    RecordingListener listener;
    std::vector<Shown> shown;
    juce::StringArray questions, opened;
    std::function<void (bool)> pendingAnswer;
};

void HubModelTest::vaultKeys (const Catalogue& c)
{
    const auto installer = tempRoot().getChildFile ("Keys.dmg");
    ASSERT_TRUE (installer.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
    orvenTest::vaultInstaller (c.keys, installer);
}

TEST_F (HubModelTest, AStartBuildsTheServicesThenTheLibraryAndEachProductGetsItsState)
{
    Catalogue c;
    vaultKeys (c);
    writeOverride ({c.keys, c.drums});

    HubModel unstarted;
    EXPECT_FALSE (unstarted.isStarted());
    EXPECT_TRUE (unstarted.getInstances().empty()) << "nothing is read before the start";

    startModel();
    // The services first, then the library and where the catalogue came from, then the refresh's answer.
    ASSERT_GE (listener.heard.size(), 4);
    EXPECT_EQ (listener.heard.joinIntoString (" ").upToFirstOccurrenceOf (" offline", true, false),
               "started library catalogue offline");
    EXPECT_FALSE (model->isOnline());

    ASSERT_EQ (model->getInstances().size(), 2u);
    EXPECT_EQ (model->getInstances()[0].product.id, "orven-keys");
    EXPECT_EQ (instance ("orven-keys").state, State::cached);
    EXPECT_EQ (instance ("orven-drums").state, State::notInstalled);
    EXPECT_EQ (log->count ("[HUB][CATALOG] id=orven-keys offered=1.0.0 installed=none state=cached"), 2)
        << "one line at the start, one after the refresh";
    EXPECT_TRUE (shown.empty());

    // Ids are exact; unknown actions do nothing.
    EXPECT_EQ (model->findInstance ("ORVEN-KEYS"), nullptr);
    const auto linesBefore = log->count ("[HUB][CATALOG]");
    model->handleProductAction ("orven-keys", "uninstall");
    model->handleProductAction ("ORVEN-KEYS", "download");
    EXPECT_EQ (log->count ("[HUB][CATALOG]"), linesBefore);
    EXPECT_TRUE (model->getActiveDownloads().empty());
}

TEST_F (HubModelTest, ADownloadKeepsItsFiguresAcrossRebuildsAndAFailedOneGoesBackAndSaysWhy)
{
    Catalogue c;
    writeOverride ({c.keys, c.drums});
    startModel();

    model->handleProductAction ("orven-drums", "download");
    ASSERT_EQ (model->getActiveDownloads().count ("orven-drums"), 1u);
    EXPECT_EQ (instance ("orven-drums").state, State::downloading);
    EXPECT_EQ (listener.progress, juce::StringArray ("ORVEN Drums 0.00"));

    // The service's reports, as it gives them: the model measures the speed and the time left itself.
    const juce::int64 total = 100 * 1000 * 1000;
    for (int second = 0; second <= 4; ++second)
        model->handleDownloadTransfer ("orven-drums", {second * 10 * 1000 * 1000, total, 0}, 100.0 + second);
    model->handleDownloadProgress ("orven-drums", 0.4);

    const auto figures = instance ("orven-drums").downloadFigures;
    EXPECT_EQ (figures.bytesDone, 40 * 1000 * 1000);
    EXPECT_EQ (figures.bytesTotal, total);
    EXPECT_NEAR (figures.bytesPerSecond, 10.0e6, 1.0);
    EXPECT_NEAR (figures.secondsLeft, 6.0, 0.01);
    EXPECT_DOUBLE_EQ (instance ("orven-drums").downloadProgress, 0.4);
    ASSERT_FALSE (listener.changed.empty());
    EXPECT_EQ (listener.changed.back().downloadFigures.bytesDone, 40 * 1000 * 1000) << "the listeners get copies";

    // A rebuild reads the disk, which knows nothing of the transfer: the figures are the model's own.
    model->refreshLibrary();
    EXPECT_EQ (instance ("orven-drums").state, State::downloading);
    EXPECT_EQ (instance ("orven-drums").downloadFigures.bytesDone, 40 * 1000 * 1000);

    // Reports for a product that is not downloading change nothing.
    model->handleDownloadTransfer ("orven-keys", {5, 10, 0}, 200.0);
    EXPECT_EQ (instance ("orven-keys").state, State::notInstalled);
    EXPECT_TRUE (model->getActiveDownloads().count ("orven-keys") == 0);

    // No new bytes for five seconds: the listeners hear that it waits for the server, once, and the log says so.
    const auto reportsBefore = listener.changed.size();
    model->checkForWaitingDownloads (108.0);
    EXPECT_EQ (listener.changed.size(), reportsBefore) << "under five seconds since the last new bytes";
    model->checkForWaitingDownloads (109.5);
    ASSERT_EQ (listener.changed.size(), reportsBefore + 1);
    EXPECT_TRUE (listener.changed.back().downloadFigures.waitingForServer);
    EXPECT_EQ (listener.changed.back().downloadFigures.bytesPerSecond, 0.0);
    EXPECT_LT (listener.changed.back().downloadFigures.secondsLeft, 0.0);
    EXPECT_TRUE (instance ("orven-drums").downloadFigures.waitingForServer);
    model->checkForWaitingDownloads (111.0);
    EXPECT_EQ (listener.changed.size(), reportsBefore + 1) << "said once";
    EXPECT_TRUE (log->contains ("[HUB][DOWNLOAD][WARN] id=orven-drums waiting for the server: no bytes for 5 s"));

    // Nothing answers at that address: the download fails, the card goes back, the user learns why.
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (instance ("orven-drums").state, State::notInstalled);
    // The card keeps the reason until the next attempt, and the log has it.
    EXPECT_TRUE (instance ("orven-drums").lastDownloadFailure.isNotEmpty());
    EXPECT_TRUE (shown.empty() || shown[0].message.contains (instance ("orven-drums").lastDownloadFailure));
    EXPECT_TRUE (
        log->contains ("[HUB][DOWNLOAD][WARN] id=orven-drums failed: " + instance ("orven-drums").lastDownloadFailure));
    EXPECT_TRUE (instance ("orven-keys").lastDownloadFailure.isEmpty());
    EXPECT_TRUE (listener.heard.contains ("cleared"));
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].icon, HubDialogs::Icon::warning);
    EXPECT_EQ (shown[0].title, "Download Failed");
    EXPECT_TRUE (shown[0].message.startsWith ("ORVEN Drums could not be downloaded.\n\n")) << shown[0].message;
    EXPECT_TRUE (shown[0].message.endsWith ("\n\nAlready-vaulted installers are unaffected."));

    // A success that kept a recovery artefact says so in the status line and a dialog; a blank note says nothing.
    model->handleDownloadComplete ("orven-drums", true, " \r\n ");
    EXPECT_EQ (shown.size(), 1u);
    EXPECT_TRUE (instance ("orven-drums").lastDownloadFailure.isEmpty()) << "a success forgets the failure";
    model->handleDownloadComplete ("orven-drums", true, "  Rejected payload retained at /x  ");
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[1].title, "Download Completed with a Cleanup Warning");
    EXPECT_EQ (listener.status[listener.status.size() - 1], "Download complete - cleanup attention required");
}

TEST_F (HubModelTest, AnInstallRunsFromTheVaultAndTheVaultCopyIsDeletedOnlyWhenNothingUsesIt)
{
    Catalogue c;
    vaultKeys (c);
    writeOverride ({c.keys, c.drums});
    startModel();

    // Not in the Vault: said, nothing started.
    model->handleProductAction ("orven-drums", "install");
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Not in Vault");
    EXPECT_TRUE (model->getActiveInstalls().empty());

    // Installing: the state says so, the Vault copy cannot be deleted meanwhile, and the status line names it.
    model->handleProductAction ("orven-keys", "install");
    EXPECT_EQ (instance ("orven-keys").state, State::installing);
    EXPECT_EQ (listener.status[listener.status.size() - 1],
               "Installing ORVEN Keys" + juce::String::charToString (0x2026));
    EXPECT_EQ (hub::getDeleteFromVaultRefusal (instance ("orven-keys")),
               "Not available while ORVEN Keys is being installed from the Vault");
    model->handleProductAction ("orven-keys", "delete-vault");
    EXPECT_TRUE (questions.isEmpty());

    // The installer is no disk image: the install fails with the service's sentence, the copy stays cached.
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (listener.status[listener.status.size() - 1], "") << "the status line is cleared";
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[1].title, "Install Failed");
    EXPECT_TRUE (shown[1].message.startsWith ("ORVEN Keys could not be installed.\n\n"));
    EXPECT_EQ (instance ("orven-keys").state, State::cached);
    const auto reason = shown[1].message.fromFirstOccurrenceOf ("\n\n", false, false).trim();
    EXPECT_TRUE (log->contains ("[HUB][INSTALL][WARN] id=orven-keys failed: " + reason)) << "the log has the reason";

    // Delete asks first; a cancel keeps the copy, a "Delete" removes it.
    model->handleProductAction ("orven-keys", "delete-vault");
    ASSERT_EQ (questions, juce::StringArray ("Delete from Vault"));
    pendingAnswer (false);
    EXPECT_EQ (instance ("orven-keys").state, State::cached);
    model->handleProductAction ("orven-keys", "delete-vault");
    pendingAnswer (true);
    EXPECT_EQ (instance ("orven-keys").state, State::notInstalled);
    EXPECT_FALSE (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-keys").existsAsFile());

    // Reveal with nothing on disk opens the Vault folder.
    model->handleProductAction ("orven-keys", "reveal");
    EXPECT_EQ (opened, juce::StringArray (VaultLocation::fromHubPaths().directory.getFullPathName()));
}

TEST_F (HubModelTest, AVaultThatIsNotThereIsToldOnceAndRefusesWork)
{
    const auto missing = home().getChildFile ("Unplugged/Vault");
    ASSERT_TRUE (HubSettings().setVaultDirectory (missing));
    const auto expected = "The Vault at " + missing.getFullPathName() +
                          " is not available. Connect its drive, or choose another place in Settings.";

    startModel();
    orvenTest::pumpFor (50);
    EXPECT_TRUE (listener.status.contains (expected));
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Vault Not Available");
    EXPECT_EQ (shown[0].message, expected);

    ASSERT_FALSE (model->getInstances().empty());
    model->handleProductAction (model->getInstances().front().product.id, "download");
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[1].message, expected);
    EXPECT_TRUE (model->getActiveDownloads().empty());
    EXPECT_FALSE (missing.exists());
}

TEST_F (HubModelTest, AMovedVaultIsTheSameServiceOnItsNewPlace)
{
    Catalogue c;
    vaultKeys (c);
    writeOverride ({c.keys});
    startModel();
    auto* service = &model->getVaultService();
    const auto destination = home().getChildFile ("Elsewhere/Vault");

    // Refused while a download runs.
    model->handleProductAction ("orven-keys", "download");
    model->startVaultMove (destination);
    EXPECT_EQ (listener.vaultStates.joinIntoString ("|"),
               "Wait for the running downloads and installs to finish before moving the Vault.");
    ASSERT_TRUE (waitUntilIdle());

    model->startVaultMove (destination);
    EXPECT_TRUE (model->isVaultMoveRunning());
    // Downloads and installs wait for the move.
    model->handleProductAction ("orven-keys", "install");
    ASSERT_FALSE (shown.empty());
    EXPECT_EQ (shown.back().title, "Vault Move in Progress");

    ASSERT_TRUE (orvenTest::pumpUntil ([this] { return !model->isVaultMoveRunning(); }, 60000));
    orvenTest::pumpFor (20);
    EXPECT_EQ (listener.vaultStates[listener.vaultStates.size() - 1],
               "The Vault was moved to " + destination.getFullPathName() + ".");
    EXPECT_EQ (model->getVaultDirectory(), destination);
    EXPECT_EQ (&model->getVaultService(), service) << "re-pointed, not replaced";
    EXPECT_EQ (model->getVaultService().getVaultDirectory(), destination);
    EXPECT_EQ (instance ("orven-keys").state, State::cached);
    EXPECT_EQ (instance ("orven-keys").vaultedInstallerPath.getParentDirectory().getParentDirectory(), destination);

    // The status bar's "Vault moved to …" reports a moment: it clears by itself a few seconds later.
    ASSERT_EQ (listener.status[listener.status.size() - 1], "Vault moved to " + destination.getFullPathName());
    const auto movedAt = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (orvenTest::pumpUntil ([this] { return listener.status[listener.status.size() - 1].isEmpty(); },
                                       HubModel::transientStatusMs + 3000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - movedAt, (juce::uint32)HubModel::transientStatusMs - 100);
}
// A validly signed cache beside a damaged record of accepted catalogues is not believed: the built-in catalogue is
// shown and the user is told once, in a sentence that names the record, not at every refresh.
TEST_F (HubModelTest, ACacheBesideADamagedRecordIsToldOnceAndTheBuiltInCatalogueShown)
{
    Catalogue c;
    const auto text = orvenTest::manifestText ({c.keys});
    HubPaths::getCachedManifestFile().replaceWithText (text);
    ManifestService::Locations::fromHubPaths().cachedSignature().replaceWithText (
        orvenTest::signText (text, orvenTest::demoSigningKey(), orvenTest::trustedComment (1000)));
    HubPaths::getManifestTrustFile().replaceWithText ("{\"acceptedTimestamp\": 10");

    startModel();
    EXPECT_EQ (model->findInstance ("orven-keys"), nullptr) << "the cached catalogue is not shown";
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Catalogue Not Verified");
    EXPECT_TRUE (shown[0].message.contains ("manifest-trust.json")) << shown[0].message;
    EXPECT_TRUE (shown[0].message.contains ("is damaged")) << shown[0].message;

    listener.heard.clear();
    model->refreshManifest();
    ASSERT_TRUE (orvenTest::pumpUntil ([this] { return listener.heard.contains ("offline"); }, 20000));
    orvenTest::pumpFor (20);
    EXPECT_EQ (shown.size(), 1u) << "told once";
}
} // namespace

namespace
{
TEST_F (HubModelTest, QuittingWhileADownloadRunsAsksFirstAndAQuitStopsTheDownload)
{
    Catalogue c;
    writeOverride ({c.keys, c.drums});
    startModel();

    int quits = 0;
    const auto quit = [&quits] { ++quits; };

    // Nothing running: no question.
    model->requestQuit (quit);
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (questions.isEmpty());

    model->handleProductAction ("orven-drums", "download");
    ASSERT_EQ (model->getActiveDownloads().count ("orven-drums"), 1u);
    EXPECT_EQ (model->getQuitQuestion(),
               "A download is in progress. Quit anyway? It continues from where it stopped next time.");

    // Asked once, however often the window's close is pressed; Cancel keeps the hub and its download.
    model->requestQuit (quit);
    model->requestQuit (quit);
    EXPECT_EQ (questions, juce::StringArray ("Quit ORVEN Hub?"));
    ASSERT_NE (pendingAnswer, nullptr);
    std::exchange (pendingAnswer, nullptr) (false);
    EXPECT_EQ (quits, 1);
    EXPECT_EQ (model->getActiveDownloads().count ("orven-drums"), 1u);

    // Quit: the hub quits; the download is left to the model's end, which keeps what arrived (not a cancel, which
    // throws it away).
    model->requestQuit (quit);
    ASSERT_EQ (questions.size(), 2);
    std::exchange (pendingAnswer, nullptr) (true);
    EXPECT_EQ (quits, 2);
    EXPECT_TRUE (shown.empty());
    EXPECT_TRUE (log->contains ("[HUB][SYSTEM] quit while work was running: A download is in progress"));
    EXPECT_FALSE (log->contains ("[HUB][DOWNLOAD] id=orven-drums cancelled"));
}

// A folder the file browser cannot show: xdg-open here is a stand-in that ends as the real one does when it finds no
// program for a folder (exit status 3). The model says so, offers the path to copy, and copies it when asked; a browser
// that starts says nothing.
TEST_F (HubModelTest, AFolderNothingOpensIsToldWithItsPathToCopy)
{
    const juce::String oldPath (std::getenv ("PATH"));
    const auto useXdgOpenExiting = [&] (int status)
    {
        const auto bin = home().getChildFile ("bin-" + juce::String (status));
        bin.createDirectory();
        const auto fake = bin.getChildFile ("xdg-open");
        fake.replaceWithText ("#!/bin/sh\nexit " + juce::String (status) + "\n", false, false, "\n");
        fake.setExecutePermission (true);
        ::setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    };

    HubModel fresh;
    juce::StringArray asked, copied;
    std::function<void (bool)> answer;
    fresh.dialogs.askOkCancelWithIcon = [&] (HubDialogs::Icon icon, const juce::String& title, const juce::String& text,
                                             const juce::String& ok, const juce::String& cancel,
                                             std::function<void (bool)> onClosed)
    {
        EXPECT_EQ (icon, HubDialogs::Icon::warning);
        asked.add (title + "|" + text + "|" + ok + "|" + cancel);
        answer = std::move (onClosed);
    };
    fresh.dialogs.copyText = [&] (const juce::String& text) { copied.add (text); };
    const auto folder = home().getChildFile ("Some Folder");
    ASSERT_TRUE (folder.createDirectory());

    useXdgOpenExiting (3);
    fresh.openFolder (folder);
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return !asked.isEmpty(); }, 5000));
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0], "Could Not Open the Folder|No file browser on this system opened the folder. Its path, to "
                         "copy:\n\n" +
                             folder.getFullPathName() + "|Copy|Close");
    answer (true);
    EXPECT_EQ (copied, juce::StringArray (folder.getFullPathName()));

    asked.clear();
    useXdgOpenExiting (0);
    fresh.openFolder (folder);
    orvenTest::pumpFor (1500);
    EXPECT_TRUE (asked.isEmpty()) << "a browser that started is not questioned: " << log->lines().joinIntoString ("\n");

    // A folder that is not there cannot be opened at all: told at once.
    fresh.openFolder (home().getChildFile ("Gone"));
    EXPECT_EQ (asked.size(), 1);
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
}
} // namespace

namespace
{
TEST_F (HubModelTest, UninstallAndVerifySayWhyTheyCannotRunAndUninstallWaitsForAnInstall)
{
    Catalogue c;
    vaultKeys (c);
    writeOverride ({c.keys, c.drums});
    startModel();

    // Nothing installed: a check and an uninstall say so.
    model->handleProductAction ("orven-drums", "uninstall");
    ASSERT_EQ (shown.size(), 1u);
    EXPECT_EQ (shown[0].title, "Uninstall");
    EXPECT_EQ (shown[0].message, "ORVEN Drums is not installed.");

    bool checked = true;
    juce::String failure;
    model->getInstalledCare().verify ("orven-drums",
                                      [&] (bool ok, const InstalledCare::Report&, const juce::String& why)
                                      {
                                          checked = ok;
                                          failure = why;
                                      });
    EXPECT_TRUE (model->getInstalledCare().isVerifying ("orven-drums"));
    ASSERT_TRUE (orvenTest::pumpUntil ([&] { return !model->getInstalledCare().isVerifying ("orven-drums"); }));
    EXPECT_FALSE (checked);
    EXPECT_EQ (failure, "ORVEN Drums is not installed.");
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[1].title, "Verify Installation");
    EXPECT_TRUE (log->contains ("[HUB][VERIFY][WARN] id=orven-drums not checked: ORVEN Drums is not installed."));

    // While the product installs, an uninstall waits and says why, and the card's state stays "installing".
    model->handleProductAction ("orven-keys", "install");
    ASSERT_EQ (instance ("orven-keys").state, State::installing);
    EXPECT_EQ (model->getInstalledCare().getUninstallRefusal ("orven-keys"),
               "ORVEN Keys is being installed or repaired. Uninstall it once that has finished.");
    model->handleProductAction ("orven-keys", "uninstall");
    ASSERT_EQ (shown.size(), 3u);
    EXPECT_EQ (shown[2].message, "ORVEN Keys is being installed or repaired. Uninstall it once that has finished.");
    EXPECT_TRUE (questions.isEmpty()) << "nothing is asked when the answer could not be acted on";
    ASSERT_TRUE (waitUntilIdle());
}
} // namespace
