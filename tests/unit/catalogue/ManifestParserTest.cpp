/*
 * Checks the manifest reader against JSON documents built from a valid application record and a
 * valid content-pack record. The builders object, with, without and array assemble juce::var
 * trees, and manifest() turns them into text. Each case changes one field and checks whether the
 * whole document is refused (an empty product list), accepted, or accepted with some entries
 * skipped. Every read goes through parse(), which reads the text in place and also from hubJson's
 * tree and requires describe() to render both results the same. As a result, each case also checks
 * that the two readers agree.
 */
#include "catalogue/ManifestService.h"
#include "platform/HubJsonFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using Fields = std::initializer_list<std::pair<const char*, juce::var>>;

// The returned var holds the new DynamicObject by reference count, so the object lives as long as
// any var refers to it. Properties are set in list order, so a repeated key keeps only its last
// value.
juce::var object (Fields fields)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : fields)
        o->setProperty (key, value);
    return juce::var (o);
}

// The base is cloned before it is edited, so a shared fixture such as goodPack stays unchanged for
// later cases. Keys already present are replaced and new keys are added. The base must hold an
// object.
juce::var with (const juce::var& base, Fields changes)
{
    auto copy = base.clone();
    for (const auto& [key, value] : changes)
        copy.getDynamicObject()->setProperty (key, value);
    return copy;
}

juce::var without (const juce::var& base, const char* key)
{
    // The base is cloned here too, so removing a key never changes the fixture the caller passed
    // in.
    auto copy = base.clone();
    copy.getDynamicObject()->removeProperty (key);
    return copy;
}

juce::var array (std::initializer_list<juce::var> items)
{
    // A var built from a juce::Array is written out as a JSON array by juce::JSON::toString.
    juce::Array<juce::var> a;
    for (const auto& item : items)
        a.add (item);
    return a;
}

// "0123456789abcdef" repeated 4 times gives 64 lower-case hex characters, the length of a SHA-256
// digest in hex. Refusal cases drop one character to get a 63-digit digest.
const juce::String digest = juce::String::repeatedString ("0123456789abcdef", 4);

// This is a valid platform asset: an https url, the 64-digit digest and a positive size. The
// default size of 1000 is what an application's own sizeBytes falls back to when the field is
// absent.
juce::var asset (juce::int64 size = 1000)
{
    return object (
        {{"url", "https://downloads.orven.example/downloads/x.dmg"}, {"sha256", digest}, {"sizeBytes", size}});
}

juce::var app (const juce::String& id = "orven-daw")
{
    // This is the smallest application record the reader accepts: id, name, version and a single
    // mac asset. Many cases change just one of these fields.
    return object (
        {{"id", id}, {"name", "ORVEN DAW"}, {"version", "13.0.0"}, {"platforms", object ({{"mac", asset()}})}});
}

juce::var packContent()
{
    // Every content field is valid here. defaultPatch and licenseFile both sit under archiveRoot,
    // and credit and sourceUrl are given together. The refusal cases show that either one alone
    // refuses the document.
    return object ({{"packId", "drum-pack"},
                    {"archiveRoot", "Drums"},
                    {"defaultPatch", "Drums/Kit.orvpatch"},
                    {"licenseFile", "Drums/LICENSE.txt"},
                    {"licenseId", "CC-BY-4.0"},
                    {"credit", "Recorded by the ORVEN sound team"},
                    {"sourceUrl", "https://orven.example/sounds"}});
}

juce::var pack (const juce::var& content = packContent())
{
    // The mac asset size of 500 differs from the application's 1000, so a pack's derived sizeBytes
    // can be told apart from the application's.
    return object ({{"id", "drum-pack"},
                    {"name", "Drum Pack"},
                    {"version", "1.0.0"},
                    {"installType", "factory-content"},
                    {"content", content},
                    {"platforms", object ({{"mac", asset (500)}})}});
}

juce::String manifest (std::initializer_list<juce::var> products, const juce::var& version = 1)
{
    // manifestVersion defaults to the number 1. Cases pass 2, the string "1" or 1.0 to test how
    // that field is read.
    return juce::JSON::toString (object ({{"manifestVersion", version}, {"products", array (products)}}));
}

/** Every field the reader fills, as text, the platforms in the order of their names. */
juce::String describe (const std::vector<Product>& products)
{
    // Each product becomes a block of lines covering every field either reader fills, including
    // release notes, assets and deltas. Two product lists are therefore equal exactly when their
    // joined text is equal. installType is written as its integer value.
    juce::StringArray lines;
    for (const auto& p : products)
    {
        lines.addArray ({p.id, p.name, p.vendor, p.version, p.description, p.category, juce::String (p.sizeBytes),
                         p.releaseDate, juce::String ((int)p.installType), p.content.packId, p.content.archiveRoot,
                         p.content.defaultPatch, p.content.licenseFile, p.content.licenseId, p.content.credit,
                         p.content.sourceUrl});
        for (const auto& note : p.releaseNotes)
            lines.add ("note " + note.title + " / " + note.summary);
        // Platform names are copied and sorted so the text does not depend on the order in which
        // the platforms container yields its entries.
        std::vector<std::string> platforms;
        for (const auto& entry : p.platforms)
            platforms.push_back (entry.first);
        std::sort (platforms.begin(), platforms.end());
        for (const auto& name : platforms)
        {
            const auto& a = p.platforms.at (name);
            lines.add ("asset " + juce::String (name) + " " + a.url + " " + a.sha256 + " " +
                       juce::String (a.sizeBytes));
            for (const auto& d : a.deltas)
                lines.add ("delta " + d.fromVersion + " " + d.fromSha256 + " " + d.url + " " +
                           juce::String (d.sizeBytes) + " " + d.sha256);
        }
    }
    return lines.joinIntoString ("\n");
}

/** The products as a refresh reads them (in place, from the parsed bytes), checked against the products read from
    the document's tree (as a manifest file is read): the two readers must agree on every document. */
std::vector<Product> parse (const juce::String& text)
{
    // Only the in-place result is returned. The tree result exists only for the comparison below.
    const auto inPlace = ManifestService::parseManifest (text);
    // EXPECT rather than ASSERT, so a disagreement is reported but the caller still gets the
    // products and runs its own checks. The document text is appended to the failure message.
    EXPECT_EQ (describe (inPlace), describe (ManifestService::parseManifestDocument (hubJson::parse (text)))) << text;
    return inPlace;
}

//==============================================================================
TEST (ManifestParser, RefusesTheWholeDocument)
{
    // Built once and reused unchanged by "pack without content", because without() clones its
    // base.
    const auto goodPack = pack();
    // Notable cases: the "skipped product still claims its id" case skips a nameless product, yet
    // its id still clashes with "ORVEN-DAW" because ids are compared without regard to case. The
    // "invalid product after a good one" case shows that refusal also drops the valid product
    // before it. In the "packId invalid although equal to id" case, matching the id does not
    // excuse an invalid packId. The "defaultPatch sharing a prefix with the root" case shows that
    // "DrumsX/" does not count as lying under "Drums".
    const struct
    {
        const char* why;
        juce::String text;
    } cases[] = {
        {"not JSON", "{ \"manifestVersion\": 1, "},
        {"not an object", "[1, 2]"},
        {"manifestVersion 2", manifest ({app()}, 2)},
        {"manifestVersion absent", juce::JSON::toString (object ({{"products", array ({app()})}}))},
        {"products not an array", juce::JSON::toString (object ({{"manifestVersion", 1}, {"products", app()}}))},
        {"no products", manifest ({})},
        {"only skipped products", manifest ({with (app(), {{"name", ""}})})},
        {"ids differing only in case", manifest ({app ("Pack"), app ("pack")})},
        {"skipped product still claims its id", manifest ({with (app(), {{"name", ""}}), app ("ORVEN-DAW")})},
        {"invalid id", manifest ({app ("-pack")})},
        {"missing id", manifest ({without (app(), "id")})},
        {"version with a slash", manifest ({with (app(), {{"version", "13.0/"}})})},
        {"version ending in a dot", manifest ({with (app(), {{"version", "13.0."}})})},
        {"reserved version", manifest ({with (app(), {{"version", "con"}})})},
        {"asset with an http url",
         manifest ({with (
             app(),
             {{"platforms", object ({{"mac", with (asset(), {{"url", "http://downloads.orven.example/x.dmg"}})}})}})})},
        {"asset of size 0", manifest ({with (app(), {{"platforms", object ({{"mac", asset (0)}})}})})},
        {"asset without size",
         manifest ({with (app(), {{"platforms", object ({{"mac", without (asset(), "sizeBytes")}})}})})},
        {"asset size beyond any integer",
         manifest ({with (app(), {{"platforms", object ({{"mac", with (asset(), {{"sizeBytes", 1.0e30}})}})}})})},
        {"63-digit digest",
         manifest (
             {with (app(), {{"platforms",
                             object ({{"mac", with (asset(), {{"sha256", digest.dropLastCharacters (1)}})}})}})})},
        {"asset for another platform invalid",
         manifest ({with (app(), {{"platforms", object ({{"mac", asset()}, {"win", asset (0)}})}})})},
        {"asset not an object", manifest ({with (app(), {{"platforms", object ({{"mac", "x"}})}})})},
        {"installType Application", manifest ({with (app(), {{"installType", "Application"}})})},
        {"unknown installType", manifest ({with (app(), {{"installType", "plugin"}})})},
        {"invalid product after a good one", manifest ({app(), app ("bad id")})},
        {"pack without content", manifest ({without (goodPack, "content")})},
        {"packId differs in case", manifest ({pack (with (packContent(), {{"packId", "Drum-Pack"}}))})},
        {"packId invalid although equal to id",
         manifest ({with (pack (with (packContent(), {{"packId", "drum pack"}})), {{"id", "drum pack"}})})},
        {"nested archiveRoot", manifest ({pack (with (packContent(), {{"archiveRoot", "Drums/Kit"},
                                                                      {"defaultPatch", "Drums/Kit/a.xml"},
                                                                      {"licenseFile", "Drums/Kit/L.txt"}}))})},
        {"archiveRoot as a directory entry", manifest ({pack (with (packContent(), {{"archiveRoot", "Drums/"}}))})},
        {"unsafe archiveRoot", manifest ({pack (with (packContent(), {{"archiveRoot", ".."}}))})},
        {"defaultPatch outside the root",
         manifest ({pack (with (packContent(), {{"defaultPatch", "Other/Kit.orvpatch"}}))})},
        {"defaultPatch sharing a prefix with the root",
         manifest ({pack (with (packContent(), {{"defaultPatch", "DrumsX/Kit.orvpatch"}}))})},
        {"defaultPatch is a folder", manifest ({pack (with (packContent(), {{"defaultPatch", "Drums/Kits/"}}))})},
        {"defaultPatch escapes", manifest ({pack (with (packContent(), {{"defaultPatch", "Drums/../Kit.orvpatch"}}))})},
        {"licenseFile outside the root", manifest ({pack (with (packContent(), {{"licenseFile", "LICENSE.txt"}}))})},
        {"licenseId empty", manifest ({pack (with (packContent(), {{"licenseId", "  "}}))})},
        {"licenseId of 65 characters",
         manifest ({pack (with (packContent(), {{"licenseId", juce::String::repeatedString ("L", 65)}}))})},
        {"credit without sourceUrl", manifest ({pack (with (packContent(), {{"sourceUrl", ""}}))})},
        {"sourceUrl without credit", manifest ({pack (with (packContent(), {{"credit", ""}}))})},
        {"credit of 241 characters",
         manifest ({pack (with (packContent(), {{"credit", juce::String::repeatedString ("c", 241)}}))})},
        {"credit with a line feed", manifest ({pack (with (packContent(), {{"credit", "one\ntwo"}}))})},
        {"credit with a tab", manifest ({pack (with (packContent(), {{"credit", "one\ttwo"}}))})},
        {"sourceUrl not https",
         manifest ({pack (with (packContent(), {{"sourceUrl", "http://orven.example/sounds"}}))})},
    };

    // A refused document and text that is not JSON both yield an empty vector. The reader has no
    // separate error value.
    for (const auto& c : cases)
        EXPECT_TRUE (parse (c.text).empty()) << c.why << "\n" << c.text;
}

TEST (ManifestParser, AcceptsWhatTheFormatAllows)
{
    using Check = std::function<void (const std::vector<Product>&)>;
    // An ASSERT inside this lambda returns only from the lambda, so a failed size check skips that
    // case's other checks but not the remaining cases.
    const auto oneProduct = [] (const std::vector<Product>& p) { ASSERT_EQ (p.size(), 1u); };

    // Check is a std::function so that each case can carry its own lambda.
    const struct
    {
        const char* why;
        juce::String text;
        Check check;
    } cases[] = {
        {"manifestVersion as the string 1", manifest ({app()}, "1"), oneProduct},
        {"manifestVersion as the number 1.0", manifest ({app()}, 1.0), oneProduct},
        {"installType trimmed", manifest ({with (app(), {{"installType", " application "}})}),
         [] (const std::vector<Product>& p)
         {
             ASSERT_EQ (p.size(), 1u);
             // " application " matches only after trimming. Other text fields in this test are
             // stored untrimmed.
             EXPECT_EQ (p[0].installType, Product::InstallType::application);
         }},
        {"non-object elements and nameless products skipped",
         manifest ({7, "text", with (app ("first"), {{"name", ""}}), with (app ("second"), {{"version", ""}}), app()}),
         [] (const std::vector<Product>& p)
         {
             // 7 and "text" are not objects, "first" has an empty name, and "second" has an empty
             // version. All four are skipped without refusing the document, which leaves only the
             // default app().
             ASSERT_EQ (p.size(), 1u);
             EXPECT_EQ (p[0].id, "orven-daw");
         }},
        {"capital digest stored lower-case, other keys ignored",
         manifest ({with (app(), {{"platforms", object ({{"mac", with (asset(), {{"sha256", digest.toUpperCase()},
                                                                                 {"minimumOS", "macOS 12+"}})}})}})}),
         [] (const std::vector<Product>& p)
         {
             ASSERT_EQ (p.size(), 1u);
             // The test expects the current platform's asset to be the mac entry. This ASSERT
             // guards the dereference below.
             ASSERT_NE (p[0].getAssetForCurrentPlatform(), nullptr);
             // The upper-case digest comes back lower-case, and the unknown minimumOS key neither
             // refuses the asset nor shows up anywhere.
             EXPECT_EQ (p[0].getAssetForCurrentPlatform()->sha256, digest);
         }},
        {"size from the mac asset when absent", manifest ({app()}),
         [] (const std::vector<Product>& p)
         {
             ASSERT_EQ (p.size(), 1u);
             // 1000 comes from asset()'s default size, because app() has no sizeBytes of its own.
             EXPECT_EQ (p[0].sizeBytes, 1000);
         }},
        {"explicit size kept", manifest ({with (app(), {{"sizeBytes", 4096}})}),
         [] (const std::vector<Product>& p)
         {
             ASSERT_EQ (p.size(), 1u);
             EXPECT_EQ (p[0].sizeBytes, 4096);
         }},
        {"no size and no mac asset gives 0", manifest ({with (app(), {{"platforms", object ({{"win", asset (77)}})}})}),
         [] (const std::vector<Product>& p)
         {
             ASSERT_EQ (p.size(), 1u);
             // The fallback reads only the mac asset, so a win-only product gets 0. The win asset
             // itself is still kept in platforms.
             EXPECT_EQ (p[0].sizeBytes, 0);
             EXPECT_EQ (p[0].getAssetForCurrentPlatform(), nullptr);
             EXPECT_EQ (p[0].platforms.count ("win"), 1u);
         }},
        {"no platforms at all", manifest ({without (app(), "platforms")}),
         [] (const std::vector<Product>& p)
         {
             ASSERT_EQ (p.size(), 1u);
             // A product without platforms is accepted with an empty platform list.
             EXPECT_TRUE (p[0].platforms.empty());
         }},
        {"texts stored as read, untrimmed",
         manifest ({with (app(), {{"name", " ORVEN DAW "},
                                  {"vendor", " v "},
                                  {"description", "d\n"},
                                  {"category", "DAW"},
                                  {"releaseDate", "someday"}})}),
         [] (const std::vector<Product>& p)
         {
             ASSERT_EQ (p.size(), 1u);
             // name, vendor, description and releaseDate keep their surrounding spaces and the
             // trailing line feed. releaseDate is not checked as a date.
             EXPECT_EQ (p[0].name, " ORVEN DAW ");
             EXPECT_EQ (p[0].vendor, " v ");
             EXPECT_EQ (p[0].description, "d\n");
             EXPECT_EQ (p[0].releaseDate, "someday");
         }},
        {"content pack with trimmed content fields, document order kept",
         manifest (
             {app(), pack (with (packContent(), {{"archiveRoot", " Drums "}, {"credit", ""}, {"sourceUrl", ""}}))}),
         [] (const std::vector<Product>& p)
         {
             // Products keep document order: the application first, then the pack.
             ASSERT_EQ (p.size(), 2u);
             EXPECT_EQ (p[0].id, "orven-daw");
             EXPECT_EQ (p[1].installType, Product::InstallType::factoryContent);
             // " Drums " is trimmed to "Drums". Blank credit and sourceUrl are accepted because
             // both are blank together.
             EXPECT_EQ (p[1].content.archiveRoot, "Drums");
             EXPECT_EQ (p[1].content.licenseId, "CC-BY-4.0");
             // 500 is the pack's own mac asset size, used because the pack has no sizeBytes.
             EXPECT_EQ (p[1].sizeBytes, 500);
         }},
        {"content ignored for applications", manifest ({with (app(), {{"content", "anything"}})}),
         [] (const std::vector<Product>& p)
         {
             ASSERT_EQ (p.size(), 1u);
             // For an application, content is ignored even when it is not an object, and packId
             // stays empty.
             EXPECT_TRUE (p[0].content.packId.isEmpty());
         }},
    };

    for (const auto& c : cases)
    {
        // Labels any failure inside check with the case name.
        SCOPED_TRACE (c.why);
        c.check (parse (c.text));
    }
}

TEST (ManifestParser, ReleaseNotesBreakingTheLimitsAreDropped)
{
    const auto note = [] (const juce::String& title, const juce::String& summary) {
        return object ({{"title", title}, {"summary", summary}});
    };

    juce::Array<juce::var> notes;
    // Twelve valid notes are built, then index 1 gets a 321-character summary. Only indices 0 to 7
    // are read, and index 1 is dropped, so 8 minus 1 leaves 7. [1] is therefore "Note 2" and [6]
    // is "Note 7". Notes 8 to 11 are never read, even though they are valid, so the limit of eight
    // counts entries looked at, not entries kept.
    for (int i = 0; i < 12; ++i)
        notes.add (note ("Note " + juce::String (i), "Summary"));
    notes.set (1, note ("Long", juce::String::repeatedString ("s", 321)));
    auto first = parse (manifest ({with (app(), {{"releaseNotes", notes}})}));
    ASSERT_EQ (first.size(), 1u);
    ASSERT_EQ (first[0].releaseNotes.size(), 7u) << "only the first eight are looked at";
    EXPECT_EQ (first[0].releaseNotes[0].title, "Note 0");
    EXPECT_EQ (first[0].releaseNotes[1].title, "Note 2");
    EXPECT_EQ (first[0].releaseNotes[6].title, "Note 7");

    // The limits are 80 characters for a title and 320 for a summary, measured after trimming. The
    // padded title trims to exactly 80 and is kept. 81, 321, a blank title, an empty summary and a
    // non-object are each dropped. That leaves one note.
    const auto title80 = juce::String::repeatedString ("t", 80);
    const auto summary320 = juce::String::repeatedString ("s", 320);
    auto limits = parse (manifest (
        {with (app(), {{"releaseNotes", array ({
                                            note ("  " + title80 + "  ", summary320), // trimmed to the limits: kept
                                            note (title80 + "t", "Summary"),          // 81
                                            note ("Title", summary320 + "s"),         // 321
                                            note ("   ", "Summary"),                  // blank title
                                            note ("Title", ""),                       // no summary
                                            "not an object",
                                        })}})}));
    ASSERT_EQ (limits.size(), 1u);
    ASSERT_EQ (limits[0].releaseNotes.size(), 1u);
    EXPECT_EQ (limits[0].releaseNotes[0].title, title80);
    EXPECT_EQ (limits[0].releaseNotes[0].summary, summary320);

    // When releaseNotes is not an array, the product is still accepted with no notes.
    EXPECT_TRUE (parse (manifest ({with (app(), {{"releaseNotes", "none"}})}))[0].releaseNotes.empty());
}

// Patches an asset names for updates from earlier installers: checked like the asset, refusing the whole document.
TEST (ManifestParser, DeltasOfAnAsset)
{
    // A second 64-digit digest differs from the asset's own. It is given in upper case to show it
    // is stored lower-case.
    const auto otherDigest = juce::String::repeatedString ("fedcba9876543210", 4);
    const auto patch = object ({{"fromVersion", "12.0.0"},
                                {"fromSha256", otherDigest.toUpperCase()},
                                {"url", "https://downloads.orven.example/downloads/x-12.delta"},
                                {"sizeBytes", 99},
                                {"sha256", digest}});
    // The deltas are placed on the application's mac asset, whose size is 1000 and whose digest is
    // digest.
    const auto withDeltas = [] (const juce::var& deltas) {
        return manifest ({with (app(), {{"platforms", object ({{"mac", with (asset(), {{"deltas", deltas}})}})}})});
    };

    const auto products = parse (withDeltas (array ({patch})));
    ASSERT_EQ (products.size(), 1u);
    const auto& deltas = products[0].getAssetForCurrentPlatform()->deltas;
    ASSERT_EQ (deltas.size(), 1u);
    EXPECT_EQ (deltas[0].fromVersion, "12.0.0");
    EXPECT_EQ (deltas[0].fromSha256, otherDigest) << "stored in lower case";
    EXPECT_EQ (deltas[0].url, "https://downloads.orven.example/downloads/x-12.delta");
    EXPECT_EQ (deltas[0].sizeBytes, 99);
    EXPECT_EQ (deltas[0].sha256, digest);
    // An empty deltas array is accepted and treated as no deltas.
    EXPECT_EQ (parse (withDeltas (array ({}))).size(), 1u) << "an empty list is none";

    // A delta must be smaller than its asset: a size of 1000 equals the asset's 1000 and is
    // refused. A delta whose fromSha256 equals the asset's own digest is refused too. Nine entries
    // refuse the document, while a single entry is read.
    const struct
    {
        const char* why;
        juce::var deltas;
    } refused[] = {
        {"not an array", patch},
        {"an entry not an object", array ({"x"})},
        {"http url", array ({with (patch, {{"url", "http://downloads.orven.example/x.delta"}})})},
        {"no url", array ({without (patch, "url")})},
        {"63-digit fromSha256", array ({with (patch, {{"fromSha256", otherDigest.dropLastCharacters (1)}})})},
        {"no sha256", array ({without (patch, "sha256")})},
        {"size 0", array ({with (patch, {{"sizeBytes", 0}})})},
        {"as large as the installer", array ({with (patch, {{"sizeBytes", 1000}})})},
        {"fromVersion with a slash", array ({with (patch, {{"fromVersion", "12/0"}})})},
        {"no fromVersion", array ({without (patch, "fromVersion")})},
        {"from the installer itself", array ({with (patch, {{"fromSha256", digest}})})},
        {"nine entries", array ({patch, patch, patch, patch, patch, patch, patch, patch, patch})},
    };
    // Any bad delta refuses the whole document, not just the asset or the product.
    for (const auto& c : refused)
        EXPECT_TRUE (parse (withDeltas (c.deltas)).empty()) << c.why;
}

// What a tree of juce::var cannot show, written out: repeated names (the later wins, the first place is kept) and
// values of other types, read the same in place as from the tree (parse() checks that on each).
TEST (ManifestParser, RepeatedNamesAndOtherTypesReadAsTheTreeHoldsThem)
{
    // Raw text is needed here because a juce::var tree cannot hold a repeated key. This is a valid
    // mac asset written out as JSON.
    const juce::String mac =
        R"({"url": "https://downloads.orven.example/x.dmg", "sha256": ")" + digest + R"(", "sizeBytes": 1000})";
    // Wraps the extra members in a product that already has id, name and version. A later "id"
    // member therefore repeats a name.
    const auto product = [] (const juce::String& members)
    { return R"({"id": "orven-daw", "name": "ORVEN DAW", "version": "13.0.0", )" + members + "}"; };
    const auto document = [] (const juce::String& products)
    { return R"({"manifestVersion": 1, "products": [)" + products + "]}"; };

    const struct
    {
        const char* why;
        juce::String text;
        // The number of products the reader is expected to return.
        size_t products;
    } cases[] = {
        {"the later products member wins",
         R"({"manifestVersion": 1, "products": 7, "products": [)" + product (R"("platforms": {"mac": )" + mac + "}") +
             "]}",
         1},
        {"the later of two assets of one platform wins",
         document (product (R"("platforms": {"mac": {"url": "http://x"}, "win": )" + mac + R"(, "mac": )" + mac + "}")),
         1},
        {"the earlier of two assets of one platform is not looked at",
         document (product (R"("platforms": {"mac": )" + mac + R"(, "mac": {"url": "http://x"}})")), 0},
        {"the later of two ids wins", document (product (R"("id": "Other", "platforms": {})")), 1},
        {"a null installType is no application", document (product (R"("installType": null)")), 0},
        {"numbers and booleans read as text", document (R"({"id": "p", "name": true, "version": 13})"), 1},
        {"a size in a string reads as its number",
         document (product (R"("platforms": {"mac": {"url": "https://downloads.orven.example/x.dmg", "sha256": ")" +
                            digest + R"(", "sizeBytes": "1000"}})")),
         1},
        {"an object where text belongs reads as empty text", document (product (R"("description": {"a": 1})")), 1},
        {"a NUL in a name", document (R"({"id": "p", "name": "a\u0000b", "version": "1"})"), 1},
        {"null deltas are none",
         document (product (R"("platforms": {"mac": {"url": "https://downloads.orven.example/x.dmg", "sha256": ")" +
                            digest + R"(", "sizeBytes": 1000, "deltas": null}})")),
         1},
        {"deltas in an object refuse the document",
         document (product (R"("platforms": {"mac": {"url": "https://downloads.orven.example/x.dmg", "sha256": ")" +
                            digest + R"(", "sizeBytes": 1000, "deltas": {}}})")),
         0},
        {"release notes past the eighth and of other types",
         document (product (R"("releaseNotes": [1, null, {"title": "A", "summary": "B"}, [], {"title": "C"}, 2, 3, 4,)"
                            R"( {"title": "late", "summary": "never read"}])")),
         1},
        {"repeated names inside a release note",
         document (product (R"("releaseNotes": [{"title": "A", "summary": "B",)"
                            R"( "title": "later"}])")),
         1},
    };

    // A few cases need explanation. In the null installType case, null is not read as an
    // application, so the document is refused. The last release-notes case holds eight entries, of
    // which only {"title": "A", "summary": "B"} is valid; the ninth ("late") lies past the limit
    // and is never read.
    for (const auto& c : cases)
        EXPECT_EQ (parse (c.text).size(), c.products) << c.why << "\n" << c.text;

    // These index into cases by position, so reordering the array breaks them. cases[1] keeps the
    // later, https mac asset.
    const auto later = parse (cases[1].text);
    ASSERT_EQ (later.size(), 1u);
    EXPECT_EQ (later[0].platforms.at ("mac").url, "https://downloads.orven.example/x.dmg");
    EXPECT_EQ (parse (cases[3].text)[0].id, "Other");
    // The number 13 is read as the text "13".
    EXPECT_EQ (parse (cases[5].text)[0].version, "13");
    // The literal is split so that "b" is not read as a further hex digit of the \x escape. The
    // NUL is expected as the UTF-8 replacement character.
    EXPECT_EQ (parse (cases[8].text)[0].name, juce::String::fromUTF8 ("a\xef\xbf\xbd"
                                                                      "b"));
    ASSERT_EQ (parse (cases[11].text)[0].releaseNotes.size(), 1u);
    // Inside a release note, a repeated name also takes the later value.
    EXPECT_EQ (parse (cases[12].text)[0].releaseNotes[0].title, "later");
}

TEST (ManifestParser, BuiltInManifest)
{
    // Read in place only, without parse()'s comparison against the tree reader.
    const auto products = ManifestService::parseManifest (ManifestService::getBuiltInManifestText());
    ASSERT_EQ (products.size(), 1u);

    const auto& daw = products[0];
    EXPECT_EQ (daw.id, "orven-daw");
    EXPECT_EQ (daw.name, "ORVEN DAW");
    EXPECT_EQ (daw.vendor, "ORVEN DAW");
    EXPECT_EQ (daw.version, "13.0.0");
    EXPECT_EQ (daw.category, "DAW");
    EXPECT_EQ (daw.releaseDate, "2026-08-20");
    EXPECT_EQ (daw.installType, Product::InstallType::application);
    EXPECT_TRUE (daw.description.startsWith ("Audio workstation for music production"));
    ASSERT_EQ (daw.releaseNotes.size(), 1u);
    EXPECT_EQ (daw.releaseNotes[0].title, "ORVEN 13.0.0");
    EXPECT_EQ (daw.platforms.size(), 2u);

    const auto* mac = daw.getAssetForCurrentPlatform();
    ASSERT_NE (mac, nullptr);
    // The built-in record has no size of its own here, or one equal to its mac asset's size;
    // either way the two values match.
    EXPECT_EQ (daw.sizeBytes, mac->sizeBytes);
    EXPECT_GT (mac->sizeBytes, 0);
    EXPECT_EQ (mac->url, "https://downloads.orven.example/downloads/ORVEN-DAW-13.0.0-mac-universal2.dmg");
    EXPECT_EQ (daw.platforms.at ("win").url,
               "https://downloads.orven.example/downloads/ORVEN-DAW-13.0.0-windows-x64.zip");
}
} // namespace
