#include "DiskImage.h"

#include "FileSystemUtilities.h"
#include "Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace diskImage
{
const char* const volumeMarkerName = ".orven-volume";
}

namespace
{
const char magic[8] = {'O', 'R', 'V', 'E', 'N', 'D', 'M', 'G'};
constexpr uint32_t formatVersion = 1;
constexpr size_t entryHeaderSize = 20;
constexpr size_t maximumPathLength = 4096;
constexpr size_t bufferSize = 1 << 20;

constexpr uint8_t kindDirectory = 'D';
constexpr uint8_t kindFile = 'F';
constexpr uint8_t kindLink = 'L';
constexpr uint8_t kindEnd = 'E';

void putU32 (unsigned char* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = (unsigned char)(value >> (8 * i));
}

void putU64 (unsigned char* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = (unsigned char)(value >> (8 * i));
}

uint32_t getU32 (const unsigned char* in)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

uint64_t getU64 (const unsigned char* in)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

//==============================================================================
/** Buffered writer that hashes everything it writes. */
class ImageWriter
{
public:
    explicit ImageWriter (int fileDescriptor)
        : fd (fileDescriptor)
    {
        buffer.reserve (bufferSize);
    }

    bool write (const void* data, size_t size)
    {
        hash.update (data, size);
        const auto* bytes = static_cast<const char*> (data);
        while (size > 0)
        {
            const auto room = bufferSize - buffer.size();
            const auto chunk = std::min (room, size);
            buffer.insert (buffer.end(), bytes, bytes + chunk);
            bytes += chunk;
            size -= chunk;
            if (buffer.size() == bufferSize && !flush())
                return false;
        }
        return true;
    }

    bool writeTrailer()
    {
        const auto digest = hash.finishRaw();
        buffer.insert (buffer.end(), digest.begin(), digest.end());
        return flush();
    }

    bool flush()
    {
        if (!fsUtil::writeAll (fd, buffer.data(), buffer.size()))
            return false;
        buffer.clear();
        return true;
    }

private:
    int fd;
    std::vector<char> buffer;
    Sha256 hash;
};

struct EntryHeader
{
    uint8_t kind = 0;
    uint32_t mode = 0;
    std::string path;
    uint64_t payloadLength = 0;
};

bool writeEntryHeader (ImageWriter& writer, const EntryHeader& entry)
{
    unsigned char header[entryHeaderSize] = {};
    header[0] = entry.kind;
    putU32 (header + 4, entry.mode);
    putU32 (header + 8, (uint32_t)entry.path.size());
    putU64 (header + 12, entry.payloadLength);
    return writer.write (header, sizeof (header)) && writer.write (entry.path.data(), entry.path.size());
}

/** Writes the entries below `folder`, whose image path is `prefix` (empty for the volume's top level). */
bool writeTree (ImageWriter& writer, const fs::path& folder, const std::string& prefix, std::string& error)
{
    std::vector<std::string> names;
    if (!fsUtil::listDirectory (folder, names, error))
        return false;
    std::sort (names.begin(), names.end());

    std::vector<char> chunk;
    for (const auto& name : names)
    {
        if (prefix.empty() && name == diskImage::volumeMarkerName)
        {
            error = "the name " + name + " is reserved at the top of a volume";
            return false;
        }

        const auto source = folder / name;
        const auto imagePath = prefix.empty() ? name : prefix + "/" + name;
        if (imagePath.size() > maximumPathLength)
        {
            error = imagePath + ": path too long";
            return false;
        }

        struct stat info;
        if (::lstat (source.c_str(), &info) != 0)
        {
            error = source.string() + ": " + std::strerror (errno);
            return false;
        }

        EntryHeader entry;
        entry.path = imagePath;
        entry.mode = (uint32_t)(info.st_mode & 0777);

        if (S_ISDIR (info.st_mode))
        {
            entry.kind = kindDirectory;
            if (!writeEntryHeader (writer, entry) || !writeTree (writer, source, imagePath, error))
            {
                if (error.empty())
                    error = "write failed: " + std::string (std::strerror (errno));
                return false;
            }
        }
        else if (S_ISLNK (info.st_mode))
        {
            std::string target;
            if (!fsUtil::readLink (source, target, error))
                return false;
            entry.kind = kindLink;
            entry.mode = 0777;
            entry.payloadLength = target.size();
            if (!writeEntryHeader (writer, entry) || !writer.write (target.data(), target.size()))
            {
                error = "write failed: " + std::string (std::strerror (errno));
                return false;
            }
        }
        else if (S_ISREG (info.st_mode))
        {
            fsUtil::FileHandle in (::open (source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            struct stat opened;
            if (!in.valid() || ::fstat (in.get(), &opened) != 0 || !S_ISREG (opened.st_mode))
            {
                error = source.string() + ": " + std::strerror (errno);
                return false;
            }

            entry.kind = kindFile;
            entry.payloadLength = (uint64_t)opened.st_size;
            if (!writeEntryHeader (writer, entry))
            {
                error = "write failed: " + std::string (std::strerror (errno));
                return false;
            }

            chunk.resize (bufferSize);
            uint64_t remaining = entry.payloadLength;
            while (remaining > 0)
            {
                const auto wanted = (size_t)std::min<uint64_t> (remaining, chunk.size());
                const auto got = fsUtil::readFully (in.get(), chunk.data(), wanted);
                if (got != wanted)
                {
                    error = source.string() + ": the file changed while it was being read";
                    return false;
                }
                if (!writer.write (chunk.data(), got))
                {
                    error = "write failed: " + std::string (std::strerror (errno));
                    return false;
                }
                remaining -= got;
            }
            char extra;
            if (fsUtil::readFully (in.get(), &extra, 1) != 0)
            {
                error = source.string() + ": the file changed while it was being read";
                return false;
            }
        }
        else
        {
            error = source.string() + ": unsupported file type";
            return false;
        }
    }
    return true;
}

//==============================================================================
/** Buffered reader that hashes everything it reads, except the trailer. */
class ImageReader
{
public:
    explicit ImageReader (int fileDescriptor)
        : fd (fileDescriptor)
        , buffer (bufferSize)
    {
    }

    bool read (void* destination, size_t size, bool hashed = true)
    {
        auto* out = static_cast<char*> (destination);
        while (size > 0)
        {
            if (position == filled && !refill())
                return false;
            const auto chunk = std::min (size, filled - position);
            std::memcpy (out, buffer.data() + position, chunk);
            if (hashed)
                hash.update (buffer.data() + position, chunk);
            position += chunk;
            out += chunk;
            size -= chunk;
        }
        return true;
    }

    bool atEnd() { return position == filled && !refill(); }

    std::string digest() { return hash.finishRaw(); }

private:
    bool refill()
    {
        position = 0;
        filled = fsUtil::readFully (fd, buffer.data(), buffer.size());
        return filled > 0;
    }

    int fd;
    std::vector<char> buffer;
    size_t position = 0, filled = 0;
    Sha256 hash;
};

bool isSafeImagePath (const std::string& path)
{
    if (path.empty() || path.size() > maximumPathLength || path.front() == '/' || path.back() == '/')
        return false;
    if (path.find ('\0') != std::string::npos)
        return false;

    size_t start = 0;
    for (;;)
    {
        const auto end = path.find ('/', start);
        const auto segment = path.substr (start, end == std::string::npos ? std::string::npos : end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return path != diskImage::volumeMarkerName;
}

std::string parentOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string() : path.substr (0, slash);
}

/** Unpacks the entries; created folders are listed in creation order for the final permission pass. */
bool unpack (ImageReader& reader, const fs::path& mountFolder, std::vector<fs::path>& folders, std::string& error)
{
    const auto notRecognised = [&error]
    {
        error = "image not recognized";
        return false;
    };

    char header[16];
    if (!reader.read (header, sizeof (header)) || std::memcmp (header, magic, sizeof (magic)) != 0 ||
        getU32 (reinterpret_cast<unsigned char*> (header) + 8) != formatVersion)
        return notRecognised();

    std::set<std::string> directories{std::string()};
    std::set<std::string> seen;
    std::vector<char> chunk (bufferSize);

    for (;;)
    {
        unsigned char raw[entryHeaderSize];
        if (!reader.read (raw, sizeof (raw)))
            return notRecognised();

        EntryHeader entry;
        entry.kind = raw[0];
        entry.mode = getU32 (raw + 4);
        const auto pathLength = getU32 (raw + 8);
        entry.payloadLength = getU64 (raw + 12);

        if (entry.kind == kindEnd)
        {
            if (pathLength != 0 || entry.payloadLength != 0)
                return notRecognised();
            break;
        }

        if (pathLength == 0 || pathLength > maximumPathLength)
            return notRecognised();
        entry.path.resize (pathLength);
        if (!reader.read (entry.path.data(), pathLength))
            return notRecognised();

        // Every entry must sit in a folder this image made, so nothing is ever written through a link.
        if (!isSafeImagePath (entry.path) || directories.count (parentOf (entry.path)) == 0 ||
            !seen.insert (entry.path).second)
            return notRecognised();

        const auto target = mountFolder / entry.path;

        if (entry.kind == kindDirectory)
        {
            if (entry.payloadLength != 0)
                return notRecognised();
            if (::mkdir (target.c_str(), 0700) != 0)
            {
                error = target.string() + ": " + std::strerror (errno);
                return false;
            }
            directories.insert (entry.path);
            folders.push_back (target);
        }
        else if (entry.kind == kindLink)
        {
            if (entry.payloadLength == 0 || entry.payloadLength > maximumPathLength)
                return notRecognised();
            std::string linkTarget ((size_t)entry.payloadLength, '\0');
            if (!reader.read (linkTarget.data(), linkTarget.size()) || linkTarget.find ('\0') != std::string::npos)
                return notRecognised();
            if (::symlink (linkTarget.c_str(), target.c_str()) != 0)
            {
                error = target.string() + ": " + std::strerror (errno);
                return false;
            }
        }
        else if (entry.kind == kindFile)
        {
            fsUtil::FileHandle out (
                ::open (target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!out.valid())
            {
                error = target.string() + ": " + std::strerror (errno);
                return false;
            }

            uint64_t remaining = entry.payloadLength;
            while (remaining > 0)
            {
                const auto wanted = (size_t)std::min<uint64_t> (remaining, chunk.size());
                if (!reader.read (chunk.data(), wanted))
                    return notRecognised();
                if (!fsUtil::writeAll (out.get(), chunk.data(), wanted))
                {
                    error = target.string() + ": " + std::strerror (errno);
                    return false;
                }
                remaining -= wanted;
            }

            if (::fchmod (out.get(), (entry.mode & 0111) != 0 ? 0555 : 0444) != 0)
            {
                error = target.string() + ": " + std::strerror (errno);
                return false;
            }
        }
        else
        {
            return notRecognised();
        }
    }

    char trailer[32];
    if (!reader.read (trailer, sizeof (trailer), false) || !reader.atEnd())
        return notRecognised();
    if (reader.digest() != std::string (trailer, sizeof (trailer)))
    {
        error = "image checksum mismatch (the image is corrupt)";
        return false;
    }
    return true;
}

std::string markerText (const fs::path& canonicalMountFolder, const fs::path& image)
{
    return "orven-mactools attached volume\nimage=" + image.string() + "\nmountpoint=" + canonicalMountFolder.string() +
           "\n";
}

/** True when the folder holds a marker naming that very folder. */
bool hasMatchingMarker (const fs::path& folder)
{
    std::error_code ec;
    const auto canonical = fs::canonical (folder, ec);
    if (ec)
        return false;

    const auto marker = canonical / diskImage::volumeMarkerName;
    struct stat info;
    if (::lstat (marker.c_str(), &info) != 0 || !S_ISREG (info.st_mode) || info.st_size > 65536)
        return false;

    std::string text;
    if (!fsUtil::readSmallFile (marker, text))
        return false;

    return text.rfind ("orven-mactools attached volume\n", 0) == 0 &&
           text.find ("\nmountpoint=" + canonical.string() + "\n") != std::string::npos;
}
} // namespace

namespace diskImage
{
bool make (const fs::path& sourceFolder, const fs::path& image, std::string& error)
{
    struct stat info;
    if (::stat (sourceFolder.c_str(), &info) != 0 || !S_ISDIR (info.st_mode))
    {
        error = sourceFolder.string() + ": not a folder";
        return false;
    }

    const auto partial = fs::path (image.string() + ".partial-" + std::to_string (::getpid()));
    fsUtil::FileHandle out (::open (partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!out.valid())
    {
        error = image.string() + ": " + std::strerror (errno);
        return false;
    }

    ImageWriter writer (out.get());
    unsigned char header[16] = {};
    std::memcpy (header, magic, sizeof (magic));
    putU32 (header + 8, formatVersion);

    EntryHeader end;
    end.kind = kindEnd;

    const bool ok = writer.write (header, sizeof (header)) && writeTree (writer, sourceFolder, {}, error) &&
                    writeEntryHeader (writer, end) && writer.writeTrailer() && ::fsync (out.get()) == 0;
    if (!ok || ::fchmod (out.get(), 0644) != 0 || !out.close() || ::rename (partial.c_str(), image.c_str()) != 0)
    {
        if (error.empty())
            error = image.string() + ": " + std::strerror (errno);
        ::unlink (partial.c_str());
        return false;
    }
    return true;
}

bool attach (const fs::path& image, const fs::path& mountFolder, std::string& error)
{
    fsUtil::FileHandle in (::open (image.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (!in.valid() || ::fstat (in.get(), &info) != 0)
    {
        error = std::strerror (errno);
        return false;
    }
    if (!S_ISREG (info.st_mode))
    {
        error = "image not recognized";
        return false;
    }

    bool createdMountFolder = false;
    struct stat mountInfo;
    if (::lstat (mountFolder.c_str(), &mountInfo) == 0)
    {
        if (!S_ISDIR (mountInfo.st_mode))
        {
            error = "mount point is not a folder";
            return false;
        }
        std::vector<std::string> existing;
        if (!fsUtil::listDirectory (mountFolder, existing, error))
            return false;
        if (!existing.empty())
        {
            error = "mount point is not empty";
            return false;
        }
    }
    else if (::mkdir (mountFolder.c_str(), 0700) == 0)
    {
        createdMountFolder = true;
    }
    else
    {
        error = mountFolder.string() + ": " + std::strerror (errno);
        return false;
    }

    std::error_code ec;
    const auto canonicalMount = fs::canonical (mountFolder, ec);
    const auto absoluteImage = fs::absolute (image, ec);

    const auto cleanUp = [&]
    {
        std::vector<std::string> names;
        std::string ignored;
        if (fsUtil::listDirectory (mountFolder, names, ignored))
            for (const auto& name : names)
                fsUtil::removeTree (mountFolder / name, ignored);
        if (createdMountFolder)
            ::rmdir (mountFolder.c_str());
    };

    ImageReader reader (in.get());
    std::vector<fs::path> folders;
    if (!unpack (reader, mountFolder, folders, error))
    {
        cleanUp();
        return false;
    }

    if (!fsUtil::writeSmallFile (canonicalMount / diskImage::volumeMarkerName,
                                 markerText (canonicalMount, absoluteImage), 0444, error))
    {
        cleanUp();
        return false;
    }

    // Read-only from the bottom up, the mount folder last.
    folders.push_back (mountFolder);
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    {
        if (::chmod (it->c_str(), 0555) != 0)
        {
            error = it->string() + ": " + std::strerror (errno);
            fsUtil::makeTreeWritable (mountFolder);
            cleanUp();
            return false;
        }
    }
    return true;
}

bool detach (const fs::path& mountFolder, std::string& error)
{
    struct stat info;
    if (::lstat (mountFolder.c_str(), &info) != 0)
    {
        error = std::strerror (errno);
        return false;
    }
    if (!S_ISDIR (info.st_mode) || !hasMatchingMarker (mountFolder))
    {
        error = "not a mounted disk image volume";
        return false;
    }
    return fsUtil::removeTree (mountFolder, error);
}

bool isInsideAttachedVolume (const fs::path& path)
{
    std::error_code ec;
    auto current = fs::weakly_canonical (fs::absolute (path, ec), ec);
    if (ec)
        return false;

    for (;; current = current.parent_path())
    {
        if (hasMatchingMarker (current))
            return true;
        if (current == current.root_path() || current.empty())
            return false;
    }
}
} // namespace diskImage
