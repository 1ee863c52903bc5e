/*
 * Copies a file, symbolic link or folder tree with POSIX calls, keeping permission bits and access
 * and modification times. `treeCopy::copy` picks the target path and creates its missing parents,
 * then hands the source to `Copier::copyEntry`, which dispatches on the `lstat` type and recurses
 * through `copyFolder` for folders. Every `Copier` method writes its message into the caller's
 * shared `error` string and returns false, which ends the whole walk at the first failure. One 1
 * MiB buffer is reused for the contents of every file.
 */
#include "TreeCopy.h"

#include "FileSystemUtilities.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct Copier
{
    bool ownerWritable;
    std::string& error;
    std::vector<char> buffer = std::vector<char> (1 << 20);

    // Keeps the permission, setuid, setgid and sticky bits and adds owner write when asked; for
    // example 0444 becomes 0644.
    mode_t modeFor (const struct stat& info) const
    {
        auto mode = info.st_mode & 07777;
        if (ownerWritable)
            mode |= S_IWUSR;
        return mode;
    }

    // Reads `errno`, so it must be called straight after the failing system call, before anything
    // else can change it.
    bool fail (const fs::path& path)
    {
        error = path.string() + ": " + std::strerror (errno);
        return false;
    }

    void keepTimes (const fs::path& path, const struct stat& info)
    {
        // The times are set on the path itself rather than on what it points to, so a link keeps
        // its own times; a failure here is ignored.
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::utimensat (AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    /** Removes whatever is at the destination unless it is a folder, which is merged into instead. */
    bool clearForNonFolder (const fs::path& destination)
    {
        struct stat existing;
        // A missing destination is fine; any other `lstat` failure is reported.
        if (::lstat (destination.c_str(), &existing) != 0)
            return errno == ENOENT || fail (destination);
        // An existing folder is never removed: this returns false with the message below.
        if (S_ISDIR (existing.st_mode))
        {
            error = destination.string() + ": is a folder";
            return false;
        }
        return ::unlink (destination.c_str()) == 0 || fail (destination);
    }

    bool copyFile (const fs::path& source, const fs::path& destination, const struct stat& info)
    {
        // Without `O_NOFOLLOW`, a link swapped in after the `lstat` in `copyEntry` would be
        // followed.
        fsUtil::FileHandle in (::open (source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in.valid())
            return fail (source);
        if (!clearForNonFolder (destination))
            return false;

        // `O_EXCL` makes creation fail if something reappeared after the destination was cleared;
        // the file starts at 0600 until `fchmod` sets its final mode.
        fsUtil::FileHandle out (
            ::open (destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid())
            return fail (destination);

        for (;;)
        {
            const auto got = ::read (in.get(), buffer.data(), buffer.size());
            // An interrupted read has copied nothing, so it is simply retried.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return fail (source);
            if (got == 0)
                break;
            if (!fsUtil::writeAll (out.get(), buffer.data(), (size_t)got))
                return fail (destination);
        }

        // The mode and times are set only after all contents are written, because writing would
        // change the modification time.
        if (::fchmod (out.get(), modeFor (info)) != 0)
            return fail (destination);
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        ::futimens (out.get(), times);
        // A failed close can still mean lost data, so its result counts.
        return out.close() || fail (destination);
    }

    bool copyLink (const fs::path& source, const fs::path& destination, const struct stat& info)
    {
        std::string target;
        if (!fsUtil::readLink (source, target, error) || !clearForNonFolder (destination))
            return false;
        if (::symlink (target.c_str(), destination.c_str()) != 0)
            return fail (destination);
        keepTimes (destination, info);
        return true;
    }

    bool copyFolder (const fs::path& source, const fs::path& destination, const struct stat& info)
    {
        struct stat existing;
        if (::lstat (destination.c_str(), &existing) == 0)
        {
            if (!S_ISDIR (existing.st_mode))
            {
                error = destination.string() + ": exists and is not a folder";
                return false;
            }
            // Room to fill a read-only folder; its final mode is set below.
            ::chmod (destination.c_str(), (existing.st_mode & 07777) | S_IRWXU);
        }
        else if (errno != ENOENT || ::mkdir (destination.c_str(), 0700) != 0)
        {
            return fail (destination);
        }

        std::vector<std::string> names;
        if (!fsUtil::listDirectory (source, names, error))
            return false;
        for (const auto& name : names)
            if (!copyEntry (source / name, destination / name))
                return false;

        // The final mode and times come only after every entry is copied: the children need owner
        // write access, and adding them changes the folder's modification time.
        if (::chmod (destination.c_str(), modeFor (info)) != 0)
            return fail (destination);
        keepTimes (destination, info);
        return true;
    }

    bool copyEntry (const fs::path& source, const fs::path& destination)
    {
        struct stat info;
        if (::lstat (source.c_str(), &info) != 0)
            return fail (source);

        if (S_ISDIR (info.st_mode))
            return copyFolder (source, destination, info);
        if (S_ISLNK (info.st_mode))
            return copyLink (source, destination, info);
        if (S_ISREG (info.st_mode))
            return copyFile (source, destination, info);

        error = source.string() + ": unsupported file type";
        return false;
    }
};
} // namespace

namespace treeCopy
{
bool copy (const fs::path& source, const fs::path& destination, bool ownerWritable, std::string& error)
{
    struct stat info;
    if (::lstat (source.c_str(), &info) != 0)
    {
        error = source.string() + ": " + std::strerror (errno);
        return false;
    }

    auto target = destination;
    struct stat existing;
    // `stat` follows links here, so a link to a folder also counts as a folder to copy into; a
    // source folder itself is never nested by name.
    if (!S_ISDIR (info.st_mode) && ::stat (destination.c_str(), &existing) == 0 && S_ISDIR (existing.st_mode))
        target = destination / source.filename();

    std::error_code ec;
    // `exists` takes an error code, so an unreadable parent falls through to `create_directories`,
    // which reports it.
    if (target.has_parent_path() && !fs::exists (target.parent_path(), ec))
    {
        fs::create_directories (target.parent_path(), ec);
        if (ec)
        {
            error = target.parent_path().string() + ": " + ec.message();
            return false;
        }
    }

    Copier copier{ownerWritable, error};
    return copier.copyEntry (source, target);
}
} // namespace treeCopy
