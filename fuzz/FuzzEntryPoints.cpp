/*
 * Entry points that each drive one hub reader of outside data and return an empty string when
 * every promise holds, or else a sentence naming the promise that broke. The manifest and broker
 * entries reread the same bytes twice and compare the results, so a read can be shown to depend
 * only on the input. The journal, archive and profile entries empty a scratch folder on every call
 * and build an "outside" folder whose listing must come out unchanged. The helpers in the unnamed
 * namespace list folders, lay out a folder from a small text format, and build one fixed content
 * pack.
 */
#include "FuzzEntryPoints.h"

#include "ai/HubBrokerProtocol.h"
#include "app/HubPaths.h"
#include "catalogue/ManifestService.h"
#include "creator/CreatorProfileStore.h"
#include "install/FactoryContentInstallService.h"
#include "install/ZipArchiveReader.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"
#include "security/PathPromotionTransaction.h"
#include "vault/VaultService.h"

#include <map>
#include <set>
#include <unistd.h>

namespace fuzzEntry
{
namespace
{
/** Everything below a folder, links not followed: relative path -> content, "dir" or "-> " + link target. */
using Listing = std::map<juce::String, juce::String>;

// Walks the tree depth first, building each key as the prefix plus the name, with "/" added before
// recursing. The link test comes before the directory test, so a link is recorded by its target
// and never entered. Keys live in a sorted map, so two listings of the same tree compare equal
// whatever order findChildFiles returns.
void listInto (const juce::File& folder, const juce::String& prefix, Listing& listing)
{
    for (const auto& child :
         folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        const auto relative = prefix + child.getFileName();
        if (child.isSymbolicLink())
            listing[relative] = "-> " + child.getLinkedTarget().getFullPathName();
        else if (child.isDirectory())
        {
            listing[relative] = "dir";
            listInto (child, relative + "/", listing);
        }
        else
            listing[relative] = child.loadFileAsString();
    }
}

Listing listFolder (const juce::File& folder)
{
    Listing listing;
    listInto (folder, {}, listing);
    return listing;
}

// True as soon as any entry of the listing carries the "-> " marker that listInto gives links.
bool holdsLinks (const juce::File& folder)
{
    for (const auto& [path, content] : listFolder (folder))
        if (content.startsWith ("-> "))
            return true;
    return false;
}

/** The bytes as text, decoded the way File::loadFileAsString decodes a file: through a
    MemoryOutputStream. Its buffer always has room beyond the data, which String::createStringFromData needs: given
    exactly a UTF-8 byte-order mark and nothing more, it reads one byte past what it was given. */
juce::String decodeAsTheHubDoes (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryOutputStream stream;
    stream.write (data, size);
    return stream.toString();
}

// Every entry that takes a scratch folder starts from nothing, so an earlier input leaves no trace
// in the next run.
void emptyFolder (const juce::File& folder)
{
    folder.deleteRecursively();
    folder.createDirectory();
}

/** A folder beside the one under test that nothing may change: files named like the ones a journal or an archive
    might aim at, and a folder. */
juce::File makeOutside (const juce::File& scratch)
{
    const auto outside = scratch.getChildFile ("outside");
    // create() makes the file along with its parent folder "keep", so that the nested folder
    // exists before its text is written.
    outside.getChildFile ("keep/inner.txt").create();
    outside.getChildFile ("keep/inner.txt").replaceWithText ("inner");
    for (const auto* name : {"Installer.dmg", "vault.json", "canary.txt"})
        outside.getChildFile (name).replaceWithText (name);
    return outside;
}

// Notes are joined with a separator so that a whole set of notes can be searched for one journal
// path with contains.
juce::String joined (const juce::StringArray& lines)
{
    return lines.joinIntoString (" | ");
}

//==============================================================================
const std::vector<Product>& builtInProducts()
{
    // Parsed on the first call only and shared by every later manifest run.
    static const auto products = ManifestService::parseManifest (ManifestService::getBuiltInManifestText());
    return products;
}

// Ids are compared in lower case, so "Pack" and "pack" count as the same id; only the first clash
// found is reported.
juce::String checkUniqueIds (const std::vector<Product>& products)
{
    std::set<juce::String> keys;
    for (const auto& product : products)
        if (!keys.insert (product.id.toLowerCase()).second)
            return "two products share the id " + product.id;
    return {};
}

/** Every text of the products, so that two reads of one document can be compared. */
juce::String describe (const std::vector<Product>& products)
{
    juce::StringArray lines;
    for (const auto& p : products)
    {
        lines.addArray ({p.id, p.name, p.vendor, p.version, p.description, p.category, p.releaseDate,
                         juce::String (p.sizeBytes), p.content.packId, p.content.archiveRoot, p.content.defaultPatch,
                         p.content.licenseFile, p.content.licenseId, p.content.credit, p.content.sourceUrl});
        for (const auto& note : p.releaseNotes)
            lines.addArray ({note.title, note.summary});
        // Copied into a sorted map so that the description does not depend on the order in which
        // p.platforms iterates.
        std::map<std::string, juce::String> assets;
        for (const auto& [platform, asset] : p.platforms)
            assets[platform] = asset.url + " " + asset.sha256 + " " + juce::String (asset.sizeBytes);
        for (const auto& [platform, asset] : assets)
            lines.add (juce::String (platform) + " " + asset);
    }
    return lines.joinIntoString ("\n");
}

// Reduces a comparison result to -1, 0 or 1; for example, -7 gives 0 - 1 = -1.
int sign (int value)
{
    return (value > 0) - (value < 0);
}

//==============================================================================
const char* const brokerErrorCodes[] = {"message_size", "invalid_json",          "protocol_version",
                                        "unauthorized", "unsupported_operation", "invalid_request_id",
                                        "input_size"};

// The only refusal codes a request may end with; any other code is reported as a broken promise.
bool isKnownBrokerError (const juce::String& code)
{
    for (const auto* known : brokerErrorCodes)
        if (code == known)
            return true;
    return false;
}

/** What a client may rely on in an accepted request id: a short token that can go into a log line as it is. */
bool isPlainRequestId (const juce::String& id)
{
    // The length counts characters. Spaces, quotes, backslashes, slashes, "=" and line breaks are
    // banned because any of them could split or forge a log field.
    return id.isNotEmpty() && id.length() <= HubBrokerProtocol::maxRequestIdLength &&
           !id.containsAnyOf (" \t\r\n\"\\/=");
}

//==============================================================================
// The folder format of journalRecovery: text whose first line may be "shared" (a shared Applications folder, where
// only the hub's own entries may be touched; otherwise the folder belongs to the hub), then entries that each start
// with a header line:
//   "=== file <relative path>", its content being the lines up to the next header,
//   "=== dir <relative path>",
//   "=== link <relative path> -> <target>".
// "$ROOT" stands for the folder and "$OUT" for a folder beside it that recovery must never change, in paths, link
// targets and file contents alike (journals name absolute paths).
struct FolderLayout
{
    // Set only when the first line is exactly "shared"; the recovery run then gets hubOwned false.
    bool shared = false;
    struct Entry
    {
        // kind is whatever text follows "=== ", up to the first space. Kinds other than file, dir
        // and link are kept here but layOut makes nothing for them.
        juce::String kind, path, content;
    };
    std::vector<Entry> entries;
};

// Lines before the first header and lines that are not headers are skipped. For "=== link a/b ->
// $OUT/x" the result is kind "link", path "a/b", content "$OUT/x". A header with no space, such as
// "=== dir", has its whole rest as the kind and an empty path, which placeInside refuses.
FolderLayout readLayout (const juce::String& text)
{
    FolderLayout layout;
    juce::StringArray lines;
    lines.addLines (text);

    int i = 0;
    if (lines.size() > 0 && lines[0] == "shared")
    {
        layout.shared = true;
        ++i;
    }

    // The 48-entry cap bounds the work one input can cause.
    for (; i < lines.size() && layout.entries.size() < 48; ++i)
    {
        const auto& line = lines[i];
        if (!line.startsWith ("=== "))
            continue;

        FolderLayout::Entry entry;
        entry.kind = line.substring (4).upToFirstOccurrenceOf (" ", false, false);
        entry.path = line.substring (4).fromFirstOccurrenceOf (" ", false, false);
        if (entry.kind == "link")
        {
            entry.content = entry.path.fromFirstOccurrenceOf (" -> ", false, false);
            entry.path = entry.path.upToFirstOccurrenceOf (" -> ", false, false);
        }
        else if (entry.kind == "file")
        {
            juce::StringArray content;
            // The file's lines are consumed here, so the outer loop resumes on the next header.
            // Line endings are lost to the "\n" join, and a trailing newline cannot be expressed.
            while (i + 1 < lines.size() && !lines[i + 1].startsWith ("=== "))
                content.add (lines[++i]);
            entry.content = content.joinIntoString ("\n");
        }
        layout.entries.push_back (entry);
    }
    return layout;
}

/** The entry's place inside the root, or the empty File when its path could lead anywhere else: empty, absolute,
    with "." or ".." steps, or below a link laid out earlier (every step on the way is checked). */
juce::File placeInside (const juce::File& root, const juce::String& relativePath)
{
    juce::StringArray steps;
    steps.addTokens (relativePath, "/", {});
    // Splitting on "/" keeps empty steps, so "a//b" and "a/" are refused along with ".", ".." and
    // any embedded NUL character.
    if (relativePath.isEmpty() || relativePath.startsWithChar ('/') || steps.contains (".") || steps.contains ("..") ||
        steps.contains ({}) || relativePath.containsChar (0))
        return {};

    auto place = root;
    for (const auto& step : steps)
    {
        // Each step up to the parent is checked, so "lnk/x" fails once "lnk" has been laid out as
        // a link. The last step itself is not a link yet, and layOut refuses one that already is.
        if (place != root && place.isSymbolicLink())
            return {};
        place = place.getChildFile (step);
    }
    return place;
}

void layOut (const FolderLayout& layout, const juce::File& root, const juce::File& outside)
{
    // Applied both to paths and to contents, so a file's text or a link's target can name the root
    // or the outside folder absolutely.
    const auto expand = [&] (const juce::String& text)
    { return text.replace ("$ROOT", root.getFullPathName()).replace ("$OUT", outside.getFullPathName()); };

    for (const auto& entry : layout.entries)
    {
        const auto place = placeInside (root, expand (entry.path));
        // The first entry for a path wins and later ones are skipped. isSymbolicLink is checked as
        // well because exists() follows a dangling link and reports false for it.
        if (place == juce::File() || place.exists() || place.isSymbolicLink())
            continue;

        // Makes the parent folders, so a nested entry needs no "dir" entries before it.
        place.getParentDirectory().createDirectory();

        if (entry.kind == "dir")
            place.createDirectory();
        else if (entry.kind == "file")
            place.replaceWithText (expand (entry.content), false, false, "\n");
        else if (entry.kind == "link" &&
                 ::symlink (expand (entry.content).toRawUTF8(), place.getFullPathName().toRawUTF8()) != 0)
            continue; // an entry that cannot be made is left out like any other
    }
}

juce::StringArray journalsIn (const juce::File& root)
{
    juce::StringArray names;
    // Only the top level of root is searched. Full paths are kept because recovery notes are
    // searched for the whole path.
    for (const auto& file : root.findChildFiles (juce::File::findFiles, false, ".orven-promotion-*.json"))
        names.add (file.getFullPathName());
    return names;
}

//==============================================================================
Product makePack()
{
    // A content pack spec with a made-up download for the current platform key. The archive passed
    // to installArchive is always the fuzzer's own file.
    Product product;
    product.id = "orven-pack";
    product.name = "Pack";
    product.version = "1.0.0";
    product.installType = Product::InstallType::factoryContent;
    product.content.packId = product.id;
    product.content.archiveRoot = "Pack";
    product.content.defaultPatch = "Pack/Default.patch";
    product.content.licenseFile = "Pack/LICENSE.txt";
    product.content.licenseId = "CC0-1.0";

    Product::PlatformAsset asset;
    asset.url = "https://downloads.orven.example/packs/orven-pack-1.0.0.zip";
    asset.sha256 = juce::String::repeatedString ("ab", 32);
    asset.sizeBytes = 1;
    product.platforms[Product::currentPlatformKey] = asset;
    return product;
}

juce::String checkDirectory (const juce::File& archive)
{
    ZipArchiveReader reader (archive);
    // If the reader refuses the directory there is nothing to check here; only a directory it
    // accepts must keep its promises.
    if (reader.readDirectory (FactoryContentInstallService::maxArchiveEntries) != ZipArchiveReader::Status::ok)
        return {};

    const auto& entries = reader.getEntries();
    if (entries.empty() || entries.size() > FactoryContentInstallService::maxArchiveEntries)
        return "a directory with " + juce::String ((juce::int64)entries.size()) + " entries was read as valid";

    const auto fileSize = (juce::uint64)archive.getSize();
    // The order of the checks avoids unsigned overflow. Once dataOffset is known to be at most
    // fileSize, fileSize - dataOffset cannot wrap. With fileSize 100 and dataOffset 90, a
    // compressedSize of 11 is caught, whereas adding dataOffset + compressedSize could have
    // wrapped past the check.
    for (const auto& entry : entries)
        if (entry.dataOffset > fileSize || entry.compressedSize > fileSize - entry.dataOffset)
            return "the data of entry " + entry.name + " lies outside the archive";
    return {};
}

//==============================================================================
juce::String profileText (const CreatorProfile& profile)
{
    // Gives the profile's stored text form, so that two profiles compare equal exactly when they
    // would be written out the same.
    return hubJson::toFileText (CreatorProfileStore::toVar (profile));
}
} // namespace

//==============================================================================
juce::String manifest (const std::uint8_t* data, std::size_t size)
{
    // Two separate parses, so that the second read shares no var with the first.
    juce::var document, again;
    hubJson::parse (data, size, document);
    hubJson::parse (data, size, again);
    const auto products = ManifestService::parseManifestDocument (document);

    // The same document reads the same every time: no text may come from where a value sits in memory.
    if (describe (ManifestService::parseManifestDocument (again)) != describe (products))
        return "two reads of one manifest differ";

    for (const auto& product : products)
    {
        if (!hubSecurity::isValidProductId (product.id))
            return "a product with an invalid id was accepted: " + product.id;
        if (product.name.isEmpty() || !hubSecurity::isValidLeafFileName (product.version))
            return "a product without a name or with an unusable version was accepted: " + product.id;
        for (const auto& [platform, asset] : product.platforms)
            if (!hubSecurity::isProductionHttpsUrl (asset.url) || !hubSecurity::isValidSha256Hex (asset.sha256) ||
                asset.sizeBytes <= 0)
                return "an unusable download was accepted for " + product.id;
        // Even when the manifest accepts a content pack, the installer still has to accept its
        // spec.
        if (product.installType == Product::InstallType::factoryContent &&
            !FactoryContentInstallService::isValidSpec (product))
            return "a content pack that the installer refuses was accepted: " + product.id;
    }

    // A manifest that keeps two products with the same id fails here.
    if (const auto problem = checkUniqueIds (products); problem.isNotEmpty())
        return problem;

    // Versions decide what "update" means: the order must be one.
    for (size_t i = 0; i < products.size() && i < 8; ++i)
        for (size_t j = 0; j < products.size() && j < 8; ++j)
        {
            const auto& a = products[i].version;
            const auto& b = products[j].version;
            // If compare(a, b) is 5, then compare(b, a) must be negative. If one order gives 0,
            // the other must give 0 too.
            if (sign (compareProductVersions (a, b)) != -sign (compareProductVersions (b, a)))
                return "versions " + a + " and " + b + " compare both ways";
        }

    // Merging with the built-in list must still leave every id unique.
    return checkUniqueIds (ManifestService::reconcileCachedAndBundled (products, builtInProducts()));
}

juce::String brokerFrames (const std::uint8_t* data, std::size_t size)
{
    // A 64-character token passed to parseRequest as the one the broker expects.
    const auto token = juce::String::repeatedString ("0123456789abcdef", 4);

    // offset never passes size. It grows by a header only after size - offset has been checked
    // against the header size, and by a payload only after size - offset >= length, so the
    // unsigned subtraction cannot wrap.
    for (size_t offset = 0; size - offset >= HubBrokerProtocol::frameHeaderBytes;)
    {
        juce::uint32 length = 0;
        juce::String error;
        if (!HubBrokerProtocol::decodeFrameLength (data + offset, HubBrokerProtocol::frameHeaderBytes, length, error))
        {
            // The only allowed refusal of a header is message_size with the length left at 0.
            if (error != "message_size" || length != 0)
                return "a frame header was refused with " + error;
            break; // the broker drops the connection
        }
        offset += HubBrokerProtocol::frameHeaderBytes;
        if (size - offset < length)
            break; // the broker's read runs into its timeout

        const juce::MemoryBlock payload (data + offset, length);
        offset += length;

        HubBrokerProtocol::Request request;
        const bool ok = HubBrokerProtocol::parseRequest (payload, token, request, error);

        HubBrokerProtocol::Request again;
        juce::String againError;
        // Both the outcome and every parsed field must match between the two parses.
        if (HubBrokerProtocol::parseRequest (payload, token, again, againError) != ok || againError != error ||
            again.op != request.op || again.requestId != request.requestId || again.input != request.input)
            return "two reads of one frame differ";
        if (ok)
        {
            const bool takesInput = request.op == "openai.complete" || request.op == "creator.preview.draft.save";
            const auto inputBytes = request.input.getNumBytesAsUTF8();
            // Ops that take input need 1 to maxInputBytes UTF-8 bytes. Every other accepted op
            // must carry no input and must be broker.health or key.status.
            if (error.isNotEmpty() || !isPlainRequestId (request.requestId) ||
                (takesInput
                     ? inputBytes < 1 || inputBytes > HubBrokerProtocol::maxInputBytes
                     : request.input.isNotEmpty() || (request.op != "broker.health" && request.op != "key.status")))
                return "a request was accepted that breaks the rules: " + request.op + " " + request.requestId;
        }
        else if (!isKnownBrokerError (error))
        {
            return "a request was refused with an unknown code: " + error;
        }

        // Answered as the broker answers, the reply must reach the client and name the request it answers.
        const auto response =
            ok ? HubBrokerProtocol::makeSuccessResponse (request.requestId, juce::var())
               : HubBrokerProtocol::makeErrorResponse (request.requestId, error, "The broker rejected the request.", 0);
        juce::MemoryBlock frame;
        if (!HubBrokerProtocol::encodeFrame (response, frame, error))
            return "the answer does not fit in a frame: " + juce::String ((juce::int64)response.getSize()) + " bytes";

        // An id too long to be valid may be left out, so that the answer still fits.
        juce::var answer;
        hubJson::parse (response.getData(), response.getSize(), answer);
        const auto echoed = answer["requestId"].toString();
        // An empty echoed id is allowed only when the request's id was longer than the protocol
        // maximum.
        const bool idLeftOut = echoed.isEmpty() && request.requestId.length() > HubBrokerProtocol::maxRequestIdLength;
        if (answer.getDynamicObject() == nullptr || (echoed != request.requestId && !idLeftOut) ||
            static_cast<bool> (answer["ok"]) != ok)
            return "the answer does not name the request it answers";
    }
    return {};
}

juce::String journalRecovery (const std::uint8_t* data, std::size_t size, const juce::File& scratch)
{
    // After set-up, scratch holds just the root "orven-daw" and "outside", which is why exactly
    // two children are expected after recovery.
    emptyFolder (scratch);
    const auto root = scratch.getChildFile ("orven-daw");
    root.createDirectory();
    const auto outside = makeOutside (scratch);

    const auto layout = readLayout (decodeAsTheHubDoes (data, size));
    layOut (layout, root, outside);

    const auto outsideBefore = listFolder (outside);
    const auto record = root.getChildFile ("vault.json");
    // With the "shared" line present, recovery is told the folder is not the hub's own.
    const bool hubOwned = !layout.shared;

    juce::StringArray first;
    // The notes from the first start-up are kept; every journal that survives must be named in
    // them.
    hubSecurity::PathPromotionTransaction::recoverDirectory (root, record, first, hubOwned);

    if (listFolder (outside) != outsideBefore)
        return "the recovery changed a folder outside its root";
    // Recovery may touch only the root, so anything added or removed beside it is a break.
    if (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories) != 2)
        return "the recovery changed what lies beside its root";

    // A journal that stays has been reported.
    const auto firstText = joined (first);
    for (const auto& journal : journalsIn (root))
        if (!firstText.contains (journal))
            return "a journal stayed without a note: " + journal;

    // The next start-up has nothing new to say about journals.
    juce::StringArray second;
    // A second recovery over the result stands in for the next start-up. Every note about journals
    // must repeat one from the first run word for word.
    hubSecurity::PathPromotionTransaction::recoverDirectory (root, record, second, hubOwned);
    if (listFolder (outside) != outsideBefore)
        return "the second recovery changed a folder outside its root";

    for (const auto& note : second)
        if (note.contains (".orven-promotion-") && !first.contains (note))
            return "the second recovery said something new: " + note + " (first: " + firstText + ")";

    return {};
}

juce::String contentArchive (const std::uint8_t* data, std::size_t size, const juce::File& scratch)
{
    emptyFolder (scratch);
    const auto outside = makeOutside (scratch);
    const auto outsideBefore = listFolder (outside);
    const auto archive = scratch.getChildFile ("pack.zip");
    // The raw input becomes the archive. The directory check runs first, so a directory read as
    // valid is held to its promises even when the install later fails.
    archive.replaceWithData (data, size);

    if (const auto problem = checkDirectory (archive); problem.isNotEmpty())
        return problem;

    // Not created in advance, so the install has to make its own folders.
    const auto root = scratch.getChildFile ("Factory Content");
    const auto product = makePack();
    juce::String message;
    const bool installed = FactoryContentInstallService::installArchive (product, archive, message, root);

    if (message.isEmpty())
        return "an install ended without a message";
    if (listFolder (outside) != outsideBefore)
        return "the install changed a folder outside its root";
    if (holdsLinks (root))
        return "the install created a link";

    const auto pack = root.getChildFile (product.id);
    // Only the pack folder's top level is listed. On success it must hold only the version folder,
    // and on failure nothing at all.
    const auto left = pack.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    if (installed)
    {
        if (FactoryContentInstallService::findInstalledLocation (product, root) != pack.getChildFile (product.version))
            return "an installed pack is not found intact";
        if (left.size() != 1)
            return "an install left something beside the version folder";
    }
    else if (!left.isEmpty())
    {
        return "a failed install left " + left.getFirst().getFileName() + " behind: " + message;
    }
    return {};
}

juce::String creatorProfile (const std::uint8_t* data, std::size_t size, const juce::File& scratch)
{
    emptyFolder (scratch);
    const auto file = scratch.getChildFile ("profile-v1.json");
    file.replaceWithData (data, size);

    // Read as load() reads a draft: images that are no longer usable are dropped with a note. Read strictly, a
    // draft is accepted only if it is accepted that way too, and then as the same profile.
    CreatorProfile fromText, strict;
    juce::String error, strictError;
    juce::StringArray notes;
    const auto parsed = hubJson::parseFile (file);
    // Passing notes makes the read lenient, so unusable images are dropped with a note instead of
    // refusing the draft.
    const bool valid = CreatorProfileStore::fromVar (parsed, fromText, error, &notes);
    // A draft that the strict read accepts must also pass the lenient read, with no notes and the
    // same text.
    if (CreatorProfileStore::fromVar (parsed, strict, strictError) &&
        (!valid || !notes.isEmpty() || profileText (strict) != profileText (fromText)))
        return "a draft read strictly differs from the draft as loaded";

    if (valid)
    {
        if (!CreatorProfileStore::validate (fromText, error))
            return "a profile that fails validation was read: " + error;

        // What is read is what would be stored, and reads back the same.
        CreatorProfile again;
        // A round trip through the stored text must give the same text again.
        if (!CreatorProfileStore::fromVar (hubJson::parse (profileText (fromText)), again, error) ||
            profileText (again) != profileText (fromText))
            return "a profile does not read back as it was stored: " + error;
    }
    else if (error.isEmpty())
    {
        return "a profile was refused without a code";
    }

    CreatorProfileStore store (file);
    const auto loaded = store.load();

    // The store and the reader are compared only for non-empty input within maxDraftBytes, since
    // outside those bounds the two may give different results.
    if (size > 0 && (juce::int64)size <= CreatorProfileStore::maxDraftBytes)
    {
        if (store.getLoadError().isEmpty() != valid)
            return "the store and the reader disagree on a draft: " + store.getLoadError();
        if (valid && profileText (loaded) != profileText (fromText))
            return "the store loaded another profile than the reader read";
    }

    // A draft that loads can be saved again.
    if (store.getLoadError().isEmpty() && file.existsAsFile())
    {
        if (!store.saveDraft (loaded, error))
            return "a loaded draft cannot be saved: " + error;
        auto reloaded = store.load();
        // The save may give updatedAt a new value, so the reloaded value is overwritten with the
        // loaded one and the field drops out of the comparison.
        reloaded.updatedAt = loaded.updatedAt;
        if (store.getLoadError().isNotEmpty() || profileText (reloaded) != profileText (loaded))
            return "a saved draft does not load back: " + store.getLoadError();
    }
    return {};
}

juce::String vaultRecord (const std::uint8_t* data, std::size_t size)
{
    // The folder is rebuilt on every run: an installer and an archive beside the fuzzed record, so
    // the record has real files it could point at.
    const auto folder = VaultLocation::fromHubPaths().directory.getChildFile ("orven-daw");
    folder.deleteRecursively();
    folder.createDirectory();
    folder.getChildFile ("ORVEN DAW 13.0.0.dmg").replaceWithText ("installer");
    folder.getChildFile ("Pack.zip").replaceWithText ("archive");
    folder.getChildFile ("vault.json").replaceWithData (data, size);

    const auto installer = VaultService::getVaultedInstallerPath (VaultLocation::fromHubPaths(), "orven-daw");
    // A lookup may find nothing. If it finds an installer, that installer must be a regular file,
    // not a link, and directly inside the product's folder.
    if (installer != juce::File() &&
        (installer.getParentDirectory() != folder || !installer.existsAsFile() || installer.isSymbolicLink()))
        return "the record led to an installer outside its folder: " + installer.getFullPathName();

    VaultService vault;
    if (!vault.getRecoveryNotes().isEmpty())
        return "a clean Vault folder gave recovery notes: " + joined (vault.getRecoveryNotes());

    std::vector<Product> listed, listedAgain;
    // Two separate listings must describe the products identically.
    for (const auto& instance : vault.getVaultedProducts())
        listed.push_back (instance.product);
    for (const auto& instance : vault.getVaultedProducts())
        listedAgain.push_back (instance.product);
    if (describe (listed) != describe (listedAgain))
        return "two reads of one record differ";

    for (const auto& instance : vault.getVaultedProducts())
    {
        // Only the "orven-daw" record exists, so each listed instance must have that id and the
        // same installer path the lookup gave, and that path must not be empty.
        if (instance.product.id != "orven-daw" || instance.vaultedInstallerPath != installer ||
            instance.vaultedInstallerPath == juce::File())
            return "the listing and the installer lookup disagree: " + instance.vaultedInstallerPath.getFullPathName();

        const auto& content = instance.product.content;
        if (instance.product.installType == Product::InstallType::factoryContent &&
            (!hubContent::isSafeContentFilePath (content.archiveRoot) ||
             !hubContent::isSafeContentFilePath (content.defaultPatch) ||
             !hubContent::isSafeContentFilePath (content.licenseFile)))
            return "a content pack with unsafe paths was listed";
    }
    return {};
}
} // namespace fuzzEntry
