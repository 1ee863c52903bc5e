/*
 * Extracts zip entries below a root folder. extract makes the entry's parent folders and creates
 * its file, then writeData passes the data through copyStored or inflateData. Both send every
 * output block to emit, which keeps the running size and CRC that writeData checks against the
 * entry. The inflater, both buffers, the set of folders made and the last converted time are
 * reused across calls.
 */
#include "install/ZipEntryWriter.h"

#include "install/ZipBytes.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using zipBytes::readAt;

ZipEntryWriter::ZipEntryWriter (int archiveFd, const juce::File& directory)
    : fd (archiveFd)
    , rootPath (directory.getFullPathName().toStdString() + "/")
    , input (zipBytes::ioBufferSize)
    , output (zipBytes::ioBufferSize)
{
    std::memset (&stream, 0, sizeof (stream));
    // Negative window bits select raw deflate with no zlib header. A failure here is reported only
    // when a deflated entry is met.
    inflaterReady = inflateInit2 (&stream, -MAX_WBITS) == Z_OK;
}

ZipEntryWriter::~ZipEntryWriter()
{
    if (inflaterReady)
        inflateEnd (&stream);
}

bool ZipEntryWriter::extract (const ZipArchiveReader::Entry& entry, juce::String& error)
{
    const auto relative = entry.name.toStdString();

    // A directory name ends in a slash, which is dropped: "a/b/" makes "a/b".
    if (entry.isDirectory())
        return makeDirectories (relative.substr (0, relative.size() - 1), error);

    const auto slash = relative.rfind ('/');
    if (slash != std::string::npos && !makeDirectories (relative.substr (0, slash), error))
        return false;

    const auto path = rootPath + relative;
    // O_EXCL fails on any existing path and O_NOFOLLOW refuses a final link, so an entry never
    // replaces or writes through anything already there.
    const int out = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0)
    {
        error = "Failed to write to target file: " + juce::String (juce::CharPointer_UTF8 (path.c_str()));
        return false;
    }

    bool ok = writeData (out, entry, error);
    // The time is set after the last write, since each write would move the modification time
    // again.
    if (ok)
        setModificationTime (out, entry);

    // close can report a deferred write error, so it can still fail an entry whose data looked
    // written; an earlier message is kept.
    if (::close (out) != 0 && ok)
    {
        error = "Failed to write to target file: " + juce::String (juce::CharPointer_UTF8 (path.c_str()));
        ok = false;
    }
    return ok;
}

/** Creates the folder and its missing parents below the root. The folder is fresh and only this object writes into
    it, so a name it has not made itself that is already taken is a file of the archive: a clash. */
bool ZipEntryWriter::makeDirectories (const std::string& relative, juce::String& error)
{
    // The set spares repeated mkdir calls for folders shared by many entries; the recursion
    // creates parents before children.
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

bool ZipEntryWriter::writeData (int out, const ZipArchiveReader::Entry& entry, juce::String& error)
{
    DataProgress progress{out, entry.dataOffset, entry.compressedSize, 0, crc32 (0L, nullptr, 0)};

    const char* failure = entry.method == 0 ? copyStored (progress) : inflateData (progress, entry);
    // These checks run only after all the data is written, so a short entry or a bad CRC leaves
    // its file behind.
    if (failure == nullptr && progress.produced != entry.uncompressedSize)
        failure = "holds less data than it declares.";
    if (failure == nullptr && progress.crc != entry.crc32)
        failure = "failed its CRC-32 check.";

    if (failure == nullptr)
        return true;

    error = "Entry " + entry.name + " " + failure;
    return false;
}

bool ZipEntryWriter::readInput (DataProgress& progress, size_t& count)
{
    // Each read is at most one buffer: a 2.5 MiB entry is read as 1 MiB, 1 MiB, then 0.5 MiB.
    count = static_cast<size_t> (std::min<juce::uint64> (progress.remainingInput, input.size()));
    if (!readAt (fd, input.data(), count, progress.position))
        return false;
    progress.position += count;
    progress.remainingInput -= count;
    return true;
}

bool ZipEntryWriter::emit (DataProgress& progress, const unsigned char* data, size_t count)
{
    progress.crc = crc32 (progress.crc, data, static_cast<uInt> (count));
    progress.produced += count;
    return zipBytes::writeAll (progress.out, data, count);
}

const char* ZipEntryWriter::copyStored (DataProgress& progress)
{
    while (progress.remainingInput > 0)
    {
        size_t count = 0;
        if (!readInput (progress, count))
            return "could not be read from the archive.";
        if (!emit (progress, input.data(), count))
            return "could not be written to disk.";
    }
    return nullptr;
}

const char* ZipEntryWriter::inflateData (DataProgress& progress, const ZipArchiveReader::Entry& entry)
{
    if (!inflaterReady || inflateReset (&stream) != Z_OK)
        return "could not be decompressed.";

    for (;;)
    {
        // Input left from the previous inflate call is used up before more is read. If the stored
        // bytes run out without Z_STREAM_END, the stream never finished.
        if (stream.avail_in == 0)
        {
            if (progress.remainingInput == 0)
                return "is truncated or corrupt.";

            size_t count = 0;
            if (!readInput (progress, count))
                return "could not be read from the archive.";
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt> (count);
        }

        // Room for one byte past the declared size, so that data longer than declared is caught at once and never
        // written.
        const auto room =
            static_cast<uInt> (std::min<juce::uint64> (output.size(), entry.uncompressedSize - progress.produced + 1));
        // Example: for a 10-byte entry with 4 bytes produced, room is 7, so a seventh byte here
        // reveals the excess.
        stream.next_out = output.data();
        stream.avail_out = room;

        const auto result = inflate (&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR means only that no progress was possible on this call, not corruption; the
        // loop goes on with fresh input.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return "is corrupt.";

        const auto count = static_cast<size_t> (room - stream.avail_out);
        if (progress.produced + count > entry.uncompressedSize)
            return "holds more data than it declares.";
        if (count > 0 && !emit (progress, output.data(), count))
            return "could not be written to disk.";

        // Stored bytes still unread at the stream's end are ignored; writeData's size and CRC
        // checks still apply.
        if (result == Z_STREAM_END)
            return nullptr;
    }
}

/** The entry's time as the file's modification and access time (zip times are local times). */
void ZipEntryWriter::setModificationTime (int out, const ZipArchiveReader::Entry& entry)
{
    // Date and time pack into one key, so entries that share a timestamp reuse the converted
    // value.
    const auto key = (static_cast<juce::uint32> (entry.dosDate) << 16) | entry.dosTime;
    if (key != cachedTimeKey)
    {
        std::tm parts{};
        // DOS dates count years from 1980 and halve the seconds. For example, time 0x6E0F gives
        // hour 13, minute 48 and second 15*2=30.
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

    // mktime returns -1 for a time it cannot represent; the file then keeps the time it was
    // written.
    if (cachedTime == static_cast<std::time_t> (-1))
        return;

    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = cachedTime;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::futimens (out, times);
}
