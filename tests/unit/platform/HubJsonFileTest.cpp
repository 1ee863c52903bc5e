// Documents from outside (files on disk, network answers, broker frames) are parsed through hubJson's strict reader,
// which refuses what is not JSON and anything nested deeper than hubJson::maxNesting, without recursion.

#include "platform/HubJsonFile.h"
#include "ai/HubBrokerProtocol.h"
#include "app/HubPaths.h"
#include "app/HubSettings.h"
#include "catalogue/ManifestService.h"
#include "creator/CreatorProfileStore.h"
#include "creator/PublishingJobService.h"
#include "install/FactoryContentInstallService.h"
#include "install/InstallService.h"
#include "security/PathPromotionTransaction.h"
#include "vault/VaultService.h"

#include "support/CapturingLogger.h"
#include "support/DemoPack.h"
#include "support/HostileJson.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <malloc.h>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace
{
const juce::File jsonTestSuite (ORVEN_JSON_TEST_SUITE_DIR);

// JSONTestSuite's parsing documents: every one a conforming parser must accept ("y_") is accepted, every one it must
// refuse ("n_") is refused, whether it comes as a file or as bytes; those left to the parser ("i_") only must not
// crash it.
TEST (HubJsonParse, JsonTestSuiteAcceptsEveryValidAndRefusesEveryInvalidDocument)
{
    int accepted = 0, refused = 0, either = 0;
    for (const auto& file :
         jsonTestSuite.getChildFile ("test_parsing").findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto name = file.getFileName();
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << name;

        juce::var fromFile, fromBytes;
        const auto fileResult = hubJson::parseFile (file, fromFile);
        const auto bytesResult = hubJson::parse (bytes.getData(), bytes.getSize(), fromBytes);

        if (name.startsWith ("y_"))
        {
            EXPECT_TRUE (fileResult.wasOk()) << name << ": " << fileResult.getErrorMessage();
            EXPECT_TRUE (bytesResult.wasOk()) << name << ": " << bytesResult.getErrorMessage();
            ++accepted;
        }
        else if (name.startsWith ("n_"))
        {
            EXPECT_TRUE (fileResult.failed()) << name;
            EXPECT_TRUE (bytesResult.failed()) << name;
            EXPECT_TRUE (fromFile.isVoid() && fromBytes.isVoid()) << name;
            ++refused;
        }
        else
        {
            ++either;
        }
    }

    EXPECT_EQ (accepted, 95);
    EXPECT_EQ (refused, 188);
    EXPECT_EQ (either, 35);
}

// Numbers as JUCE's own parser typed them (int when it fits, else int64), minus its wrap-around of integers past 64
// bits; the later of two equal keys wins; and what a juce::String cannot hold is spelled out.
TEST (HubJsonParse, ValuesComeBackWithTheTypesTheReadersRelyOn)
{
    const auto numbers = hubJson::parse ("[1, -2147483648, 2147483647, 2147483648, -2147483649, 9223372036854775807, "
                                         "-9223372036854775808, 9223372036854775808, 18446744073709551615, 1.5, "
                                         "1e2, -0.25, true, null, \"x\"]");
    ASSERT_TRUE (numbers.isArray());
    EXPECT_TRUE (numbers[0].isInt() && (int)numbers[0] == 1);
    EXPECT_TRUE (numbers[1].isInt() && (int)numbers[1] == std::numeric_limits<int>::min());
    EXPECT_TRUE (numbers[2].isInt() && (int)numbers[2] == std::numeric_limits<int>::max());
    EXPECT_TRUE (numbers[3].isInt64() && (juce::int64)numbers[3] == 2147483648LL);
    EXPECT_TRUE (numbers[4].isInt64() && (juce::int64)numbers[4] == -2147483649LL);
    EXPECT_TRUE (numbers[5].isInt64() && (juce::int64)numbers[5] == std::numeric_limits<juce::int64>::max());
    EXPECT_TRUE (numbers[6].isInt64() && (juce::int64)numbers[6] == std::numeric_limits<juce::int64>::min());
    EXPECT_TRUE (numbers[7].isDouble() && (double)numbers[7] == 9223372036854775808.0);
    EXPECT_TRUE (numbers[8].isDouble() && (double)numbers[8] == 18446744073709551615.0);
    EXPECT_TRUE (numbers[9].isDouble() && (double)numbers[9] == 1.5);
    EXPECT_TRUE (numbers[10].isDouble() && (double)numbers[10] == 100.0);
    EXPECT_TRUE (numbers[11].isDouble() && (double)numbers[11] == -0.25);
    EXPECT_TRUE (numbers[12].isBool() && (bool)numbers[12]);
    EXPECT_TRUE (numbers[13].isVoid());
    EXPECT_EQ (numbers[14].toString(), "x");

    // Past 64 bits an integer is refused rather than wrapped round to a small one.
    for (const auto* text : {"[18446744073709551616]", "[-9223372036854775809]", "[100000000000000000000]", "[1e400]"})
    {
        juce::var value;
        EXPECT_TRUE (hubJson::parse (text, value).failed()) << text;
        EXPECT_TRUE (value.isVoid()) << text;
    }

    const auto object = hubJson::parse ("{\"a\": 1, \"b\": {\"c\": [2]}, \"a\": 3}");
    ASSERT_NE (object.getDynamicObject(), nullptr);
    EXPECT_EQ (object.getDynamicObject()->getProperties().size(), 2);
    EXPECT_EQ ((int)object["a"], 3);
    EXPECT_EQ ((int)object["b"]["c"][0], 2);

    // An empty key is valid JSON and reads back under the empty name.
    const auto emptyKey = hubJson::parse ("{\"\": 7}");
    ASSERT_NE (emptyKey.getDynamicObject(), nullptr);
    EXPECT_EQ ((int)emptyKey.getDynamicObject()->getProperties().getValueAt (0), 7);
    EXPECT_EQ (emptyKey.getDynamicObject()->getProperties().getName (0).toString(), "");

    // A NUL would end the text early, so that "id\u0000more" read as "id"; it reads as U+FFFD instead.
    const auto withNul = hubJson::parse ("{\"k\\u0000ey\": \"id\\u0000more\"}");
    const juce::String replacement (juce::CharPointer_UTF8 ("\xef\xbf\xbd"));
    EXPECT_EQ (withNul.getProperty (juce::Identifier ("k" + replacement + "ey"), {}).toString(),
               "id" + replacement + "more");

    // A top-level scalar is a document; readers that need an object refuse it themselves.
    EXPECT_TRUE (hubJson::parse ("42").isInt());
}

// A document read in place gives what its tree holds: the same scalars, members each once where they first appear
// with their last value (in small objects and in large ones, which are indexed), missing and null members as void.
TEST (HubJsonNode, ReadsInPlaceWhatTheTreeHolds)
{
    juce::String text = "{\"n\": [1, 2147483648, 1.5, true, null, \"x\\u0000y\", {\"a\": 1}, [2]], \"big\": {";
    for (int i = 0; i < 40; ++i)
        text << (i > 0 ? ", " : "") << "\"k" << (i % 23) << "\": " << i;
    text << "}, \"n\": [1, 2147483648, 1.5, true, null, \"x\\u0000y\", {\"a\": 1}, [2]]}";

    hubJson::Document document;
    ASSERT_TRUE (document.parse (text.toRawUTF8(), text.getNumBytesAsUTF8()).wasOk());
    const auto root = document.root();
    const auto tree = hubJson::parse (text);

    std::vector<juce::var> scalars;
    root["n"].forEachElement (
        [&] (const hubJson::Node& element)
        {
            scalars.push_back (element.scalar());
            return true;
        });
    ASSERT_EQ (scalars.size(), 8u);
    EXPECT_EQ (root["n"].size(), 8u);
    for (int i = 0; i < 6; ++i)
    {
        const auto& expected = tree["n"][i];
        EXPECT_TRUE (scalars[(size_t)i].hasSameTypeAs (expected) || expected.isVoid()) << i;
        EXPECT_EQ (hubJson::textOf (scalars[(size_t)i]), hubJson::textOf (expected)) << i;
    }
    EXPECT_TRUE (scalars[4].isVoid() && scalars[6].isVoid() && scalars[7].isVoid()) << "null, an object, an array";

    juce::StringArray names, values;
    root["big"].forEachMember (
        [&] (const juce::String& name, const hubJson::Node& value)
        {
            names.add (name);
            values.add (hubJson::textOf (value.scalar()));
        });
    juce::StringArray treeNames, treeValues;
    for (const auto& property : tree["big"].getDynamicObject()->getProperties())
    {
        treeNames.add (property.name.toString());
        treeValues.add (hubJson::textOf (property.value));
    }
    EXPECT_EQ (names.size(), 23);
    EXPECT_EQ (names, treeNames);
    EXPECT_EQ (values, treeValues);

    EXPECT_TRUE (root["missing"].isVoid());
    EXPECT_FALSE (root.hasMember ("missing"));
    EXPECT_TRUE (root["n"].isArray() && root["big"].isObject() && !root["big"].isArray());
    EXPECT_TRUE (root["n"]["x"].isVoid()) << "an array has no members";
    EXPECT_TRUE (hubJson::Document().root().isVoid());
}

// A file is read as the bytes on disk: no decoding step can turn invalid UTF-8 into other characters or drop what
// follows a NUL before the parser sees it. A UTF-8 byte-order mark at its start is skipped, as the hub's reads
// always skipped it; not in a frame or body.
class HubJsonFiles : public orvenTest::TempHomeTest
{
};

TEST_F (HubJsonFiles, AreParsedFromTheirBytes)
{
    const auto file = tempRoot().getChildFile ("document.json");
    const auto write = [&file] (const char* bytes, size_t size) { return file.replaceWithData (bytes, size); };

    ASSERT_TRUE (write ("\xef\xbb\xbf{\"a\": 1}", 11));
    EXPECT_EQ ((int)hubJson::parseFile (file)["a"], 1);
    juce::var fromBytes;
    EXPECT_TRUE (hubJson::parse ("\xef\xbb\xbf{\"a\": 1}", 11, fromBytes).failed());

    struct Case
    {
        const char* what;
        const char* bytes;
        size_t size;
    };
    const Case refused[] = {
        {"Latin-1 text", "{\"name\": \"caf\xe9\"}", 15},
        {"a NUL after the document", "{\"a\": 1}\0{", 10},
        {"UTF-16 with its mark", "\xff\xfe{\0}\0", 6},
        {"a byte-order mark alone", "\xef\xbb\xbf", 3},
        {"nothing", "", 0},
    };
    for (const auto& c : refused)
    {
        ASSERT_TRUE (write (c.bytes, c.size)) << c.what;
        juce::var value;
        EXPECT_TRUE (hubJson::parseFile (file, value).failed()) << c.what;
        EXPECT_TRUE (value.isVoid()) << c.what;
    }

    // Each reader's cap counts the file's bytes, a byte-order mark included.
    ASSERT_TRUE (write ("\xef\xbb\xbf{\"a\": 1}", 11));
    EXPECT_EQ ((int)hubJson::parseFile (file, 11)["a"], 1);
    EXPECT_TRUE (hubJson::parseFile (file, 10).isVoid());

    juce::var value;
    EXPECT_TRUE (hubJson::parseFile (tempRoot().getChildFile ("missing.json"), value).failed());
    EXPECT_TRUE (hubJson::parseFile (tempRoot(), value).failed()) << "a folder";
}

// Text made straight from bytes (a frame, a network answer) can hold malformed UTF-8: it is refused as such.
TEST (HubJsonNesting, MalformedUtf8IsRefused)
{
    for (const char* bytes : {"[\"\xff\"]", "[\"a\xc3", "{\"\xe2\x82\": 1}", "[1] \xf0"})
    {
        const juce::String text (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + std::strlen (bytes)));
        juce::var value;
        EXPECT_TRUE (hubJson::parse (text, value).failed()) << bytes;
        EXPECT_TRUE (value.isVoid());
    }

    juce::var value;
    EXPECT_EQ (hubJson::parse ("[\"\xff\"]", 4, value).getErrorMessage(), "The document is not valid UTF-8.");
    EXPECT_TRUE (hubJson::parse (juce::String::fromUTF8 ("[\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\"]"), value).wasOk());
    EXPECT_EQ (value[0].toString(), juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9 \xe2\x82\xac"));
}

juce::String nested (int depth, const juce::String& inner = "1")
{
    return juce::String::repeatedString ("[", depth) + inner + juce::String::repeatedString ("]", depth);
}

TEST (HubJsonNesting, ParseRefusesTooDeepAndKeepsWhatFits)
{
    juce::var value;
    EXPECT_TRUE (hubJson::parse (nested (64), value).wasOk());
    EXPECT_TRUE (value.isArray());

    EXPECT_TRUE (hubJson::parse (nested (65), value).failed());
    EXPECT_TRUE (value.isVoid());

    // Deep enough to exhaust a thread's stack in the framework's recursive parser.
    EXPECT_TRUE (hubJson::parse (juce::String::repeatedString ("[", 100000)).isVoid());
    EXPECT_TRUE (hubJson::parse (juce::String::repeatedString ("{\"a\":", 100000)).isVoid());
}

class HostileJsonReaders : public orvenTest::TempHomeTest
{
};

/** Each reader of outside JSON, fed a document nested 100,000 deep, refuses it in its own words (and does not
    crash), and still reads a sound document whose extra member nests 60 deep. */
TEST_F (HostileJsonReaders, EveryReaderRefusesADeepDocumentAsInvalid)
{
    const auto deep = juce::String::repeatedString ("[", 100000);
    const auto deepObject = "{\"x\": " + deep + "}";

    // Manifest: invalid, so no products.
    EXPECT_TRUE (ManifestService::parseManifest (deep).empty());
    EXPECT_TRUE (ManifestService::parseManifest (deepObject).empty());
    {
        auto builtIn = ManifestService::getBuiltInManifestText().trimEnd();
        ASSERT_TRUE (builtIn.endsWith ("}"));
        const auto withDeepExtra = builtIn.dropLastCharacters (1) + ", \"extra\": " + nested (60) + "}";
        EXPECT_EQ (ManifestService::parseManifest (withDeepExtra).size(),
                   ManifestService::parseManifest (builtIn).size());
    }

    // Settings: read as an empty object, so the default manifest URL.
    {
        const auto file = tempRoot().getChildFile ("settings.json");
        file.replaceWithText (deepObject);
        HubSettings settings (file);
        EXPECT_EQ (settings.getManifestUrl(), HubSettings::defaultManifestUrl);
    }

    // A Vault record: no installer.
    {
        const auto folder = VaultLocation::fromHubPaths().directory.getChildFile ("orven-daw");
        ASSERT_TRUE (folder.createDirectory());
        folder.getChildFile ("ORVEN-DAW.dmg").replaceWithText ("payload");
        folder.getChildFile ("vault.json").replaceWithText (deepObject);
        EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw"), juce::File());
    }

    // A broker frame: refused as unparsable before its token is looked at.
    {
        HubBrokerProtocol::Request request;
        juce::String error;
        const auto frame = juce::String ("{\"version\": 2, \"payload\": ") + deep + "}";
        EXPECT_FALSE (HubBrokerProtocol::parseRequest (juce::MemoryBlock (frame.toRawUTF8(), frame.getNumBytesAsUTF8()),
                                                       juce::String::repeatedString ("a", 64), request, error));
        EXPECT_EQ (error, "invalid_json");

        const auto fits = juce::String ("{\"version\": 2, \"token\": \"wrong\", \"extra\": ") + nested (60) + "}";
        EXPECT_FALSE (HubBrokerProtocol::parseRequest (juce::MemoryBlock (fits.toRawUTF8(), fits.getNumBytesAsUTF8()),
                                                       juce::String::repeatedString ("a", 64), request, error));
        EXPECT_EQ (error, "unauthorized") << "a document that fits reaches the token check";
    }

    // A promotion journal met by start-up recovery: kept and reported, never replayed.
    {
        const auto root = tempRoot().getChildFile ("Promoted");
        ASSERT_TRUE (root.createDirectory());
        const auto journal = root.getChildFile (".orven-promotion-" + juce::String::repeatedString ("0", 32) + ".json");
        journal.replaceWithText (deepObject);
        juce::StringArray notes;
        EXPECT_FALSE (hubSecurity::PathPromotionTransaction::recoverDirectory (root, {}, notes, true));
        EXPECT_TRUE (notes.joinIntoString ("\n").contains ("Invalid promotion journal retained"))
            << notes.joinIntoString ("\n");
        EXPECT_TRUE (journal.existsAsFile());
    }

    // The creator profile draft: not loadable, reported, never overwritten.
    {
        const auto draft = tempRoot().getChildFile ("profile-v1.json");
        draft.replaceWithText (deepObject);
        CreatorProfileStore store (draft);
        store.load();
        EXPECT_TRUE (store.getLoadError().isNotEmpty());
        EXPECT_EQ (draft.loadFileAsString(), deepObject);
    }
}
// The table of documents built to walk around a depth limit, first through the reader itself, then through every
// reader of outside JSON: each refuses every document in its own words, and none crashes.
TEST (HubJsonParse, RefusesEveryDocumentOfTheDepthTable)
{
    const auto table = orvenTest::depthWalkingDocuments();
    EXPECT_GT (table.size(), 500u);
    for (const auto& document : table)
    {
        juce::var value;
        EXPECT_TRUE (hubJson::parse (document.data(), document.size(), value).failed()) << document.substr (0, 40);
        EXPECT_TRUE (value.isVoid());
    }
}

TEST_F (HostileJsonReaders, EveryReaderRefusesTheDepthTable)
{
    orvenTest::CapturingLogger log;
    const auto token = juce::String::repeatedString ("a", 64);
    const auto builtInCount = ManifestService::parseManifest (ManifestService::getBuiltInManifestText()).size();
    ASSERT_GT (builtInCount, 0u);

    // Each reader's file, first written sound so that the reader is seen to read it.
    const ManifestService::Locations manifests{tempRoot().getChildFile ("cache.json"),
                                               tempRoot().getChildFile ("override.json")};

    const auto settingsFile = tempRoot().getChildFile ("settings.json");
    ASSERT_TRUE (settingsFile.replaceWithText ("{\"manifestUrl\": \"https://elsewhere.orven.example/m.json\"}"));
    ASSERT_NE (HubSettings (settingsFile).getManifestUrl(), HubSettings::defaultManifestUrl);

    const auto vaultFolder = VaultLocation::fromHubPaths().directory.getChildFile ("orven-daw");
    ASSERT_TRUE (vaultFolder.createDirectory());
    ASSERT_TRUE (vaultFolder.getChildFile ("ORVEN-DAW.dmg").replaceWithText ("payload"));
    const auto vaultRecord = vaultFolder.getChildFile ("vault.json");
    ASSERT_TRUE (vaultRecord.replaceWithText ("{\"id\": \"orven-daw\", \"fileName\": \"ORVEN-DAW.dmg\"}"));
    ASSERT_NE (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw"), juce::File());

    const InstallService::Locations applications{tempRoot().getChildFile ("Applications"),
                                                 home().getChildFile ("Applications"),
                                                 tempRoot().getChildFile ("Content")};
    // The record names the copy in the user's folder; without it the scan finds the shared one first.
    const auto bundle = applications.userApplications.getChildFile ("ORVEN DAW.app");
    const auto sharedBundle = applications.systemApplications.getChildFile ("ORVEN DAW.app");
    ASSERT_TRUE (bundle.getChildFile ("Contents").createDirectory());
    ASSERT_TRUE (sharedBundle.getChildFile ("Contents").createDirectory());
    const auto installRecord = HubPaths::getInstallRecordFile();
    ASSERT_TRUE (installRecord.getParentDirectory().createDirectory());
    ASSERT_TRUE (installRecord.replaceWithText ("{\"orven-daw\": {\"path\": \"" + bundle.getFullPathName() + "\"}}"));
    ASSERT_EQ (InstallService::findInstalledLocation ("orven-daw", applications), bundle);

    const auto pack = orvenTest::makeDemoPack();
    const auto packVersion = applications.factoryContentRoot.getChildFile ("demo-pack/1.0.0");
    ASSERT_TRUE (packVersion.getChildFile (pack.content.defaultPatch).create());
    ASSERT_TRUE (packVersion.getChildFile (pack.content.licenseFile).create());
    const auto packManifest = packVersion.getChildFile ("manifest.json");
    ASSERT_TRUE (packManifest.replaceWithText ("{\"schema\": 1, \"packId\": \"demo-pack\", \"version\": \"1.0.0\", "
                                               "\"defaultPatch\": \"" +
                                               pack.content.defaultPatch + "\", \"license\": \"CC-BY-4.0\"}"));
    ASSERT_EQ (FactoryContentInstallService::findInstalledLocation (pack, applications.factoryContentRoot),
               packVersion);

    const auto journalFolder = tempRoot().getChildFile ("Promoted");
    ASSERT_TRUE (journalFolder.createDirectory());
    const auto journal =
        journalFolder.getChildFile (".orven-promotion-" + juce::String::repeatedString ("0", 32) + ".json");

    const auto draft = tempRoot().getChildFile ("profile-v1.json");
    PublishingJobService jobs (tempRoot().getChildFile ("Drafts"));

    for (const auto& document : orvenTest::depthWalkingDocuments())
    {
        const auto text = orvenTest::asText (document);
        const auto bytes = orvenTest::asBytes (document);
        const auto shown = juce::String (document.substr (0, 24));

        // Manifest, as a body and as the override and cache files: no products, so the built-in catalogue.
        EXPECT_TRUE (ManifestService::parseManifest (text).empty()) << shown;
        manifests.localOverride.replaceWithData (bytes.getData(), bytes.getSize());
        manifests.cachedManifest.replaceWithData (bytes.getData(), bytes.getSize());
        log.clear();
        EXPECT_EQ (ManifestService::loadManifestWithPrecedence (manifests).size(), builtInCount) << shown;
        EXPECT_TRUE (log.contains ("[HUB][MANIFEST][WARN] invalid local override; falling through")) << shown;

        // Settings: the defaults.
        settingsFile.replaceWithData (bytes.getData(), bytes.getSize());
        EXPECT_EQ (HubSettings (settingsFile).getManifestUrl(), HubSettings::defaultManifestUrl) << shown;

        // Vault record: nothing vaulted.
        vaultRecord.replaceWithData (bytes.getData(), bytes.getSize());
        EXPECT_EQ (VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw"), juce::File())
            << shown;

        // Install record: read as empty, so the recorded copy is not the one found.
        installRecord.replaceWithData (bytes.getData(), bytes.getSize());
        EXPECT_EQ (InstallService::findInstalledLocation ("orven-daw", applications), sharedBundle) << shown;

        // Pack manifest: the pack is not installed.
        packManifest.replaceWithData (bytes.getData(), bytes.getSize());
        EXPECT_EQ (FactoryContentInstallService::findInstalledLocation (pack, applications.factoryContentRoot),
                   juce::File())
            << shown;

        // Promotion journal: kept and reported, never replayed.
        journal.replaceWithData (bytes.getData(), bytes.getSize());
        juce::StringArray notes;
        EXPECT_FALSE (hubSecurity::PathPromotionTransaction::recoverDirectory (journalFolder, {}, notes, true));
        EXPECT_TRUE (notes.joinIntoString ("\n").contains ("Invalid promotion journal retained")) << shown;

        // Broker frame: unparsable, before the token is looked at.
        HubBrokerProtocol::Request request;
        juce::String error;
        EXPECT_FALSE (HubBrokerProtocol::parseRequest (bytes, token, request, error));
        EXPECT_EQ (error, "invalid_json") << shown;

        // Creator profile draft: recovery required, the file left as it is.
        draft.replaceWithData (bytes.getData(), bytes.getSize());
        CreatorProfileStore store (draft);
        store.load();
        EXPECT_EQ (store.getLoadError(), "creator_draft_recovery_required") << shown;

        // Preview draft sent through the broker: not a job document.
        EXPECT_EQ (jobs.enqueueLocalDraft (text).error, "unsupported_schema") << shown;
    }
}

// Where a document holds an object or an array in place of text, the framework's conversion would give
// "Object 0x" and an address: different on every read, and a glimpse of the process's memory in a record, a
// window or an answer. Every reader reads it as empty text; scalars keep their lenient conversion.
TEST_F (HostileJsonReaders, ObjectsInPlaceOfTextReadAsEmptyText)
{
    EXPECT_EQ (hubJson::textOf ("text"), "text");
    EXPECT_EQ (hubJson::textOf (42), "42");
    EXPECT_EQ (hubJson::textOf (true), "1");
    EXPECT_EQ (hubJson::textOf (juce::var()), "");
    EXPECT_EQ (hubJson::textOf (hubJson::parse ("{\"a\": 1}")), "");
    EXPECT_EQ (hubJson::textOf (hubJson::parse ("[1, 2]")), "");

    // Manifest: a description that is an object.
    auto builtIn = ManifestService::getBuiltInManifestText();
    const auto withObject =
        builtIn.replaceFirstOccurrenceOf ("\"description\": \"", "\"description\": {\"a\": 1}, \"x\": \"");
    const auto products = ManifestService::parseManifest (withObject);
    ASSERT_FALSE (products.empty());
    EXPECT_EQ (products.front().description, "");

    // Broker: an object as the request id is refused without echoing anything.
    {
        const auto frame = "{\"version\": 2, \"token\": \"" + juce::String::repeatedString ("a", 64) +
                           "\", \"op\": \"broker.health\", \"requestId\": {\"a\": 1}}";
        HubBrokerProtocol::Request request;
        juce::String error;
        EXPECT_FALSE (HubBrokerProtocol::parseRequest (juce::MemoryBlock (frame.toRawUTF8(), frame.getNumBytesAsUTF8()),
                                                       juce::String::repeatedString ("a", 64), request, error));
        EXPECT_EQ (error, "invalid_request_id");
        EXPECT_EQ (request.requestId, "");
    }

    // Creator profile: a role that is an object reads as no role; a list element that is one is a blank entry,
    // which makes the draft invalid.
    {
        const auto draft = tempRoot().getChildFile ("profile-v1.json");
        const juce::String rest = "\"accentColour\": \"#00BCEB\", \"backgroundTheme\": \"midnight\"}";
        draft.replaceWithText ("{\"schemaVersion\": 1, \"primaryRole\": {\"a\": 1}, \"genres\": [\"Ambient\"], " +
                               rest);
        CreatorProfileStore store (draft);
        const auto profile = store.load();
        EXPECT_EQ (store.getLoadError(), "");
        EXPECT_EQ (profile.primaryRole, "");
        EXPECT_EQ (profile.genres, juce::StringArray ("Ambient"));

        draft.replaceWithText ("{\"schemaVersion\": 1, \"genres\": [\"Ambient\", {\"a\": 1}], " + rest);
        store.load();
        EXPECT_EQ (store.getLoadError(), "invalid_creator_profile");
    }

    // A Vault record whose name is an object.
    {
        const auto folder = VaultLocation::fromHubPaths().directory.getChildFile ("orven-daw");
        ASSERT_TRUE (folder.createDirectory());
        folder.getChildFile ("ORVEN-DAW.dmg").replaceWithText ("payload");
        folder.getChildFile ("vault.json")
            .replaceWithText ("{\"id\": \"orven-daw\", \"fileName\": \"ORVEN-DAW.dmg\", \"name\": {\"a\": 1}, "
                              "\"platform\": \"mac\"}");
        VaultService vault;
        const auto listed = vault.getVaultedProducts();
        ASSERT_EQ (listed.size(), 1u);
        EXPECT_EQ (listed.front().product.name, "");
    }
}

// What the hub writes, its own strict reader reads: JUCE's writer puts BEL as "\a" and a lone surrogate (a String
// decoded from a malformed file name can hold one) as its own escape, neither of which is JSON.
TEST (HubJsonParse, WhatTheHubWritesItReads)
{
    const auto bell = juce::String::charToString (7);
    const auto loneHalf = juce::String::charToString (0xd800);
    const juce::String replacement (juce::CharPointer_UTF8 ("\xef\xbf\xbd"));

    auto* object = new juce::DynamicObject();
    object->setProperty ("bell", "a" + bell + "b");
    object->setProperty ("half", "x" + loneHalf + "y");
    object->setProperty ("lookalikes", "\\a \\ud800 \\\\a");
    object->setProperty ("path" + bell, juce::Array<juce::var>{bell, loneHalf + loneHalf});
    const juce::var value (object);

    for (const auto& written : {hubJson::toFileText (value), hubJson::toJsonText (value, true)})
    {
        juce::var read;
        ASSERT_TRUE (hubJson::parse (written, read).wasOk()) << written;
        EXPECT_EQ (read["bell"].toString(), "a" + bell + "b");
        EXPECT_EQ (read["half"].toString(), "x" + replacement + "y");
        EXPECT_EQ (read["lookalikes"].toString(), "\\a \\ud800 \\\\a");
        EXPECT_EQ (read.getProperty (juce::Identifier ("path" + bell), {})[0].toString(), bell);
        EXPECT_EQ (read.getProperty (juce::Identifier ("path" + bell), {})[1].toString(), replacement + replacement);
    }
}

TEST (HubJsonParse, CharactersBeyondTheBmpReadBackAsWritten)
{
    // U+1F3B5, which JUCE's writer escapes as the pair \ud83c\udfb5, in a value and in a property name.
    const juce::String note (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5"));
    auto* object = new juce::DynamicObject();
    object->setProperty ("title" + note, "Night " + note + " Drive");
    object->setProperty ("tags", juce::Array<juce::var>{note, "plain"});
    const auto written = hubJson::toFileText (juce::var (object));
    ASSERT_TRUE (written.containsIgnoreCase ("\\ud83c\\udfb5")) << written;

    juce::var read;
    ASSERT_TRUE (hubJson::parse (written, read).wasOk());
    EXPECT_EQ (read.getProperty (juce::Identifier ("title" + note), {}).toString(), "Night " + note + " Drive");
    EXPECT_EQ (read.getProperty (juce::Identifier ("title" + note), {}).toString().length(), 13);
    EXPECT_EQ (read["tags"][0].toString(), note);

    // A half without its partner is not a character: the document is refused.
    juce::var value;
    EXPECT_TRUE (hubJson::parse ("[\"\\ud83c!\"]", value).failed());
    EXPECT_TRUE (hubJson::parse ("[\"\\udfb5\"]", value).failed());
}

/** A document of one object whose members all have distinct names, about `bytes` long: {"k0":0,"k1":0,...}, the
    names in a shuffled order so that none lands at the end of JUCE's sorted identifier pool by luck. */
std::string distinctNamesDocument (size_t bytes, size_t& names)
{
    std::vector<size_t> order;
    for (size_t length = 1; length < bytes; length += std::to_string (order.size()).size() + 6)
        order.push_back (order.size());
    std::mt19937 random (7);
    std::shuffle (order.begin(), order.end(), random);

    std::string document = "{";
    for (const auto n : order)
        document += (document.size() > 1 ? ",\"k" : "\"k") + std::to_string (n) + "\":0";
    names = order.size();
    return document + "}";
}

double secondsToParse (const std::string& document, juce::var& result)
{
    const auto start = std::chrono::steady_clock::now();
    hubJson::parse (document.data(), document.size(), result);
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// JUCE's objects and its identifier pool both cost a walk per new name: a document of many distinct names once took
// minutes. One past the cap is refused before any name is pooled; one at the cap is read in full.
/** True in a build with AddressSanitizer or ThreadSanitizer, whose shadow memory and checks change what time and memory
    figures mean: those are measured in the release build, and only the outcomes are checked under a sanitizer. */
static constexpr bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

TEST (HubJsonCost, DistinctNamesAreBoundedAndCheap)
{
    size_t names = 0;
    const auto huge = distinctNamesDocument (4 * 1024 * 1024, names);
    ASSERT_GT (names, 350000u);
    juce::var result;
    const auto refusedIn = secondsToParse (huge, result);
    EXPECT_TRUE (result.isVoid());
    if (!underSanitizer())
    {
        EXPECT_LT (refusedIn, 0.5) << "4 MiB, " << names << " distinct names";
    }

    std::string atCap = "{";
    std::vector<size_t> order (hubJson::maxMemberNames);
    std::iota (order.begin(), order.end(), size_t{0});
    std::mt19937 random (11);
    std::shuffle (order.begin(), order.end(), random);
    for (const auto n : order)
        atCap += (atCap.size() > 1 ? ",\"name" : "\"name") + std::to_string (n) + "\":[" + std::to_string (n) + "]";
    atCap += "}";
    const auto readIn = secondsToParse (atCap, result);
    ASSERT_TRUE (result.isObject());
    EXPECT_EQ (result.getDynamicObject()->getProperties().size(), (int)hubJson::maxMemberNames);
    EXPECT_EQ ((int)result["name12345"][0], 12345);
    if (!underSanitizer())
    {
        EXPECT_LT (readIn, 0.5) << hubJson::maxMemberNames << " distinct names";
    }
    std::cout << "4 MiB of " << names << " distinct names refused in " << refusedIn << " s; " << hubJson::maxMemberNames
              << " distinct names read in " << readIn << " s\n";

    // Many members that repeat a few names are no distinct names at all: a catalogue's shape.
    std::string repeated = "[";
    for (size_t i = 0; i < 100000; ++i)
        repeated += (i > 0 ? ",{" : "{") + std::string ("\"id\":\"p\",\"size\":1,\"tags\":[]}");
    repeated += "]";
    EXPECT_TRUE (hubJson::parse (juce::String::fromUTF8 (repeated.data(), (int)repeated.size())).isArray());

    // Values past the cap, in one flat array and nested in objects.
    const auto zeros = "[" + juce::String::repeatedString ("0,", (int)hubJson::maxValues) + "0]";
    EXPECT_TRUE (hubJson::parse (zeros).isVoid());
    const auto underCap = "[" + juce::String::repeatedString ("0,", (int)hubJson::maxValues - 2) + "0]";
    EXPECT_TRUE (hubJson::parse (underCap).isArray());
}

juce::int64 statusKilobytes (const char* field)
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf (field, false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.trim().getLargeIntValue();
}

/** The growth of the process's peak resident memory while the document is parsed and its tree held, per byte of
    the document. Freed heap is handed back first and the peak reset, so the figure is what the parse touched. */
double peakBytesPerDocumentByte (const std::string& document)
{
    ::malloc_trim (0);
    const auto before = statusKilobytes ("VmRSS:");
    std::ofstream ("/proc/self/clear_refs") << "5"; // resets the peak to what is resident now
    juce::var result;
    hubJson::parse (document.data(), document.size(), result);
    const auto peak = statusKilobytes ("VmHWM:");
    EXPECT_FALSE (result.isVoid());
    return (double)(peak - before) * 1024.0 / (double)document.size();
}

std::string repeatedDocument (const std::string& open, const std::string& item, size_t count, const std::string& close)
{
    std::string document = open;
    document.reserve (open.size() + (item.size() + 1) * count + close.size());
    for (size_t i = 0; i < count; ++i)
        document += (i > 0 ? "," : "") + item;
    return document + close;
}

// The figure the reader's header states: the shapes that cost the most per byte (a value of two or three bytes
// that becomes a var, an object or a string) as large as a document may be, and long text for comparison.
TEST (HubJsonCost, PeakMemoryPerByteIsWhatTheHeaderStates)
{
    if (underSanitizer())
        GTEST_SKIP() << "a sanitizer's shadow memory is not the reader's";
    const auto most = hubJson::maxValues - 2;
    const struct
    {
        const char* shape;
        std::string document;
        double statedPerByte;
    } cases[] = {
        {"empty objects", repeatedDocument ("[", "{}", most, "]"), 55.0},
        {"zeros", repeatedDocument ("[", "0", most, "]"), 55.0},
        {"empty strings", repeatedDocument ("[", "\"\"", most, "]"), 55.0},
        {"empty arrays", repeatedDocument ("[", "[]", most, "]"), 55.0},
        {"one-member objects", repeatedDocument ("[", "{\"a\":0}", most / 2, "]"), 55.0},
        {"objects of one empty name", repeatedDocument ("[", "{\"\":0}", most / 2, "]"), 55.0},
        {"long strings", repeatedDocument ("[", "\"" + std::string (4096, 'x') + "\"", 2048, "]"), 4.0},
    };

    for (const auto& c : cases)
    {
        const auto perByte = peakBytesPerDocumentByte (c.document);
        std::cout << c.shape << ": " << c.document.size() << " bytes, peak " << perByte << " bytes per byte\n";
        EXPECT_LE (perByte, c.statedPerByte) << c.shape;
    }
}
} // namespace
