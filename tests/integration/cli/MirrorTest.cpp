// Mirrors in front of the vendor: what a mirror serves is admitted by the same checks as the vendor's answer, a mirror
// that fails is skipped for the rest of the run, and the log and `orven-hub list --json` say which source served
// each file.

#include "CommandLineFixture.h"

#include "support/ScriptedServer.h"

namespace
{
using namespace orvenTest;

// Path of the pack on every host. vendorPackUrl is the vendor's full URL for the same path, which
// the catalogue names and which the log and list report when the vendor serves.
const juce::String packPath = "/packs/synths.zip";
const juce::String vendorPackUrl = "https://downloads.orven.example/packs/synths.zip";

// Tests of mirrors named in settings.json, run against the test world's vendor and mirror hosts.
class MirrorTest : public CommandLineTest
{
protected:
    /** The signed catalogue as the vendor publishes it, copied to the mirror as well. */
    static void mirrorTheCatalogue()
    {
        // path + 1 drops the leading slash to find the file under the hub host's docroot; the
        // mirror serves the same bytes at the slashed path. A failing ASSERT_TRUE here returns
        // only from this helper, not from the calling test.
        for (const auto* path : {"/manifest.json", "/manifest.json.minisig"})
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (testWorld::docroot (testWorld::hubHost).getChildFile (path + 1).loadFileAsData (bytes));
            testWorld::serveBytes (testWorld::mirrorHost, path, bytes);
        }
    }

    // Counts overlapping matches, because each search restarts one character after the previous
    // hit. For example, "aa" occurs in "aaa" twice. The tests use it to show that a warning was
    // logged exactly once.
    static int countOf (const juce::String& text, const juce::String& part)
    {
        int n = 0;
        for (auto at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
            ++n;
        return n;
    }

    /** Every file left in the product's Vault folder. */
    static juce::StringArray vaultFolderFiles()
    {
        juce::StringArray names;
        // Lists the product's Vault folder without recursion, directories included, so any
        // leftover partial file or folder would show up. Sorting makes the comparison with a fixed
        // list independent of directory order.
        for (const auto& entry : juce::RangedDirectoryIterator (
                 VaultService::getProductVaultDirectory (VaultLocation::fromHubPaths(), "orven-synths"), false, "*",
                 juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }
};

TEST_F (MirrorTest, AMirrorServesTheCatalogueAndTheInstallerAndSaysSo)
{
    ORVEN_REQUIRE_TESTWORLD();
    const auto bytes = servePack();
    mirrorTheCatalogue();
    testWorld::serveBytes (testWorld::mirrorHost, packPath, bytes); // the vendor's download host has no copy
    // The mirror is the only host that holds the pack, so a successful install shows that the
    // mirror served both the catalogue and the installer.
    writeSettings (R"({"mirrors": ["http://mirror.orven.example/"]})");

    const auto installed = run ({"--json", "install", "--download", "orven-synths"});
    ASSERT_EQ (installed.exitCode, 0) << installed.output << logText();

    const auto listed = run ({"--json", "list"});
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    // The catalogue is still reported as signed even though the mirror served it: the mirror's
    // copy carries the vendor's own signature.
    EXPECT_EQ (listed.result["catalogue"].toString(), "signed");
    EXPECT_EQ (listed.result["catalogueSource"].toString(), "http://mirror.orven.example/manifest.json");
    EXPECT_EQ (productIn (listed, "orven-synths")["installerSource"].toString(),
               "http://mirror.orven.example/packs/synths.zip")
        << listed.output;

    const auto log = logText();
    EXPECT_TRUE (log.contains ("[HUB][MANIFEST] served by mirror.orven.example")) << log;
    EXPECT_TRUE (log.contains ("[HUB][DOWNLOAD] id=orven-synths served by mirror.orven.example")) << log;
    EXPECT_FALSE (log.contains ("[HUB][MIRROR][WARN]")) << log;
}

TEST_F (MirrorTest, AMirrorThatFailsIsSkippedAndTheVendorServesVerifiedBytes)
{
    ORVEN_REQUIRE_TESTWORLD();
    const auto bytes = servePack();
    testWorld::serveBytes (testWorld::downloadsHost, packPath, bytes);

    // changed flips the lowest bit of the middle byte, so its size stays the same but its SHA-256
    // differs. short_ is the original minus its last byte, so it fails on size first.
    auto changed = bytes;
    static_cast<char*> (changed.getData())[changed.getSize() / 2] ^= 1;
    const juce::MemoryBlock short_ (bytes.getData(), bytes.getSize() - 1);

    struct Row
    {
        const char* name;
        juce::String mirror;
        std::function<void()> serve; // what the mirror holds besides the catalogue
        juce::String warning;        // the mirror's failure as logged
    };
    // Each row is one way a mirror can fail, paired with the reason the hub logs. The down host
    // serves nothing at all. The redirect path holds no catalogue of its own, so the manifest is
    // missing there when the redirect is not followed.
    const std::vector<Row> rows{
        {"one changed byte", "http://mirror.orven.example/",
         [&] { testWorld::serveBytes (testWorld::mirrorHost, packPath, changed); },
         "mirror.orven.example failed (Integrity check failed (SHA-256 mismatch)"},
        {"one byte short", "http://mirror.orven.example/",
         [&] { testWorld::serveBytes (testWorld::mirrorHost, packPath, short_); },
         "mirror.orven.example failed (Integrity check failed (size mismatch)"},
        {"no such file", "http://mirror.orven.example/", [] {}, "mirror.orven.example failed (HTTP 404)"},
        {"down", "http://down.orven.example/", [] {}, "down.orven.example failed (no manifest served)"},
        {"a redirect, never followed", "http://mirror.orven.example/redirect/", [] {},
         "mirror.orven.example failed (no manifest served)"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each row gets a fresh home, so its Vault, log and settings start empty. The pack is
        // withdrawn from the mirror so that an earlier row's copy cannot be served, and then the
        // catalogue is copied again.
        const ScopedTempHome rowHome;
        testWorld::stopServing (testWorld::mirrorHost, packPath);
        mirrorTheCatalogue();
        row.serve();
        // The mirror that fails stays out for the rest of the run: a second product is not asked of it.
        writeSettings (R"({"mirrors": [")" + row.mirror + R"("]})");

        // Whatever the mirror does, the download must still succeed, with the vendor serving the
        // pack.
        const auto downloaded = run ({"--json", "download", "orven-synths"});
        ASSERT_EQ (downloaded.exitCode, 0) << downloaded.output << logText();
        const auto log = logText();
        EXPECT_EQ (countOf (log, "[HUB][MIRROR][WARN] " + row.warning), 1) << log;
        EXPECT_TRUE (log.contains ("[HUB][DOWNLOAD] id=orven-synths served by vendor (" + vendorPackUrl + ")")) << log;

        // Only the vendor's verified bytes are kept: nothing of the mirror's is left beside them.
        juce::MemoryBlock vaulted;
        // The Vault copy must equal the vendor's bytes, and the folder may hold only the installer
        // and its record. Nothing the mirror sent is left behind, not even a partial file.
        ASSERT_TRUE (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-synths")
                         .loadFileAsData (vaulted));
        EXPECT_TRUE (vaulted == bytes);
        EXPECT_EQ (vaultFolderFiles(), juce::StringArray ({"synths.zip", "vault.json"}));
        EXPECT_EQ (productIn (run ({"--json", "list"}), "orven-synths")["installerSource"].toString(), vendorPackUrl);
    }
}

TEST_F (MirrorTest, AnHttpsMirrorServesAndOneWhoseRedirectLeadsToPlainHttpIsSkipped)
{
    ORVEN_REQUIRE_TESTWORLD();
    // The scripted server is held for the whole test.
    const ScriptedServer server;
    const auto bytes = servePack();
    testWorld::serveBytes (testWorld::downloadsHost, packPath, bytes);
    // ScriptedServer::serve takes paths without a leading slash, which is why the pack path drops
    // its slash. "full" selects the copy served under the full/ prefix.
    for (const auto* path : {"manifest.json", "manifest.json.minisig"})
    {
        juce::MemoryBlock served;
        ASSERT_TRUE (testWorld::docroot (testWorld::hubHost).getChildFile (path).loadFileAsData (served));
        ScriptedServer::serve ("full", path, served);
    }
    ScriptedServer::serve ("full", packPath.substring (1), bytes);

    // The scripted server's "redirect-http" answers a 302 to its plain-http "full" copy: never followed.
    writeSettings (R"({"mirrors": ["https://scripted.orven.example/redirect-http/",
                                   "https://scripted.orven.example/full/"]})");
    const auto downloaded = run ({"--json", "download", "orven-synths"});
    ASSERT_EQ (downloaded.exitCode, 0) << downloaded.output << logText();

    const auto log = logText();
    // The redirecting mirror is listed first and fails exactly once; the second mirror then serves
    // both the catalogue and the pack over https.
    EXPECT_EQ (countOf (log, "[HUB][MIRROR][WARN] scripted.orven.example failed (no manifest served)"), 1) << log;
    EXPECT_TRUE (log.contains ("[HUB][MANIFEST] served by scripted.orven.example "
                               "(https://scripted.orven.example/full/manifest.json)"))
        << log;
    EXPECT_TRUE (log.contains ("[HUB][DOWNLOAD] id=orven-synths served by scripted.orven.example "
                               "(https://scripted.orven.example/full/packs/synths.zip)"))
        << log;
    // The installer is compared with the vendor's bytes, even though it came from the second
    // mirror.
    juce::MemoryBlock vaulted;
    ASSERT_TRUE (
        VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-synths").loadFileAsData (vaulted));
    EXPECT_TRUE (vaulted == bytes);
}

TEST_F (MirrorTest, AMirrorsCatalogueIsRefusedAsTheVendorsWouldBe)
{
    ORVEN_REQUIRE_TESTWORLD();
    // Current Unix time, written into the trusted comments; the last row signs an hour (3600 s)
    // earlier than this.
    const auto now = unixNow();
    // Only the catalogue is fetched in this test, so the pack's 64 bytes are never downloaded.
    const auto text =
        manifestText ({makeContentPack ("orven-synths", "1.0.0", vendorPackUrl, makeInstallerBytes (64, 1))});
    const auto foreignKey = makeSigningKey (tempRoot(), "foreign");

    struct Row
    {
        const char* name;
        // An empty signature means no .minisig file is served at all.
        juce::String signature; // what the mirror serves as manifest.json.minisig; empty for none
        juce::String refusal;
    };
    const std::vector<Row> rows{
        {"unsigned", {}, "no signature"},
        {"signed by a foreign key", signText (text, foreignKey, trustedComment (now)), "unknown key"},
        {"older than the last accepted", signText (text, demoSigningKey(), trustedComment (now - 3600)),
         "older than the last accepted"},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const ScopedTempHome rowHome;

        // The vendor's catalogue of now is accepted first, so that an older one is a rollback.
        testWorld::serveSignedManifest (text, now);
        // A plain refresh accepts the vendor's catalogue stamped now, so a later catalogue with an
        // older timestamp counts as a rollback.
        ASSERT_EQ (run ({"refresh"}).exitCode, 0);

        testWorld::serveText (testWorld::mirrorHost, "/manifest.json", text);
        // The previous row's signature is withdrawn first, and a new one is served only when the
        // row has one; this leaves the unsigned row with no signature file.
        testWorld::stopServing (testWorld::mirrorHost, "/manifest.json.minisig");
        if (row.signature.isNotEmpty())
            testWorld::serveText (testWorld::mirrorHost, "/manifest.json.minisig", row.signature);
        writeSettings (R"({"mirrors": ["http://mirror.orven.example/"]})");

        // A refused mirror catalogue does not fail the refresh: the hub logs the refusal once for
        // the mirror and falls back to the vendor.
        const auto refreshed = run ({"--json", "refresh"});
        EXPECT_EQ (refreshed.exitCode, 0) << refreshed.output;
        const auto log = logText();
        EXPECT_TRUE (log.contains ("[HUB][MANIFEST][WARN] remote manifest refused: " + row.refusal)) << log;
        EXPECT_EQ (countOf (log, "[HUB][MIRROR][WARN] mirror.orven.example failed (manifest refused: " + row.refusal),
                   1)
            << log;
        EXPECT_TRUE (log.contains ("[HUB][MANIFEST] served by vendor")) << log;

        // The catalogue kept afterwards is the vendor's signed one, not the mirror's.
        const auto listed = run ({"--json", "list"});
        EXPECT_EQ (listed.result["catalogueSource"].toString(), "https://hub.orven.example/manifest.json");
        EXPECT_EQ (listed.result["catalogue"].toString(), "signed");
    }
}
} // namespace
