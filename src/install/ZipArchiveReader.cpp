#include "install/ZipArchiveReader.h"

#include "install/ZipBytes.h"
#include "install/ZipEntryWriter.h"
#include "security/HubSecurity.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using zipBytes::read16;
using zipBytes::read32;
using zipBytes::read64;
using zipBytes::readAt;

constexpr juce::uint32 localHeaderSignature = 0x04034b50;
constexpr juce::uint32 centralHeaderSignature = 0x02014b50;
constexpr juce::uint32 endRecordSignature = 0x06054b50;
constexpr juce::uint32 zip64EndRecordSignature = 0x06064b50;
constexpr juce::uint32 zip64LocatorSignature = 0x07064b50;
constexpr juce::uint32 dataDescriptorSignature = 0x08074b50;
constexpr juce::uint16 zip64ExtraId = 0x0001;

constexpr juce::uint16 encryptionFlags = 0x0041;    // traditional or strong encryption
constexpr juce::uint16 dataDescriptorFlag = 0x0008; // CRC and sizes follow the data

constexpr size_t localHeaderSize = 30;
constexpr size_t centralHeaderSize = 46;
constexpr size_t endRecordSize = 22;
constexpr size_t maxCommentSize = 65535;
constexpr size_t zip64LocatorSize = 20;
constexpr size_t zip64EndRecordSize = 56;
constexpr size_t maxDataDescriptorSize = 24;

constexpr juce::uint64 sizeEscape = 0xffffffff;
constexpr juce::uint64 diskEscape = 0xffff;

/** Reads a byte range of the archive front to back through one large buffer. */
class SequentialReader
{
public:
    SequentialReader (int fdToRead, juce::uint64 start, juce::uint64 end)
        : fd (fdToRead)
        , filePosition (start)
        , rangeEnd (end)
        , buffer (zipBytes::ioBufferSize)
    {
    }

    /** The next `size` bytes (at most 64 KiB), valid until the next call; null past the range or on a read error. */
    const unsigned char* next (size_t size)
    {
        if (tail - head < size)
        {
            std::memmove (buffer.data(), buffer.data() + head, tail - head);
            tail -= head;
            head = 0;

            const auto wanted =
                static_cast<size_t> (std::min<juce::uint64> (buffer.size() - tail, rangeEnd - filePosition));
            if (wanted > 0 && !readAt (fd, buffer.data() + tail, wanted, filePosition))
                return nullptr;

            tail += wanted;
            filePosition += wanted;
            if (tail - head < size)
                return nullptr;
        }

        const auto* result = buffer.data() + head;
        head += size;
        return result;
    }

private:
    int fd;
    juce::uint64 filePosition;
    juce::uint64 rangeEnd;
    std::vector<unsigned char> buffer;
    size_t head = 0;
    size_t tail = 0;
};

/** Replaces the 32-bit fields that say "see the ZIP64 extra field" by the 64-bit values from that field. */
bool applyZip64Extra (const unsigned char* extra, size_t length, juce::uint64& uncompressedSize,
                      juce::uint64& compressedSize, juce::uint64& localHeaderOffset, juce::uint64& diskStart)
{
    const bool needUncompressed = uncompressedSize == sizeEscape;
    const bool needCompressed = compressedSize == sizeEscape;
    const bool needOffset = localHeaderOffset == sizeEscape;
    const bool needDisk = diskStart == diskEscape;

    if (!(needUncompressed || needCompressed || needOffset || needDisk))
        return true;

    size_t position = 0;
    while (position + 4 <= length)
    {
        const auto id = read16 (extra + position);
        const size_t size = read16 (extra + position + 2);
        if (position + 4 + size > length)
            return false;

        if (id == 0x0001)
        {
            const auto* p = extra + position + 4;
            size_t left = size;
            const auto take64 = [&] (juce::uint64& value)
            {
                if (left < 8)
                    return false;
                value = read64 (p);
                p += 8;
                left -= 8;
                return true;
            };

            if ((needUncompressed && !take64 (uncompressedSize)) || (needCompressed && !take64 (compressedSize)) ||
                (needOffset && !take64 (localHeaderOffset)))
                return false;

            if (needDisk)
            {
                if (left < 4)
                    return false;
                diskStart = read32 (p);
            }
            return true;
        }

        position += 4 + size;
    }

    return false;
}

/** The ZIP64 field of an extra block (its data and length), or null. */
const unsigned char* findZip64Extra (const unsigned char* extra, size_t length, size_t& fieldLength)
{
    for (size_t position = 0; position + 4 <= length;)
    {
        const size_t size = read16 (extra + position + 2);
        if (position + 4 + size > length)
            return nullptr;
        if (read16 (extra + position) == zip64ExtraId)
        {
            fieldLength = size;
            return extra + position + 4;
        }
        position += 4 + size;
    }
    return nullptr;
}

/** A local header's escaped sizes from its ZIP64 field. That field should carry both sizes, uncompressed first;
    writers that give only the escaped ones are read in the same order. */
bool applyLocalZip64Sizes (const unsigned char* field, size_t length, juce::uint64& uncompressedSize,
                           juce::uint64& compressedSize)
{
    const bool needUncompressed = uncompressedSize == sizeEscape;
    const bool needCompressed = compressedSize == sizeEscape;
    if (!(needUncompressed || needCompressed))
        return true;
    if (field == nullptr)
        return false;

    if (length >= 16)
    {
        if (needUncompressed)
            uncompressedSize = read64 (field);
        if (needCompressed)
            compressedSize = read64 (field + 8);
        return true;
    }

    if (length < 8 || (needUncompressed && needCompressed))
        return false;
    (needUncompressed ? uncompressedSize : compressedSize) = read64 (field);
    return true;
}

/** The length of the data descriptor at the start of the bytes when it repeats the entry's CRC and sizes, else 0.
    Its signature is optional and its sizes are 4 or 8 bytes wide (8 with a ZIP64 local header, as a rule). */
size_t matchDataDescriptor (const unsigned char* bytes, size_t available, const ZipArchiveReader::Entry& entry,
                            bool preferWide)
{
    // A CRC may happen to equal the signature, so a descriptor without one is tried too.
    const bool startsWithSignature = available >= 4 && read32 (bytes) == dataDescriptorSignature;
    for (const bool withSignature : {true, false})
    {
        if (withSignature && !startsWithSignature)
            continue;

        for (const bool wide : {preferWide, !preferWide})
        {
            const auto* p = bytes + (withSignature ? 4 : 0);
            const size_t length = (withSignature ? 4u : 0u) + 4u + (wide ? 16u : 8u);
            if (length > available)
                continue;

            const auto compressed = wide ? read64 (p + 4) : read32 (p + 4);
            const auto uncompressed = wide ? read64 (p + 12) : read32 (p + 8);
            if (read32 (p) == entry.crc32 && compressed == entry.compressedSize &&
                uncompressed == entry.uncompressedSize)
                return length;
        }
    }
    return 0;
}

bool isWellFormedName (const unsigned char* bytes, size_t length, const juce::String& decoded)
{
    const auto* text = reinterpret_cast<const char*> (bytes);
    // The decoded name must spell the stored bytes exactly: what was checked is what gets created.
    return std::memchr (bytes, 0, length) == nullptr &&
           juce::CharPointer_UTF8::isValidString (text, static_cast<int> (length)) &&
           decoded.toStdString() == std::string (text, length);
}
} // namespace

//==============================================================================
bool ZipArchiveReader::Entry::isSymbolicLink() const
{
    // Unix-made archives keep the st_mode in the high half; S_IFLNK is 0120000.
    return ((externalAttributes >> 16) & 0170000) == 0120000;
}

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
    if (fd >= 0)
        ::close (fd);
}

ZipArchiveReader::Status ZipArchiveReader::readDirectory (juce::uint64 maxEntries)
{
    entries.clear();
    declaredEntryCount = 0;

    if (fd < 0)
        fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return Status::unreadable;

    struct stat info;
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
        return Status::unreadable;

    fileSize = static_cast<juce::uint64> (info.st_size);
    if (fileSize < endRecordSize)
        return Status::malformed;

    // The end record is in the last 22 bytes plus at most a 64 KiB comment; the last signature whose comment fits
    // in the file is the one.
    const auto tailSize = static_cast<size_t> (std::min<juce::uint64> (fileSize, endRecordSize + maxCommentSize));
    const auto tailStart = fileSize - tailSize;
    std::vector<unsigned char> tail (tailSize);
    if (!readAt (fd, tail.data(), tailSize, tailStart))
        return Status::unreadable;

    const unsigned char* end = nullptr;
    for (auto i = static_cast<std::ptrdiff_t> (tailSize - endRecordSize); i >= 0 && end == nullptr; --i)
    {
        const auto* candidate = tail.data() + i;
        if (read32 (candidate) == endRecordSignature &&
            static_cast<size_t> (i) + endRecordSize + read16 (candidate + 20) <= tailSize)
            end = candidate;
    }
    if (end == nullptr)
        return Status::malformed;

    const juce::uint64 endPosition = tailStart + static_cast<juce::uint64> (end - tail.data());
    juce::uint64 diskNumber = read16 (end + 4);
    juce::uint64 directoryDisk = read16 (end + 6);
    juce::uint64 entriesOnDisk = read16 (end + 8);
    juce::uint64 totalEntries = read16 (end + 10);
    juce::uint64 directorySize = read32 (end + 12);
    juce::uint64 directoryOffset = read32 (end + 16);
    juce::uint64 directoryLimit = endPosition;

    // ZIP64: only when the end record says that its values do not fit does the locator just before it point at the
    // 64-bit end record, whose values then stand. Elsewhere those 20 bytes are the directory's own.
    const bool deferredToZip64 = diskNumber == diskEscape || directoryDisk == diskEscape ||
                                 entriesOnDisk == diskEscape || totalEntries == diskEscape ||
                                 directorySize == sizeEscape || directoryOffset == sizeEscape;
    if (deferredToZip64 && endPosition >= zip64LocatorSize)
    {
        unsigned char locator[zip64LocatorSize];
        if (!readAt (fd, locator, zip64LocatorSize, endPosition - zip64LocatorSize))
            return Status::unreadable;

        if (read32 (locator) == zip64LocatorSignature)
        {
            const auto recordPosition = read64 (locator + 8);
            if (read32 (locator + 4) != 0 || read32 (locator + 16) > 1 ||
                recordPosition > endPosition - zip64LocatorSize ||
                endPosition - zip64LocatorSize - recordPosition < zip64EndRecordSize)
                return Status::malformed;

            unsigned char record[zip64EndRecordSize];
            if (!readAt (fd, record, zip64EndRecordSize, recordPosition))
                return Status::unreadable;
            if (read32 (record) != zip64EndRecordSignature)
                return Status::malformed;

            diskNumber = read32 (record + 16);
            directoryDisk = read32 (record + 20);
            entriesOnDisk = read64 (record + 24);
            totalEntries = read64 (record + 32);
            directorySize = read64 (record + 40);
            directoryOffset = read64 (record + 48);
            directoryLimit = recordPosition;
        }
    }

    if (diskNumber != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries)
        return Status::malformed;

    declaredEntryCount = totalEntries;
    if (totalEntries == 0 || totalEntries > maxEntries)
        return Status::badEntryCount;

    if (directoryOffset > directoryLimit || directorySize > directoryLimit - directoryOffset ||
        directorySize / centralHeaderSize < totalEntries)
        return Status::malformed;

    centralDirectoryOffset = directoryOffset;
    const auto status = readCentralDirectory (directoryOffset, directorySize, totalEntries);
    if (status != Status::ok)
        entries.clear();
    return status;
}

ZipArchiveReader::Status ZipArchiveReader::readCentralDirectory (juce::uint64 offset, juce::uint64 size,
                                                                 juce::uint64 count)
{
    SequentialReader in (fd, offset, offset + size);
    entries.reserve (static_cast<size_t> (count));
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
    std::vector<size_t> order (entries.size());
    std::iota (order.begin(), order.end(), size_t{0});
    std::sort (order.begin(), order.end(),
               [this] (size_t a, size_t b) { return entries[a].localHeaderOffset < entries[b].localHeaderOffset; });

    std::vector<unsigned char> scratch;
    juce::uint64 previousEnd = 0;
    for (const auto index : order)
    {
        auto& entry = entries[index];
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

    entry.dataOffset = entry.localHeaderOffset + localHeaderSize + nameLength + extraLength;
    if (entry.dataOffset > centralDirectoryOffset || entry.compressedSize > centralDirectoryOffset - entry.dataOffset)
        return Status::malformed;

    scratch.resize (nameLength + extraLength);
    if (!scratch.empty() && !readAt (fd, scratch.data(), scratch.size(), entry.localHeaderOffset + localHeaderSize))
        return Status::unreadable;

    if ((flags & encryptionFlags) != 0 || read16 (local + 8) != entry.method || nameLength != storedName.size() ||
        std::memcmp (scratch.data(), storedName.data(), nameLength) != 0)
        return Status::malformed;

    size_t zip64Length = 0;
    const auto* zip64 = findZip64Extra (scratch.data() + nameLength, extraLength, zip64Length);
    auto end = entry.dataOffset + entry.compressedSize;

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
        const auto available = static_cast<size_t> (std::min<juce::uint64> (
            maxDataDescriptorSize, centralDirectoryOffset - std::min (end, centralDirectoryOffset)));
        if (available > 0 && !readAt (fd, descriptor, available, end))
            return Status::unreadable;

        const auto length = matchDataDescriptor (descriptor, available, entry, zip64 != nullptr);
        if (length == 0)
            return Status::malformed;
        end += length;
    }

    if (end > centralDirectoryOffset)
        return Status::malformed;

    recordEnd = end;
    return Status::ok;
}

//==============================================================================
bool ZipArchiveReader::extractTo (const juce::File& directory, juce::String& error)
{
    if (fd < 0 || entries.empty())
    {
        error = "The archive has not been read.";
        return false;
    }

    ::posix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    ZipEntryWriter writer (fd, directory);
    for (const auto& entry : entries)
    {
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
