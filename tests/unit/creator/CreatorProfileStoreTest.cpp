/*
 * Tests for CreatorProfileStore: where the draft lives, how `saveDraft`/`load` round-trip it as
 * single-line JSON, which drafts `load` refuses and how that locks saving until `deleteDraft`, the
 * order of `validate` rules and the codes they return, how `findProblem`/`describe` turn codes
 * into field sentences, lenient parsing in `fromVar`, byte-exact `exportDraft`, and image-path
 * checks. Each test runs in the TempHomeTest fixture, so the store's default file sits under a
 * temporary home. Most tests are tables of cases that edit a copy of `makeProfile()`'s profile and
 * compare the resulting code, step or loaded fields with the expected ones.
 */
#include "creator/CreatorProfileStore.h"

#include "app/HubPaths.h"

#include "CreatorFixtures.h"
#include "support/FileFacts.h"
#include "support/TempHome.h"

#include <functional>
#include <unistd.h>

using orvenTest::keysOf;
using orvenTest::writeFile;

namespace
{
using CreatorProfileStoreTest = orvenTest::TempHomeTest;

// The "valid" case of ValidationRulesInOrder shows this profile passes `validate`. Every optional
// field is filled except the two image paths, so each case only has to change the one thing it
// tests.
CreatorProfile makeProfile()
{
    CreatorProfile profile;
    profile.currentStep = 3;
    profile.displayName = "Nia Okafor";
    profile.primaryRole = "Producer";
    profile.secondaryRoles = {"Mixing engineer", "Sound designer"};
    profile.genres = {"Techno", "Ambient"};
    profile.styleDescription = "Warm pads,\tdry drums.";
    profile.accentColour = "#ff8800";
    profile.backgroundTheme = "midnight";
    profile.socialLinks.set ("Bandcamp", "https://nia.example/music");
    profile.socialLinks.set ("Mastodon", "https://social.example/@nia");
    profile.localWebsitePreviewRequested = true;
    return profile;
}

// Reads raw bytes rather than going through a text reader, so comparisons see exactly what is on
// disk.
juce::String contentOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}

TEST_F (CreatorProfileStoreTest, DefaultsWithoutADraft)
{
    CreatorProfileStore store;
    // With no path given, the store uses `profile-v1.json` in the hub's creator directory.
    EXPECT_EQ (store.getProfileFile(), HubPaths::getCreatorDirectory().getChildFile ("profile-v1.json"));

    const auto profile = store.load();
    EXPECT_EQ (profile.currentStep, 0);
    EXPECT_EQ (profile.accentColour, "#00BCEB");
    EXPECT_EQ (profile.backgroundTheme, "orven-dark");
    EXPECT_FALSE (profile.completed);
    EXPECT_TRUE (store.getLoadError().isEmpty());

    const auto status = store.makeStatusPayload();
    // The status payload's key order is fixed and checked as one joined string, so adding or
    // moving a key breaks this line.
    EXPECT_EQ (keysOf (status).joinIntoString (","),
               "schemaVersion,configured,completed,status,displayName,primaryRole,updatedAt,serviceAvailable,"
               "websitePreview,recoveryRequired");
    EXPECT_EQ ((int)status["schemaVersion"], 1);
    EXPECT_FALSE ((bool)status["configured"]);
    EXPECT_EQ (status["status"].toString(), "draft");
    EXPECT_EQ (status["websitePreview"].toString(), "not-requested");
    EXPECT_FALSE ((bool)status["serviceAvailable"]);
    EXPECT_FALSE ((bool)status["recoveryRequired"]);
}

TEST_F (CreatorProfileStoreTest, SavesOneLineOfJsonInKeyOrderAndReadsItBack)
{
    CreatorProfileStore store;
    // Seeded with a value so the test can check that a successful save clears the error string.
    juce::String error = "stale";
    auto profile = makeProfile();
    profile.completed = true;
    ASSERT_TRUE (store.saveDraft (profile, error)) << error;
    EXPECT_TRUE (error.isEmpty());

    const auto text = contentOf (store.getProfileFile());
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";
    // The check goes through the schema key, so it also proves nothing (such as a byte-order mark)
    // comes before the opening brace.
    EXPECT_TRUE (text.startsWith ("{\"schemaVersion\": 1")) << "no byte-order mark, schema first";

    const auto stored = juce::JSON::parse (text);
    EXPECT_EQ (keysOf (stored).joinIntoString (","),
               "schemaVersion,currentStep,completed,displayName,primaryRole,secondaryRoles,genres,styleDescription,"
               "accentColour,backgroundTheme,profileImagePath,bannerImagePath,socialLinks,"
               "localWebsitePreviewRequested,updatedAt");
    EXPECT_EQ (keysOf (stored["socialLinks"]).joinIntoString (","), "Bandcamp,Mastodon");

    const auto updatedAt = stored["updatedAt"].toString();
    EXPECT_GT (juce::Time::fromISO8601 (updatedAt).toMilliseconds(), 0);
    // updatedAt must be a parseable ISO 8601 time carrying a time part and fractional seconds.
    EXPECT_TRUE (updatedAt.containsChar ('T') && updatedAt.containsChar ('.')) << updatedAt;

    const auto loaded = store.load();
    EXPECT_TRUE (store.getLoadError().isEmpty());
    EXPECT_EQ (loaded.currentStep, 3);
    EXPECT_TRUE (loaded.completed);
    EXPECT_EQ (loaded.displayName, profile.displayName);
    EXPECT_EQ (loaded.secondaryRoles, profile.secondaryRoles);
    EXPECT_EQ (loaded.genres, profile.genres);
    EXPECT_EQ (loaded.styleDescription, profile.styleDescription);
    EXPECT_EQ (loaded.accentColour, "#ff8800");
    EXPECT_EQ (loaded.backgroundTheme, "midnight");
    EXPECT_EQ (loaded.socialLinks, profile.socialLinks);
    EXPECT_TRUE (loaded.localWebsitePreviewRequested);
    // The stored timestamp is read back unchanged, not regenerated on load.
    EXPECT_EQ (loaded.updatedAt, updatedAt);

    const auto status = store.makeStatusPayload();
    EXPECT_TRUE ((bool)status["configured"]);
    EXPECT_EQ (status["status"].toString(), "complete");
    EXPECT_EQ (status["displayName"].toString(), "Nia Okafor");
    EXPECT_EQ (status["primaryRole"].toString(), "Producer");
    EXPECT_EQ (status["updatedAt"].toString(), updatedAt);
    EXPECT_EQ (status["websitePreview"].toString(), "local-draft");
}

TEST_F (CreatorProfileStoreTest, UnreadableDraftsNeedRecoveryAndAreNeverOverwritten)
{
    // The `true` argument asks JSON::toString for a single line; the cases below derive their
    // broken variants from this valid text.
    const auto validText = juce::JSON::toString (CreatorProfileStore::toVar (makeProfile()), true);
    // Pads with trailing spaces to an exact byte count; trailing whitespace still parses, so only
    // the size limit can refuse the padded text.
    const auto padded = [&validText] (int total)
    { return validText + juce::String::repeatedString (" ", (size_t)total - validText.getNumBytesAsUTF8()); };

    struct Case
    {
        const char* name;
        juce::String content;
        const char* loadError;
    };
    // Only "not an object" and "schema 2" map to unsupported_creator_schema and the two field
    // errors to invalid_creator_profile; every other unreadable draft maps to
    // creator_draft_recovery_required.
    const Case cases[] = {
        {"empty file", "", "creator_draft_recovery_required"},
        {"above 512 KiB", padded (524289), "creator_draft_recovery_required"},
        {"malformed JSON", "{\"schemaVersion\": 1, ", "creator_draft_recovery_required"},
        {"not an object", "[1, 2]", "unsupported_creator_schema"},
        {"nested too deep to parse", juce::String::repeatedString ("[", 200000), "creator_draft_recovery_required"},
        {"schema 2", validText.replace ("\"schemaVersion\": 1", "\"schemaVersion\": 2"), "unsupported_creator_schema"},
        {"unknown theme", validText.replace ("midnight", "sunset"), "invalid_creator_profile"},
        {"missing colour", validText.replace ("accentColour", "accent"), "invalid_creator_profile"},
    };

    for (const auto& c : cases)
    {
        CreatorProfileStore store;
        writeFile (store.getProfileFile(), c.content);
        // Confirms the file holds exactly the intended bytes, so a size-based case cannot pass
        // because of an encoding slip.
        ASSERT_EQ (store.getProfileFile().getSize(), c.content.getNumBytesAsUTF8()) << c.name;

        const auto profile = store.load();
        EXPECT_EQ (store.getLoadError(), c.loadError) << c.name;
        EXPECT_EQ (profile.displayName, "") << c.name;
        // A refused draft still yields a default profile, which is why the theme is the default
        // and the name is empty.
        EXPECT_EQ (profile.backgroundTheme, "orven-dark") << c.name;
        EXPECT_TRUE ((bool)store.makeStatusPayload()["recoveryRequired"]) << c.name;

        juce::String error;
        // While the load error stands, saving is refused and the bad file must stay byte-for-byte
        // as it was.
        EXPECT_FALSE (store.saveDraft (makeProfile(), error)) << c.name;
        EXPECT_EQ (error, "creator_draft_recovery_required") << c.name;
        EXPECT_EQ (store.getProfileFile().loadFileAsString(), c.content) << c.name << ": draft left untouched";

        // Deleting is the way out: it clears the load error, removes the file and lets a fresh
        // save succeed.
        ASSERT_TRUE (store.deleteDraft (error)) << c.name;
        EXPECT_TRUE (store.getLoadError().isEmpty());
        EXPECT_FALSE (store.getProfileFile().exists());
        EXPECT_TRUE (store.saveDraft (makeProfile(), error)) << c.name << ": " << error;
        store.deleteDraft (error);
    }

    // Exactly 512 KiB is still read.
    CreatorProfileStore store;
    writeFile (store.getProfileFile(), padded (524288));
    EXPECT_EQ (store.load().displayName, "Nia Okafor");
    EXPECT_TRUE (store.getLoadError().isEmpty());
}

// `validate` stops at the first failing rule, so a profile with several faults reports the code of
// the earliest one; on success it sets the error to empty.
TEST_F (CreatorProfileStoreTest, ValidationRulesInOrder)
{
    using Edit = std::function<void (CreatorProfile&)>;
    struct Case
    {
        const char* name;
        Edit edit;
        const char* code;
    };

    // Returns an edit that replaces all links with `count` distinct https links, so the limit can
    // be probed at 12 and 13.
    const auto links = [] (int count)
    {
        return [count] (CreatorProfile& p)
        {
            p.socialLinks.clear();
            for (int i = 0; i < count; ++i)
                p.socialLinks.set ("site" + juce::String (i), "https://site" + juce::String (i) + ".example/");
        };
    };

    const Case cases[] = {
        {"valid", [] (CreatorProfile&) {}, ""},
        {"step 9", [] (CreatorProfile& p) { p.currentStep = 9; }, ""},
        {"step 10", [] (CreatorProfile& p) { p.currentStep = 10; }, "invalid_creator_profile"},
        {"step -1", [] (CreatorProfile& p) { p.currentStep = -1; }, "invalid_creator_profile"},
        {"name of 80", [] (CreatorProfile& p) { p.displayName = juce::String::repeatedString ("é", 80); }, ""},
        {"name of 81", [] (CreatorProfile& p) { p.displayName = juce::String::repeatedString ("a", 81); },
         "invalid_creator_profile"},
        {"role with a line feed", [] (CreatorProfile& p) { p.primaryRole = "DJ\nProducer"; },
         "invalid_creator_profile"},
        {"empty genre", [] (CreatorProfile& p) { p.genres.add (""); }, "invalid_creator_profile"},
        {"17 genres",
         [] (CreatorProfile& p)
         {
             // makeProfile already has 2 genres, so adding 15 makes 17, one past the limit of 16.
             for (int i = 0; i < 15; ++i)
                 p.genres.add ("g" + juce::String (i));
         },
         "invalid_creator_profile"},
        {"secondary role of 49",
         [] (CreatorProfile& p) { p.secondaryRoles.add (juce::String::repeatedString ("r", 49)); },
         "invalid_creator_profile"},
        {"style with a line break", [] (CreatorProfile& p) { p.styleDescription = "Warm\r\npads"; },
         "invalid_creator_profile"},
        {"style with tabs", [] (CreatorProfile& p) { p.styleDescription = "\tWarm\tpads\t"; }, ""},
        {"style of 501", [] (CreatorProfile& p) { p.styleDescription = juce::String::repeatedString ("s", 501); },
         "invalid_creator_profile"},
        {"default colour in lower case", [] (CreatorProfile& p) { p.accentColour = "#00bceb"; }, ""},
        {"five digits", [] (CreatorProfile& p) { p.accentColour = "#00BCE"; }, "invalid_creator_profile"},
        {"seven characters without #", [] (CreatorProfile& p) { p.accentColour = "000BCEB"; },
         "invalid_creator_profile"},
        {"not hex", [] (CreatorProfile& p) { p.accentColour = "#00BCEG"; }, "invalid_creator_profile"},
        {"soft-light", [] (CreatorProfile& p) { p.backgroundTheme = "soft-light"; }, ""},
        {"unknown theme", [] (CreatorProfile& p) { p.backgroundTheme = "Midnight"; }, "invalid_creator_profile"},
        {"relative image", [] (CreatorProfile& p) { p.bannerImagePath = "banner.png"; }, "invalid_creator_profile"},
        {"completed with a blank name",
         [] (CreatorProfile& p)
         {
             p.completed = true;
             p.displayName = "   ";
         },
         "creator_profile_incomplete"},
        {"draft with a blank name", [] (CreatorProfile& p) { p.displayName = "   "; }, ""},
        {"completed without a role",
         [] (CreatorProfile& p)
         {
             p.completed = true;
             p.primaryRole = "";
         },
         "creator_profile_incomplete"},
        {"12 links", links (12), ""},
        {"13 links", links (13), "too_many_social_links"},
        {"http link", [] (CreatorProfile& p) { p.socialLinks.set ("Blog", "http://nia.example/"); },
         "invalid_social_link"},
        {"link name of 33",
         [] (CreatorProfile& p) { p.socialLinks.set (juce::String::repeatedString ("n", 33), "https://a.example/"); },
         "invalid_social_link"},
        {"empty link name", [] (CreatorProfile& p) { p.socialLinks.set ("", "https://a.example/"); },
         "invalid_social_link"},
        {"theme checked before links",
         [links] (CreatorProfile& p)
         {
             links (13) (p);
             p.backgroundTheme = "x";
         },
         "invalid_creator_profile"},
        {"incomplete checked before links",
         [links] (CreatorProfile& p)
         {
             links (13) (p);
             p.completed = true;
             p.displayName = "";
         },
         "creator_profile_incomplete"},
    };

    for (const auto& c : cases)
    {
        auto profile = makeProfile();
        c.edit (profile);
        juce::String error = "stale";
        // `validate` returns true exactly when the expected code is empty.
        EXPECT_EQ (CreatorProfileStore::validate (profile, error), juce::String (c.code).isEmpty()) << c.name;
        EXPECT_EQ (error, c.code) << c.name;
    }
}

// What the wizard shows beside a refused field: the step that holds the field and a sentence that names it. The
// codes stay what validate gives, and no sentence shows a code.
TEST_F (CreatorProfileStoreTest, EveryRefusalIsASentenceNamingItsField)
{
    using Edit = std::function<void (CreatorProfile&)>;
    // Each row pairs one fault with the wizard step that `findProblem` must name (empty when the
    // fault is the step number itself) and the exact sentence shown.
    const struct
    {
        Edit edit;
        const char* step;
        const char* sentence;
    } rows[] = {
        {[] (CreatorProfile& p) { p.currentStep = 10; }, "", "The draft names a step the wizard does not have."},
        {[] (CreatorProfile& p) { p.displayName = "Nova\nQuinn"; }, "name",
         "Creator / display name: at most 80 characters, on one line."},
        {[] (CreatorProfile& p) { p.primaryRole = juce::String::repeatedString ("r", 49); }, "roles",
         "Primary role: at most 48 characters, on one line."},
        {[] (CreatorProfile& p) { p.secondaryRoles.add (""); }, "roles",
         "Secondary roles: at most 16, each at most 48 characters."},
        {[] (CreatorProfile& p) { p.genres.add (juce::String::repeatedString ("g", 49)); }, "genres",
         "Genres: at most 16, each at most 48 characters."},
        {[] (CreatorProfile& p) { p.styleDescription = "Warm\npads"; }, "style",
         "Style description: at most 500 characters, on one line."},
        {[] (CreatorProfile& p) { p.accentColour = "blue"; }, "styling",
         "Accent color: # and six hexadecimal digits, such as #00D4FF."},
        {[] (CreatorProfile& p) { p.backgroundTheme = "x"; }, "styling",
         "Local preview theme: choose one of the listed themes."},
        {[] (CreatorProfile& p) { p.profileImagePath = "/nowhere/portrait.png"; }, "profileImage",
         "Profile image: choose a PNG or JPEG file of at most 20 MB that is still there."},
        {[] (CreatorProfile& p) { p.bannerImagePath = "banner.png"; }, "bannerImage",
         "Banner image: choose a PNG or JPEG file of at most 20 MB that is still there."},
        {[] (CreatorProfile& p)
         {
             p.completed = true;
             p.displayName = " ";
         },
         "name", "Creator / display name is required to finish."},
        {[] (CreatorProfile& p)
         {
             p.completed = true;
             p.primaryRole = "";
         },
         "roles", "Primary role is required to finish."},
        {[] (CreatorProfile& p)
         {
             for (int i = 0; i < 13; ++i)
                 p.socialLinks.set ("site" + juce::String (i), "https://site.example/");
         },
         "socialLinks", "Links: at most 12."},
        {[] (CreatorProfile& p) { p.socialLinks.set ("Blog", "http://nia.example/"); }, "socialLinks",
         "Links: each line is a name of at most 32 characters and an https:// address, such as Instagram: "
         "https://instagram.com/name."},
    };

    for (const auto& row : rows)
    {
        auto profile = makeProfile();
        row.edit (profile);
        const auto problem = CreatorProfileStore::findProblem (profile);
        juce::String code;
        EXPECT_FALSE (CreatorProfileStore::validate (profile, code)) << row.sentence;
        // The code inside the problem must equal what `validate` reports for the same profile, so
        // the two stay one rule set.
        EXPECT_EQ (problem.code, code) << row.sentence;
        EXPECT_EQ (problem.step, row.step) << row.sentence;
        EXPECT_EQ (problem.sentence, row.sentence);
    }
    // A profile without faults yields a problem whose three fields are all empty.
    const auto fine = CreatorProfileStore::findProblem (makeProfile());
    EXPECT_TRUE (fine.code.isEmpty() && fine.step.isEmpty() && fine.sentence.isEmpty());

    // The codes of a failed save, delete or export read as sentences, and an unknown one without its code.
    for (const auto* code : {"creator_storage_unavailable", "creator_save_failed", "creator_draft_recovery_required",
                             "creator_delete_failed", "creator_draft_missing", "creator_export_destination_invalid",
                             "creator_export_failed", "invalid_creator_profile", "something_new"})
    {
        const auto sentence = CreatorProfileStore::describe (code);
        // Every known code and the unknown one read as a sentence ending in a full stop with no
        // underscore, so no raw code reaches the user.
        EXPECT_TRUE (sentence.endsWithChar ('.') && !sentence.contains ("_")) << code << ": " << sentence;
    }
    // An unknown code falls back to the generic save message.
    EXPECT_EQ (CreatorProfileStore::describe ("something_new"), "The draft could not be saved.");
}

// A refused save must neither create the draft nor change an existing one.
TEST_F (CreatorProfileStoreTest, RefusedSavesWriteNothing)
{
    CreatorProfileStore store;
    auto profile = makeProfile();
    profile.completed = true;
    profile.displayName = "  ";

    juce::String error;
    EXPECT_FALSE (store.saveDraft (profile, error));
    EXPECT_EQ (error, "creator_profile_incomplete");
    EXPECT_FALSE (store.getProfileFile().exists());

    // Clearing `completed` makes the blank name acceptable, so this save writes the first draft.
    profile.completed = false;
    EXPECT_TRUE (store.saveDraft (profile, error)) << error;

    const auto before = store.getProfileFile().loadFileAsString();
    profile.socialLinks.set ("Blog", "http://nia.example/");
    EXPECT_FALSE (store.saveDraft (profile, error));
    EXPECT_EQ (error, "invalid_social_link");
    EXPECT_EQ (store.getProfileFile().loadFileAsString(), before);
}

TEST_F (CreatorProfileStoreTest, StorageThatIsNotADirectoryIsUnavailable)
{
    const auto blocker = tempRoot().getChildFile ("blocker");
    writeFile (blocker, "a file where the folder should be");
    // The store is given an explicit file path whose parent is a regular file, so its folder can
    // never be created.
    CreatorProfileStore store (blocker.getChildFile ("profile-v1.json"));

    juce::String error;
    EXPECT_FALSE (store.saveDraft (makeProfile(), error));
    EXPECT_EQ (error, "creator_storage_unavailable");
}

// `fromVar` converts loose types instead of refusing them: the string "2" becomes 2, 1 becomes
// true, genres are trimmed and deduplicated, a non-list field becomes empty and unknown keys are
// ignored.
TEST_F (CreatorProfileStoreTest, FromVarReadsLeniently)
{
    const auto text =
        R"({"schemaVersion": 1, "currentStep": "2", "completed": 1, "displayName": "Nia", "primaryRole": "DJ",
        "genres": [" Techno ", "Techno", "House "], "secondaryRoles": "not a list", "accentColour": "#00BCEB",
        "backgroundTheme": "orven-dark", "socialLinks": {"Site": "https://nia.example/"}, "extra": true})";

    CreatorProfile profile;
    juce::String error;
    ASSERT_TRUE (CreatorProfileStore::fromVar (juce::JSON::parse (text), profile, error)) << error;
    EXPECT_EQ (profile.currentStep, 2);
    EXPECT_TRUE (profile.completed);
    EXPECT_EQ (profile.genres, juce::StringArray ({"Techno", "House"}));
    EXPECT_TRUE (profile.secondaryRoles.isEmpty());
    // The link is stored as "Site" but found under "site", since link names are looked up without
    // regard to case.
    EXPECT_EQ (profile.socialLinks["site"], "https://nia.example/") << "names compare without case";

    // A huge step must not wrap into the valid range; a refused value leaves the output alone.
    CreatorProfile untouched = makeProfile();
    // 4294967298 is 2^32 + 2, so cutting it to 32 bits would give the valid step 2; it must be
    // refused instead.
    const auto wrapped = juce::String (text).replace ("\"2\"", "4294967298");
    EXPECT_FALSE (CreatorProfileStore::fromVar (juce::JSON::parse (wrapped), untouched, error));
    EXPECT_EQ (error, "invalid_creator_profile");
    // On refusal the output profile keeps its earlier contents.
    EXPECT_EQ (untouched.displayName, "Nia Okafor");
}

TEST_F (CreatorProfileStoreTest, ExportCopiesTheDraftByteForByte)
{
    CreatorProfileStore store;
    juce::String error;
    const auto destination = tempRoot().getChildFile ("exports/nested/profile.json");

    // Exporting before any draft exists fails with creator_draft_missing.
    EXPECT_FALSE (store.exportDraft (destination, error));
    EXPECT_EQ (error, "creator_draft_missing");

    ASSERT_TRUE (store.saveDraft (makeProfile(), error)) << error;

    // The draft cannot be exported onto itself, whether it is named directly or through a
    // symlinked folder (below).
    EXPECT_FALSE (store.exportDraft (store.getProfileFile(), error));
    EXPECT_EQ (error, "creator_export_destination_invalid");

    // The same file spelled through a link to its folder is still the draft itself.
    const auto linkedFolder = tempRoot().getChildFile ("creator-link");
    ASSERT_TRUE (orvenTest::makeSymlink (store.getProfileFile().getParentDirectory(), linkedFolder));
    EXPECT_FALSE (store.exportDraft (linkedFolder.getChildFile ("profile-v1.json"), error));
    EXPECT_EQ (error, "creator_export_destination_invalid");

    // The destination's nested folders do not exist yet; export must create them.
    ASSERT_TRUE (store.exportDraft (destination, error)) << error;
    EXPECT_EQ (contentOf (destination), contentOf (store.getProfileFile()));

    // The old file is longer than the draft, so equal contents prove it was fully replaced, not
    // overwritten in place.
    writeFile (destination, juce::String::repeatedString ("old content ", 5000));
    ASSERT_TRUE (store.exportDraft (destination, error)) << error;
    EXPECT_EQ (contentOf (destination), contentOf (store.getProfileFile()));
    // A single file in the folder shows any temporary file used during export was removed.
    EXPECT_EQ (destination.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temp left";

    // An unreadable draft is exported as it is.
    writeFile (store.getProfileFile(), "{ broken");
    // Export copies bytes without validating, so even a draft that load would refuse can be saved
    // out.
    ASSERT_TRUE (store.exportDraft (destination, error)) << error;
    EXPECT_EQ (contentOf (destination), "{ broken");
}

// Whatever a save accepts, a load must read back as it was saved, and the draft must keep taking saves: a draft that
// saved fine and then cannot be read would lock the profile until the user deletes it.
TEST_F (CreatorProfileStoreTest, SavedProfilesLoadBackAndKeepTakingSaves)
{
    using namespace creatorFixtures;
    const auto images = tempRoot().getChildFile ("images");
    const auto avatar = writeBytes (images.getChildFile ("avatar.png"), encodePng (64, 64));
    const auto banner = writeBytes (images.getChildFile ("banner.jpg"), encodeJpeg (300, 100));

    // A character outside the Basic Multilingual Plane (U+1F3B5): JSON text carries it as a surrogate pair.
    const juce::String note (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xb5"));
    // Builds strings of `count` copies of the non-BMP character, used to probe the length limits.
    const auto notes = [&note] (int count) { return juce::String::repeatedString (note, count); };
    const auto roleOf48 = juce::String::repeatedString ("r", 48);

    // Members left out of a case default to empty: the save succeeds, nothing changes on disk, the
    // profile loads unchanged and there are no load notes.
    struct Case
    {
        const char* name;
        std::function<void (CreatorProfile&)> edit;
        juce::String saveError;                               // empty: the save succeeds
        std::function<void()> afterSave;                      // changes on disk after the save
        std::function<void (CreatorProfile&)> expectedLoaded; // the saved profile as it must load; none: unchanged
        juce::StringArray loadNotes;
    };
    const std::vector<Case> cases{
        {"a genre of spaces is an empty genre", [] (CreatorProfile& p) { p.genres.add ("   "); },
         "invalid_creator_profile"},
        {"a secondary role of spaces is an empty role", [] (CreatorProfile& p) { p.secondaryRoles.add (" \t "); },
         "invalid_creator_profile"},
        {"padded and repeated genres are stored as they load",
         [] (CreatorProfile& p) {
             p.genres = {" Techno ", "Techno", "Ambient"};
         },
         {},
         {},
         [] (CreatorProfile& p) {
             // Save stores genres trimmed and deduplicated, so what loads equals this cleaned list
             // and a second save is not refused.
             p.genres = {"Techno", "Ambient"};
         }},
        {"a role of 48 characters once trimmed",
         [&] (CreatorProfile& p) { p.secondaryRoles = {"  " + roleOf48 + "  "}; },
         {},
         {},
         [&] (CreatorProfile& p) { p.secondaryRoles = {roleOf48}; }},
        {"a display name of 80 characters beyond the BMP", [&] (CreatorProfile& p) { p.displayName = notes (80); }},
        {"a style description of 500 such characters",
         [&] (CreatorProfile& p) { p.styleDescription = notes (499) + "!"; }},
        {"a genre and a role of 48 such characters",
         [&] (CreatorProfile& p)
         {
             p.genres = {notes (48)};
             p.primaryRole = notes (48);
         }},
        {"a social link named with 32 such characters",
         [&] (CreatorProfile& p) { p.socialLinks.set (notes (32), "https://nia.example/" + notes (3)); }},
        {"images still in place",
         [&] (CreatorProfile& p)
         {
             p.profileImagePath = avatar.getFullPathName();
             p.bannerImagePath = banner.getFullPathName();
         }},
        {"the avatar moved away after the save",
         [&] (CreatorProfile& p) { p.profileImagePath = avatar.getFullPathName(); },
         {},
         [&] { avatar.moveFileTo (images.getChildFile ("moved.png")); },
         [] (CreatorProfile& p) { p.profileImagePath = {}; },
         {"creator_profile_image_dropped"}},
        {"the banner replaced by something that is no image",
         [&] (CreatorProfile& p) { p.bannerImagePath = banner.getFullPathName(); },
         {},
         [&] { banner.replaceWithText ("not a picture"); },
         [] (CreatorProfile& p) { p.bannerImagePath = {}; },
         {"creator_banner_image_dropped"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CreatorProfileStore store;
        juce::String error;
        // Each case starts from no draft; deleteDraft succeeds when there is no file to remove.
        ASSERT_TRUE (store.deleteDraft (error));

        auto profile = makeProfile();
        c.edit (profile);
        EXPECT_EQ (store.saveDraft (profile, error), c.saveError.isEmpty());
        EXPECT_EQ (error, c.saveError);
        // A refused save must leave no file, and the rest of the case is skipped.
        if (c.saveError.isNotEmpty())
        {
            EXPECT_FALSE (store.getProfileFile().exists());
            continue;
        }
        if (c.afterSave)
            c.afterSave();

        auto expected = profile;
        if (c.expectedLoaded)
            c.expectedLoaded (expected);

        const auto loaded = store.load();
        EXPECT_EQ (store.getLoadError(), "");
        EXPECT_EQ (store.getLoadNotes(), c.loadNotes);
        EXPECT_EQ (loaded.displayName, expected.displayName);
        EXPECT_EQ (loaded.primaryRole, expected.primaryRole);
        EXPECT_EQ (loaded.secondaryRoles, expected.secondaryRoles);
        EXPECT_EQ (loaded.genres, expected.genres);
        EXPECT_EQ (loaded.styleDescription, expected.styleDescription);
        EXPECT_EQ (loaded.socialLinks, expected.socialLinks);
        EXPECT_EQ (loaded.profileImagePath, expected.profileImagePath);
        EXPECT_EQ (loaded.bannerImagePath, expected.bannerImagePath);
        EXPECT_FALSE ((bool)store.makeStatusPayload()["recoveryRequired"]);

        // Saving the loaded profile again must succeed and load back, so a draft can never reach a
        // state it cannot save.
        EXPECT_TRUE (store.saveDraft (loaded, error)) << error;
        EXPECT_EQ (store.load().displayName, expected.displayName);
        EXPECT_EQ (store.getLoadError(), "");
    }
}

TEST_F (CreatorProfileStoreTest, ImagePathRules)
{
    using namespace creatorFixtures;
    const auto images = tempRoot().getChildFile ("images");
    const auto png = writeBytes (images.getChildFile ("avatar.png"), encodePng (64, 64));
    const auto jpeg = writeBytes (images.getChildFile ("banner.JPEG"), encodeJpeg (300, 100));
    const auto pngNamedJpg = writeBytes (images.getChildFile ("really-a-png.jpg"), encodePng (10, 10));
    // PNG data under a .gif name is refused while PNG data under .jpg passes, so both the
    // extension and the decodable contents are checked.
    const auto gif = writeBytes (images.getChildFile ("avatar.gif"), encodePng (10, 10));

    // Keeps the first 60 bytes of a real PNG and appends 200 zero bytes, so the header looks valid
    // but the image data is broken.
    auto broken = encodePng (64, 64);
    broken.setSize (60);
    broken.append (zeros (200).getData(), 200);
    const auto brokenPng = writeBytes (images.getChildFile ("broken.png"), broken);

    // The size limit is checked on the file, not on the picture: a valid PNG followed by a sparse tail.
    const auto sized = [&] (const char* name, juce::int64 size)
    {
        const auto file = writeBytes (images.getChildFile (name), encodePng (8, 8));
        EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t)size), 0);
        return file;
    };
    // 20971520 bytes is 20 MiB, the largest accepted size; one byte more is refused.
    const auto atLimit = sized ("at-limit.png", 20971520);
    const auto overLimit = sized ("over-limit.png", 20971521);

    // Nine folders of 250 characters give a path of more than 2250 characters, past the 2048
    // limit.
    auto deep = images;
    for (int i = 0; i < 9; ++i)
        deep = deep.getChildFile (juce::String::repeatedString ("d", 250));
    const auto longPath = writeBytes (deep.getChildFile ("x.png"), encodePng (4, 4));
    ASSERT_TRUE (longPath.existsAsFile());
    ASSERT_GT (longPath.getFullPathName().length(), 2048);

    // Both a path through a symlinked folder and a symlink file itself are refused, even though
    // they reach a valid PNG.
    const auto linkedFolder = tempRoot().getChildFile ("linked-images");
    ASSERT_TRUE (orvenTest::makeSymlink (images, linkedFolder));
    const auto linkedFile = images.getChildFile ("link.png");
    ASSERT_TRUE (orvenTest::makeSymlink (png, linkedFile));

    struct Case
    {
        const char* name;
        juce::String path;
        bool ok;
    };
    const Case cases[] = {
        {"no image", "", true},
        {"png", png.getFullPathName(), true},
        {"jpeg, extension in upper case", jpeg.getFullPathName(), true},
        {"png named .jpg", pngNamedJpg.getFullPathName(), true},
        {"not in normal form", images.getFullPathName() + "/./avatar.png", true},
        {"20 MiB", atLimit.getFullPathName(), true},
        {"20 MiB + 1", overLimit.getFullPathName(), false},
        {"gif extension", gif.getFullPathName(), false},
        {"broken PNG data", brokenPng.getFullPathName(), false},
        {"through a linked folder", linkedFolder.getChildFile ("avatar.png").getFullPathName(), false},
        {"a link itself", linkedFile.getFullPathName(), false},
        {"missing", images.getChildFile ("missing.png").getFullPathName(), false},
        {"a folder", images.getFullPathName(), false},
        {"path over 2048 characters", longPath.getFullPathName(), false},
    };

    // Each path is checked as the profile image and then as the banner, with the other field
    // cleared, so both fields follow the same rules.
    for (const auto& c : cases)
    {
        auto profile = makeProfile();
        profile.profileImagePath = c.path;
        juce::String error;
        EXPECT_EQ (CreatorProfileStore::validate (profile, error), c.ok) << c.name;

        profile.profileImagePath = {};
        profile.bannerImagePath = c.path;
        EXPECT_EQ (CreatorProfileStore::validate (profile, error), c.ok) << c.name << " (banner)";
    }
}
} // namespace
