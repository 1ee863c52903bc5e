// The hub model's control over its downloads against the vendor's server in the test world, as the window uses it: a
// download paused part-way is shown paused by the next hub and resumes with a range request; the speed limit holds a
// transfer to its pace, also when it changes while the transfer runs; update all downloads and installs what is
// offered and ends with one summary notification, as several downloads do.

#include "hub/HubModel.h"
#include "hub/PrimaryAction.h"
#include "hub/TransferText.h"

#include "support/CapturingLogger.h"
#include "support/InstallFixture.h"
#include "support/MacBundleFixture.h"
#include "support/ManifestSigning.h"
#include "support/ManifestText.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/TestWorld.h"
#include "support/VaultFixtures.h"

#include <gtest/gtest.h>

namespace
{
using namespace orvenTest;

// Runs the hub model without a window against the test world's download server. Each test drives
// it through handleProductAction and pumps the message loop until a listener sees the result.
// Reports records every listener callback and stamps each progress report with the time it came,
// which the speed tests read afterwards. startHub builds a new model and listener and waits for
// the first refresh. stopHub detaches the listener and destroys the model, and calling stopHub
// then startHub plays the part of quitting and reopening. serveInstaller runs before startHub, so
// the first refresh already finds the catalogue.
constexpr juce::int64 mebibyte = 1024 * 1024;

double nowSeconds()
{
    // The counter starts at an arbitrary point, so only differences between two readings mean
    // anything.
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

/** What the model reports, with when each download report came. */
struct Reports : HubModel::Listener
{
    // One progress report: the time it came and the model's figures at that moment.
    struct Sample
    {
        double seconds;
        ProductInstance::DownloadFigures figures;
    };

    // Only reports made while downloading are kept, so the samples hold progress alone.
    void productChanged (const ProductInstance& instance) override
    {
        if (instance.state == ProductInstance::State::downloading)
            samples.push_back ({nowSeconds(), instance.downloadFigures});
    }
    // startHub and the refresh waits count these reports to know that a refresh has ended.
    void connectionChanged (bool) override { ++refreshes; }
    void statusMessageChanged (const juce::String& text) override { status.add (text); }
    void downloadFinished (const juce::String& id, bool ok, const juce::String& message) override
    {
        finished.push_back ({id, ok, message});
    }
    void installFinished (const juce::String& id, bool ok, const juce::String& message) override
    {
        installed.push_back ({id, ok, message});
    }

    // One finished download or install, as the model reported it.
    struct Outcome
    {
        juce::String id;
        bool ok;
        juce::String message;
    };
    std::vector<Sample> samples;
    std::vector<Outcome> finished, installed;
    juce::StringArray status;
    int refreshes = 0;
};

class HubModelDownloadsTest : public TempHomeTest
{
protected:
    // Every test here needs the test world and starts with no files served by an earlier test.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        ORVEN_REQUIRE_TESTWORLD();
        testWorld::clearServedFiles();
    }

    void TearDown() override
    {
        // The model goes before the base class tears the home down. The 50 ms pump gives the
        // message loop time for anything the shutdown left queued.
        stopHub();
        pumpFor (50);
        TempHomeTest::TearDown();
    }

    /** A hub started on the served catalogue, with its first refresh in. */
    void startHub()
    {
        // Any earlier model is stopped first, so a second call acts as a restart with a new
        // listener and no old reports.
        stopHub();
        reports = std::make_unique<Reports>();
        model = std::make_unique<HubModel>();
        // Dialogs are recorded rather than shown, so a test can check whether one was raised.
        model->dialogs.showMessage = [this] (HubDialogs::Icon, const juce::String& title, const juce::String& text)
        { shown.add (title + ": " + text); };
        model->isWindowActive = [] { return false; }; // behind other windows: finished work is announced
        model->addListener (reports.get());
        model->start();
        // Waits up to 20 seconds for the first refresh. The hub must then be online, having
        // reached the served catalogue.
        ASSERT_TRUE (pumpUntil ([this] { return reports->refreshes > 0; }, 20000));
        ASSERT_TRUE (model->isOnline());
    }

    void stopHub()
    {
        // The listener is removed before the model is destroyed, so no report reaches it from a
        // model being torn down.
        if (model != nullptr)
            model->removeListener (reports.get());
        model.reset(); // as the window closes: the transfer is stopped, not waited for
    }

    /** An installer of that many bytes served by the vendor, offered as the DAW. */
    juce::MemoryBlock serveInstaller (juce::int64 size)
    {
        auto bytes = makeInstallerBytes ((size_t)size, 7);
        // Each call serves the installer under a new eight-character folder, and the path is kept
        // so the access log can be searched for it.
        path = "/downloads/" + juce::Uuid().toString().substring (0, 8) + "/Daw.dmg";
        auto product =
            makeProduct ("orven-daw", "13.0.0", testWorld::serveBytes (testWorld::downloadsHost, path, bytes), bytes);
        product.name = "ORVEN DAW";
        // The signed catalogue offers only this product, pointing at the address just served.
        testWorld::serveSignedManifest (manifestText ({product}));
        return bytes;
    }

    bool waitForDownload (int timeoutMs = 60000)
    {
        // The count is taken before the wait, so only a report that comes after this call ends it.
        // A pause also arrives as a finished download.
        const auto before = reports->finished.size();
        return pumpUntil ([&] { return reports->finished.size() > before; }, timeoutMs);
    }

    // Dereferences without a check, so the product must be in the model's library.
    const ProductInstance& daw() const { return *model->findInstance ("orven-daw"); }

    CapturingLogger log;
    std::unique_ptr<Reports> reports;
    std::unique_ptr<HubModel> model;
    juce::StringArray shown;
    juce::String path;
};

TEST_F (HubModelDownloadsTest, APausedDownloadIsShownPausedAfterARestartAndResumesFromItsBytes)
{
    // 16 MiB at 4 MiB/s takes about four seconds, which leaves time to pause past the halfway
    // mark.
    const auto bytes = serveInstaller (16 * mebibyte);
    const auto total = (juce::int64)bytes.getSize();
    startHub();
    ASSERT_TRUE (model->setDownloadSpeedLimit (4 * mebibyte));

    model->handleProductAction ("orven-daw", "download");
    // The pause is asked for once at least 8 MiB, half of the 16, is in.
    ASSERT_TRUE (pumpUntil ([&] { return daw().downloadFigures.bytesDone >= total / 2; }, 30000));
    model->handleProductAction ("orven-daw", "pause");
    // A pause ends the download with a failed report whose message is Paused.
    ASSERT_TRUE (waitForDownload (10000));
    EXPECT_FALSE (reports->finished.back().ok);
    EXPECT_EQ (reports->finished.back().message, "Paused");
    EXPECT_TRUE (shown.isEmpty()) << shown.joinIntoString ("\n") << "a pause is the user's own doing";

    // Paused: the bytes in the Vault, RESUME offered, the words on the card, in the status bar.
    ASSERT_TRUE (daw().isDownloadPaused());
    const auto pausedAt = daw().pausedBytes;
    EXPECT_GE (pausedAt, total / 2);
    // The upper bound is 12 MiB. At 4 MiB/s the pause must take effect within about a second of
    // passing 8 MiB.
    EXPECT_LT (pausedAt, total * 3 / 4);
    EXPECT_EQ (daw().pausedTotal, total);
    const auto words = hub::formatPausedAt (pausedAt, total);
    EXPECT_TRUE (words.startsWith ("Paused at ")) << words;
    EXPECT_EQ (reports->status.strings.getLast(), "ORVEN DAW: " + words);
    EXPECT_EQ (hub::getPrimaryAction (daw(), true).label, "RESUME");

    // Quit and start again: shown paused, never resumed by itself.
    stopHub();
    // The new model must find the paused download on its own and report it paused, with the same
    // byte count.
    startHub();
    ASSERT_TRUE (daw().isDownloadPaused());
    EXPECT_EQ (daw().pausedBytes, pausedAt);
    EXPECT_TRUE (reports->status.contains ("ORVEN DAW: " + words)) << reports->status.joinIntoString ("\n");
    EXPECT_TRUE (model->getActiveDownloads().empty());
    // Half a second gives any resume started on its own time to appear in the access log as a 206
    // reply, and none may appear.
    pumpFor (500);
    EXPECT_EQ (testWorld::root().getChildFile ("logs/access.log").loadFileAsString().indexOf ("206"), -1)
        << "nothing was asked for";

    // RESUME: the rest with a range request, verified into the Vault.
    model->handleProductAction ("orven-daw", "resume");
    ASSERT_TRUE (waitForDownload());
    EXPECT_TRUE (reports->finished.back().ok) << reports->finished.back().message;
    // The log must name the byte offset the transfer continued from, which is the paused count.
    EXPECT_TRUE (log.contains ("continuing at " + juce::String (pausedAt)));
    const auto access = testWorld::root().getChildFile ("logs/access.log").loadFileAsString();
    // The access log must show a 206 for this path whose size is the remaining bytes, total minus
    // pausedAt.
    EXPECT_TRUE (access.contains ("\"GET " + path + " HTTP/1.1\" 206 " + juce::String (total - pausedAt))) << access;
    EXPECT_EQ (daw().state, ProductInstance::State::cached);
    EXPECT_FALSE (daw().isDownloadPaused());
}

TEST_F (HubModelDownloadsTest, CancellingAPausedDownloadDeletesItsBytes)
{
    // 8 MiB at 2 MiB/s: the first mebibyte is in after about half a second, well before the end.
    serveInstaller (8 * mebibyte);
    startHub();
    model->setDownloadSpeedLimit (2 * mebibyte);
    model->handleProductAction ("orven-daw", "download");
    ASSERT_TRUE (pumpUntil ([&] { return daw().downloadFigures.bytesDone >= mebibyte; }, 30000));
    model->handleProductAction ("orven-daw", "pause");
    ASSERT_TRUE (waitForDownload (10000));
    ASSERT_TRUE (daw().isDownloadPaused());

    const auto folder = VaultLocation::fromHubPaths().directory.getChildFile ("orven-daw");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 2) << "the partial file and its record";
    // The checks follow the call directly, so cancel must drop the paused state and delete both
    // files before it returns.
    model->handleProductAction ("orven-daw", "cancel");
    EXPECT_FALSE (daw().isDownloadPaused());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_EQ (hub::getPrimaryAction (daw(), true).label, "DOWNLOAD");
}

TEST_F (HubModelDownloadsTest, TheSpeedLimitHoldsATransferToItsPace)
{
    // 20 MB at 2 MB/s: about 10 s, the speed shown with the limit.
    const auto limit = 2 * mebibyte;
    const auto total = 20 * mebibyte;
    serveInstaller (total);
    startHub();
    ASSERT_TRUE (model->setDownloadSpeedLimit (limit));
    EXPECT_EQ (model->getSettings().getDownloadSpeedLimit(), limit) << "stored in settings.json";

    const auto started = nowSeconds();
    model->handleProductAction ("orven-daw", "download");
    // A 30-second wait is three times the expected ten, so a limit that holds too hard still ends
    // inside it and fails the timing check instead.
    ASSERT_TRUE (waitForDownload (30000));
    const auto took = nowSeconds() - started;
    EXPECT_TRUE (reports->finished.back().ok) << reports->finished.back().message;
    // 20 MiB at 2 MiB/s is 10 s, with 1.5 s either side.
    EXPECT_NEAR (took, 10.0, 1.5);

    int measured = 0;
    // Only samples with a positive rate and more than a tenth done (2 MiB) are checked. Each must
    // lie within 10% of the limit, from 1.8 to 2.2 MiB/s.
    for (const auto& sample : reports->samples)
        if (sample.figures.bytesPerSecond > 0.0 && sample.figures.bytesDone > total / 10)
        {
            ++measured;
            EXPECT_NEAR (sample.figures.bytesPerSecond, (double)limit, 0.1 * (double)limit)
                << "at " << sample.figures.bytesDone;
        }
    // More than 100 checked samples: the model must report progress often over the ten seconds.
    EXPECT_GT (measured, 100);
    // The line starting with figure| prints the measured time in the test output.
    std::cout << "figure|limit 2 MiB/s, 20 MiB|" << took << " s" << std::endl;
}

TEST_F (HubModelDownloadsTest, AChangedLimitTakesEffectOnTheRunningTransferWithinTwoSeconds)
{
    // At 2 MiB/s for three seconds about 6 MiB is in. The other 18 MiB at 8 MiB/s takes about 2.25
    // s more.
    const auto total = 24 * mebibyte;
    serveInstaller (total);
    startHub();
    ASSERT_TRUE (model->setDownloadSpeedLimit (2 * mebibyte));
    model->handleProductAction ("orven-daw", "download");
    // Three seconds at the first limit before it changes.
    pumpFor (3000);

    // Faster: 8 MB/s within 2 s of the change.
    const auto changedAt = nowSeconds();
    ASSERT_TRUE (model->setDownloadSpeedLimit (8 * mebibyte));
    ASSERT_TRUE (waitForDownload (30000));
    EXPECT_TRUE (reports->finished.back().ok);

    /** The bytes a second the reports show between two times after the change, from their byte counts. */
    const auto rateBetween = [this, changedAt] (double from, double to)
    {
        // The rate comes from the first and last samples inside the window. With fewer than two
        // samples the result is 0, which fails the check below.
        const Reports::Sample* first = nullptr;
        const Reports::Sample* last = nullptr;
        for (const auto& sample : reports->samples)
            if (sample.seconds >= changedAt + from && sample.seconds <= changedAt + to)
            {
                if (first == nullptr)
                    first = &sample;
                last = &sample;
            }
        if (first == nullptr || last == first)
            return 0.0;
        // Example: samples 0.5 s and 1.5 s after the change with 10 MiB and 18 MiB done give 8 MiB
        // over 1 s, which is 8 MiB/s.
        return (double)(last->figures.bytesDone - first->figures.bytesDone) / (last->seconds - first->seconds);
    };
    const auto before = [this, changedAt]
    {
        // Samples are in arrival order, so this ends on the byte count of the last sample before
        // the change.
        juce::int64 bytes = 0;
        for (const auto& sample : reports->samples)
            if (sample.seconds < changedAt)
                bytes = sample.figures.bytesDone;
        return bytes;
    }();
    // 2 MiB/s for 3 s is 6 MiB, checked within 0.6 MiB either way.
    EXPECT_NEAR ((double)before, 3.0 * 2 * mebibyte, 0.6 * mebibyte) << "2 MB/s for 3 s";
    // The window starts half a second after the change. It ends at 1.5 s, before the remaining 18
    // MiB would run out at about 2.25 s.
    const auto after = rateBetween (0.5, 1.5);
    EXPECT_NEAR (after, 8.0 * mebibyte, 0.8 * mebibyte);
    std::cout << "figure|limit 2 -> 8 MiB/s|" << after / mebibyte << " MiB/s 0.5-1.5 s after the change" << std::endl;
}

TEST_F (HubModelDownloadsTest, UpdateAllDownloadsAndInstallsTheOfferedUpdateAndEndsWithOneSummary)
{
    // The DAW 12.0.0 is installed; the catalogue offers 13.0.0 (the one product a catalogue can offer as an update:
    // a sound pack's versions install side by side).
    const auto applications = home().getChildFile ("Applications");
    ASSERT_TRUE (applications.createDirectory());
    BundleSpec old;
    old.version = "12.0.0";
    // An installed 12.0.0 bundle in the home's Applications folder is what makes 13.0.0 an update.
    makeBundle (applications, "ORVEN DAW.app", old);

    const auto image = tempRoot().getChildFile ("served/OrvenDaw-13.0.0.dmg");
    juce::String output;
    // Unlike the generated bytes in the other tests, this is a disk image built by makeImage. On
    // failure, output holds its message.
    ASSERT_TRUE (makeImage (image, {ImageBundle{}}, output)) << output;
    const auto product = dawProduct (image, "13.0.0");
    testWorld::serveFile (testWorld::downloadsHost, "/downloads/" + image.getFileName(), image);
    testWorld::serveSignedManifest (manifestText ({product}));

    startHub();
    ASSERT_EQ (model->getUpdatesOffered().size(), 1u);
    EXPECT_EQ (hub::formatUpdateVersions (daw().installedVersion, daw().availableVersion),
               juce::String (juce::CharPointer_UTF8 ("Installed 12.0.0 \xc2\xb7 Offered 13.0.0")));
    // Clearing the log leaves only lines written during updateAll for the notification count
    // below.
    log.clear();

    model->updateAll();
    // isUpdatingAll is true right after the call, and the wait allows up to two minutes for it to
    // turn false.
    EXPECT_TRUE (model->isUpdatingAll());
    ASSERT_TRUE (pumpUntil ([&] { return !model->isUpdatingAll(); }, 120000));

    ASSERT_EQ (reports->installed.size(), 1u);
    EXPECT_TRUE (reports->installed.front().ok) << reports->installed.front().message;
    EXPECT_EQ (daw().installedVersion, "13.0.0");
    EXPECT_TRUE (model->getUpdatesOffered().empty());

    // One summary, nothing announced for the download or the install on their own.
    EXPECT_EQ (log.count ("[HUB][NOTIFY]"), 1) << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("[HUB][NOTIFY] All updates installed"));
    EXPECT_TRUE (reports->status.contains ("Update all: 1 of 1 updates installed."))
        << reports->status.joinIntoString ("\n");
    // At some point the status must have shown the progress line from before the install finished.
    bool progressLine = false;
    for (const auto& text : reports->status)
        progressLine = progressLine || text.startsWith ("Updating all: 0 of 1 installed");
    EXPECT_TRUE (progressLine) << reports->status.joinIntoString ("\n");
}

TEST_F (HubModelDownloadsTest, SeveralDownloadsEndWithOneSummary)
{
    // Three products share the same 256 KiB of bytes, each served under its own path.
    const auto bytes = makeInstallerBytes (256 * 1024, 3);
    std::vector<Product> products;
    for (const auto& id : {"orven-keys", "orven-pads", "orven-drums"})
        products.push_back (makeProduct (
            id, "1.0.0",
            testWorld::serveBytes (testWorld::downloadsHost, "/downloads/" + juce::String (id) + ".dmg", bytes),
            bytes));
    testWorld::serveSignedManifest (manifestText (products));
    startHub();
    log.clear();

    for (const auto& product : products)
        model->handleProductAction (product.id, "download");
    ASSERT_TRUE (pumpUntil ([&] { return reports->finished.size() == 3; }, 60000));
    for (const auto& outcome : reports->finished)
        EXPECT_TRUE (outcome.ok) << outcome.id << ": " << outcome.message;
    // Three finished downloads must give exactly one notification line.
    EXPECT_EQ (log.count ("[HUB][NOTIFY]"), 1) << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (log.contains ("[HUB][NOTIFY] All downloads finished"));

    // Switched off in Settings: nothing at all.
    model->getSettings().setDesktopNotificationsOn (false);
    log.clear();
    reports->finished.clear();
    // The vaulted copies are deleted and the library refreshed, so the same three products can be
    // downloaded again.
    for (const auto& product : products)
        VaultService::getProductVaultDirectory (VaultLocation::fromHubPaths(), product.id).deleteRecursively();
    model->refreshLibrary();
    for (const auto& product : products)
        model->handleProductAction (product.id, "download");
    ASSERT_TRUE (pumpUntil ([&] { return reports->finished.size() == 3; }, 60000));
    // With notifications off, the same three downloads log no notification line at all.
    EXPECT_EQ (log.count ("[HUB][NOTIFY]"), 0);
}
} // namespace
