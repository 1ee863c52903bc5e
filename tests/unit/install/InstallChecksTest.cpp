// The checks an install runs before it changes anything: the installer must be the exact payload its Vault record
// describes (the record on the calling thread, the bytes on the worker once it holds the install lock).

#include "app/HubPaths.h"
#include "install/InstallService.h"

#include "support/InstallFixture.h"
#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "vault/VaultLocation.h"

namespace
{
const juce::String notFound = "Installer not found in the vault. Download it first.";
const juce::String invalidId = "The product identity is invalid.";
const juce::String notTrusted = "The installer is not the exact trusted payload recorded for this product.";
const juce::String mismatch = "The vaulted installer no longer matches its verified identity record.";
const juce::String packMismatch = "The vaulted sound pack does not match its current trusted manifest.";
// What the worker answers for an installer that passed every check: the checks are not what refused it.
const juce::String passedChecks = "Unsupported installer type for macOS: .pkg";

class InstallChecksTest : public orvenTest::TempHomeTest
{
protected:
    /** A vaulted "installer" (any bytes do: the worker refuses its extension) with a record that matches it. */
    juce::File vaultPackage (Product& product, const std::function<void (juce::DynamicObject&)>& edit = {})
    {
        // The text is 43 bytes long: three 13-byte "package bytes" joined by two ", ".
        const auto source = tempRoot().getChildFile ("ORVEN-DAW-13.0.0.pkg");
        source.replaceWithText ("package bytes, package bytes, package bytes");
        product = orvenTest::dawProduct (source);
        // `edit`, when given, changes the Vault record written for the installer, so a case can
        // break one field of it.
        return orvenTest::vaultInstaller (product, source, edit);
    }

    orvenTest::InstallOutcome install (const Product& product, const juce::File& installer)
    {
        // A new service for each install, pointed at this test's own application folders.
        InstallService service (locations());
        bool calledAtOnce = false, onMessageThread = false;
        // The outcome is held in a shared pointer, so the callback and the `pumpUntil` predicate
        // both see the same object.
        auto outcome = std::make_shared<orvenTest::InstallOutcome>();
        service.installProduct (product, installer,
                                [&, outcome] (bool ok, const juce::String& message)
                                {
                                    // Only true if the callback runs before pumping starts, that
                                    // is, synchronously inside `installProduct`.
                                    calledAtOnce = !outcome->done && !pumping;
                                    onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                                    *outcome = {true, ok, message};
                                });
        // `pumping` is set just while the message loop runs, so a callback made during the loop is
        // not counted as immediate.
        pumping = true;
        orvenTest::pumpUntil ([outcome] { return outcome->done; });
        pumping = false;

        EXPECT_TRUE (outcome->done);
        EXPECT_FALSE (calledAtOnce) << "onDone must come later, never from inside installProduct";
        EXPECT_TRUE (onMessageThread);
        // Every install in this fixture is expected to be refused, including the baseline, which
        // the worker refuses by extension.
        EXPECT_FALSE (outcome->ok);
        return *outcome;
    }

    InstallService::Locations locations() const
    {
        return {tempRoot().getChildFile ("Applications"), home().getChildFile ("Applications"), {}};
    }

    bool pumping = false;
};

TEST_F (InstallChecksTest, EachRecordOrFileDefectIsRefusedWithItsMessage)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::DynamicObject&)> editRecord;
        std::function<void (Product&, juce::File&)> afterVaulting;
        juce::String expected;
    };

    // Builders for record edits, each returning a callback that removes or sets one property.
    const auto remove = [] (const char* key) { return [key] (juce::DynamicObject& r) { r.removeProperty (key); }; };
    const auto set = [] (const char* key, juce::var value)
    { return [key, value] (juce::DynamicObject& r) { r.setProperty (key, value); }; };

    // Defects in the record's fields, or in the installer's bytes, give `mismatch`. A record that
    // is missing, or reached through a link, gives `notTrusted`, as does an installer outside its
    // Vault folder or a case-colliding sibling folder. An invalid id gives `invalidId`.
    const std::vector<Case> cases{
        {"baseline", {}, {}, passedChecks},
        {"installer missing", {}, [] (Product&, juce::File& f) { f.deleteFile(); }, notFound},
        {"bytes altered after the download, same size and name",
         {},
         [] (Product&, juce::File& f) { f.replaceWithText ("package bytez, package bytes, package bytes"); },
         mismatch},
        {"record without version", remove ("version"), {}, mismatch},
        {"record with a blank version", set ("version", "   "), {}, mismatch},
        {"record without size", remove ("sizeBytes"), {}, mismatch},
        {"record size as text", set ("sizeBytes", "43"), {}, mismatch},
        {"record digest not hexadecimal", set ("sha256", juce::String::repeatedString ("g", 64)), {}, mismatch},
        {"record names another product", set ("id", "orven-synth"), {}, mismatch},
        {"record names another file", set ("fileName", "other.pkg"), {}, mismatch},
        {"record is not an object",
         {},
         [] (Product& p, juce::File&)
         { VaultLocation::fromHubPaths().directory.getChildFile (p.id + "/vault.json").replaceWithText ("[1, 2]"); },
         mismatch},
        {"record missing",
         {},
         [] (Product& p, juce::File&)
         { VaultLocation::fromHubPaths().directory.getChildFile (p.id + "/vault.json").deleteFile(); },
         notTrusted},
        {"record is a link to a valid record",
         {},
         [] (Product& p, juce::File&)
         {
             const auto record = VaultLocation::fromHubPaths().directory.getChildFile (p.id + "/vault.json");
             const auto elsewhere = record.getSiblingFile ("record-copy.json");
             record.moveFileTo (elsewhere);
             orvenTest::makeSymlink (elsewhere, record);
         },
         notTrusted},
        {"installer outside its Vault folder",
         {},
         [] (Product& p, juce::File& f)
         {
             const auto outside = VaultLocation::fromHubPaths().directory.getChildFile (f.getFileName());
             f.copyFileTo (outside);
             f = outside;
             juce::ignoreUnused (p);
         },
         notTrusted},
        {"Vault folder with a case-colliding sibling",
         {},
         [] (Product&, juce::File&)
         { VaultLocation::fromHubPaths().directory.getChildFile ("ORVEN-DAW").createDirectory(); },
         notTrusted},
        {"invalid product id", {}, [] (Product& p, juce::File&) { p.id = "../orven-daw"; }, invalidId},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The Vault is emptied first, so each case begins without records left by the previous
        // one.
        VaultLocation::fromHubPaths().directory.deleteRecursively();

        Product product;
        auto installer = vaultPackage (product, c.editRecord);
        // Cases with no file change leave `afterVaulting` empty.
        if (c.afterVaulting)
            c.afterVaulting (product, installer);

        EXPECT_EQ (install (product, installer).message, c.expected);
    }
}

TEST_F (InstallChecksTest, SoundPackMustMatchItsCurrentCatalogueRecord)
{
    const auto makePack = [this] (Product& product)
    {
        const auto source = tempRoot().getChildFile ("orven-keys-1.0.0.zip");
        source.replaceWithText ("zip bytes");
        product = orvenTest::dawProduct (source, "1.0.0");
        product.id = "orven-keys";
        product.installType = Product::InstallType::factoryContent;
        // The fields are the pack id, archive root, default patch, licence file and licence id.
        // The patch and licence lie inside the "Keys" root.
        product.content = {"orven-keys", "Keys", "Keys/Default.patch", "Keys/LICENSE.txt", "CC-BY-4.0", {}, {}};
        return orvenTest::vaultInstaller (product, source);
    };

    struct Case
    {
        const char* name;
        std::function<void (Product&)> catalogueMovedOn;
    };
    // Each case changes the catalogue entry after the pack was vaulted, so the stored record
    // describes an older product.
    const std::vector<Case> cases{
        {"new catalogue version", [] (Product& p) { p.version = "1.1.0"; }},
        {"other default patch", [] (Product& p) { p.content.defaultPatch = "Keys/Other.patch"; }},
        {"other licence", [] (Product& p) { p.content.licenseId = "CC0-1.0"; }},
        {"other archive root", [] (Product& p) { p.content.archiveRoot = "Keys2"; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VaultLocation::fromHubPaths().directory.deleteRecursively();
        Product product;
        const auto archive = makePack (product);
        c.catalogueMovedOn (product);
        EXPECT_EQ (install (product, archive).message, packMismatch);
    }

    // A record written for an application does not pass for a pack either.
    VaultLocation::fromHubPaths().directory.deleteRecursively();
    Product product;
    const auto archive = makePack (product);
    // The pack's Vault folder is removed and the same zip is vaulted again, this time recorded as
    // an application.
    VaultLocation::fromHubPaths().directory.getChildFile ("orven-keys").deleteRecursively();
    auto asApplication = product;
    asApplication.installType = Product::InstallType::application;
    const auto vaulted = orvenTest::vaultInstaller (asApplication, tempRoot().getChildFile ("orven-keys-1.0.0.zip"));
    EXPECT_EQ (install (product, vaulted).message, packMismatch);
    // `archive` is the first vaulted copy, whose folder was just deleted, so it is no longer
    // needed.
    juce::ignoreUnused (archive);
}
} // namespace
