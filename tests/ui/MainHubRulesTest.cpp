// The instance rebuild against real disk states: Vault records, application bundles whose version is read through
// the defaults tool, installed sound packs, and the work in progress, read back through the instances and the
// "[HUB][CATALOG]" lines.

#include "HubFixture.h"

#include "hub/ProductInstanceBuilder.h"
#include "install/InstallService.h"
#include "ui/HubDisplayRules.h"
#include "vault/VaultService.h"

#include "support/DemoPack.h"
#include "support/InstallFixture.h"
#include "support/MacBundleFixture.h"
#include "support/VaultFixtures.h"

namespace
{
using namespace hubTest;

// The DAW's catalogue id; the Vault-only test also vaults a record that differs from it only in
// letter case, to show that ids are matched exactly.
const juce::String dawId = "orven-daw";

/** What is on the disk and in progress for one product, and what the rebuild must make of it. */
struct DiskState
{
    // The row's label, passed to SCOPED_TRACE so that a failing expectation names the disk state
    // it came from.
    const char* name;
    // When set, the row builds the demo sound pack instead of the DAW, and the vaulted flag is not
    // used.
    bool pack = false;
    // The version the catalogue offers; it is also the offered= field of the expected log line.
    juce::String offered;
    juce::String installed; // "" nothing installed; "?" a bundle whose version cannot be read
    // Whether the offered DAW installer is put in the Vault before the rebuild; the instance's
    // installer path must exist exactly when this is set.
    bool vaulted = false;
    double downloading = -1.0; // the activeDownloads entry, none when negative
    // When set, the product id goes into the set of ids being installed that is passed to the
    // builder.
    bool installing = false;

    // Expected results: availableVersion is filled only for the update row, where it is the
    // offered version.
    State state;
    juce::String installedVersion;
    juce::String availableVersion;
};

// Lays out each disk state under the fixture's home and temporary root, so that nothing outside
// them is read or written.
class MainHubRulesTest : public HubTest
{
protected:
    juce::File userApplications() const { return home().getChildFile ("Applications"); }

    /** The DAW as offered, with a download of the bytes this test vaults. */
    Product daw (const juce::String& version) const
    {
        return orvenTest::makeProduct (dawId, version, "https://downloads.orven.example/daw.dmg", installerBytes);
    }

    // An ASSERT inside this void helper returns only from the helper, so the calling test goes on
    // after a failure here.
    void vault (const Product& product)
    {
        // Installers are named after the product id, so vaulting two versions of one id writes the
        // same file.
        const auto installer = tempRoot().getChildFile ("installers").getChildFile (product.id + ".dmg");
        installer.getParentDirectory().createDirectory();
        ASSERT_TRUE (installer.replaceWithData (installerBytes.getData(), installerBytes.getSize()));
        orvenTest::vaultInstaller (product, installer);
        ASSERT_TRUE (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), product.id).existsAsFile());
    }

    /** An application bundle in ~/Applications; an unreadable version leaves the version key out. */
    juce::File installBundle (const juce::String& bundleName, const juce::String& version) const
    {
        orvenTest::BundleSpec spec;
        spec.version = version;
        const auto bundle = orvenTest::makeBundle (userApplications(), bundleName, spec);
        // The "?" marker is first written as the version, and then the whole Info.plist is
        // replaced by one that holds only the bundle identifier. That leaves a bundle with no
        // version key.
        if (version == "?")
        {
            juce::StringPairArray keys;
            keys.set ("CFBundleIdentifier", "com.orvendaw.app");
            bundle.getChildFile ("Contents/Info.plist").replaceWithText (orvenTest::plistText (keys));
        }
        return bundle;
    }

    /** A sound pack's installed version folder, as the factory-content installer leaves it. */
    static void installPack (const Product& pack)
    {
        // The folder is keyed by both id and version. This is why a pack installed at 1.0.0 is not
        // found when 2.0.0 is offered.
        const auto folder = HubPaths::getFactoryContentDirectory().getChildFile (pack.id).getChildFile (pack.version);
        orvenTest::writeFile (folder.getChildFile (pack.content.defaultPatch), "<patch/>");
        orvenTest::writeFile (folder.getChildFile (pack.content.licenseFile), "licence");
        orvenTest::writeFile (folder.getChildFile ("manifest.json"),
                              "{ \"schema\": 1, \"packId\": \"" + pack.id + "\", \"version\": \"" + pack.version +
                                  "\", \"displayName\": \"" + pack.name + "\", \"license\": \"" +
                                  pack.content.licenseId + "\", \"defaultPatch\": \"" + pack.content.defaultPatch +
                                  "\" }");
        // Checks that the install service's own lookup finds this exact version, so a failing row
        // points at the builder and not at this layout.
        ASSERT_TRUE (InstallService::findInstalledLocation (pack).isDirectory());
    }

    // Runs before every table row. The Vault directory is recreated empty, while the applications
    // folder and the factory content are only removed.
    void clearDisk() const
    {
        VaultLocation::fromHubPaths().directory.deleteRecursively();
        VaultLocation::fromHubPaths().directory.createDirectory();
        userApplications().deleteRecursively();
        HubPaths::getFactoryContentDirectory().deleteRecursively();
    }

    // Every product this fixture makes carries these bytes, so vaulted installers and download
    // records describe the same content.
    const juce::MemoryBlock installerBytes = orvenTest::makeInstallerBytes (4096, 7);
};

TEST_F (MainHubRulesTest, OneProductInEachDiskState)
{
    // Expected precedence: downloading, then installing, then installed, then vaulted (cached),
    // then not installed. Versions compare by number per component: offered 13.9 against installed
    // 13.10 stays installed with no update, and "2" equals "2.0". A bundle whose version cannot be
    // read counts as installed with an empty installed version.
    const DiskState table[] = {
        {"nothing anywhere", false, "13.0.0", "", false, -1, false, State::notInstalled, "", ""},
        {"only in the Vault", false, "13.0.0", "", true, -1, false, State::cached, "", ""},
        {"downloading beats installed", false, "13.0.1", "13.0.0", true, 0.25, false, State::downloading, "13.0.0", ""},
        {"installing beats installed", false, "13.0.0", "13.0.0", true, -1, true, State::installing, "13.0.0", ""},
        {"downloading beats installing", false, "13.0.0", "", true, 0.5, true, State::downloading, "", ""},
        {"installed beats vaulted", false, "13.0.0", "13.0.0", true, -1, false, State::installed, "13.0.0", ""},
        {"older copy installed", false, "13.0.1", "13.0.0", false, -1, false, State::updateAvailable, "13.0.0",
         "13.0.1"},
        {"13.10 is newer than 13.9", false, "13.9", "13.10", false, -1, false, State::installed, "13.10", ""},
        {"2 is 2.0", false, "2.0", "2", false, -1, false, State::installed, "2", ""},
        {"unreadable version counts as installed", false, "13.0.1", "?", false, -1, false, State::installed, "", ""},
        {"installed pack takes the offered version", true, "2.0.0", "2.0.0", false, -1, false, State::installed,
         "2.0.0", ""},
        {"pack of another version is not this one", true, "2.0.0", "1.0.0", false, -1, false, State::notInstalled, "",
         ""},
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        clearDisk();
        // Clearing the log means the single-line check further down sees only this row's rebuild.
        log->clear();

        Product product;
        if (row.pack)
        {
            product = orvenTest::makeDemoPack (row.offered);
            if (row.installed.isNotEmpty())
                installPack (orvenTest::makeDemoPack (row.installed));
        }
        else
        {
            product = daw (row.offered);
            if (row.vaulted)
                vault (product);
            if (row.installed.isNotEmpty())
                installBundle ("ORVEN DAW.app", row.installed);
        }

        std::map<juce::String, double> downloads;
        // Only a non-negative progress makes an entry, so a progress of 0.0 would still count as
        // downloading.
        if (row.downloading >= 0)
            downloads[product.id] = row.downloading;
        std::set<juce::String> installs;
        if (row.installing)
            installs.insert (product.id);

        // Built fresh for each row, so it reads the Vault just as clearDisk and the row left it.
        VaultService vaultService;
        const auto list =
            ProductInstanceBuilder::build ({product}, vaultService.getVaultedProducts(), downloads, installs);
        // With one offered product and a Vault that is empty or holds only that same id, the list
        // has exactly one instance.
        ASSERT_EQ (list.size(), 1u);
        const auto& instance = list.front();

        EXPECT_EQ (instance.state, row.state);
        EXPECT_EQ (instance.installedVersion, row.installedVersion);
        EXPECT_EQ (instance.availableVersion, row.availableVersion);
        EXPECT_EQ (instance.updateAvailable, row.state == State::updateAvailable);
        EXPECT_EQ (instance.vaultedInstallerPath.existsAsFile(), row.vaulted);
        // Progress is checked only in the downloading state. In the downloading-beats-installing
        // row it must still be 0.5 even though an install is also marked.
        if (row.state == State::downloading)
        {
            EXPECT_EQ (instance.downloadProgress, row.downloading);
        }

        // An empty installed version logs as "none". The unreadable-version row therefore logs
        // installed=none with state installed.
        const auto expectedLine = "[HUB][CATALOG] id=" + product.id + " offered=" + row.offered + " installed=" +
                                  (row.installedVersion.isEmpty() ? juce::String ("none") : row.installedVersion) +
                                  " state=" + ProductInstance::getStateLogWord (row.state);
        EXPECT_EQ (log->lines(), juce::StringArray (expectedLine));
    }
}

TEST_F (MainHubRulesTest, AnInstalledOlderCopyUpdatesFromTheVaultWhenTheOfferedInstallerIsThere)
{
    struct Row
    {
        const char* name;
        juce::String vaulted; // version of the installer in the Vault, "" none
        bool online;
        juce::String actionId;
        bool enabled;
    };
    const Row table[] = {
        {"installed older, offered version vaulted: install", "13.0.1", true, "install", true},
        {"offline and vaulted: install", "13.0.1", false, "install", true},
        {"installed older, nothing vaulted: download", "", true, "update", true},
        {"offline, nothing vaulted: nothing to do", "", false, "update", false},
        {"only the installed version vaulted: download", "13.0.0", true, "update", true},
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        clearDisk();
        // Every row starts with 13.0.0 installed, and 13.0.1 is offered below, so the state is
        // always updateAvailable.
        installBundle ("ORVEN DAW.app", "13.0.0");
        if (row.vaulted.isNotEmpty())
            vault (daw (row.vaulted));

        VaultService vaultService;
        // Empty download and install maps keep the vault alone to decide the action.
        const auto list = ProductInstanceBuilder::build ({daw ("13.0.1")}, vaultService.getVaultedProducts(), {}, {});
        ASSERT_EQ (list.size(), 1u);
        const auto& instance = list.front();
        EXPECT_EQ (instance.state, State::updateAvailable);
        EXPECT_EQ (instance.vaultedVersion, row.vaulted);

        // The label is always UPDATE. If the Vault holds the offered 13.0.1, the action is install
        // and stays enabled offline. Otherwise it is update, which is disabled offline, and the
        // same holds when only the installed 13.0.0 is vaulted.
        const auto spec = hub::getPrimaryActionSpec (instance, row.online);
        EXPECT_EQ (spec.label, "UPDATE");
        EXPECT_EQ (spec.actionId, row.actionId);
        EXPECT_EQ (spec.enabled, row.enabled);
        EXPECT_EQ (hub::updateInstallsFromVault (instance), row.actionId == "install");
    }
}

TEST_F (MainHubRulesTest, VaultOnlyProductsFollowTheOfferedOnesWithoutLogLines)
{
    // Offered: the DAW (nothing on disk under its exact id) and the keys (vaulted).
    auto keys =
        orvenTest::makeProduct ("orven-keys", "1.0.0", "https://downloads.orven.example/keys.dmg", installerBytes);
    vault (keys);

    // Only in the Vault: an old product, one installed, one being installed, and a record whose id differs from
    // the DAW's in letter case only.
    vault (orvenTest::makeProduct ("orven-old", "0.9.0", "https://downloads.orven.example/old.dmg", installerBytes));
    vault (orvenTest::makeProduct ("orven-bass", "1.0.0", "https://downloads.orven.example/bass.dmg", installerBytes));
    installBundle ("orven-bass.app", "1.2.0");
    vault (orvenTest::makeProduct ("orven-synth", "3.0.0", "https://downloads.orven.example/s.dmg", installerBytes));
    vault (orvenTest::makeProduct ("Orven-Daw", "12.0.0", "https://downloads.orven.example/d.dmg", installerBytes));

    VaultService vaultService;
    const auto vaulted = vaultService.getVaultedProducts();
    // The five records are keys, old, bass, synth and the Orven-Daw record.
    ASSERT_EQ (vaulted.size(), 5u);

    // A download of a product that is only in the Vault is not consulted for it.
    const auto list =
        ProductInstanceBuilder::build ({daw ("13.0.0"), keys}, vaulted, {{"orven-old", 0.5}}, {"orven-synth"});

    // Two offered products plus four Vault-only records; keys appears once, among the offered
    // products.
    ASSERT_EQ (list.size(), 6u);
    EXPECT_EQ (list[0].product.id, dawId);
    EXPECT_EQ (list[0].state, State::notInstalled) << "the differently cased record is not the DAW's";
    EXPECT_EQ (list[1].product.id, "orven-keys");
    EXPECT_EQ (list[1].state, State::cached);

    // The rest in the Vault's own order, without the offered keys.
    std::vector<juce::String> expectedOrder;
    // The expected order is taken from the Vault listing itself rather than written out, so only
    // its relative order is checked.
    for (const auto& v : vaulted)
        if (v.product.id != "orven-keys")
            expectedOrder.push_back (v.product.id);
    for (size_t i = 0; i < expectedOrder.size(); ++i)
    {
        // The first two entries are the offered products, so the Vault-only ones start at index 2.
        const auto& instance = list[i + 2];
        SCOPED_TRACE (instance.product.id);
        EXPECT_EQ (instance.product.id, expectedOrder[i]);
        EXPECT_TRUE (instance.vaultedInstallerPath.existsAsFile());
        EXPECT_FALSE (instance.updateAvailable);

        // Bass is vaulted at 1.0.0 but installed at 1.2.0, which gives installed with no update.
        // The orven-old download entry is ignored, so it falls into the cached branch.
        if (instance.product.id == "orven-bass")
        {
            EXPECT_EQ (instance.state, State::installed);
            EXPECT_EQ (instance.installedVersion, "1.2.0") << "an installed newer copy is never an update";
        }
        else if (instance.product.id == "orven-synth")
        {
            EXPECT_EQ (instance.state, State::installing);
        }
        else
        {
            EXPECT_EQ (instance.state, State::cached);
        }
    }

    // Only offered products log a catalogue line, in catalogue order.
    EXPECT_EQ (log->lines(), juce::StringArray ({"[HUB][CATALOG] id=orven-daw offered=13.0.0 installed=none "
                                                 "state=not-installed",
                                                 "[HUB][CATALOG] id=orven-keys offered=1.0.0 installed=none "
                                                 "state=cached"}));
}

TEST_F (MainHubRulesTest, NothingOfferedAndAnEmptyVaultGiveAnEmptyList)
{
    VaultService vaultService;
    // With nothing offered and no Vault records the builder returns nothing and logs nothing.
    EXPECT_TRUE (ProductInstanceBuilder::build ({}, vaultService.getVaultedProducts(), {}, {}).empty());
    EXPECT_EQ (log->count ("[HUB][CATALOG]"), 0);
}
} // namespace
