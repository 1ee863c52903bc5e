/*
 * Integration tests that drive FactoryContentInstallService's installArchive,
 * findInstalledLocation and recover against a temporary home, with archives made either by the zip
 * tool from a Tree or crafted entry by entry. The fixture derives every location from tempRoot:
 * the factory-content root, the pack folder named by pack id, and the version folder that is the
 * install target. Successful installs are compared against installedTree, which rebuilds the exact
 * manifest and files record the service must write. PathPromotionTransaction step hooks watch or
 * fail single promotion steps to prove the backup-and-restore path, and every refusal is checked
 * by its exact message.
 */
#include "install/FactoryContentInstallService.h"

#include "app/HubPaths.h"
#include "security/PathPromotionTransaction.h"

#include "support/CraftedZip.h"
#include "support/DemoPack.h"
#include "support/FolderPicture.h"
#include "support/TempHome.h"

#include <juce_cryptography/juce_cryptography.h>

#include <functional>

using hubSecurity::PathPromotionTransaction;
using orvenTest::CraftedEntry;
using orvenTest::Tree;
using Step = PathPromotionTransaction::Step;

namespace
{
// The exact messages the service must return for each kind of refusal; tests compare them
// character for character, so a wording change in the service has to be mirrored here.
const juce::String unsafeEntry = "The content archive contains an unsafe path, link, or size.";
const juce::String badCount = "The content archive is empty, corrupt, or exceeds the safe entry limit.";
const juce::String collidingEntries = "The content archive contains duplicate or case-colliding paths.";
const juce::String missingPatch = "The archive is missing its trusted instrument patch or license.";
const juce::String untrustedRoot = "The factory-content root is unavailable or untrusted.";

// The manifest the install must write in place of the archive's own manifest.json; it is compared
// byte for byte, so key order, two-space indentation and the CRLF line ends all matter.
const std::string expectedManifest =
    "{\r\n"
    "  \"schema\": 1,\r\n"
    "  \"packId\": \"demo-pack\",\r\n"
    "  \"version\": \"1.0.0\",\r\n"
    "  \"displayName\": \"Demo Pack\",\r\n"
    "  \"license\": \"CC-BY-4.0\",\r\n"
    "  \"defaultPatch\": \"Demo Pack/Patches/Default.orvpatch\",\r\n"
    "  \"sourceUrl\": \"https://downloads.orven.example/packs/demo-pack-1.0.0.zip\",\r\n"
    "  \"archiveSha256\": "
    "\"abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\"\r\n"
    "}";

/** A pack as its vendor zips it: the archive root folder, and a stray manifest at the top that the install must
    replace by its own. */
Tree sourceTree()
{
    // Deterministic, varied bytes so the sample's size and SHA-256 in the files record are not
    // trivial; for example byte 7 is (7 * 37 + 0) & 0xff = 259 & 0xff = 3, and from index 512 on
    // the i >> 9 term shifts the pattern.
    std::string sample (150000, '\0');
    for (size_t i = 0; i < sample.size(); ++i)
        sample[i] = static_cast<char> ((i * 37 + (i >> 9)) & 0xff);

    // The "/" key and keys ending in '/' are folders, which the files record skips; the top-level
    // manifest.json must be overwritten, and the dot file checks that hidden files are extracted
    // and listed too.
    return {{"/", ""},
            {"manifest.json", "{ \"schema\": 1, \"packId\": \"from-the-archive\" }"},
            {"Demo Pack/", ""},
            {"Demo Pack/LICENSE.txt", "Creative Commons Attribution 4.0\n"},
            {"Demo Pack/Patches/", ""},
            {"Demo Pack/Patches/Default.orvpatch", "<patch name=\"Default\"/>\r\n"},
            {"Demo Pack/Samples/", ""},
            {"Demo Pack/Samples/.hidden", "dot file"},
            {"Demo Pack/Samples/Kick.wav", sample}};
}

/** The record of files an install writes beside the pack: every file the archive placed, in path order, with its
    size and SHA-256 (the pack's manifest and the record itself left out). */
std::string expectedFilesRecord (const Tree& tree)
{
    // The record lists entries in the tree's iteration order, which must match the order the
    // service writes.
    std::string files;
    for (const auto& [path, content] : tree)
    {
        // Folders and the archive's manifest are not in the record, because the installed manifest
        // is rewritten rather than extracted.
        if (path == "/" || path.back() == '/' || path == "manifest.json")
            continue;
        // The separator goes only between entries, so the last object has no trailing comma.
        if (!files.empty())
            files += ",\r\n";
        // The digest is of the source content, so the record matches only if extraction wrote
        // every byte unchanged.
        const auto digest = juce::SHA256 (content.data(), content.size()).toHexString().toStdString();
        files += "    {\r\n      \"path\": \"" + path + "\",\r\n      \"size\": " + std::to_string (content.size()) +
                 ",\r\n      \"sha256\": \"" + digest + "\"\r\n    }";
    }
    // Indentation and CRLF line ends must match the service's output exactly; for Kick.wav the
    // entry reads a size of 150000.
    return "{\r\n  \"format\": \"orven-installed-files\",\r\n  \"version\": 1,\r\n  \"files\": [\r\n" + files +
           "\r\n  ]\r\n}";
}

// What the target folder must hold after a successful install: the source tree with its manifest
// replaced and the files record added.
Tree installedTree()
{
    auto tree = sourceTree();
    tree["manifest.json"] = expectedManifest;
    // The record is built from a fresh source tree rather than from tree, so it never lists
    // installed-files.json itself.
    tree["installed-files.json"] = expectedFilesRecord (sourceTree());
    return tree;
}

/** The smallest archive that installs, as crafted entries; tests add or change entries. */
std::vector<CraftedEntry> minimalEntries()
{
    // A folder entry with directory mode bits, the licence, and the default patch; the licence and
    // patch data are 7 + 8 = 15 bytes, which the size-limit cases below count on.
    return {{"Demo Pack/", "", false, {}, {}, 040755},
            {"Demo Pack/LICENSE.txt", "licence"},
            {"Demo Pack/Patches/Default.orvpatch", "<patch/>", true}};
}

// Each test gets a fresh temporary home from TempHomeTest, so installs from one test never reach
// another.
class PackInstallTest : public orvenTest::TempHomeTest
{
protected:
    // The root sits under the temporary home, the pack folder is named by pack id and the target
    // by version, matching where the tests expect the service to install.
    juce::File root() const { return tempRoot().getChildFile ("Factory Content"); }
    juce::File packFolder() const { return root().getChildFile ("demo-pack"); }
    juce::File target() const { return packFolder().getChildFile ("1.0.0"); }
    juce::File archive() const { return tempRoot().getChildFile ("demo-pack-1.0.0.zip"); }

    /** Zips the tree with the zip tool, as a vendor would. */
    void zipTree (const Tree& tree, const juce::StringArray& options = {"-q", "-r", "-X"})
    {
        // The source folder and the old archive are removed first so that zip builds a new archive
        // instead of adding to a previous one.
        const auto source = tempRoot().getChildFile ("source");
        source.deleteRecursively();
        orvenTest::writeTree (source, tree);
        archive().deleteFile();

        // The archive path follows the options, then each top-level child by bare name, so the
        // stored paths are relative to the source folder with no leading directory; -r recurses
        // and -X leaves out extra file attributes.
        auto arguments = options;
        arguments.add (archive().getFullPathName());
        for (const auto& child : source.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            arguments.add (child.getFileName());
        ASSERT_TRUE (orvenTest::runZip (source, arguments));
    }

    void craft (const std::vector<CraftedEntry>& entries)
    {
        // Crafted bytes go to the same archive path that install reads, replacing any earlier
        // archive.
        orvenTest::writeBytes (archive(), orvenTest::craftZip (entries));
    }

    // The default product is the 1.0.0 demo pack, and the root is passed explicitly so nothing
    // leaves the temporary home.
    bool install (juce::String& message, const Product& product = orvenTest::makeDemoPack())
    {
        return FactoryContentInstallService::installArchive (product, archive(), message, root());
    }

    // Lists the pack folder's direct children, sorted case-sensitively; tests use it to prove that
    // no staging folder, backup or journal is left behind.
    juce::StringArray packFolderNames() const
    {
        juce::StringArray names;
        for (const auto& child : packFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (child.getFileName());
        names.sort (false);
        return names;
    }
};

TEST_F (PackInstallTest, InstallsThePackWithItsOwnManifest)
{
    zipTree (sourceTree());

    juce::String message;
    ASSERT_TRUE (install (message)) << message;
    EXPECT_EQ (message, "Installed Demo Pack to " + target().getFullPathName() + ".");

    EXPECT_EQ (orvenTest::readTree (target()), installedTree());
    EXPECT_EQ (packFolderNames(), juce::StringArray ("1.0.0")) << "no staging folder, backup or journal is left";
    EXPECT_EQ (FactoryContentInstallService::findInstalledLocation (orvenTest::makeDemoPack(), root()), target());

    // Another version is a folder of its own beside the first.
    zipTree (sourceTree());
    ASSERT_TRUE (install (message, orvenTest::makeDemoPack ("1.1.0"))) << message;
    EXPECT_EQ (packFolderNames(), juce::StringArray ({"1.0.0", "1.1.0"}));
    EXPECT_EQ (FactoryContentInstallService::findInstalledLocation (orvenTest::makeDemoPack(), root()), target());
}

TEST_F (PackInstallTest, ReinstallingTheSameVersionReplacesTheFolderThroughTheBackup)
{
    zipTree (sourceTree());
    juce::String message;
    ASSERT_TRUE (install (message)) << message;

    // The user damaged the install: a patch edited, a file added, the manifest gone.
    orvenTest::writeFile (target().getChildFile ("Demo Pack/Patches/Default.orvpatch"), "edited");
    orvenTest::writeFile (target().getChildFile ("Demo Pack/Samples/Stray.wav"), "stray");
    target().getChildFile ("manifest.json").deleteFile();
    // With the manifest gone, the damaged folder no longer counts as an install of this version.
    EXPECT_EQ (FactoryContentInstallService::findInstalledLocation (orvenTest::makeDemoPack(), root()), juce::File());

    std::vector<Step> steps;
    // The hook records every completed step and returns true, so each step goes ahead; returning
    // false for a step is how the failure test below makes it fail.
    PathPromotionTransaction::ScopedStepHook hook (
        [&] (const PathPromotionTransaction::StepEvent& event)
        {
            if (event.done)
                steps.push_back (event.step);
            if (event.done && event.step == Step::moveTargetToBackup)
            {
                EXPECT_EQ (event.path, target());
            }
            return true;
        });

    ASSERT_TRUE (install (message)) << message;

    // Only the presence of each step is checked, not their order.
    EXPECT_NE (std::find (steps.begin(), steps.end(), Step::moveTargetToBackup), steps.end());
    EXPECT_NE (std::find (steps.begin(), steps.end(), Step::moveStagedToTarget), steps.end());
    EXPECT_NE (std::find (steps.begin(), steps.end(), Step::removeBackup), steps.end());
    EXPECT_EQ (orvenTest::readTree (target()), installedTree()) << "the whole folder was replaced, manifest rewritten";
    EXPECT_EQ (packFolderNames(), juce::StringArray ("1.0.0"));
    EXPECT_EQ (FactoryContentInstallService::findInstalledLocation (orvenTest::makeDemoPack(), root()), target());
}

TEST_F (PackInstallTest, RefusesUnsafeArchivesBeforeWritingAnything)
{
    // Adds the extra entries to an otherwise installable archive, so only the added entries can be
    // what makes it unsafe.
    const auto with = [] (std::vector<CraftedEntry> extra)
    {
        auto entries = minimalEntries();
        entries.insert (entries.end(), extra.begin(), extra.end());
        return entries;
    };
    // An entry that declares a size but carries no data, so the size checks can be tested without
    // writing gigabytes.
    const auto declaring = [] (const char* name, std::uint64_t size) { return CraftedEntry{name, "", true, size}; };

    std::vector<CraftedEntry> tooMany;
    // 49998 extra entries plus the 3 minimal ones make 50,001, one past the limit that the next
    // test shows installs at exactly 50,000.
    for (int i = 0; i < 50001 - 3; ++i)
        tooMany.push_back ({"Demo Pack/" + std::to_string (i) + ".txt", ""});

    // The overlapping-file technique at its smallest: a second central record pointing at the first one's local
    // record, so that one stream of data is counted, and written, twice.
    const std::string kick (200000, 'k');
    CraftedEntry shared{"Demo Pack/Samples/Snare.wav", kick, true};
    // Index 3 is Kick.wav in the vector built by with: the three minimal entries take indices 0 to
    // 2.
    shared.sharesLocalRecordOf = 3;

    struct Case
    {
        const char* label;
        std::vector<CraftedEntry> entries;
        juce::String message;
        // Optional edit of the crafted bytes before they are written; cases without one install
        // the archive as crafted.
        std::function<void (std::string&)> tamper = {};
    };
    // The tamper offsets follow the zip local file header of the first entry: its 30-byte fixed
    // part ends before the name, so byte 31 is the name's second character, and byte 14 starts the
    // CRC-32 field.
    const std::vector<Case> cases{
        {"two central records share one local record", with ({{"Demo Pack/Samples/Kick.wav", kick, true}, shared}),
         badCount},
        {"local header names another file", minimalEntries(), badCount,
         [] (std::string& bytes) { bytes[30 + 1] = 'X'; }},
        {"local header states another CRC-32", minimalEntries(), badCount,
         [] (std::string& bytes) { bytes[14] ^= 0x5a; }},
        {"climbs out", with ({{"../evil.txt", "x"}}), unsafeEntry},
        {"climbs out from inside", with ({{"Demo Pack/../../evil.txt", "x"}}), unsafeEntry},
        {"absolute", with ({{"/tmp/evil.txt", "x"}}), unsafeEntry},
        {"backslashes", with ({{"Demo Pack\\..\\..\\evil.txt", "x"}}), unsafeEntry},
        {"drive letter", with ({{"C:/evil.txt", "x"}}), unsafeEntry},
        {"dot segment", with ({{"Demo Pack/./x.txt", "x"}}), unsafeEntry},
        {"empty segment", with ({{"Demo Pack//x.txt", "x"}}), unsafeEntry},
        {"control character", with ({{"Demo Pack/x\x01.txt", "x"}}), unsafeEntry},
        {"trailing newline", with ({{"Demo Pack/x.txt\n", "x"}}), unsafeEntry},
        {"not UTF-8", with ({{"Demo Pack/\xff\xfe.txt", "x"}}), unsafeEntry},
        {"symbolic link", with ({{"Demo Pack/link", "/etc", false, {}, {}, 0120777}}), unsafeEntry},
        {"entry of 2 GiB and one byte", with ({declaring ("Demo Pack/huge.wav", 2147483649ULL)}), unsafeEntry},
        {"entries summing past 8 GiB",
         with ({declaring ("Demo Pack/1.wav", 2147483648ULL), declaring ("Demo Pack/2.wav", 2147483648ULL),
                declaring ("Demo Pack/3.wav", 2147483648ULL), declaring ("Demo Pack/4.wav", 2147483648ULL - 15),
                declaring ("Demo Pack/5.wav", 1)}), // with the 15 bytes of licence and patch: 8 GiB + 1
         unsafeEntry},
        {"case-colliding names", with ({{"Demo Pack/Kick.wav", "a"}, {"Demo Pack/KICK.wav", "b"}}), collidingEntries},
        {"duplicate names", with ({{"Demo Pack/Kick.wav", "a"}, {"Demo Pack/Kick.wav", "b"}}), collidingEntries},
        {"file and folder of one name",
         with ({{"Demo Pack/Patches/", "", false, {}, {}, 040755}, {"Demo Pack/patches", "a"}}), collidingEntries},
        {"50,001 entries", with (tooMany), badCount},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The root is deleted before each case so the final check proves each refusal came before
        // anything was written, the root included.
        root().deleteRecursively();
        auto bytes = orvenTest::craftZip (c.entries);
        if (c.tamper)
            c.tamper (bytes);
        orvenTest::writeBytes (archive(), bytes);
        juce::String message;
        EXPECT_FALSE (install (message));
        EXPECT_EQ (message, c.message);
        EXPECT_FALSE (root().exists()) << "not even the root was created";
    }

    // A link as the zip tool stores it.
    const auto source = tempRoot().getChildFile ("linked");
    orvenTest::writeTree (source,
                          {{"Demo Pack/LICENSE.txt", "licence"}, {"Demo Pack/Patches/Default.orvpatch", "<patch/>"}});
    ASSERT_TRUE (orvenTest::makeSymlink (juce::File ("/etc"), source.getChildFile ("Demo Pack/etc")));
    archive().deleteFile();
    ASSERT_TRUE (orvenTest::runZip (source, {"-q", "-r", "-y", archive().getFullPathName(), "Demo Pack"}));
    juce::String message;
    EXPECT_FALSE (install (message));
    EXPECT_EQ (message, unsafeEntry);
    EXPECT_FALSE (root().exists());
}

TEST_F (PackInstallTest, ArchivesRightAtTheLimitsPassTheChecks)
{
    // Exactly 50,000 entries install.
    auto entries = minimalEntries();
    // The loop stops at exactly 50,000 entries; the extras are named 0 to 49996, so 49996.txt is
    // the last one.
    for (int i = 0; entries.size() < 50000; ++i)
        entries.push_back ({"Demo Pack/Samples/" + std::to_string (i) + ".txt", ""});
    craft (entries);

    juce::String message;
    ASSERT_TRUE (install (message)) << message;
    EXPECT_TRUE (target().getChildFile ("Demo Pack/Samples/49996.txt").existsAsFile());

    // An entry of exactly 2 GiB, and entries summing to exactly 8 GiB, get past the checks to the extraction,
    // which finds that the data does not hold what was declared.
    const auto declaring = [] (const char* name, std::uint64_t size) { return CraftedEntry{name, "", true, size}; };
    // A single 2 GiB entry, and entries summing to 3 × 2 GiB + (2 GiB − 15) + 15 = 8 GiB, sit
    // exactly on the limits.
    const std::vector<std::vector<CraftedEntry>> atTheLimit{
        {declaring ("Demo Pack/huge.wav", 2147483648ULL)},
        {declaring ("Demo Pack/1.wav", 2147483648ULL), declaring ("Demo Pack/2.wav", 2147483648ULL),
         declaring ("Demo Pack/3.wav", 2147483648ULL),
         declaring ("Demo Pack/4.wav", 2147483648ULL - 15)}, // the licence and patch make up the rest
    };

    for (const auto& extra : atTheLimit)
    {
        auto limitEntries = minimalEntries();
        limitEntries.insert (limitEntries.end(), extra.begin(), extra.end());
        craft (limitEntries);

        // Extraction fails at the first declared-but-empty entry, which is why the expected
        // message names extra[0].
        EXPECT_FALSE (install (message));
        EXPECT_EQ (message, "Could not extract the verified content archive: Entry " + juce::String (extra[0].name) +
                                " holds less data than it declares.");
        // The 1.0.0 folder left by the first install in this test remains, while the staging
        // folder for the failed attempt is removed.
        EXPECT_EQ (packFolderNames(), juce::StringArray ("1.0.0")) << "the staging folder is gone";
    }
}

TEST_F (PackInstallTest, ExtractedTreeWithoutItsPatchOrLicenceIsRefusedAndLeavesNoStaging)
{
    auto withoutPatch = sourceTree();
    withoutPatch.erase ("Demo Pack/Patches/Default.orvpatch");
    auto withoutLicence = sourceTree();
    withoutLicence.erase ("Demo Pack/LICENSE.txt");
    // Drops the patch file and puts a folder with a child at its path, so only a regular file
    // counts as the patch.
    auto patchIsAFolder = withoutPatch;
    patchIsAFolder["Demo Pack/Patches/Default.orvpatch/"] = "";
    patchIsAFolder["Demo Pack/Patches/Default.orvpatch/x"] = "x";
    Tree otherRoot;
    // Renames the "Demo Pack" prefix (9 characters) to "Other Pack", so the archive holds a patch
    // and licence, just not under the folder the manifest names.
    for (const auto& [path, content] : sourceTree())
        otherRoot[path.rfind ("Demo Pack", 0) == 0 ? "Other Pack" + path.substr (9) : path] = content;

    // All four trees extract but fail the check on the result, and each must leave the pack folder
    // with no children.
    for (const auto* tree : {&withoutPatch, &withoutLicence, &patchIsAFolder, &otherRoot})
    {
        zipTree (*tree);
        juce::String message;
        EXPECT_FALSE (install (message));
        EXPECT_EQ (message, missingPatch);
        EXPECT_EQ (packFolderNames(), juce::StringArray()) << "no staging folder is left";
    }
}

TEST_F (PackInstallTest, CaseCollidingFoldersOrALinkedRootBlockTheInstall)
{
    zipTree (sourceTree());
    juce::String message;

    // "Demo-Pack" differs from the pack's own folder name only in case, and it blocks the install
    // at the root level.
    root().getChildFile ("Demo-Pack").createDirectory();
    EXPECT_FALSE (install (message));
    EXPECT_EQ (message, untrustedRoot);
    EXPECT_FALSE (packFolder().exists());
    root().getChildFile ("Demo-Pack").deleteRecursively();

    auto beta = orvenTest::makeDemoPack ("1.0.0-beta");
    // A version folder differing only in case from "1.0.0-beta" blocks the install with the
    // destination message, and that folder is left as it was.
    packFolder().getChildFile ("1.0.0-Beta").createDirectory();
    EXPECT_FALSE (install (message, beta));
    EXPECT_EQ (message, "The factory-content destination is untrusted.");
    EXPECT_EQ (packFolderNames(), juce::StringArray ("1.0.0-Beta"));
    root().deleteRecursively();

    // A root reached through a link is not trusted, even when the link points at a fine folder.
    const auto elsewhere = tempRoot().getChildFile ("elsewhere");
    elsewhere.createDirectory();
    // The root itself is a symbolic link to an empty, ordinary folder; the install is refused and
    // nothing appears in the folder it points at.
    ASSERT_TRUE (orvenTest::makeSymlink (elsewhere, root()));
    EXPECT_FALSE (install (message));
    EXPECT_EQ (message, untrustedRoot);
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (PackInstallTest, RefusesAMissingLinkedOrUnreadableArchive)
{
    const auto invalid = juce::String ("The factory-content identity or archive is invalid.");
    juce::String message;

    // No archive has been written yet, so this covers a missing archive.
    EXPECT_FALSE (install (message));
    EXPECT_EQ (message, invalid) << "missing";

    zipTree (sourceTree());
    const auto link = tempRoot().getChildFile ("link.zip");
    ASSERT_TRUE (orvenTest::makeSymlink (archive(), link));
    EXPECT_FALSE (FactoryContentInstallService::installArchive (orvenTest::makeDemoPack(), link, message, root()));
    EXPECT_EQ (message, invalid) << "link";

    const auto tarball = tempRoot().getChildFile ("demo-pack.tar");
    ASSERT_TRUE (archive().copyFileTo (tarball));
    EXPECT_FALSE (FactoryContentInstallService::installArchive (orvenTest::makeDemoPack(), tarball, message, root()));
    EXPECT_EQ (message, invalid) << "extension";

    auto application = orvenTest::makeDemoPack();
    application.installType = Product::InstallType::application;
    EXPECT_FALSE (install (message, application));
    EXPECT_EQ (message, invalid) << "not a pack";

    // Bytes that are not a zip and a zip with no entries both fail with the entry-count message
    // rather than the invalid-archive one.
    for (const auto& bytes : {std::string ("not a zip at all"), orvenTest::craftZip ({})})
    {
        orvenTest::writeBytes (archive(), bytes);
        EXPECT_FALSE (install (message));
        EXPECT_EQ (message, badCount);
    }
    // None of these refusals created the root.
    EXPECT_FALSE (root().exists());
}

TEST_F (PackInstallTest, AFailedReinstallKeepsTheInstalledVersion)
{
    zipTree (sourceTree());
    juce::String message;
    ASSERT_TRUE (install (message)) << message;

    // Data that inflates past its declared size fails the extraction.
    auto entries = minimalEntries();
    // One MiB of data declared as 100 bytes, which extraction must catch while the installed 1.0.0
    // stays as it was.
    entries.push_back ({"Demo Pack/Samples/Bomb.wav", std::string (1 << 20, 'a'), true, 100});
    craft (entries);
    EXPECT_FALSE (install (message));
    EXPECT_EQ (message, "Could not extract the verified content archive: Entry Demo Pack/Samples/Bomb.wav holds more "
                        "data than it declares.");
    EXPECT_EQ (orvenTest::readTree (target()), installedTree());
    EXPECT_EQ (packFolderNames(), juce::StringArray ("1.0.0"));

    // The promotion fails once the old folder is parked: it comes back, the staged copy goes.
    craft (minimalEntries());
    {
        // Returns false only before moveStagedToTarget is done, so that step fails after the old
        // folder has already been moved to its backup.
        PathPromotionTransaction::ScopedStepHook hook (
            [] (const PathPromotionTransaction::StepEvent& event)
            { return event.done || event.step != Step::moveStagedToTarget; });
        EXPECT_FALSE (install (message));
    }
    EXPECT_EQ (message, "Could not activate the staged payload. Previous payload and metadata were restored.");
    EXPECT_EQ (orvenTest::readTree (target()), installedTree());
    EXPECT_EQ (packFolderNames(), juce::StringArray ("1.0.0"));
}

TEST_F (PackInstallTest, FindsOnlyAnIntactInstallOfThisVersion)
{
    zipTree (sourceTree());
    juce::String message;
    ASSERT_TRUE (install (message)) << message;
    const auto product = orvenTest::makeDemoPack();
    const auto installed = orvenTest::readTree (target());
    ASSERT_EQ (FactoryContentInstallService::findInstalledLocation (product, root()), target());

    // Returns a damage function that rewrites the installed manifest with one key changed and
    // every other key kept.
    const auto manifestWith = [] (const char* key, const juce::var& value)
    {
        return [key, value] (const juce::File& folder)
        {
            auto parsed = juce::JSON::parse (folder.getChildFile ("manifest.json").loadFileAsString());
            parsed.getDynamicObject()->setProperty (key, value);
            orvenTest::writeFile (folder.getChildFile ("manifest.json"), juce::JSON::toString (parsed));
        };
    };

    // Each case spoils one thing the lookup checks: a manifest field, the manifest's shape, the
    // patch, or the licence being a regular file.
    const std::vector<std::pair<const char*, std::function<void (const juce::File&)>>> cases{
        {"schema 2", manifestWith ("schema", 2)},
        {"another pack", manifestWith ("packId", "other-pack")},
        {"another version", manifestWith ("version", "0.9.0")},
        {"another default patch", manifestWith ("defaultPatch", "Demo Pack/LICENSE.txt")},
        {"another licence", manifestWith ("license", "MIT")},
        {"manifest not an object",
         [] (const juce::File& f) { orvenTest::writeFile (f.getChildFile ("manifest.json"), "[1]"); }},
        {"patch missing",
         [] (const juce::File& f) { f.getChildFile ("Demo Pack/Patches/Default.orvpatch").deleteFile(); }},
        {"licence a link",
         [] (const juce::File& f)
         {
             const auto licence = f.getChildFile ("Demo Pack/LICENSE.txt");
             licence.moveFileTo (f.getChildFile ("Demo Pack/LICENSE.real"));
             orvenTest::makeSymlink (f.getChildFile ("Demo Pack/LICENSE.real"), licence);
         }},
    };

    for (const auto& [label, damage] : cases)
    {
        SCOPED_TRACE (label);
        // The target is rebuilt from the saved intact copy before each case, so only one kind of
        // damage applies at a time.
        target().deleteRecursively();
        orvenTest::writeTree (target(), installed);
        damage (target());
        EXPECT_EQ (FactoryContentInstallService::findInstalledLocation (product, root()), juce::File());
    }

    // A version folder that is a link to an intact copy elsewhere is not an install.
    target().deleteRecursively();
    // The linked copy is intact, so the refusal can only come from the version folder being a
    // link.
    const auto copy = tempRoot().getChildFile ("copy");
    orvenTest::writeTree (copy, installed);
    ASSERT_TRUE (orvenTest::makeSymlink (copy, target()));
    EXPECT_EQ (FactoryContentInstallService::findInstalledLocation (product, root()), juce::File());

    auto other = product;
    // Another version of the same pack finds nothing, because no folder exists under its version
    // name.
    other.version = "2.0.0";
    EXPECT_EQ (FactoryContentInstallService::findInstalledLocation (other, root()), juce::File());
}

TEST_F (PackInstallTest, RecoveryFinishesWhatAnInterruptedInstallLeft)
{
    zipTree (sourceTree());
    juce::String message;
    ASSERT_TRUE (install (message)) << message;

    // An install that died during extraction left its staging folder.
    const auto staging = packFolder().getChildFile ("1.1.0.installing-0123456789abcdef0123456789abcdef");
    orvenTest::writeTree (staging, {{"Demo Pack/half.wav", "half"}});

    // A reinstall that died with the new folder activated but not committed.
    const auto replacement = packFolder().getChildFile ("1.0.0.installing-fedcba9876543210fedcba9876543210");
    orvenTest::writeTree (replacement, {{"Demo Pack/new.wav", "new"}});
    {
        // The transaction moves the replacement into place and then goes out of scope without a
        // commit, leaving the state of an interrupted reinstall for recovery to undo.
        PathPromotionTransaction interrupted;
        ASSERT_TRUE (interrupted.activate (replacement, target(), message)) << message;
    }

    // A pack folder that is a link is not followed out of the root.
    const auto outside = tempRoot().getChildFile ("outside");
    orvenTest::writeTree (outside.getChildFile ("1.0.0.installing-00000000000000000000000000000000"), {{"x", "x"}});
    // A pack folder that is a link to outside the root, holding something that looks like staging;
    // recovery must leave it alone.
    ASSERT_TRUE (orvenTest::makeSymlink (outside, root().getChildFile ("linked-pack")));

    juce::StringArray notes;
    FactoryContentInstallService::recover (notes, root());

    // Recovery must finish without a single note and leave only the 1.0.0 folder, holding the
    // previous install.
    EXPECT_TRUE (notes.isEmpty()) << notes.joinIntoString ("\n");
    EXPECT_EQ (packFolderNames(), juce::StringArray ("1.0.0"));
    EXPECT_EQ (orvenTest::readTree (target()), installedTree()) << "the previous version is back";
    EXPECT_TRUE (outside.getChildFile ("1.0.0.installing-00000000000000000000000000000000").isDirectory());

    // Nothing to do without a root.
    FactoryContentInstallService::recover (notes, tempRoot().getChildFile ("no root"));
    EXPECT_TRUE (notes.isEmpty());
}
} // namespace
