/*
 * Wraps POSIX open, write, fsync and rename into durable file operations. Bytes are written and
 * flushed through a descriptor before a write or copy counts as done, and the parent folder is
 * flushed afterwards so its entry change persists. writeTextAtomically chains writeNewTextFile and
 * replaceFile through a juce::TemporaryFile, while moveFile and copyFile wrap JUCE's own move and
 * copy with the same folder flushes.
 */
#include "platform/DurableFile.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace
{
bool flushDescriptor (int fd)
{
#if JUCE_MAC
    // fsync only reaches the drive's cache on macOS; F_FULLFSYNC asks the drive to write it through.
    if (::fcntl (fd, F_FULLFSYNC) == 0)
        return true;
#endif
    // Reached on every other platform, and on macOS when F_FULLFSYNC is refused.
    return ::fsync (fd) == 0;
}

bool syncPath (const juce::File& path, int flags)
{
    const int fd = ::open (path.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;

    const bool flushed = flushDescriptor (fd);
    // Close is attempted even after a failed flush, so the descriptor is never leaked. The result
    // is true only when both the flush and the close succeeded.
    return (::close (fd) == 0) && flushed;
}
} // namespace

namespace durableFile
{
bool writeAll (int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        // A write may take fewer bytes than asked. For example, with 10 bytes and 4 written, data
        // moves on by 4 and the loop writes the remaining 6.
        const auto written = ::write (fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= (size_t)written;
    }
    return true;
}

bool syncFile (const juce::File& file)
{
    return syncPath (file, O_RDONLY);
}

bool syncDirectory (const juce::File& directory)
{
    return syncPath (directory, O_RDONLY | O_DIRECTORY);
}

bool syncTree (const juce::File& folder)
{
#if JUCE_LINUX
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::syncfs (fd) == 0;
    return (::close (fd) == 0) && flushed;
#else
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator walk (fs::path (folder.getFullPathName().toStdString()),
                                           fs::directory_options::none, error);
    // An error from the iterator's constructor or from increment ends the walk, and the check
    // after the loop returns false.
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment (error))
    {
        // symlink_status does not follow links, so a link is neither synced nor descended into.
        // Only regular files and folders are flushed; any other type is skipped.
        const auto type = walk->symlink_status (error).type();
        if (error)
            return false;

        const juce::File path (walk->path().string());
        if (type == fs::file_type::regular && !syncFile (path))
            return false;
        if (type == fs::file_type::directory && !syncDirectory (path))
            return false;
    }
    // The walk yields only what lies inside the folder, so the folder's own entries are flushed
    // last.
    return !error && syncDirectory (folder);
#endif
}

bool writeNewTextFile (const juce::File& file, const juce::String& text)
{
    // Same bytes as File::replaceWithText (text, false, false, "\r\n").
    juce::MemoryOutputStream bytes;
    if (!bytes.writeText (text, false, false, "\r\n"))
        return false;

    const int fd =
        ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;

    const bool written =
        writeAll (fd, static_cast<const char*> (bytes.getData()), bytes.getDataSize()) && flushDescriptor (fd);
    const bool closed = ::close (fd) == 0;

    if (written && closed)
        return true;

    // O_EXCL guarantees this call created the file, so removing it cannot delete anything that
    // existed before.
    file.deleteFile();
    return false;
}

bool replaceFile (const juce::File& source, const juce::File& target)
{
    if (::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;
    return syncDirectory (target.getParentDirectory());
}

bool writeTextAtomically (const juce::File& target, const juce::String& text)
{
    // The temporary object removes its file on every path where the rename did not take it away.
    juce::TemporaryFile temp (target);
    // The rename runs only after the text was written and flushed, so the target never holds
    // partial text.
    return writeNewTextFile (temp.getFile(), text) && replaceFile (temp.getFile(), target);
}

bool moveFile (const juce::File& source, const juce::File& destination)
{
    if (!source.moveFileTo (destination))
        return false;

    syncDirectory (destination.getParentDirectory());
    // A move within one folder flushes that folder only once.
    if (source.getParentDirectory() != destination.getParentDirectory())
        syncDirectory (source.getParentDirectory());
    return true;
}

bool copyFile (const juce::File& source, const juce::File& destination)
{
    if (source.copyFileTo (destination) && syncFile (destination) && syncDirectory (destination.getParentDirectory()))
        return true;

    // This also covers a copy that succeeded but whose flush failed.
    destination.deleteFile();
    return false;
}
} // namespace durableFile
