/*
 * Covers VaultService, which keeps each product in a folder named by its id under the vault root,
 * holding the installer and a vault.json record. The fixture makes the hub directories and takes
 * the root from VaultLocation; vault() stores an installer with a service-written record, while
 * handRecord and contentObject build records by hand for cases the service would never write. The
 * tests cover the record's exact form, refusal of bad ids, paths, links and mismatches when
 * writing, naming, listing or locating installers, start-up recovery of interrupted promotions and
 * partial downloads, size and deletion, and the integrity check that answers on the message
 * thread.
 */
#include "vault/VaultService.h"

#include "app/HubPaths.h"
#include "security/PathPromotionTransaction.h"

#include "support/CapturingLogger.h"
#include "support/FileFacts.h"
#include "support/FolderPicture.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/VaultFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <unistd.h>

namespace
{
using namespace orvenTest;

const juce::String productUrl = "https://downloads.orven.example/downloads/Installer.dmg";

class VaultServiceTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        // The base fixture's SetUp runs first, before any hub path is made or read.
        TempHomeTest::SetUp();
        ASSERT_TRUE (HubPaths::ensureDirectoriesExist());
        root = VaultLocation::fromHubPaths().directory;
    }

    /** A vaulted product as a download leaves it: the installer and a record written by the service. */
    juce::File vault (const Product& product, const juce::MemoryBlock& bytes, const juce::String& fileName)
    {
        const auto folder = root.getChildFile (product.id);
        folder.createDirectory();
        const auto installer = folder.getChildFile (fileName);
        installer.replaceWithData (bytes.getData(), bytes.getSize());
        // Written for platform "mac", so product must carry a mac asset whose size and digest
        // match bytes.
        EXPECT_TRUE (VaultService::writeProductMetadata (VaultLocation::fromHubPaths(), product, "mac", installer));
        return installer;
    }

    /** A record written by hand, for the cases a service never writes. */
    static juce::var handRecord (const juce::String& id, const juce::String& fileName)
    {
        // The returned var takes ownership of the object through its reference count.
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", id);
        o->setProperty ("name", "Hand-made");
        o->setProperty ("vendor", "ORVEN");
        o->setProperty ("version", "1.0.0");
        o->setProperty ("description", "");
        o->setProperty ("category", "");
        o->setProperty ("platform", "mac");
        o->setProperty ("fileName", fileName);
        // 999999 matches no installer written here, so a listing that reports 5 shows it took the
        // size from disk, not from the record.
        o->setProperty ("sizeBytes", 999999);
        o->setProperty ("downloadedAt", "2024-01-01T00:00:00.000+00:00");
        // Sixty-four hex digits, the shape of a SHA-256 digest, written by hand rather than
        // computed from any installer.
        o->setProperty ("sha256", juce::String::repeatedString ("ab", 32));
        o->setProperty ("url", productUrl);
        o->setProperty ("installType", "application");
        return o;
    }

    // The listing cases vary packId and defaultPatch: the patch must lie under archiveRoot "Pack",
    // and packId must equal the record's id.
    static juce::var contentObject (const juce::String& packId, const juce::String& defaultPatch)
    {
        auto* c = new juce::DynamicObject();
        c->setProperty ("packId", packId);
        c->setProperty ("archiveRoot", "Pack");
        c->setProperty ("defaultPatch", defaultPatch);
        c->setProperty ("licenseFile", "Pack/LICENSE.txt");
        c->setProperty ("licenseId", "CC0");
        return c;
    }

    std::set<juce::String> listedIds (const VaultService& service) const
    {
        std::set<juce::String> ids;
        for (const auto& instance : service.getVaultedProducts())
            ids.insert (instance.product.id);
        return ids;
    }

    juce::File root;
};

TEST_F (VaultServiceTest, RecordIsWrittenWithItsKeysInOrderAndCrLf)
{
    const auto bytes = makeInstallerBytes (4096, 1);
    auto product = makeContentPack ("strings-pack", "2.1.0", productUrl, bytes);
    // The product's digest is upper-cased, yet the record must equal referenceSha256, so the
    // record does not just copy the product's spelling.
    product.platforms["mac"].sha256 = product.platforms["mac"].sha256.toUpperCase();

    // One second back, so a timestamp stored at millisecond precision still compares at or after
    // it.
    const auto before = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1);
    const auto installer = vault (product, bytes, "Strings Pack.zip");
    const auto recordFile = installer.getSiblingFile ("vault.json");

    juce::MemoryBlock raw;
    ASSERT_TRUE (recordFile.loadFileAsData (raw));
    const auto text = raw.toString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // 0xef is the first byte of a UTF-8 byte-order mark.
    EXPECT_NE ((juce::uint8)raw[0], 0xef) << "no byte-order mark";

    const auto record = juce::JSON::parse (text);
    ASSERT_NE (record.getDynamicObject(), nullptr);
    // The keys are joined into one string, so a reordered, missing or extra key fails.
    EXPECT_EQ (orvenTest::keysOf (record).joinIntoString (","),
               "id,name,vendor,version,description,category,platform,fileName,sizeBytes,"
               "downloadedAt,sha256,url,installType,content");

    EXPECT_EQ (record["id"].toString(), "strings-pack");
    EXPECT_EQ (record["fileName"].toString(), "Strings Pack.zip");
    // The size must be stored as a JSON number, not a string.
    EXPECT_TRUE (record["sizeBytes"].isInt() || record["sizeBytes"].isInt64());
    EXPECT_EQ ((juce::int64)record["sizeBytes"], 4096);
    EXPECT_EQ (record["sha256"].toString(), referenceSha256 (bytes));
    EXPECT_EQ (record["installType"].toString(), "factory-content");
    EXPECT_EQ (record["content"]["defaultPatch"].toString(), "Pack/Default.patch");
    EXPECT_EQ (record["content"]["licenseId"].toString(), "CC-BY-4.0");

    const auto storedAt = juce::Time::fromISO8601 (record["downloadedAt"].toString());
    EXPECT_GE (storedAt, before);
    // Three millisecond digits, then either Z or a signed hours:minutes offset.
    EXPECT_TRUE (std::regex_match (record["downloadedAt"].toString().toStdString(),
                                   std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")))
        << record["downloadedAt"].toString();

    // An application has no "content" and says so.
    const auto app = makeProduct ("orven-daw", "13.0.0", productUrl, bytes);
    // JSON::parse reads the file at the path it is given here.
    const auto appRecord = juce::JSON::parse (vault (app, bytes, "ORVEN DAW.dmg").getSiblingFile ("vault.json"));
    EXPECT_EQ (appRecord["installType"].toString(), "application");
    EXPECT_FALSE (appRecord.hasProperty ("content"));
}

TEST_F (VaultServiceTest, WriteProductMetadataRefusesWhatDoesNotMatch)
{
    const auto bytes = makeInstallerBytes (100, 2);
    const auto folder = root.getChildFile ("orven-daw");
    const auto installer = folder.getChildFile ("Installer.dmg");
    installer.getParentDirectory().createDirectory();
    installer.replaceWithData (bytes.getData(), bytes.getSize());
    const auto outside = tempRoot().getChildFile ("Installer.dmg");
    outside.replaceWithData (bytes.getData(), bytes.getSize());
    const auto link = folder.getChildFile ("Link.dmg");
    ASSERT_TRUE (makeSymlink (installer, link));

    const auto good = makeProduct ("orven-daw", "1.0.0", productUrl, bytes);

    struct Case
    {
        const char* name;
        std::function<void (Product&)> edit;
        juce::String platform;
        juce::File installer;
    };
    // Each case changes a copy of good in one way and must be refused with no vault.json left
    // behind.
    const Case cases[] = {
        {"size differs from the asset", [] (Product& p) { p.platforms["mac"].sizeBytes = 101; }, "mac", installer},
        {"platform key other than mac or win", [] (Product& p) { p.platforms["linux"] = p.platforms["mac"]; }, "linux",
         installer},
        {"no asset for the platform", [] (Product&) {}, "win", installer},
        {"invalid digest", [] (Product& p) { p.platforms["mac"].sha256 = "abc"; }, "mac", installer},
        {"invalid product id", [] (Product& p) { p.id = "../orven-daw"; }, "mac", installer},
        {"installer is a link", [] (Product&) {}, "mac", link},
        {"installer outside the product folder", [] (Product&) {}, "mac", outside},
        {"installer missing", [] (Product&) {}, "mac", folder.getChildFile ("Missing.dmg")},
        {"pack whose patch leaves the archive root",
         [] (Product& p)
         {
             p.installType = Product::InstallType::factoryContent;
             // The same form as a passing pack except the default patch, which lies under Other/
             // rather than the Pack root.
             p.content = {"orven-daw", "Pack", "Other/Default.patch", "Pack/LICENSE.txt", "CC0", {}, {}};
         },
         "mac", installer},
        {"pack whose id differs",
         [] (Product& p)
         {
             p.installType = Product::InstallType::factoryContent;
             // Here the packId other-pack differs from the product id orven-daw.
             p.content = {"other-pack", "Pack", "Pack/Default.patch", "Pack/LICENSE.txt", "CC0", {}, {}};
         },
         "mac", installer},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto product = good;
        c.edit (product);
        EXPECT_FALSE (
            VaultService::writeProductMetadata (VaultLocation::fromHubPaths(), product, c.platform, c.installer));
        EXPECT_FALSE (folder.getChildFile ("vault.json").exists());
    }

    // The same installer with the unchanged product is accepted, so each refusal above came from its one change.
    EXPECT_TRUE (VaultService::writeProductMetadata (VaultLocation::fromHubPaths(), good, "mac", installer));
    auto windows = good;
    // The mac asset copied under win shows that "win" is accepted as a platform key like "mac".
    windows.platforms["win"] = windows.platforms["mac"];
    EXPECT_TRUE (VaultService::writeProductMetadata (VaultLocation::fromHubPaths(), windows, "win", installer));
}

TEST_F (VaultServiceTest, ProductFoldersAreRefusedByEveryRule)
{
    // Two folders differing only in letter case make the id ambiguous, so both spellings, and a
    // third, are refused below.
    root.getChildFile ("dup-a").createDirectory();
    root.getChildFile ("DUP-A").createDirectory();

    EXPECT_EQ (VaultService::getProductVaultDirectory (VaultLocation::fromHubPaths(), "orven-daw"),
               root.getChildFile ("orven-daw"));
    EXPECT_FALSE (root.getChildFile ("orven-daw").exists()) << "the folder is named, not created";

    // Empty, escaping the root, holding a separator, the reserved name con, and the three
    // spellings of the case-duplicated id.
    for (const auto* id : {"", "../escape", "a/b", "con", "dup-a", "DUP-A", "Dup-A"})
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (VaultService::getProductVaultDirectory (VaultLocation::fromHubPaths(), id), juce::File());
        EXPECT_EQ (VaultService::getProductMetadataFile (VaultLocation::fromHubPaths(), id), juce::File());
        EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), id), juce::File());
    }

    // A Vault root reached through a link is not trusted: nothing is named, listed or counted.
    const auto elsewhere = tempRoot().getChildFile ("elsewhere");
    elsewhere.getChildFile ("orven-daw").createDirectory();
    ASSERT_TRUE (root.deleteRecursively());
    // The real root is replaced by a link to a folder that holds an orven-daw folder, so the
    // product would be found if the link were followed.
    ASSERT_TRUE (makeSymlink (elsewhere, root));

    EXPECT_EQ (VaultService::getProductVaultDirectory (VaultLocation::fromHubPaths(), "orven-daw"), juce::File());
    VaultService service;
    // With the root a link, the service is not ready and reports no products, no size and no
    // space.
    EXPECT_FALSE (service.isReady());
    EXPECT_TRUE (service.getVaultedProducts().empty());
    EXPECT_EQ (service.getVaultSize(), 0);
    EXPECT_EQ (service.getAvailableSpace(), 0);
}

TEST_F (VaultServiceTest, ListingSkipsEveryRecordThatFailsACheck)
{
    const auto bytes = makeInstallerBytes (5, 3);
    // Writes the record and, when a name is given, a five-byte installer; an empty name leaves the
    // folder without one, for records whose installer is elsewhere or absent.
    const auto putIn = [&] (const juce::File& folder, const juce::var& record, const juce::String& installerName)
    {
        folder.createDirectory();
        if (installerName.isNotEmpty())
            folder.getChildFile (installerName).replaceWithData (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (folder.getChildFile ("vault.json").replaceWithText (juce::JSON::toString (record)));
    };
    const auto put = [&] (const juce::String& folderName, const juce::var& record, const juce::String& installerName)
    { putIn (root.getChildFile (folderName), record, installerName); };
    const auto edited = [&] (const juce::String& id, const juce::String& fileName,
                             const std::function<void (juce::DynamicObject&)>& edit)
    {
        auto record = handRecord (id, fileName);
        edit (*record.getDynamicObject());
        return record;
    };

    // Listed.
    put ("app", handRecord ("app", "App.dmg"), "App.dmg");
    // A record with no installType is still listed, and the loop below expects it read as an
    // application.
    put ("untyped", edited ("untyped", "App.dmg", [] (auto& o) { o.removeProperty ("installType"); }), "App.dmg");
    put ("pack",
         edited ("pack", "Pack.zip",
                 [&] (auto& o)
                 {
                     o.setProperty ("installType", "factory-content");
                     o.setProperty ("content", contentObject ("pack", "Pack/Default.patch"));
                 }),
         "Pack.zip");

    // Skipped.
    put ("case-id", handRecord ("Case-Id", "App.dmg"), "App.dmg");
    put ("separator", handRecord ("separator", "sub/App.dmg"), "");
    // The file named with a separator exists, so only the separator in fileName can refuse the
    // record.
    root.getChildFile ("separator/sub/App.dmg").replaceWithData (bytes.getData(), bytes.getSize());
    // A parent step that reaches the app product's real installer.
    put ("parent", handRecord ("parent", "../app/App.dmg"), "");
    put ("missing", handRecord ("missing", "App.dmg"), "");
    put ("linked", handRecord ("linked", "App.dmg"), "");
    // linked/App.dmg is a link to a real installer.
    ASSERT_TRUE (makeSymlink (root.getChildFile ("app/App.dmg"), root.getChildFile ("linked/App.dmg")));
    // An installType the listing does not accept.
    put ("plugin", edited ("plugin", "App.dmg", [] (auto& o) { o.setProperty ("installType", "plugin"); }), "App.dmg");
    put ("pack-patch",
         edited ("pack-patch", "Pack.zip",
                 [&] (auto& o)
                 {
                     o.setProperty ("installType", "factory-content");
                     o.setProperty ("content", contentObject ("pack-patch", "Elsewhere/Default.patch"));
                 }),
         "Pack.zip");
    put ("pack-id",
         edited ("pack-id", "Pack.zip",
                 [&] (auto& o)
                 {
                     o.setProperty ("installType", "factory-content");
                     o.setProperty ("content", contentObject ("other", "Pack/Default.patch"));
                 }),
         "Pack.zip");
    // factory-content with no content object at all.
    put ("pack-nocontent",
         edited ("pack-nocontent", "Pack.zip", [] (auto& o) { o.setProperty ("installType", "factory-content"); }),
         "Pack.zip");
    put ("dup", handRecord ("dup", "App.dmg"), "App.dmg");
    // dup and DUP differ only in letter case, so neither may be listed.
    put ("DUP", handRecord ("DUP", "App.dmg"), "App.dmg");
    // An id with a space in it.
    put ("bad id", handRecord ("bad id", "App.dmg"), "App.dmg");
    root.getChildFile ("not-object").createDirectory();
    root.getChildFile ("not-object/App.dmg").replaceWithData (bytes.getData(), bytes.getSize());
    // Valid JSON, but an array rather than an object.
    root.getChildFile ("not-object/vault.json").replaceWithText ("[\"id\", \"not-object\"]");
    put ("record-link-target", handRecord ("record-link", "App.dmg"), "");
    root.getChildFile ("record-link").createDirectory();
    root.getChildFile ("record-link/App.dmg").replaceWithData (bytes.getData(), bytes.getSize());
    // record-link has a real installer, and its vault.json is a link to a record whose id is
    // record-link, so the link alone refuses it.
    ASSERT_TRUE (makeSymlink (root.getChildFile ("record-link-target/vault.json"),
                              root.getChildFile ("record-link/vault.json")));
    const auto outsideFolder = tempRoot().getChildFile ("outside-folder");
    putIn (outsideFolder, handRecord ("folder-link", "App.dmg"), "App.dmg");
    // folder-link is a link to a complete product folder outside the root.
    ASSERT_TRUE (makeSymlink (outsideFolder, root.getChildFile ("folder-link")));

    VaultService service;
    ASSERT_TRUE (service.isReady());
    // Only these three pass every check.
    EXPECT_EQ (listedIds (service), (std::set<juce::String>{"app", "untyped", "pack"}));

    for (const auto& instance : service.getVaultedProducts())
    {
        SCOPED_TRACE (instance.product.id);
        EXPECT_EQ (instance.state, ProductInstance::State::cached);
        EXPECT_EQ (instance.product.sizeBytes, 5) << "the size on disk, not the record's";
        ASSERT_EQ (instance.product.platforms.count ("mac"), 1u);
        EXPECT_EQ (instance.product.platforms.at ("mac").sizeBytes, 5);
        EXPECT_EQ (instance.product.platforms.at ("mac").url, productUrl);
        // The listed path must agree with the installer lookup for the same id.
        EXPECT_EQ (instance.vaultedInstallerPath,
                   VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), instance.product.id));
        const bool pack = instance.product.id == "pack";
        EXPECT_EQ (instance.product.installType,
                   pack ? Product::InstallType::factoryContent : Product::InstallType::application);
        if (pack)
        {
            EXPECT_EQ (instance.product.content.licenseFile, "Pack/LICENSE.txt");
        }
    }

    // The installer lookup applies the same record rules.
    EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "app"),
               root.getChildFile ("app/App.dmg"));
    // Every id skipped for its id, path, link or record form gives no installer path.
    for (const auto* id : {"case-id", "separator", "parent", "missing", "linked", "dup", "DUP", "not-object",
                           "record-link", "folder-link"})
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), id), juce::File());
    }

    // A record the listing skips for its type or content offers no installer to an install either: the card and
    // the install ask one rule.
    for (const auto* id : {"plugin", "pack-patch", "pack-id", "pack-nocontent"})
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), id), juce::File());
    }
}

TEST_F (VaultServiceTest, ConstructionRecoversEveryProductFolderAndLogsItsNotes)
{
    CapturingLogger log;

    // An interrupted promotion: activated and the new record written, never committed.
    const auto folder = root.getChildFile ("orven-daw");
    writeTree (folder.getChildFile ("Installer.dmg"), {{"", "old installer"}});
    writeTree (folder.getChildFile ("vault.json"), {{"", "old record"}});
    writeTree (folder.getChildFile ("Installer.dmg.part"), {{"", "new installer"}});
    {
        hubSecurity::PathPromotionTransaction transaction;
        juce::String message;
        // vault.json is passed to activate too, and start-up below must restore both it and the
        // installer.
        ASSERT_TRUE (transaction.activate (folder.getChildFile ("Installer.dmg.part"),
                                           folder.getChildFile ("Installer.dmg"), message,
                                           folder.getChildFile ("vault.json")))
            << message;
        ASSERT_TRUE (folder.getChildFile ("vault.json").replaceWithText ("new record"));
    } // dropped without commit: the journal stays for the next start-up

    // Another folder: a stray partial download, and a backup whose installer is still there.
    const auto other = root.getChildFile ("strings-pack");
    writeTree (other.getChildFile ("Pack.zip"), {{"", "pack"}});
    writeTree (other.getChildFile ("Pack.zip.part"), {{"", "partial"}});
    // A backup whose installer Pack.zip still exists is kept and reported rather than removed.
    writeTree (other.getChildFile ("Pack.zip.backup-0123456789abcdef0123456789abcdef"), {{"", "older pack"}});

    VaultService service;

    // Only the old installer and old record remain in the folder, which appears as its "/" entry.
    EXPECT_EQ (readTree (folder), (Tree{{"/", ""}, {"Installer.dmg", "old installer"}, {"vault.json", "old record"}}));
    EXPECT_FALSE (other.getChildFile ("Pack.zip.part").exists());

    const auto backupNote = "Last-good backup retained for review: " +
                            other.getChildFile ("Pack.zip.backup-0123456789abcdef0123456789abcdef").getFullPathName();
    EXPECT_EQ (service.getRecoveryNotes(), juce::StringArray (backupNote));
    // The one note is both returned and logged under the [VAULT RECOVERY] prefix.
    EXPECT_EQ (log.lines(), juce::StringArray ("[VAULT RECOVERY] " + backupNote));

    // A second start-up finds nothing new to do but the same retained backup.
    log.clear();
    VaultService again;
    // The backup is still there, so a new service reports it again.
    EXPECT_EQ (again.getRecoveryNotes(), juce::StringArray (backupNote));
}

TEST_F (VaultServiceTest, StartUpKeepsAPartialDownloadThatCanContinueAndRemovesEveryOtherLeftOver)
{
    const auto folder = root.getChildFile ("orven-daw");
    ASSERT_TRUE (folder.createDirectory());
    // Each part file written below holds 1000 bytes; the cases show a record is kept only when it
    // claims some but not more than those bytes, with an HTTPS URL and a 64-digit digest.
    const VaultService::PartialDownload good{productUrl, 5000,     juce::String::repeatedString ("ab", 32),
                                             600,        "\"e1\"", ""};

    struct Case
    {
        const char* name;
        std::function<void (VaultService::PartialDownload&)> edit; // null: no record
        juce::String recordText;                                   // written instead of a record, when set
        bool keep;
    };
    const Case cases[] = {
        {"a record that describes it", [] (auto&) {}, {}, true},
        {"every byte written, waiting to be verified", [] (auto& r) { r.bytesWritten = r.sizeBytes = 1000; }, {}, true},
        {"no record", nullptr, {}, false},
        {"more bytes recorded than the file holds", [] (auto& r) { r.bytesWritten = 1001; }, {}, false},
        {"no bytes recorded", [] (auto& r) { r.bytesWritten = 0; }, {}, false},
        {"a URL that is not HTTPS", [] (auto& r) { r.url = "http://downloads.orven.example/a.dmg"; }, {}, false},
        {"a digest that is not one", [] (auto& r) { r.sha256 = "abc"; }, {}, false},
        {"a record that is not JSON", nullptr, "{ not json", false},
    };

    int index = 0;
    for (const auto& c : cases)
    {
        // Numbering starts at 1, so the first case writes Installer-1.dmg.part, the one read back
        // at the end.
        const auto part = folder.getChildFile ("Installer-" + juce::String (++index) + ".dmg.part");
        ASSERT_TRUE (part.replaceWithData (makeInstallerBytes (1000, (juce::uint32)index).getData(), 1000));
        // The record's name is derived from the part; the cases with no record write nothing
        // there.
        const auto record = VaultService::getPartialDownloadRecordFile (part);
        if (c.edit)
        {
            auto r = good;
            c.edit (r);
            ASSERT_TRUE (VaultService::writePartialDownloadRecord (part, r));
        }
        else if (c.recordText.isNotEmpty())
        {
            ASSERT_TRUE (record.replaceWithText (c.recordText));
        }
    }

    // A record without its partial download, and a temporary left by a record being written.
    writeTree (folder.getChildFile ("Gone.dmg.part.json"), {{"", "{}"}});
    writeTree (folder.getChildFile ("Installer-1.dmg.part_temp1f2e3d4c.json"), {{"", "{"}});

    CapturingLogger log;
    VaultService service;
    EXPECT_TRUE (service.getRecoveryNotes().isEmpty()) << "partial downloads are tidied without a note";
    EXPECT_TRUE (log.lines().isEmpty());

    index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto part = folder.getChildFile ("Installer-" + juce::String (++index) + ".dmg.part");
        // The part and its record share one fate: both kept or both removed.
        EXPECT_EQ (part.existsAsFile(), c.keep);
        EXPECT_EQ (VaultService::getPartialDownloadRecordFile (part).existsAsFile(), c.keep);
    }
    EXPECT_FALSE (folder.getChildFile ("Gone.dmg.part.json").exists());
    EXPECT_FALSE (folder.getChildFile ("Installer-1.dmg.part_temp1f2e3d4c.json").exists());

    // What is kept reads back as written.
    VaultService::PartialDownload read;
    ASSERT_TRUE (VaultService::readPartialDownloadRecord (folder.getChildFile ("Installer-1.dmg.part"), read));
    EXPECT_EQ (read.url, good.url);
    EXPECT_EQ (read.sizeBytes, good.sizeBytes);
    EXPECT_EQ (read.sha256, good.sha256);
    EXPECT_EQ (read.bytesWritten, good.bytesWritten);
    EXPECT_EQ (read.etag, good.etag);
    EXPECT_EQ (read.lastModified, good.lastModified);
}

TEST_F (VaultServiceTest, StartUpRemovesPartialDownloadsThatAreNotTheVaultsOwnFiles)
{
    // Links and files with a second name, each with a record that would let it be continued. Recovery removes the
    // name and the record, never what the name leads to.
    const auto folder = root.getChildFile ("orven-daw");
    ASSERT_TRUE (folder.createDirectory());
    const auto outside = tempRoot().getChildFile ("elsewhere/precious.bin");
    ASSERT_TRUE (outside.getParentDirectory().createDirectory());
    const auto precious = makeInstallerBytes (1000, 9);
    ASSERT_TRUE (outside.replaceWithData (precious.getData(), precious.getSize()));
    const auto outsideFolder = outside.getParentDirectory();

    const auto part = [&folder] (const char* name) { return folder.getChildFile (name); };
    // ::link gives the outside file a second name inside the folder, so it is a regular file there
    // with a link count above one.
    ASSERT_EQ (::link (outside.getFullPathName().toRawUTF8(), part ("Hard.dmg.part").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (makeSymlink (outside, part ("Soft.dmg.part")));
    ASSERT_TRUE (makeSymlink (outsideFolder, part ("Folder.dmg.part")));
    // A link to a file that does not exist.
    ASSERT_TRUE (makeSymlink (outside.getSiblingFile ("missing.bin"), part ("Dangling.dmg.part")));
    // Own holds the same bytes as the outside file, so only how its name was made tells it apart
    // from Hard.
    ASSERT_TRUE (part ("Own.dmg.part").replaceWithData (precious.getData(), precious.getSize()));

    const VaultService::PartialDownload record{productUrl, 5000, juce::String::repeatedString ("ab", 32), 600, {}, {}};
    for (const auto* name : {"Hard.dmg.part", "Soft.dmg.part", "Folder.dmg.part", "Dangling.dmg.part", "Own.dmg.part"})
        ASSERT_TRUE (VaultService::writePartialDownloadRecord (part (name), record));

    // A hard link is not taken as the vault's own, though it is a regular file inside the folder.
    EXPECT_FALSE (VaultService::isOwnPartialDownload (part ("Hard.dmg.part")));
    EXPECT_TRUE (VaultService::isOwnPartialDownload (part ("Own.dmg.part")));

    VaultService service;
    EXPECT_TRUE (service.getRecoveryNotes().isEmpty()) << service.getRecoveryNotes().joinIntoString ("\n");

    std::set<std::string> left;
    for (const auto& entry : readTree (folder))
        left.insert (entry.first);
    // Only the own part and its record survive; the checks after show that no target was touched.
    EXPECT_EQ (left, (std::set<std::string>{"/", "Own.dmg.part", "Own.dmg.part.json"}));
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_EQ (outside.getSize(), 1000);
    EXPECT_TRUE (outsideFolder.isDirectory());
}

TEST_F (VaultServiceTest, SizeDeletionAndIntegrity)
{
    const auto a = makeInstallerBytes (3000, 4);
    const auto b = makeInstallerBytes (5000, 5);
    const auto installerA = vault (makeProduct ("product-a", "1.0.0", productUrl, a), a, "A.dmg");
    const auto installerB = vault (makeProduct ("product-b", "1.0.0", productUrl, b), b, "B.dmg");
    // A link inside product-b's folder to its own installer.
    ASSERT_TRUE (makeSymlink (installerB, root.getChildFile ("product-b/Link.dmg")));
    const auto recordSizes =
        installerA.getSiblingFile ("vault.json").getSize() + installerB.getSiblingFile ("vault.json").getSize();

    VaultService service;
    // 3000 + 5000 bytes of installers plus the two records; the link adds nothing.
    EXPECT_EQ (service.getVaultSize(), 3000 + 5000 + recordSizes) << "links are not counted";
    EXPECT_GT (service.getAvailableSpace(), 0);

    // Starts one verification, then pumps messages until the callback has run; no answer comes
    // back as a failure naming "no answer".
    const auto check = [&service]
    {
        std::optional<std::pair<bool, std::vector<juce::String>>> result;
        service.verifyVaultIntegrity (
            [&result] (bool ok, const std::vector<juce::String>& failed)
            {
                // The callback must run on the message thread.
                EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                result.emplace (ok, failed);
            });
        EXPECT_FALSE (result.has_value()) << "the answer comes later, from the worker";
        EXPECT_TRUE (pumpUntil ([&result] { return result.has_value(); }));
        return result.value_or (std::pair{false, std::vector<juce::String>{"no answer"}});
    };

    EXPECT_EQ (check(), (std::pair{true, std::vector<juce::String>()}));

    // One changed byte, same size.
    auto tampered = b;
    // Flips the lowest bit of byte 2500, so the size and record stay the same and only the digest
    // differs.
    static_cast<char*> (tampered.getData())[2500] ^= 0x01;
    installerB.replaceWithData (tampered.getData(), tampered.getSize());
    EXPECT_EQ (check(), (std::pair{false, std::vector<juce::String>{"product-b"}}));

    // The whole folder goes, record included, while product-a stays.
    service.deleteFromVault ("product-b");
    EXPECT_FALSE (root.getChildFile ("product-b").exists());
    EXPECT_TRUE (installerA.existsAsFile());
    EXPECT_EQ (check(), (std::pair{true, std::vector<juce::String>()}));

    // Refused names delete nothing.
    root.getChildFile ("Product-A").createDirectory();
    service.deleteFromVault ("product-a");
    // An id that climbs out of the root is refused too.
    service.deleteFromVault ("../Vault");
    EXPECT_TRUE (installerA.existsAsFile());
    EXPECT_TRUE (root.isDirectory());
}

TEST_F (VaultServiceTest, IntegrityAnswerArrivesAfterTheServiceHasGone)
{
    const auto bytes = makeInstallerBytes (1 << 20, 6);
    vault (makeProduct ("orven-daw", "1.0.0", productUrl, bytes), bytes, "Installer.dmg");

    std::optional<bool> ok;
    {
        VaultService service;
        // The service is destroyed right after asking, and the answer must still arrive and report
        // all well.
        service.verifyVaultIntegrity ([&ok] (bool allOk, const std::vector<juce::String>&) { ok = allOk; });
    }
    EXPECT_TRUE (pumpUntil ([&ok] { return ok.has_value(); }));
    EXPECT_EQ (ok, std::optional<bool> (true));
}
} // namespace
