// The hub model's catalogue refresh against the vendor's server in the test world, without a display: one result per
// refresh, the library rebuilt once from it, and a refused catalogue told once.

#include "hub/HubModel.h"
#include "hub/HubSelfUpdate.h"

#include "support/CapturingLogger.h"
#include "support/ManifestSigning.h"
#include "support/ManifestText.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/TestWorld.h"
#include "support/VaultFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace orvenTest;

// Checks the hub model's catalogue refresh against the test world's servers by counting what it
// reports to a listener. Counter tallies library rebuilds and connection reports and keeps every
// status line. refreshAndWait asks for a refresh and pumps the message loop until one more
// connection report arrives, so each refresh is counted as one result. The first test also records
// dialog titles in shown. The second test reads the status lines and the log.
struct Counter : HubModel::Listener
{
    void libraryChanged() override { ++rebuilds; }
    void connectionChanged (bool isOnline) override
    {
        // One connection report comes per refresh, whatever its outcome, carrying the state it
        // ended in.
        ++refreshes;
        online = isOnline;
    }
    void statusMessageChanged (const juce::String& text) override { status.add (text); }
    int rebuilds = 0, refreshes = 0;
    bool online = false;
    juce::StringArray status;
};

class HubModelRefreshTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // No file served by an earlier test may answer this one's requests.
        testWorld::clearServedFiles();
    }

    void TearDown() override
    {
        if (model != nullptr)
            model->removeListener (&counter);
        model.reset();
        pumpFor (50);
        TempHomeTest::TearDown();
    }

    void refreshAndWait()
    {
        // Waits up to 20 seconds for exactly one more result than before the call.
        const auto before = counter.refreshes;
        model->refreshManifest();
        ASSERT_TRUE (pumpUntil ([&] { return counter.refreshes > before; }, 20000));
    }

    CapturingLogger log;
    Counter counter;
    std::unique_ptr<HubModel> model;
    juce::StringArray shown;
};

TEST_F (HubModelRefreshTest, ARefreshIsOneResultAndARefusedCatalogueIsToldOnce)
{
    ORVEN_REQUIRE_TESTWORLD();
    auto keys =
        makeProduct ("orven-keys", "1.0.0", "https://downloads.orven.example/keys.dmg", makeInstallerBytes (64, 1));
    keys.name = "ORVEN Keys";
    testWorld::serveSignedManifest (manifestText ({keys}));

    model = std::make_unique<HubModel>();
    model->dialogs.showMessage = [this] (HubDialogs::Icon, const juce::String& title, const juce::String&)
    { shown.add (title); };
    model->addListener (&counter);
    model->start();
    // Before any refresh the start has already rebuilt once, from the catalogue already in force.
    EXPECT_EQ (counter.rebuilds, 1) << "the start builds the library from the catalogue in force";
    ASSERT_TRUE (pumpUntil ([&] { return counter.refreshes == 1; }, 20000));

    // The server's catalogue, from the refresh's own result: the library is rebuilt once for it.
    EXPECT_TRUE (counter.online);
    EXPECT_TRUE (model->isOnline());
    // The second rebuild is for the first refresh's result.
    EXPECT_EQ (counter.rebuilds, 2);
    ASSERT_NE (model->findInstance ("orven-keys"), nullptr);
    // The catalogue in force now has signedCache as its origin.
    EXPECT_EQ (model->getCatalogueOrigin().source, ManifestService::Origin::Source::signedCache);
    EXPECT_TRUE (shown.isEmpty());

    // The signature goes: the catalogue is refused, the verified one stays, and the user is told once.
    testWorld::stopServing (testWorld::hubHost, "/manifest.json.minisig");
    refreshAndWait();
    EXPECT_FALSE (counter.online);
    EXPECT_NE (model->findInstance ("orven-keys"), nullptr) << "the last verified catalogue is shown";
    EXPECT_EQ (shown, juce::StringArray ("Catalogue Not Verified"));

    refreshAndWait();
    EXPECT_EQ (shown.size(), 1) << "not at every refresh";
    // Two refused refreshes still rebuild once each: 2 + 2 = 4.
    EXPECT_EQ (counter.rebuilds, 4);
}

TEST_F (HubModelRefreshTest, ANewerHubNamedByTheSignedCatalogueIsToldOnceAndAnOlderOneNever)
{
    ORVEN_REQUIRE_TESTWORLD();
    const auto keys =
        makeProduct ("orven-keys", "1.0.0", "https://downloads.orven.example/keys.dmg", makeInstallerBytes (64, 1));
    const auto naming = [&keys] (const juce::String& version)
    {
        // The hub entry is inserted right after the opening brace, so the signed catalogue names
        // the given hub version.
        return manifestText ({keys}).replaceFirstOccurrenceOf ("{",
                                                               "{\"hub\": {\"latestVersion\": \"" + version + "\"}, ");
    };
    const auto now = juce::Time::currentTimeMillis() / 1000;
    // Signed ten seconds ago. The catalogues served later are signed at now − 5 and after, each
    // later than the one before.
    testWorld::serveSignedManifest (naming ("99.0.0"), now - 10);

    model = std::make_unique<HubModel>();
    model->addListener (&counter);
    model->start();
    ASSERT_TRUE (pumpUntil ([&] { return counter.refreshes == 1; }, 20000));
    EXPECT_EQ (model->getNewerHubVersion(), "99.0.0");
    const auto notice = hubSelfUpdate::noticeText ("99.0.0");
    EXPECT_EQ (notice,
               juce::String (juce::CharPointer_UTF8 (
                   "ORVEN Hub 99.0.0 is available \xe2\x80\x94 update it with your system's software updater")));
    // Counts the status lines that equal the notice exactly.
    const auto told = [&] { return std::count (counter.status.begin(), counter.status.end(), notice); };
    EXPECT_EQ (told(), 1);

    refreshAndWait();
    EXPECT_EQ (told(), 1) << "told once, not per refresh";
    EXPECT_TRUE (log.contains ("[HUB][SYSTEM] a newer hub is available: 99.0.0"));

    // The running version, or an older one, is no news.
    auto signedAt = now - 5;
    // Neither the running version nor 1.0 may leave a newer version reported.
    for (const auto& version : juce::StringArray{hubSelfUpdate::runningVersion(), "1.0"})
    {
        testWorld::serveSignedManifest (naming (version), signedAt++);
        refreshAndWait();
        EXPECT_TRUE (model->getNewerHubVersion().isEmpty()) << version;
    }
}
} // namespace
