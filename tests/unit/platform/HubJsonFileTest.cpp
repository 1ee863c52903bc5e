// Documents from outside (files on disk, network answers, broker frames) are parsed through hubJson::parse, which
// refuses a document nested deeper than the parser's recursion can survive.

#include "platform/HubJsonFile.h"
#include "ai/HubBrokerProtocol.h"
#include "app/HubPaths.h"
#include "app/HubSettings.h"
#include "catalogue/ManifestService.h"
#include "creator/CreatorProfileStore.h"
#include "security/PathPromotionTransaction.h"
#include "vault/VaultService.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
TEST (HubJsonNesting, DepthIsCountedOutsideStringsOnly)
{
    struct Case
    {
        const char* text;
        int maxDepth;
        bool ok;
    };
    const Case cases[] = {
        {"[[[]]]", 3, true},
        {"[[[[]]]]", 3, false},
        {"[], [], [], []", 1, true},
        {"{\"a\": {\"b\": [1, {\"c\": 2}]}}", 4, true},
        {"{\"a\": {\"b\": [1, {\"c\": 2}]}}", 3, false},
        {"[\"[[[[{{{{\"]", 1, true},
        {"['[[[[', \"]]]]\", [[]]]", 3, true},
        {"[\"\\\"[[[[\"]", 1, true},
        {"[\"\\\\\", [[[]]]]", 3, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (hubJson::isNestingWithin (c.text, c.maxDepth), c.ok) << c.text;

    EXPECT_TRUE (hubJson::isNestingWithin (juce::String::repeatedString ("[", 64)));
    EXPECT_FALSE (hubJson::isNestingWithin (juce::String::repeatedString ("[", 65)));
}

// Text made straight from bytes (a frame, a network answer) can hold malformed UTF-8; the parser would read past its
// end, so such text is refused, while the nesting scan reads it byte by byte without harm.
TEST (HubJsonNesting, MalformedUtf8IsRefused)
{
    for (const char* bytes : {"[\"\xff\"]", "[\"a\xc3", "{\"\xe2\x82\": 1}", "[1] \xf0"})
    {
        const juce::String text (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + std::strlen (bytes)));
        EXPECT_TRUE (hubJson::isNestingWithin (text)) << bytes;
        juce::var value;
        EXPECT_EQ (hubJson::parse (text, value).getErrorMessage(), "The document is not valid UTF-8.") << bytes;
        EXPECT_TRUE (value.isVoid());
    }

    juce::var value;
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
        const auto folder = HubPaths::getVaultDirectory().getChildFile ("orven-daw");
        ASSERT_TRUE (folder.createDirectory());
        folder.getChildFile ("ORVEN-DAW.dmg").replaceWithText ("payload");
        folder.getChildFile ("vault.json").replaceWithText (deepObject);
        EXPECT_EQ (VaultService::getVaultedInstallerPath ("orven-daw"), juce::File());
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
        const auto folder = HubPaths::getVaultDirectory().getChildFile ("orven-daw");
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

    // A half without its partner stays as it was read.
    EXPECT_EQ (hubJson::parse ("[\"\\ud83c!\"]")[0].toString().length(), 2);
}
} // namespace
