/*
 * Builds, saves and loads the list of files an install placed on disk. A list comes from a walk of
 * the installed folder, from a bundle's seal, from a zip archive's directory, or from a record
 * written earlier. Each builder fills a fresh list and moves it into `result` only when every
 * entry passed, so a false return leaves `result` as it was. Paths from any outside source must
 * pass the content-path check before they are kept. Every builder except readRecord sorts its
 * entries by path; toRecordText and writeRecord turn a list into the JSON that readRecord accepts.
 */
#include "install/InstalledFileList.h"

#include "install/ZipArchiveReader.h"
#include "platform/DurableFile.h"
#include "platform/FileSha256.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{
namespace fs = std::filesystem;

/** A relative path that stays inside the folder it is joined to. */
bool isSafeRelativePath (const juce::String& path)
{
    // The empty check comes first, so an entry with no "path" key is refused before the
    // content-path check sees it.
    return path.isNotEmpty() && hubContent::isSafeContentFilePath (path);
}

void sortByPath (std::vector<InstalledFileList::Entry>& entries)
{
    // Plain character comparison, so the order is by code point: "B.txt" sorts before "a.txt",
    // whatever the source of the list.
    std::sort (entries.begin(), entries.end(),
               [] (const auto& a, const auto& b) { return a.path.compare (b.path) < 0; });
}

juce::String relativeTo (const fs::path& root, const fs::path& path)
{
    // lexically_relative works on the path text alone, with no disk access, and generic_string
    // gives '/' separators to match Entry::path; e.g. root "/A/Pack" and path "/A/Pack/Sub/x.wav"
    // give "Sub/x.wav".
    return juce::String::fromUTF8 (path.lexically_relative (root).generic_string().c_str());
}
} // namespace

//==============================================================================
juce::String InstalledFileList::toRecordText() const
{
    juce::Array<juce::var> files;
    files.ensureStorageAllocated (static_cast<int> (entries.size()));
    for (const auto& entry : entries)
    {
        // A link stores only its target under "link", with no size or digest; readRecord tells the
        // two kinds apart by whether "link" is present.
        auto* object = new juce::DynamicObject();
        object->setProperty ("path", entry.path);
        if (entry.isLink)
        {
            object->setProperty ("link", entry.linkTarget);
        }
        else
        {
            object->setProperty ("size", entry.size);
            object->setProperty ("sha256", entry.sha256);
        }
        files.add (juce::var (object));
    }

    auto* record = new juce::DynamicObject();
    // readRecord refuses any text whose format name or version differs, so these two values must
    // stay in step with it.
    record->setProperty ("format", recordFormat);
    record->setProperty ("version", 1);
    record->setProperty ("files", files);
    return hubJson::toFileText (juce::var (record));
}

bool InstalledFileList::writeRecord (const juce::File& file) const
{
    return durableFile::writeTextAtomically (file, toRecordText());
}

bool InstalledFileList::readRecord (const juce::File& file, InstalledFileList& result)
{
    // A link in place of the record is refused, so the record is never read through a link.
    if (!file.existsAsFile() || file.isSymbolicLink())
        return false;

    // Whatever parseFile returns must carry the exact format name, version 1 and a "files" array,
    // or the whole record is refused.
    const auto parsed = hubJson::parseFile (file, maxRecordBytes);
    if (parsed.getProperty ("format", {}).toString() != recordFormat ||
        static_cast<int> (parsed.getProperty ("version", 0)) != 1 || !parsed.getProperty ("files", {}).isArray())
        return false;

    InstalledFileList list;
    list.source = Source::record;
    // One bad entry refuses the whole record rather than yielding a partial list.
    for (const auto& item : *parsed.getProperty ("files", {}).getArray())
    {
        Entry entry;
        entry.path = item.getProperty ("path", {}).toString();
        if (!isSafeRelativePath (entry.path))
            return false;

        if (item.hasProperty ("link"))
        {
            entry.isLink = true;
            entry.linkTarget = item.getProperty ("link", {}).toString();
        }
        else
        {
            // A missing size defaults to -1 and is refused, so every file entry of a record
            // carries a size; digests are lowercased to match the hex that verify computes.
            entry.size = static_cast<juce::int64> (item.getProperty ("size", -1));
            entry.sha256 = item.getProperty ("sha256", {}).toString().toLowerCase();
            if (entry.size < 0 || !hubSecurity::isValidSha256Hex (entry.sha256))
                return false;
        }
        list.entries.push_back (std::move (entry));
    }

    result = std::move (list);
    return true;
}

bool InstalledFileList::fromTree (const juce::File& folder, const juce::StringArray& ownFiles,
                                  InstalledFileList& result)
{
    const fs::path root (folder.getFullPathName().toStdString());
    InstalledFileList list;
    list.source = Source::record;
    list.ownFiles = ownFiles;

    std::error_code error;
    // With directory_options::none, a link to a folder is not descended into; it is listed as a
    // link.
    fs::recursive_directory_iterator walk (root, fs::directory_options::none, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment (error))
    {
        // symlink_status looks at the entry itself, so a link to a file is recorded as a link
        // rather than hashed through.
        const auto status = walk->symlink_status (error);
        if (error)
            return false;
        if (fs::is_directory (status))
            continue;

        Entry entry;
        entry.path = relativeTo (root, walk->path());
        // ownFiles are matched against the '/'-separated relative path, e.g.
        // "installed-files.json" at the top level.
        if (ownFiles.contains (entry.path))
            continue;

        if (fs::is_symlink (status))
        {
            entry.isLink = true;
            entry.linkTarget = juce::String::fromUTF8 (fs::read_symlink (walk->path(), error).c_str());
        }
        else if (fs::is_regular_file (status))
        {
            const juce::File file (juce::String::fromUTF8 (walk->path().c_str()));
            entry.size = file.getSize();
            entry.sha256 = fileSha256::compute (file);
            // An empty digest is taken as an unreadable file and fails the whole walk rather than
            // recording a partial list.
            if (entry.sha256.isEmpty())
                return false;
        }
        else
        {
            // Anything that is neither folder, link nor regular file (a device, socket or pipe)
            // makes the folder unrecordable.
            return false;
        }

        // This catches a failed read_symlink above.
        if (error)
            return false;
        list.entries.push_back (std::move (entry));
    }

    // An error from increment ends the loop; it is a failure, not the end of the tree.
    if (error)
        return false;

    sortByPath (list.entries);
    result = std::move (list);
    return true;
}

bool InstalledFileList::fromBundleSeal (const juce::File& bundle, bool sizesFromDisk, InstalledFileList& result)
{
    const auto sealFile = bundle.getChildFile (sealPath);
    // As with the record, a seal that is a link is never read.
    if (!sealFile.existsAsFile() || sealFile.isSymbolicLink())
        return false;

    const auto parsed = hubJson::parseFile (sealFile, maxRecordBytes);
    const auto seal = parsed.getProperty ("seal", {});
    if (!seal.isArray())
        return false;

    InstalledFileList list;
    list.source = Source::seal;
    // The seal file itself is neither checked against the list nor reported as extra.
    list.ownFiles.add (sealPath);

    for (const auto& item : *seal.getArray())
    {
        Entry entry;
        entry.path = item.getProperty ("path", {}).toString();
        if (!isSafeRelativePath (entry.path))
            return false;

        const auto type = item.getProperty ("type", {}).toString();
        // A link entry carries its target under "target"; any type other than "link" or "file"
        // refuses the whole seal.
        if (type == "link")
        {
            entry.isLink = true;
            entry.linkTarget = item.getProperty ("target", {}).toString();
        }
        else if (type == "file")
        {
            entry.sha256 = item.getProperty ("sha256", {}).toString().toLowerCase();
            if (!hubSecurity::isValidSha256Hex (entry.sha256))
                return false;
            // Without sizesFromDisk the size stays -1, and verify then skips the size check and
            // lets the digest decide.
            if (sizesFromDisk)
                entry.size = bundle.getChildFile (entry.path).getSize();
        }
        else
        {
            return false;
        }
        list.entries.push_back (std::move (entry));
    }

    sortByPath (list.entries);
    result = std::move (list);
    return true;
}

bool InstalledFileList::fromArchive (const juce::File& archive, InstalledFileList& result)
{
    ZipArchiveReader reader (archive);
    // Any status other than ok fails the whole list.
    if (reader.readDirectory (1000000) != ZipArchiveReader::Status::ok)
        return false;

    InstalledFileList list;
    list.source = Source::archive;
    for (const auto& zipEntry : reader.getEntries())
    {
        if (zipEntry.isDirectory())
            continue;
        // A link in the archive, or a path that would leave the folder, refuses the whole list
        // rather than being skipped.
        if (zipEntry.isSymbolicLink() || !isSafeRelativePath (zipEntry.name))
            return false;

        Entry entry;
        entry.path = zipEntry.name;
        // Archive entries give CRC-32, not SHA-256: sha256 stays empty and hasCrc32 tells verify
        // to compute a CRC instead.
        entry.size = static_cast<juce::int64> (zipEntry.uncompressedSize);
        entry.hasCrc32 = true;
        entry.crc32 = zipEntry.crc32;
        list.entries.push_back (std::move (entry));
    }

    sortByPath (list.entries);
    result = std::move (list);
    return true;
}
