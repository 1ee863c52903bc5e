/*
 * Seals an application bundle into a JSON record inside it and checks bundles against such
 * records. sign builds a Record from the options and Info.plist, clears the old record's path, and
 * scans every file and link into a seal sorted by path. It then digests the record's fields with
 * computeCdhash and writes the JSON. load parses and validates that JSON and recomputes the
 * digest, so a hand-edited record comes back invalid. checkSeal rescans the bundle and compares it
 * entry by entry, while checkLinksStayInside tests link targets lexically without touching the
 * disk.
 */
#include "CodeSignature.h"

#include "FileSystemUtilities.h"
#include "PropertyList.h"
#include "Sha256.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
// Both values are written to the JSON and fed into the digest; changing either makes every
// existing record fail load.
const char* const recordFormat = "orven-code-signature";
constexpr int recordVersion = 1;
const char* const recordRelativePath = "Contents/_CodeSignature/OrvenSignature.json";

/** Lists every file and link below the bundle (folders are implied by their contents), skipping the record. */
bool scan (const fs::path& folder, const std::string& prefix, std::vector<codeSignature::SealEntry>& entries,
           std::string& error)
{
    std::vector<std::string> names;
    if (!fsUtil::listDirectory (folder, names, error))
        return false;

    for (const auto& name : names)
    {
        const auto path = folder / name;
        const auto relative = prefix.empty() ? name : prefix + "/" + name;
        // The record never seals itself. relative is measured from the bundle top because
        // scanBundle starts with an empty prefix.
        if (relative == recordRelativePath)
            continue;

        // lstat rather than stat, so a link is recorded as a link with its target and is never
        // followed.
        struct stat info;
        if (::lstat (path.c_str(), &info) != 0)
        {
            error = path.string() + ": " + std::strerror (errno);
            return false;
        }

        codeSignature::SealEntry entry;
        entry.path = relative;
        // Folders add no entry of their own, so an empty folder leaves no trace in the seal.
        if (S_ISDIR (info.st_mode))
        {
            if (!scan (path, relative, entries, error))
                return false;
            continue;
        }
        if (S_ISLNK (info.st_mode))
        {
            entry.isLink = true;
            if (!fsUtil::readLink (path, entry.linkTarget, error))
                return false;
        }
        else if (S_ISREG (info.st_mode))
        {
            // Only the owner's execute bit is recorded; group and other permission bits do not
            // affect the seal.
            entry.executable = (info.st_mode & S_IXUSR) != 0;
            if (!Sha256::ofFile (path, entry.sha256))
            {
                error = path.string() + ": could not be read";
                return false;
            }
        }
        else
        {
            // Devices, FIFOs and sockets make the scan fail rather than being skipped.
            error = path.string() + ": unsupported file type";
            return false;
        }
        entries.push_back (std::move (entry));
    }
    return true;
}

bool scanBundle (const fs::path& bundle, std::vector<codeSignature::SealEntry>& entries, std::string& error)
{
    entries.clear();
    if (!scan (bundle, {}, entries, error))
        return false;
    // Sorting by path (byte order) makes the seal, and so the digest, independent of the order
    // listDirectory returns.
    std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) { return a.path < b.path; });
    return true;
}

/** One length-prefixed item ("<bytes>:<text>,"), so that no two records share a canonical form. */
void addItem (std::string& canonical, const std::string& item)
{
    // The length prefix keeps item boundaries unambiguous. Items "a,b" and "c" give "3:a,b,1:c,"
    // while "a" and "b,c" give "1:a,3:b,c,".
    canonical += std::to_string (item.size()) + ":" + item + ",";
}

juce::String toJuce (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int)text.size());
}
std::string fromJuce (const juce::var& value)
{
    return value.toString().toStdString();
}

// Links carry only a target, and files carry executable and sha256. The ticket object is written
// only when ticketCdhash is non-empty, which is the form fromJson accepts.
juce::var toJson (const codeSignature::Record& record)
{
    auto* object = new juce::DynamicObject();
    juce::var result (object);
    object->setProperty ("format", recordFormat);
    object->setProperty ("version", recordVersion);
    object->setProperty ("identifier", toJuce (record.identifier));
    object->setProperty ("signature", record.adhoc ? "adhoc" : "team");
    object->setProperty ("teamIdentifier", toJuce (record.teamIdentifier));
    object->setProperty ("runtime", record.runtime);
    object->setProperty ("entitlements", toJuce (record.entitlements));
    object->setProperty ("notarized", record.notarized);

    juce::Array<juce::var> seal;
    for (const auto& entry : record.seal)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("path", toJuce (entry.path));
        if (entry.isLink)
        {
            item->setProperty ("type", "link");
            item->setProperty ("target", toJuce (entry.linkTarget));
        }
        else
        {
            item->setProperty ("type", "file");
            item->setProperty ("executable", entry.executable);
            item->setProperty ("sha256", toJuce (entry.sha256));
        }
        seal.add (juce::var (item));
    }
    object->setProperty ("seal", seal);
    object->setProperty ("cdhash", toJuce (record.cdhash));
    if (!record.ticketCdhash.empty())
    {
        auto* ticket = new juce::DynamicObject();
        ticket->setProperty ("cdhash", toJuce (record.ticketCdhash));
        object->setProperty ("ticket", juce::var (ticket));
    }
    return result;
}

// The record is only meaningful on a true return; a false return after the reset below can leave
// it partly filled.
bool fromJson (const juce::var& json, codeSignature::Record& record)
{
    const auto* object = json.getDynamicObject();
    // version must be an integer equal to recordVersion; any other format string or version
    // rejects the record.
    if (object == nullptr || json["format"].toString() != recordFormat || !json["version"].isInt() ||
        (int)json["version"] != recordVersion)
        return false;

    const auto isText = [] (const juce::var& v) { return v.isString(); };
    const auto signature = json["signature"].toString();
    if (!isText (json["identifier"]) || !isText (json["teamIdentifier"]) || !isText (json["entitlements"]) ||
        !isText (json["cdhash"]) || !json["runtime"].isBool() || !json["notarized"].isBool() ||
        (signature != "adhoc" && signature != "team") || !json["seal"].isArray())
        return false;

    record = {};
    record.identifier = fromJuce (json["identifier"]);
    record.adhoc = signature == "adhoc";
    record.teamIdentifier = fromJuce (json["teamIdentifier"]);
    record.runtime = (bool)json["runtime"];
    record.entitlements = fromJuce (json["entitlements"]);
    record.notarized = (bool)json["notarized"];
    record.cdhash = fromJuce (json["cdhash"]);
    // An ad-hoc signature must have an empty team identifier, and a team signature a non-empty
    // one.
    if (record.adhoc != record.teamIdentifier.empty())
        return false;

    for (const auto& item : *json["seal"].getArray())
    {
        codeSignature::SealEntry entry;
        if (!isText (item["path"]))
            return false;
        entry.path = fromJuce (item["path"]);
        const auto type = item["type"].toString();
        // Any seal item that is neither a link with a string target nor a file with a boolean
        // executable and string sha256 rejects the whole record.
        if (type == "link" && isText (item["target"]))
        {
            entry.isLink = true;
            entry.linkTarget = fromJuce (item["target"]);
        }
        else if (type == "file" && item["executable"].isBool() && isText (item["sha256"]))
        {
            entry.executable = (bool)item["executable"];
            entry.sha256 = fromJuce (item["sha256"]);
        }
        else
        {
            return false;
        }
        record.seal.push_back (std::move (entry));
    }

    // The ticket is optional, but when it is present its cdhash must be a non-empty string.
    if (const auto ticket = json["ticket"]; !ticket.isVoid())
    {
        if (!isText (ticket["cdhash"]) || ticket["cdhash"].toString().isEmpty())
            return false;
        record.ticketCdhash = fromJuce (ticket["cdhash"]);
    }
    return true;
}

bool isValidTeamIdentifier (const std::string& team)
{
    // Accepts 1 to 20 letters and digits: "ABCDE12345" passes, while "AB-12" and an empty string
    // fail.
    return !team.empty() && team.size() <= 20 &&
           std::all_of (team.begin(), team.end(), [] (char c) { return std::isalnum ((unsigned char)c) != 0; });
}
} // namespace

namespace codeSignature
{
fs::path recordPath (const fs::path& bundle)
{
    return bundle / recordRelativePath;
}

// Covers the format tag, identity, flags, entitlements, entry count and every seal entry in order.
// cdhash and ticketCdhash are not included, so stapling does not change the digest.
std::string computeCdhash (const Record& record)
{
    std::string canonical;
    addItem (canonical, std::string (recordFormat) + "/" + std::to_string (recordVersion));
    addItem (canonical, record.identifier);
    addItem (canonical, record.adhoc ? "adhoc" : "team");
    addItem (canonical, record.teamIdentifier);
    addItem (canonical, record.runtime ? "1" : "0");
    addItem (canonical, record.notarized ? "1" : "0");
    addItem (canonical, record.entitlements);
    addItem (canonical, std::to_string (record.seal.size()));
    for (const auto& entry : record.seal)
    {
        addItem (canonical, entry.isLink ? "link" : "file");
        addItem (canonical, entry.path);
        if (entry.isLink)
        {
            addItem (canonical, entry.linkTarget);
        }
        else
        {
            addItem (canonical, entry.executable ? "1" : "0");
            addItem (canonical, entry.sha256);
        }
    }
    return Sha256::ofText (canonical);
}

bool sign (const fs::path& bundle, const SignOptions& options, std::string& error)
{
    struct stat info;
    // lstat means a link pointing at a folder is rejected as the bundle.
    if (::lstat (bundle.c_str(), &info) != 0 || !S_ISDIR (info.st_mode))
    {
        error = bundle.string() + ": bundle format unrecognized, invalid, or unsuitable";
        return false;
    }

    const auto plist = propertyList::load (juce::File (bundle.string() + "/Contents/Info.plist"));
    const auto* root = plist != nullptr ? propertyList::rootValue (*plist) : nullptr;
    if (root == nullptr || !root->hasTagName ("dict"))
    {
        error = bundle.string() + ": bundle format unrecognized, invalid, or unsuitable (no Contents/Info.plist)";
        return false;
    }

    Record record;
    record.identifier = options.identifier;
    // An explicit identifier wins; otherwise the trimmed CFBundleIdentifier from Info.plist is
    // used.
    if (record.identifier.empty())
        if (const auto* value = propertyList::valueForKey (*root, "CFBundleIdentifier"))
            record.identifier = value->getAllSubText().trim().toStdString();
    if (record.identifier.empty())
    {
        error = bundle.string() + ": no identifier given and none in Info.plist";
        return false;
    }

    // An empty team identifier means an ad-hoc signature.
    record.adhoc = options.teamIdentifier.empty();
    record.teamIdentifier = options.teamIdentifier;
    if (!record.adhoc && !isValidTeamIdentifier (record.teamIdentifier))
    {
        error = "the team identifier must be 1-20 letters and digits";
        return false;
    }

    record.runtime = options.runtime;
    // Stapling implies notarization, and both require a team signature with runtime set.
    record.notarized = options.notarize || options.staple;
    if (record.notarized && (record.adhoc || !record.runtime))
    {
        error = "notarization needs a team signature with the hardened runtime";
        return false;
    }

    if (!options.entitlementsFile.empty())
    {
        const auto entitlements = propertyList::load (juce::File (options.entitlementsFile.string()));
        const auto* entitlementsRoot = entitlements != nullptr ? propertyList::rootValue (*entitlements) : nullptr;
        // The file must parse as a property list whose root is a dictionary, and its raw text is
        // stored unchanged as the signed entitlements.
        if (entitlementsRoot == nullptr || !entitlementsRoot->hasTagName ("dict") ||
            !fsUtil::readSmallFile (options.entitlementsFile, record.entitlements))
        {
            error = options.entitlementsFile.string() + ": not a property list with a dictionary";
            return false;
        }
    }

    const auto recordFile = recordPath (bundle);
    const auto signatureFolder = recordFile.parent_path();
    // Clears whatever is at the record's path, file or folder, so the write below can create it.
    if (!fsUtil::removeTree (recordFile, error))
        return false;

    if (!scanBundle (bundle, record.seal, error))
        return false;

    record.cdhash = computeCdhash (record);
    // Stapling records the ticket as the record's own digest.
    if (options.staple)
        record.ticketCdhash = record.cdhash;

    struct stat folderInfo;
    // An existing _CodeSignature must be a folder. A new one is created after the scan, but the
    // seal is unaffected because folders carry no entries. chmod sets 0755 whatever the umask.
    if (::lstat (signatureFolder.c_str(), &folderInfo) == 0)
    {
        if (!S_ISDIR (folderInfo.st_mode))
        {
            error = signatureFolder.string() + ": not a folder";
            return false;
        }
    }
    else if (::mkdir (signatureFolder.c_str(), 0755) != 0 || ::chmod (signatureFolder.c_str(), 0755) != 0)
    {
        error = signatureFolder.string() + ": " + std::strerror (errno);
        return false;
    }

    // Written as multi-line JSON with a trailing newline, mode 0644.
    const auto text = juce::JSON::toString (toJson (record), false).toStdString() + "\n";
    return fsUtil::writeSmallFile (recordFile, text, 0644, error);
}

LoadResult load (const fs::path& bundle, Record& record)
{
    const auto path = recordPath (bundle);
    struct stat info;
    if (::lstat (path.c_str(), &info) != 0)
        return LoadResult::notSigned;

    std::string text;
    // Anything other than a regular file, or larger than 64 << 20 = 67,108,864 bytes, is invalid
    // without being read.
    if (!S_ISREG (info.st_mode) || info.st_size > (64 << 20) || !fsUtil::readSmallFile (path, text))
        return LoadResult::invalid;

    juce::var json;
    if (juce::JSON::parse (toJuce (text), json).failed() || !fromJson (json, record))
        return LoadResult::invalid;

    // A record that parses but was edited without recomputing its digest comes back invalid.
    return computeCdhash (record) == record.cdhash ? LoadResult::ok : LoadResult::invalid;
}

bool checkSeal (const fs::path& bundle, const Record& record, std::vector<std::string>& problems)
{
    std::vector<SealEntry> current;
    std::string error;
    // A failed rescan becomes the only problem appended, with no per-file comparison.
    if (!scanBundle (bundle, current, error))
    {
        problems.push_back (error);
        return false;
    }

    // Matched paths are erased as they are found, so whatever is left afterwards is missing from
    // the bundle. Added and modified lines follow sorted path order, and missing lines come after
    // them.
    std::map<std::string, const SealEntry*> sealed;
    for (const auto& entry : record.seal)
        sealed[entry.path] = &entry;

    const auto before = problems.size();
    for (const auto& entry : current)
    {
        const auto found = sealed.find (entry.path);
        if (found == sealed.end())
        {
            problems.push_back ("file added: " + entry.path);
            continue;
        }
        const auto& expected = *found->second;
        // Every field is compared, so a file replaced by a link at the same path, or a change to
        // the execute bit, counts as modified.
        if (expected.isLink != entry.isLink || expected.linkTarget != entry.linkTarget ||
            expected.sha256 != entry.sha256 || expected.executable != entry.executable)
            problems.push_back ("file modified: " + entry.path);
        sealed.erase (found);
    }
    for (const auto& [path, entry] : sealed)
        problems.push_back ("file missing: " + path);

    // The result counts only lines appended by this call; problems already in the vector do not
    // affect it.
    return problems.size() == before;
}

bool checkLinksStayInside (const Record& record, std::vector<std::string>& problems)
{
    const auto before = problems.size();
    for (const auto& entry : record.seal)
    {
        if (!entry.isLink)
            continue;

        // An empty or absolute target counts as outside the bundle.
        bool inside = !entry.linkTarget.empty() && entry.linkTarget.front() != '/';
        if (inside)
        {
            // Resolve lexically from the link's folder; climbing above the bundle's top is leaving it.
            auto depth = (long)std::count (entry.path.begin(), entry.path.end(), '/');
            for (const auto& part : fs::path (entry.linkTarget))
            {
                if (part == "..")
                    --depth;
                else if (part != "." && !part.empty())
                    ++depth;
                if (depth < 0)
                {
                    inside = false;
                    break;
                }
            }
        }
        if (!inside)
            problems.push_back ("invalid destination for symbolic link in bundle: " + entry.path + " -> " +
                                entry.linkTarget);
    }
    return problems.size() == before;
}
} // namespace codeSignature
