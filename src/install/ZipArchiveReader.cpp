#include "install/ZipArchiveReader.h"

#include "security/HubSecurity.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace
{
constexpr juce::uint32 localHeaderSignature = 0x04034b50;
constexpr juce::uint32 centralHeaderSignature = 0x02014b50;
constexpr juce::uint32 endRecordSignature = 0x06054b50;
constexpr juce::uint32 zip64EndRecordSignature = 0x06064b50;
constexpr juce::uint32 zip64LocatorSignature = 0x07064b50;

constexpr size_t localHeaderSize = 30;
constexpr size_t centralHeaderSize = 46;
constexpr size_t endRecordSize = 22;
constexpr size_t maxCommentSize = 65535;
constexpr size_t zip64LocatorSize = 20;
constexpr size_t zip64EndRecordSize = 56;

constexpr juce::uint64 sizeEscape = 0xffffffff;
constexpr juce::uint64 diskEscape = 0xffff;

// Large reads and writes: a pack is hundreds of megabytes, and per-call overhead is what separates a slow
// extraction from a fast one.
constexpr size_t ioBufferSize = 1 << 20;

juce::uint16 read16 (const unsigned char* p)
{
    return static_cast<juce::uint16> (p[0] | (p[1] << 8));
}

juce::uint32 read32 (const unsigned char* p)
{
    return static_cast<juce::uint32> (p[0]) | (static_cast<juce::uint32> (p[1]) << 8) |
           (static_cast<juce::uint32> (p[2]) << 16) | (static_cast<juce::uint32> (p[3]) << 24);
}

juce::uint64 read64 (const unsigned char* p)
{
    return static_cast<juce::uint64> (read32 (p)) | (static_cast<juce::uint64> (read32 (p + 4)) << 32);
}

bool readAt (int fd, void* destination, size_t size, juce::uint64 offset)
{
    auto* d = static_cast<char*> (destination);
    while (size > 0)
    {
        const auto n = ::pread (fd, d, size, static_cast<off_t> (offset));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        d += n;
        size -= static_cast<size_t> (n);
        offset += static_cast<juce::uint64> (n);
    }
    return true;
}

bool writeAll (int fd, const unsigned char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t> (n);
    }
    return true;
}

/** Reads a byte range of the archive front to back through one large buffer. */
class SequentialReader
{
public:
    SequentialReader (int fdToRead, juce::uint64 start, juce::uint64 end)
        : fd (fdToRead)
        , filePosition (start)
        , rangeEnd (end)
        , buffer (ioBufferSize)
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

    // ZIP64: a locator just before the end record points at the 64-bit end record, whose values stand.
    if (endPosition >= zip64LocatorSize)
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

        const auto* extra = in.next (extraLength);
        if (extra == nullptr || !applyZip64Extra (extra, extraLength, entry.uncompressedSize, entry.compressedSize,
                                                  entry.localHeaderOffset, diskStart))
            return Status::malformed;

        if (in.next (commentLength) == nullptr)
            return Status::malformed;

        // Only what can be extracted faithfully: one disk, no encryption (traditional or strong), stored or
        // deflated, and stored data exactly as long as the file it holds.
        if (diskStart != 0 || (flags & 0x0041) != 0 || (entry.method != 0 && entry.method != 8) ||
            (entry.method == 0 && entry.compressedSize != entry.uncompressedSize))
            return Status::malformed;

        entries.push_back (std::move (entry));
    }

    // Each entry's data must lie between its local header and the central directory.
    for (auto& entry : entries)
    {
        unsigned char local[localHeaderSize];
        if (entry.localHeaderOffset > centralDirectoryOffset ||
            centralDirectoryOffset - entry.localHeaderOffset < localHeaderSize)
            return Status::malformed;
        if (!readAt (fd, local, localHeaderSize, entry.localHeaderOffset))
            return Status::unreadable;
        if (read32 (local) != localHeaderSignature)
            return Status::malformed;

        entry.dataOffset = entry.localHeaderOffset + localHeaderSize + read16 (local + 26) + read16 (local + 28);
        if (entry.dataOffset > centralDirectoryOffset ||
            entry.compressedSize > centralDirectoryOffset - entry.dataOffset)
            return Status::malformed;
    }

    return Status::ok;
}

//==============================================================================
class ZipArchiveReader::Extraction
{
public:
    Extraction (int archiveFd, const juce::File& directory)
        : fd (archiveFd)
        , rootPath (directory.getFullPathName().toStdString() + "/")
        , input (ioBufferSize)
        , output (ioBufferSize)
    {
        std::memset (&stream, 0, sizeof (stream));
        inflaterReady = inflateInit2 (&stream, -MAX_WBITS) == Z_OK;
    }

    ~Extraction()
    {
        if (inflaterReady)
            inflateEnd (&stream);
    }

    bool extract (const Entry& entry, juce::String& error)
    {
        const auto relative = entry.name.toStdString();

        if (entry.isDirectory())
            return makeDirectories (relative.substr (0, relative.size() - 1), error);

        const auto slash = relative.rfind ('/');
        if (slash != std::string::npos && !makeDirectories (relative.substr (0, slash), error))
            return false;

        const auto path = rootPath + relative;
        const int out = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0)
        {
            error = "Failed to write to target file: " + juce::String (juce::CharPointer_UTF8 (path.c_str()));
            return false;
        }

        bool ok = writeData (out, entry, error);
        if (ok)
            setModificationTime (out, entry);

        if (::close (out) != 0 && ok)
        {
            error = "Failed to write to target file: " + juce::String (juce::CharPointer_UTF8 (path.c_str()));
            ok = false;
        }
        return ok;
    }

private:
    /** Creates the folder and its missing parents below the root. The folder is fresh and only this object writes
        into it, so a name it has not made itself that is already taken is a file of the archive: a clash. */
    bool makeDirectories (const std::string& relative, juce::String& error)
    {
        if (relative.empty() || directories.count (relative) != 0)
            return true;

        const auto slash = relative.rfind ('/');
        if (slash != std::string::npos && !makeDirectories (relative.substr (0, slash), error))
            return false;

        const auto path = rootPath + relative;
        if (::mkdir (path.c_str(), 0777) != 0)
        {
            error = "Failed to create target folder: " + juce::String (juce::CharPointer_UTF8 (path.c_str()));
            return false;
        }

        directories.insert (relative);
        return true;
    }

    bool writeData (int out, const Entry& entry, juce::String& error)
    {
        const auto fail = [&] (const juce::String& reason)
        {
            error = "Entry " + entry.name + " " + reason;
            return false;
        };

        juce::uint64 position = entry.dataOffset;
        juce::uint64 remainingInput = entry.compressedSize;
        juce::uint64 produced = 0;
        uLong crc = crc32 (0L, nullptr, 0);

        const auto readInput = [&] (size_t& count)
        {
            count = static_cast<size_t> (std::min<juce::uint64> (remainingInput, input.size()));
            if (!readAt (fd, input.data(), count, position))
                return false;
            position += count;
            remainingInput -= count;
            return true;
        };

        const auto emit = [&] (const unsigned char* data, size_t count)
        {
            crc = crc32 (crc, data, static_cast<uInt> (count));
            produced += count;
            return writeAll (out, data, count);
        };

        if (entry.method == 0)
        {
            while (remainingInput > 0)
            {
                size_t count = 0;
                if (!readInput (count))
                    return fail ("could not be read from the archive.");
                if (!emit (input.data(), count))
                    return fail ("could not be written to disk.");
            }
        }
        else
        {
            if (!inflaterReady || inflateReset (&stream) != Z_OK)
                return fail ("could not be decompressed.");

            for (;;)
            {
                if (stream.avail_in == 0)
                {
                    if (remainingInput == 0)
                        return fail ("is truncated or corrupt.");

                    size_t count = 0;
                    if (!readInput (count))
                        return fail ("could not be read from the archive.");
                    stream.next_in = input.data();
                    stream.avail_in = static_cast<uInt> (count);
                }

                // Room for one byte past the declared size, so that data longer than declared is caught at once and
                // never written.
                const auto room =
                    static_cast<uInt> (std::min<juce::uint64> (output.size(), entry.uncompressedSize - produced + 1));
                stream.next_out = output.data();
                stream.avail_out = room;

                const auto result = inflate (&stream, Z_NO_FLUSH);
                if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                    return fail ("is corrupt.");

                const auto count = static_cast<size_t> (room - stream.avail_out);
                if (produced + count > entry.uncompressedSize)
                    return fail ("holds more data than it declares.");
                if (count > 0 && !emit (output.data(), count))
                    return fail ("could not be written to disk.");

                if (result == Z_STREAM_END)
                    break;
            }
        }

        if (produced != entry.uncompressedSize)
            return fail ("holds less data than it declares.");
        if (crc != entry.crc32)
            return fail ("failed its CRC-32 check.");
        return true;
    }

    /** The entry's time as the file's modification and access time (zip times are local times). */
    void setModificationTime (int out, const Entry& entry)
    {
        const auto key = (static_cast<juce::uint32> (entry.dosDate) << 16) | entry.dosTime;
        if (key != cachedTimeKey)
        {
            std::tm parts{};
            parts.tm_year = 80 + (entry.dosDate >> 9);
            parts.tm_mon = ((entry.dosDate >> 5) & 15) - 1;
            parts.tm_mday = entry.dosDate & 31;
            parts.tm_hour = entry.dosTime >> 11;
            parts.tm_min = (entry.dosTime >> 5) & 63;
            parts.tm_sec = (entry.dosTime & 31) * 2;
            parts.tm_isdst = -1;
            cachedTime = std::mktime (&parts);
            cachedTimeKey = key;
        }

        if (cachedTime == static_cast<std::time_t> (-1))
            return;

        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = cachedTime;
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::futimens (out, times);
    }

    int fd;
    std::string rootPath;
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;
    z_stream stream;
    bool inflaterReady = false;
    std::unordered_set<std::string> directories;
    juce::uint32 cachedTimeKey = 0xffffffff;
    std::time_t cachedTime = -1;
};

bool ZipArchiveReader::extractTo (const juce::File& directory, juce::String& error)
{
    if (fd < 0 || entries.empty())
    {
        error = "The archive has not been read.";
        return false;
    }

    ::posix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    Extraction extraction (fd, directory);
    for (const auto& entry : entries)
    {
        if (!entry.nameIsWellFormed || entry.isSymbolicLink() || !hubContent::isSafeArchiveEntry (entry.name) ||
            entry.name != entry.name.trim())
        {
            error = "Entry " + entry.name + " is not a safe file or folder.";
            return false;
        }

        if (!extraction.extract (entry, error))
            return false;
    }

    return true;
}
