/*
 * Checks a zip archive as a whole and then extracts it through one open descriptor. readDirectory
 * locates the end record, or its ZIP64 replacement, and checks that the directory bounds fit
 * inside the file. readCentralDirectory then builds every Entry from the central records.
 * checkLocalRecords and readLocalRecord walk the local records in offset order to fix each entry's
 * data offset and reject overlaps. extractTo refuses to run unless that whole sequence succeeded,
 * and hands each entry, in directory order, to ZipEntryWriter.
 */
#include "install/ZipArchiveReader.h"

#include "install/ZipBytes.h"
#include "install/ZipEntryWriter.h"
#include "install/ZipRecords.h"
#include "install/ZipSequentialReader.h"
#include "security/HubSecurity.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using zipBytes::read16;
using zipBytes::read32;
using zipBytes::read64;
using zipBytes::readAt;
using namespace zipRecords;

//==============================================================================
bool ZipArchiveReader::Entry::isSymbolicLink() const
{
    // Unix-made archives keep the st_mode in the high half; S_IFLNK is 0120000.
    return ((externalAttributes >> 16) & 0170000) == 0120000;
}

// Whether an entry is a directory is decided by the trailing slash alone; the attributes are not
// consulted.
bool ZipArchiveReader::Entry::isDirectory() const
{
    return name.endsWithChar ('/');
}

//==============================================================================
ZipArchiveReader::ZipArchiveReader (const juce::File& archive)
    : file (archive)
{
}

ZipArchiveReader::~ZipArchiveReader()
{
    // The descriptor stays open from readDirectory through extractTo and is closed only here.
    if (fd >= 0)
        ::close (fd);
}

ZipArchiveReader::Status ZipArchiveReader::readDirectory (juce::uint64 maxEntries)
{
    // Both values are reset first, so an early failure on a repeated call leaves no list from an
    // earlier read.
    entries.clear();
    declaredEntryCount = 0;

    // The archive is opened only once and reused on later calls; O_NOFOLLOW refuses a symbolic
    // link at the archive's own path.
    if (fd < 0)
        fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Status::unreadable;

    struct stat info;
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
        return Status::unreadable;

    // The size comes from the open descriptor, so every bound below refers to the file that will
    // also be extracted.
    fileSize = static_cast<juce::uint64> (info.st_size);
    if (fileSize < endRecordSize)
        return Status::malformed;

    EndRecord end;
    if (const auto status = readEndRecord (end); status != Status::ok)
        return status;

    if (end.diskNumber != 0 || end.directoryDisk != 0 || end.entriesOnDisk != end.totalEntries)
        return Status::malformed;

    // The count is stored before the limit check, so a caller can report it even when
    // badEntryCount is returned.
    declaredEntryCount = end.totalEntries;
    if (end.totalEntries == 0 || end.totalEntries > maxEntries)
        return Status::badEntryCount;

    // The directory must end before directoryLimit and be large enough for the declared count of
    // 46-byte fixed headers. For example, offset 100, size 92 and limit 200 pass the bounds, but
    // 92 / 46 = 2 refuses a declared count of 3.
    if (end.directoryOffset > end.directoryLimit || end.directorySize > end.directoryLimit - end.directoryOffset ||
        end.directorySize / centralHeaderSize < end.totalEntries)
        return Status::malformed;

    centralDirectoryOffset = end.directoryOffset;
    const auto status = readCentralDirectory (end.directoryOffset, end.directorySize, end.totalEntries);
    // On any failure the partial list is dropped, so getEntries never shows entries that were not
    // all checked.
    if (status != Status::ok)
        entries.clear();
    return status;
}

ZipArchiveReader::Status ZipArchiveReader::readEndRecord (EndRecord& record)
{
    // The end record is in the last 22 bytes plus at most a 64 KiB comment; the last signature whose comment fits
    // in the file is the one.
    const auto tailSize = static_cast<size_t> (std::min<juce::uint64> (fileSize, endRecordSize + maxCommentSize));
    const auto tailStart = fileSize - tailSize;
    std::vector<unsigned char> tail (tailSize);
    if (!readAt (fd, tail.data(), tailSize, tailStart))
        return Status::unreadable;

    const unsigned char* end = nullptr;
    // The scan starts at the latest position where a record can begin and moves backwards. In a
    // 100-byte file the first candidate is at 78, and it is taken only if 78 + 22 + its comment
    // length is at most 100.
    for (auto i = static_cast<std::ptrdiff_t> (tailSize - endRecordSize); i >= 0 && end == nullptr; --i)
    {
        const auto* candidate = tail.data() + i;
        if (read32 (candidate) == endRecordSignature &&
            static_cast<size_t> (i) + endRecordSize + read16 (candidate + 20) <= tailSize)
            end = candidate;
    }
    if (end == nullptr)
        return Status::malformed;

    // endPosition is the record's absolute offset in the file; it becomes directoryLimit.
    const juce::uint64 endPosition = tailStart + static_cast<juce::uint64> (end - tail.data());
    record = {read16 (end + 4),  read16 (end + 6),  read16 (end + 8), read16 (end + 10),
              read32 (end + 12), read32 (end + 16), endPosition};

    // ZIP64: only when the end record says that its values do not fit does the locator just before it point at the
    // 64-bit end record, whose values then stand. Elsewhere those 20 bytes are the directory's own.
    const bool deferredToZip64 = record.diskNumber == diskEscape || record.directoryDisk == diskEscape ||
                                 record.entriesOnDisk == diskEscape || record.totalEntries == diskEscape ||
                                 record.directorySize == sizeEscape || record.directoryOffset == sizeEscape;
    // The size guard keeps endPosition - zip64LocatorSize from wrapping below zero in
    // readZip64EndRecord.
    if (deferredToZip64 && endPosition >= zip64LocatorSize)
        return readZip64EndRecord (endPosition, record);

    return Status::ok;
}

ZipArchiveReader::Status ZipArchiveReader::readZip64EndRecord (juce::uint64 endPosition, EndRecord& record)
{
    unsigned char locator[zip64LocatorSize];
    if (!readAt (fd, locator, zip64LocatorSize, endPosition - zip64LocatorSize))
        return Status::unreadable;

    // Without a locator, the escape values are kept as the 32-bit record's literal values and
    // checked like any others.
    if (read32 (locator) != zip64LocatorSignature)
        return Status::ok;

    const auto recordPosition = read64 (locator + 8);
    // The locator's disk must be zero and its disk count at most one. The 64-bit record must also
    // lie whole before the locator; the subtraction form avoids overflow.
    if (read32 (locator + 4) != 0 || read32 (locator + 16) > 1 || recordPosition > endPosition - zip64LocatorSize ||
        endPosition - zip64LocatorSize - recordPosition < zip64EndRecordSize)
        return Status::malformed;

    unsigned char zip64Record[zip64EndRecordSize];
    if (!readAt (fd, zip64Record, zip64EndRecordSize, recordPosition))
        return Status::unreadable;
    if (read32 (zip64Record) != zip64EndRecordSignature)
        return Status::malformed;

    // directoryLimit becomes the ZIP64 record's position, so the central directory must end before
    // that record.
    record = {read32 (zip64Record + 16),
              read32 (zip64Record + 20),
              read64 (zip64Record + 24),
              read64 (zip64Record + 32),
              read64 (zip64Record + 40),
              read64 (zip64Record + 48),
              recordPosition};
    return Status::ok;
}

ZipArchiveReader::Status ZipArchiveReader::readCentralDirectory (juce::uint64 offset, juce::uint64 size,
                                                                 juce::uint64 count)
{
    // Reads are confined to the declared directory bytes, and any null from next() is treated as
    // malformed.
    ZipSequentialReader in (fd, offset, offset + size);
    entries.reserve (static_cast<size_t> (count));
    // The raw bytes are kept apart from the decoded juce::String, so the local header is compared
    // byte for byte and decoding cannot hide a difference.
    std::vector<std::string> storedNames; // as stored, for the comparison with the local headers
    storedNames.reserve (static_cast<size_t> (count));

    for (juce::uint64 i = 0; i < count; ++i)
    {
        const auto* header = in.next (centralHeaderSize);
        if (header == nullptr || read32 (header) != centralHeaderSignature)
            return Status::malformed;

        Entry entry;
        entry.versionMadeBy = read16 (header + 4);
        const auto flags = read16 (header + 8);
        entry.method = read16 (header + 10);
        entry.dosTime = read16 (header + 12);
        entry.dosDate = read16 (header + 14);
        entry.crc32 = read32 (header + 16);
        entry.compressedSize = read32 (header + 20);
        entry.uncompressedSize = read32 (header + 24);
        const size_t nameLength = read16 (header + 28);
        const size_t extraLength = read16 (header + 30);
        const size_t commentLength = read16 (header + 32);
        // diskStart is 64-bit because the ZIP64 extra field may replace it along with the sizes
        // and offset.
        juce::uint64 diskStart = read16 (header + 34);
        entry.externalAttributes = read32 (header + 38);
        entry.localHeaderOffset = read32 (header + 42);

        const auto* name = in.next (nameLength);
        if (name == nullptr)
            return Status::malformed;
        entry.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (name), static_cast<int> (nameLength));
        entry.nameIsWellFormed = isWellFormedName (name, nameLength, entry.name);
        storedNames.emplace_back (reinterpret_cast<const char*> (name), nameLength);

        const auto* extra = in.next (extraLength);
        // The 32-bit values read above are passed in for applyZip64Extra to replace; a false
        // return refuses the whole archive.
        if (extra == nullptr || !applyZip64Extra (extra, extraLength, entry.uncompressedSize, entry.compressedSize,
                                                  entry.localHeaderOffset, diskStart))
            return Status::malformed;

        if (in.next (commentLength) == nullptr)
            return Status::malformed;

        // Only what can be extracted faithfully: one disk, no encryption (traditional or strong), stored or
        // deflated, and stored data exactly as long as the file it holds.
        if (diskStart != 0 || (flags & encryptionFlags) != 0 || (entry.method != 0 && entry.method != 8) ||
            (entry.method == 0 && entry.compressedSize != entry.uncompressedSize))
            return Status::malformed;

        entries.push_back (std::move (entry));
    }

    return checkLocalRecords (storedNames);
}

/** In the order they lie in the archive, each entry's local record must start where the one before it ended or
    later: one stream of data named by two entries would count, and be written, twice. */
ZipArchiveReader::Status ZipArchiveReader::checkLocalRecords (const std::vector<std::string>& storedNames)
{
    // Only an index order is sorted; entries keeps central-directory order, which extractTo uses.
    std::vector<size_t> order (entries.size());
    std::iota (order.begin(), order.end(), size_t{0});
    std::sort (order.begin(), order.end(),
               [this] (size_t a, size_t b) { return entries[a].localHeaderOffset < entries[b].localHeaderOffset; });

    std::vector<unsigned char> scratch;
    // previousEnd starts at zero, so the first record may begin at byte 0.
    juce::uint64 previousEnd = 0;
    for (const auto index : order)
    {
        auto& entry = entries[index];
        // Two entries at the same offset fail here: after the first is read, previousEnd lies at
        // least a header past that offset.
        if (entry.localHeaderOffset < previousEnd)
            return Status::malformed;

        const auto status = readLocalRecord (entry, storedNames[index], scratch, previousEnd);
        if (status != Status::ok)
            return status;
    }

    return Status::ok;
}

/** Reads the entry's local header: it must name the same file with the same method (and, unless a data descriptor
    carries them, the same CRC and sizes) as the central record. Sets the entry's data offset, and recordEnd to the
    first byte after its data and descriptor, which must lie before the central directory. */
ZipArchiveReader::Status ZipArchiveReader::readLocalRecord (Entry& entry, const std::string& storedName,
                                                            std::vector<unsigned char>& scratch,
                                                            juce::uint64& recordEnd)
{
    unsigned char local[localHeaderSize];
    // The fixed local header must fit before the central directory; the check is written as a
    // subtraction so it cannot overflow.
    if (entry.localHeaderOffset > centralDirectoryOffset ||
        centralDirectoryOffset - entry.localHeaderOffset < localHeaderSize)
        return Status::malformed;
    if (!readAt (fd, local, localHeaderSize, entry.localHeaderOffset))
        return Status::unreadable;
    if (read32 (local) != localHeaderSignature)
        return Status::malformed;

    const auto flags = read16 (local + 6);
    const size_t nameLength = read16 (local + 26);
    const size_t extraLength = read16 (local + 28);

    // The local header's own name and extra lengths are used, since its extra field may differ
    // from the central one. A header at 1000 with an 8-byte name and no extra puts the data at
    // 1000 + 30 + 8 = 1038.
    entry.dataOffset = entry.localHeaderOffset + localHeaderSize + nameLength + extraLength;
    if (entry.dataOffset > centralDirectoryOffset || entry.compressedSize > centralDirectoryOffset - entry.dataOffset)
        return Status::malformed;

    // The scratch buffer is shared across all entries and only resized for each one.
    scratch.resize (nameLength + extraLength);
    if (!scratch.empty() && !readAt (fd, scratch.data(), scratch.size(), entry.localHeaderOffset + localHeaderSize))
        return Status::unreadable;

    if ((flags & encryptionFlags) != 0 || read16 (local + 8) != entry.method || nameLength != storedName.size() ||
        std::memcmp (scratch.data(), storedName.data(), nameLength) != 0)
        return Status::malformed;

    size_t zip64Length = 0;
    // The local ZIP64 extra, if present, supplies 64-bit sizes and decides which descriptor form
    // is matched.
    const auto* zip64 = findZip64Extra (scratch.data() + nameLength, extraLength, zip64Length);
    auto end = entry.dataOffset + entry.compressedSize;

    // Without a descriptor, the header's CRC and sizes must equal the central record's, after any
    // local ZIP64 sizes have replaced the 32-bit ones.
    if ((flags & dataDescriptorFlag) == 0)
    {
        juce::uint64 compressed = read32 (local + 18);
        juce::uint64 uncompressed = read32 (local + 22);
        if (!applyLocalZip64Sizes (zip64, zip64Length, uncompressed, compressed) ||
            read32 (local + 14) != entry.crc32 || compressed != entry.compressedSize ||
            uncompressed != entry.uncompressedSize)
            return Status::malformed;
    }
    else
    {
        // The CRC and sizes follow the data, in a descriptor that is part of the entry's bytes.
        unsigned char descriptor[maxDataDescriptorSize];
        // At most maxDataDescriptorSize bytes are read, never past the central directory; when the
        // data already reaches it, available is 0. The inner min keeps the subtraction from
        // wrapping.
        const auto available = static_cast<size_t> (std::min<juce::uint64> (
            maxDataDescriptorSize, centralDirectoryOffset - std::min (end, centralDirectoryOffset)));
        if (available > 0 && !readAt (fd, descriptor, available, end))
            return Status::unreadable;

        // A zero length means no descriptor matching this entry was found; any other value is the
        // descriptor's length and extends the record.
        const auto length = matchDataDescriptor (descriptor, available, entry, zip64 != nullptr);
        if (length == 0)
            return Status::malformed;
        end += length;
    }

    // This check is repeated after the descriptor is added, because the data check above did not
    // include it.
    if (end > centralDirectoryOffset)
        return Status::malformed;

    // recordEnd becomes the next record's lower bound in checkLocalRecords.
    recordEnd = end;
    return Status::ok;
}

//==============================================================================
bool ZipArchiveReader::extractTo (const juce::File& directory, juce::String& error)
{
    // A failed readDirectory always leaves entries empty, and a zero count is refused there, so
    // this refuses both an unread and a rejected archive.
    if (fd < 0 || entries.empty())
    {
        error = "The archive has not been read.";
        return false;
    }

    ::posix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // A single writer handles every entry and reads from the same descriptor that was checked.
    ZipEntryWriter writer (fd, directory);
    for (const auto& entry : entries)
    {
        // The first bad entry stops the loop, and earlier entries stay written. The trim
        // comparison refuses names with leading or trailing white space, such as "bin/tool ".
        if (!entry.nameIsWellFormed || entry.isSymbolicLink() || !hubContent::isSafeArchiveEntry (entry.name) ||
            entry.name != entry.name.trim())
        {
            error = "Entry " + entry.name + " is not a safe file or folder.";
            return false;
        }

        if (!writer.extract (entry, error))
            return false;
    }

    return true;
}
