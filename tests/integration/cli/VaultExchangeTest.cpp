// The offline Vault: exported on one machine with network, imported on another with none at all, and installed
// from there; a changed installer or signature in the folder is refused at import as a download would be.

#include "CommandLineFixture.h"

namespace
{
using namespace orvenTest;

// Drives the command-line tool through a Vault export on a home with network and an import into a
// second home, then checks the installed result and the refusals. exportFromHere downloads the
// sound pack from the test world and exports it to a folder under the temporary root. tamperedCopy
// copies that folder and alters one file, so each refusal case starts from the same good export.
// Each ScopedTempHome gives the runs after it a home of their own for its scope. The runs in those
// homes pass true as run's second argument.
class VaultExchangeTest : public CommandLineTest
{
protected:
    /** A folder exported from this home's Vault, with the sound pack downloaded into it first. */
    juce::File exportFromHere()
    {
        // The pack has to be served before download runs, since download fetches it from the test
        // world's downloads host.
        const auto bytes = servePack();
        testWorld::serveBytes (testWorld::downloadsHost, "/packs/synths.zip", bytes);
        EXPECT_EQ (run ({"download", "orven-synths"}).exitCode, 0);

        // The folder sits under the temporary root rather than in the home, so it is still there
        // after the home changes.
        const auto folder = tempRoot().getChildFile ("usb/orven");
        const auto exported = run ({"--json", "vault", "export", folder.getFullPathName()});
        EXPECT_EQ (exported.exitCode, 0) << exported.output;
        // The JSON result lists the exported products, and the one pack downloaded must be first.
        EXPECT_EQ (exported.result["products"][0].toString(), "orven-synths") << exported.output;
        return folder;
    }

    /** A copy of the exported folder with one file changed by `change`. */
    juce::File tamperedCopy (const juce::File& folder, const juce::String& name,
                             const std::function<void (juce::MemoryBlock&)>& change)
    {
        // The counter gives each copy its own folder, so several tampered copies of one export can
        // exist side by side.
        const auto copy = tempRoot().getChildFile ("tampered-" + juce::String (++copies));
        EXPECT_TRUE (folder.copyDirectoryTo (copy));
        juce::MemoryBlock bytes;
        EXPECT_TRUE (copy.getChildFile (name).loadFileAsData (bytes));
        // The change works on the file's bytes in memory, and only the copy's file is rewritten;
        // the original export stays as it was.
        change (bytes);
        EXPECT_TRUE (copy.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()));
        return copy;
    }

    // Number of copies this fixture has made so far, used to name each copy's folder.
    int copies = 0;
};

TEST_F (VaultExchangeTest, ExportedHereImportedAndInstalledOnAMachineWithNoNetwork)
{
    // The export behind every case needs the test world's servers.
    ORVEN_REQUIRE_TESTWORLD();
    const auto folder = exportFromHere();
    for (const auto* name : {"manifest.json", "manifest.json.minisig", "README.txt", "orven-synths/synths.zip"})
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name;

    // From here on the runs use an empty home, with no catalogue and no Vault, as on the machine
    // without network.
    const ScopedTempHome airGapped;
    const auto imported = run ({"--json", "vault", "import", folder.getFullPathName()}, true);
    ASSERT_EQ (imported.exitCode, 0) << imported.output;
    EXPECT_EQ (imported.result["products"][0].toString(), "orven-synths");

    const auto installed = run ({"--json", "install", "orven-synths"}, true);
    ASSERT_EQ (installed.exitCode, 0) << installed.output << logText();
    const auto listed = run ({"--json", "list"}, true);
    // A catalogue reported as signed shows that the imported catalogue was accepted as verified.
    EXPECT_EQ (listed.result["catalogue"].toString(), "signed") << listed.output;
    const auto synths = productIn (listed, "orven-synths");
    EXPECT_EQ (synths["installedVersion"].toString(), "1.0.0") << listed.output;
    EXPECT_TRUE (synths["installerSource"].toString().startsWith ("file://")) << listed.output;
    EXPECT_EQ (run ({"--json", "verify"}, true).exitCode, 0);

    // Again: what is already there stays, and the import is still done.
    EXPECT_EQ (run ({"--json", "vault", "import", folder.getFullPathName()}, true).exitCode, 0);

    // A machine that never verified a catalogue has nothing to export.
    const ScopedTempHome fresh;
    // A second fresh home has no verified catalogue, so export must fail with exit code 1 and that
    // message.
    const auto nothing = run ({"--json", "vault", "export", tempRoot().getChildFile ("usb2").getFullPathName()}, true);
    EXPECT_EQ (nothing.exitCode, 1) << nothing.output;
    EXPECT_TRUE (nothing.result["message"].toString().startsWith ("There is no verified catalogue to export."))
        << nothing.output;
}

TEST_F (VaultExchangeTest, AChangedInstallerOrSignatureIsRefusedAtImport)
{
    ORVEN_REQUIRE_TESTWORLD();
    const auto folder = exportFromHere();

    // Each case pairs a tampered copy of the export with the text the refused import must report.
    struct Row
    {
        const char* name;
        juce::File folder;
        juce::String message; // in the result's message
    };
    // All three copies are made before any import runs, each from the one good export.
    const std::vector<Row> rows{
        {"one changed byte of the installer",
         tamperedCopy (folder, "orven-synths/synths.zip",
                       [] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[b.getSize() / 2] ^= 1; }),
         "Integrity check failed (SHA-256 mismatch)"},
        {"a changed signature",
         tamperedCopy (folder, "manifest.json.minisig",
                       [] (juce::MemoryBlock& b)
                       {
                           // The signature line is the second; one of its base64 characters changes.
                           auto text = b.toString();
                           // The position is forty characters past the first newline. The
                           // character there becomes B if it was A and A otherwise, so it always
                           // differs.
                           const auto at = text.indexOfChar ('\n') + 40;
                           text = text.substring (0, at) + (text[at] == 'A' ? "B" : "A") + text.substring (at + 1);
                           // replaceAll swaps the block's whole content for the edited text, which
                           // has the same length.
                           b.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
                       }),
         "The folder's catalogue was refused: bad signature"},
        {"a changed catalogue",
         tamperedCopy (folder, "manifest.json",
                       [] (juce::MemoryBlock& b)
                       {
                           // Only the catalogue changes and its signature stays the same, so the
                           // import refuses it as a bad signature.
                           auto text = b.toString().replace ("1.0.0", "1.0.1");
                           b.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
                       }),
         "The folder's catalogue was refused: bad signature"},
    };

    for (const auto& row : rows)
    {
        // Any failure inside this loop is reported with the case's name.
        SCOPED_TRACE (row.name);
        // Each case gets its own empty home, so one refused import can't be hidden by an earlier
        // one.
        const ScopedTempHome airGapped;
        const auto imported = run ({"--json", "vault", "import", row.folder.getFullPathName()}, true);
        EXPECT_EQ (imported.exitCode, 1) << imported.output;
        EXPECT_TRUE (imported.result["message"].toString().contains (row.message)) << imported.output;
        // A refused import must also leave no vaulted installer for the pack, and either no
        // product folder or an empty one.
        EXPECT_FALSE (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-synths").exists());
        const auto vaultFolder = VaultService::getProductVaultDirectory (VaultLocation::fromHubPaths(), "orven-synths");
        EXPECT_TRUE (!vaultFolder.exists() || vaultFolder.getNumberOfChildFiles (juce::File::findFiles) == 0)
            << "nothing unverified is kept";
    }
}
} // namespace
