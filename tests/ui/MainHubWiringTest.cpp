// The hub's AI services and secondary pages wired together, with everything real: the Secret Service of a private
// keyring, the OpenAI mock and the vendor servers of the network test world, the broker's FIFOs and the command-line
// client the DAW uses. A completion through the running hub, the community page's library button following the DAW
// from download to update, the clear-cache flow, and a hub whose broker could not start.

#include "HubFixture.h"

#include "support/BrokerClientTool.h"
#include "support/InstallFixture.h"
#include "support/ManifestSigning.h"
#include "support/OpenAiMock.h"
#include "support/TestWorld.h"
#include "support/UiDriving.h"
#include "support/VaultFixtures.h"

#include "platform/SecureRandom.h"
#include "vault/VaultLocation.h"

namespace
{
using namespace hubTest;
using orvenTest::brokerClientExecutable;
using orvenTest::OpenAiMock;
using orvenTest::runBrokerClient;
using Tab = Sidebar::Tab;

namespace world = orvenTest::testWorld;

const juce::String testKey = "sk-wiringTEST" + juce::String::repeatedString ("0123456789abcdefghij", 2);

class MainHubWiringTest : public HubTest
{
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        world::clearServedFiles();
    }

    void TearDown() override
    {
        // The key lives in the keyring, which outlives the temporary home: every test starts without one.
        if (auto store = HubCredentialStore::create())
        {
            juce::String error;
            store->deleteOpenAiKey (error);
        }
        HubTest::TearDown();
    }

    /** Builds the hub at the window's opening size and shows the tab, as a sidebar click does. */
    MainHubComponent& openHubOn (Tab tab)
    {
        makeHub();
        hub->setSize (1100, 720);
        hub->onSidebarNavigation (tab);
        return *hub;
    }

    /** Types the key into the settings page and presses SAVE KEY. */
    void saveKeyOnSettingsPage (const juce::String& key)
    {
        hub->onSidebarNavigation (Tab::settings);
        auto& page = hub->getSettingsPage();
        ASSERT_TRUE (page.isVisible());
        auto* field = dynamic_cast<juce::TextEditor*> (orvenTest::findTitled (page, "OpenAI API key"));
        ASSERT_NE (field, nullptr);
        field->setText (key);
        auto* save = orvenTest::findTextButton (page, "SAVE KEY");
        ASSERT_NE (save, nullptr);
        orvenTest::click (*save);
    }

    juce::String settingsStatus()
    {
        auto* label =
            dynamic_cast<juce::Label*> (orvenTest::findTitled (hub->getSettingsPage(), "OpenAI API key status"));
        return label != nullptr ? label->getText() : juce::String ("(no status label)");
    }

    /** The community hero's library button (its title names what it does with the DAW). */
    juce::TextButton* libraryButton()
    {
        return orvenTest::findChild<juce::TextButton> (hub->getCommunityPage(), [] (juce::TextButton& b)
                                                       { return b.getTitle().endsWith ("ORVEN DAW"); });
    }

    /** The library button's caption and description, as one string for a readable failure. */
    juce::String libraryButtonState()
    {
        auto* button = libraryButton();
        return button != nullptr ? button->getButtonText() + " | " + button->getDescription() : "(no button)";
    }

    /** Whether the component and every parent up to the hub are visible (the hub itself is not on a desktop). */
    bool shownInHub (juce::Component& component) const
    {
        auto* c = &component;
        for (; c != nullptr && c != hub.get(); c = c->getParentComponent())
            if (!c->isVisible())
                return false;
        return c != nullptr;
    }

    bool waitUntilIdle (int timeoutMs = 120000)
    {
        return orvenTest::pumpUntil (
            [this]
            { return hub->getModel().getActiveDownloads().empty() && hub->getModel().getActiveInstalls().empty(); },
            timeoutMs);
    }

    /** A signed image of the DAW at the version, served where the catalogue record says; returns the record. */
    Product servedDaw (const juce::String& version)
    {
        const auto image = tempRoot().getChildFile ("images/ORVEN-DAW-" + version + ".dmg");
        image.getParentDirectory().createDirectory();
        orvenTest::ImageBundle bundle;
        bundle.bundle.version = version;
        juce::String output;
        EXPECT_TRUE (orvenTest::makeImage (image, {bundle}, output)) << output;
        world::serveFile (world::downloadsHost, "/downloads/" + image.getFileName(), image);
        return orvenTest::dawProduct (image, version);
    }

    static void serveCatalogue (const std::vector<Product>& products)
    {
        world::serveSignedManifest (manifestText (products));
    }

    /** Starts a manifest refresh and waits for its result to be in. */
    void refreshAndWait()
    {
        const int before = log->count ("[HUB][MANIFEST]");
        hub->getModel().refreshManifest();
        ASSERT_TRUE (orvenTest::pumpUntil ([&] { return log->count ("[HUB][MANIFEST]") > before; }, 20000));
        orvenTest::flushMessages();
    }
};
} // namespace

TEST_F (MainHubWiringTest, TheRunningHubsBrokerCompletesWithTheKeySavedOnTheSettingsPage)
{
    ORVEN_REQUIRE_TESTWORLD();
    ASSERT_TRUE (brokerClientExecutable().existsAsFile()) << brokerClientExecutable().getFullPathName();
    OpenAiMock mock;
    ASSERT_TRUE (mock.isRunning());

    openHubOn (Tab::community);
    ASSERT_TRUE (hub->getModel().isBrokerRunning());
    EXPECT_TRUE (hub->getModel().getBroker().getDescriptorFile().existsAsFile());
    EXPECT_EQ (hub->getModel().getCredentialStore().backendName(), "Secret Service");

    // Without a key the broker says so, and nothing reaches OpenAI.
    auto run = runBrokerClient ({"openai.complete", "Suggest a chord."});
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.response["error"].toString(), "missing_key") << run.output;
    EXPECT_EQ (mock.requests().size(), 0u);

    saveKeyOnSettingsPage (testKey);
    EXPECT_EQ (settingsStatus(), "Key saved securely. Select TEST to verify API access.");

    run = runBrokerClient ({"key.status"});
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE ((bool)run.response["payload"]["present"]) << run.output;
    EXPECT_EQ (run.response["payload"]["backend"].toString(), "Secret Service");

    mock.script (OpenAiMock::Response::outputText ("Dm7 - G7 - Cmaj7"));
    run = runBrokerClient ({"--request-id", "wired-1", "openai.complete", "Suggest a chord progression."});
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (run.response["requestId"].toString(), "wired-1");
    EXPECT_EQ (run.response["payload"]["text"].toString(), "Dm7 - G7 - Cmaj7") << run.output;
    ASSERT_EQ (mock.requests().size(), 1u);
    EXPECT_EQ (mock.requests()[0].header ("Authorization"), "Bearer " + testKey);
    EXPECT_EQ (juce::JSON::parse (mock.requests()[0].bodyText())["input"].toString(), "Suggest a chord progression.");
    EXPECT_TRUE (orvenTest::pumpUntil ([&] { return log->count ("id=wired-1 status=complete_ok") == 1; }));

    // The key goes into no log line.
    for (const auto& line : log->lines())
        EXPECT_FALSE (line.contains (testKey)) << line;
}

TEST_F (MainHubWiringTest, TheCommunityLibraryButtonFollowsTheDawThroughDownloadInstallAndUpdate)
{
    ORVEN_REQUIRE_TESTWORLD();
    if (juce::File ("/Applications").exists())
        GTEST_SKIP() << "/Applications exists on this machine; the install must not write there";

    const auto daw13 = servedDaw ("13.0.0");
    serveCatalogue ({daw13});
    openHubOn (Tab::community);
    ASSERT_EQ (instance ("orven-daw").state, State::notInstalled);
    EXPECT_EQ (libraryButtonState(), "GET ORVEN DAW | Open Library to download or install ORVEN DAW.");

    // The button opens the library, where the DAW is downloaded.
    ASSERT_NE (libraryButton(), nullptr);
    orvenTest::click (*libraryButton());
    EXPECT_EQ (hub->getCurrentTab(), Tab::library);
    EXPECT_EQ (hub->getSidebar().getCurrentTab(), Tab::library);

    hub->getModel().handleProductAction ("orven-daw", "download");
    EXPECT_EQ (instance ("orven-daw").state, State::downloading);
    EXPECT_EQ (libraryButtonState(), "GET ORVEN DAW | Open Library to view the current ORVEN DAW download.");
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_TRUE (dialogs.empty()) << dialogs[0].title << ": " << dialogs[0].message;
    ASSERT_EQ (instance ("orven-daw").state, State::cached);
    EXPECT_EQ (libraryButtonState(), "GET ORVEN DAW | Open Library to install the ORVEN DAW copy saved in your Vault.");

    hub->getModel().handleProductAction ("orven-daw", "install");
    EXPECT_EQ (instance ("orven-daw").state, State::installing);
    EXPECT_EQ (libraryButtonState(), "GET ORVEN DAW | Open Library to view the current ORVEN DAW installation.");
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0].title, "Install Complete") << dialogs[0].message;
    ASSERT_EQ (instance ("orven-daw").state, State::installed);
    EXPECT_EQ (libraryButtonState(), "MANAGE ORVEN DAW | Open Library to manage the installed ORVEN DAW.");
    EXPECT_EQ (libraryButton()->getTitle(), "Manage ORVEN DAW");

    // The vendor publishes 13.1.0: the next refresh offers the update.
    const auto daw131 = servedDaw ("13.1.0");
    serveCatalogue ({daw131});
    refreshAndWait();
    ASSERT_EQ (instance ("orven-daw").state, State::updateAvailable);
    EXPECT_EQ (libraryButtonState(), "UPDATE ORVEN DAW | Open Library to review the verified ORVEN DAW update.");
    EXPECT_EQ (libraryButton()->getTitle(), "Update ORVEN DAW");

    // Taking the update: its download and install pass through the same states, and it ends managed at 13.1.0.
    hub->getModel().handleProductAction ("orven-daw", "update");
    EXPECT_EQ (libraryButtonState(), "GET ORVEN DAW | Open Library to view the current ORVEN DAW download.");
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (instance ("orven-daw").state, State::updateAvailable) << "downloaded, not yet installed";
    hub->getModel().handleProductAction ("orven-daw", "install");
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (instance ("orven-daw").state, State::installed);
    EXPECT_EQ (instance ("orven-daw").installedVersion, "13.1.0");
    EXPECT_EQ (libraryButtonState(), "MANAGE ORVEN DAW | Open Library to manage the installed ORVEN DAW.");
}

TEST_F (MainHubWiringTest, ClearingTheCacheSaysSoAndKeepsTheCatalogueUntilTheNextRefresh)
{
    ORVEN_REQUIRE_TESTWORLD();
    auto keys = orvenTest::makeProduct ("orven-keys", "2.0.0", world::url (world::downloadsHost, "/downloads/Keys.dmg"),
                                        orvenTest::makeInstallerBytes (1024, 3));
    keys.name = "ORVEN Keys";
    serveCatalogue ({keys});
    openHubOn (Tab::settings);
    const auto cache = HubPaths::getCachedManifestFile();
    ASSERT_TRUE (cache.existsAsFile()) << "the refresh cached the served catalogue";
    ASSERT_NE (hub->getModel().findInstance ("orven-keys"), nullptr);

    auto& page = hub->getSettingsPage();
    orvenTest::click (*orvenTest::findTextButton (page, juce::String::fromUTF8 ("Show Advanced \xe2\x96\xbc")));
    auto* clear = orvenTest::findTextButton (page, "Clear All Cache");
    ASSERT_NE (clear, nullptr);
    ASSERT_TRUE (shownInHub (*clear));
    orvenTest::click (*clear);

    ASSERT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (dialogs[0].icon, HubDialogs::Icon::info);
    EXPECT_EQ (dialogs[0].title, "Cache Cleared");
    EXPECT_EQ (dialogs[0].message, "The cached manifest was deleted. The library now shows the bundled fallback until "
                                   "the next successful refresh. Your Vault was not touched.");
    EXPECT_FALSE (cache.exists());

    // The catalogue in force stays: the served product is still listed, and the library shows it.
    ASSERT_NE (hub->getModel().findInstance ("orven-keys"), nullptr);
    EXPECT_NE (hub->getLibrary().getProductGrid().findCard ("orven-keys"), nullptr);
    EXPECT_EQ (hub->getCurrentTab(), Tab::settings) << "clearing does not leave the page";

    // The next refresh finds the server gone and no cache: the built-in catalogue takes over.
    world::stopServing (world::hubHost, "/manifest.json");
    refreshAndWait();
    EXPECT_EQ (hub->getModel().findInstance ("orven-keys"), nullptr);
    ASSERT_NE (hub->getModel().findInstance ("orven-daw"), nullptr);
    EXPECT_EQ (instance ("orven-daw").product.version, "13.0.0");
    EXPECT_EQ (dialogs.size(), 1u);
}

TEST_F (MainHubWiringTest, AHubWhoseBrokerCannotStartWorksOnWithoutIt)
{
    ORVEN_REQUIRE_TESTWORLD();
    OpenAiMock mock;
    ASSERT_TRUE (mock.isRunning());
    const auto bytes = orvenTest::makeInstallerBytes (64 * 1024, 5);
    const auto keys = orvenTest::makeProduct (
        "orven-keys", "1.0.0", world::serveBytes (world::downloadsHost, "/downloads/Keys.dmg", bytes), bytes);
    serveCatalogue ({keys});

    {
        // No secure randomness while the hub is built: the broker cannot make its token.
        const secureRandom::ScopedFillHook failing ([] (void*, size_t) { return false; });
        openHubOn (Tab::community);
    }
    EXPECT_FALSE (hub->getModel().isBrokerRunning());
    EXPECT_EQ (log->count ("[HUB.AI] broker startup failed"), 1);
    EXPECT_FALSE (hub->getModel().getBroker().getDescriptorFile().exists());
    // The DAW's requests find no broker (the client's exit status for "no exchange").
    const auto run = runBrokerClient ({"broker.health"});
    EXPECT_EQ (run.exitCode, 3) << run.output;

    // The community page and its library button.
    EXPECT_TRUE (hub->getCommunityPage().isVisible());
    EXPECT_EQ (libraryButtonState(), "GET ORVEN DAW | Open Library to download or install ORVEN DAW.");
    orvenTest::click (*libraryButton());
    EXPECT_EQ (hub->getCurrentTab(), Tab::library);

    // The library, with the served catalogue: a download ends in the Vault.
    EXPECT_TRUE (shownInHub (hub->getLibrary().getProductGrid()));
    ASSERT_NE (hub->getLibrary().getProductGrid().findCard ("orven-keys"), nullptr);
    hub->getModel().handleProductAction ("orven-keys", "download");
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_TRUE (dialogs.empty());
    EXPECT_EQ (instance ("orven-keys").state, State::cached);
    EXPECT_TRUE (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-keys").existsAsFile());

    // The settings page stores a key in the keyring and tests it against OpenAI.
    saveKeyOnSettingsPage (testKey);
    EXPECT_EQ (settingsStatus(), "Key saved securely. Select TEST to verify API access.");
    EXPECT_TRUE (hub->getModel().getCredentialStore().hasOpenAiKey());
    mock.script (OpenAiMock::Response::outputText ("ok"));
    orvenTest::click (*orvenTest::findTextButton (hub->getSettingsPage(), "TEST"));
    EXPECT_TRUE (orvenTest::pumpUntil (
        [&] { return settingsStatus() == "Key verified. ORVEN Hub can reach the OpenAI Responses API."; }, 30000))
        << settingsStatus();
    ASSERT_EQ (mock.requests().size(), 1u);
    EXPECT_EQ (mock.requests()[0].header ("Authorization"), "Bearer " + testKey);

    // The about page.
    hub->onSidebarNavigation (Tab::about);
    EXPECT_TRUE (hub->getAboutPage().isVisible());
    EXPECT_FALSE (hub->getSettingsPage().isVisible());
}
