/*
 * Thin wrappers over POSIX calls that retry interrupted reads and writes, list, read and replace
 * files without following a final symbolic link, and tear down folder trees. FileHandle closes its
 * descriptor when destroyed, so the early returns in readSmallFile and writeSmallFile cannot leak
 * one. removeTree and makeTreeWritable walk folders through listDirectory and recurse once per
 * entry. Errors are reported as the path followed by the strerror text.
 */
#include "FileSystemUtilities.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fsUtil
{
FileHandle::~FileHandle()
{
    close();
}

// Can be called more than once: fd is set to -1 whether or not ::close succeeds, so the
// destructor's later call returns true without closing again.
bool FileHandle::close()
{
    if (fd < 0)
        return true;
    const int result = ::close (fd);
    fd = -1;
    return result == 0;
}

// Loops because write may accept fewer bytes than asked. EINTR retries the same chunk, and any
// other error gives up with errno left set. Example: for 10 bytes, a first write of 4 leaves 6,
// which are written from bytes+4.
bool writeAll (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= (size_t)written;
    }
    return true;
}

// Short reads are added up until size is reached. End of file or an error other than EINTR stops
// early, so callers compare the returned count with size.
size_t readFully (int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*> (data);
    size_t total = 0;
    while (total < size)
    {
        const auto got = ::read (fd, bytes + total, size - total);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if (got == 0)
            break;
        total += (size_t)got;
    }
    return total;
}

bool listDirectory (const fs::path& folder, std::vector<std::string>& names, std::string& error)
{
    names.clear();
    // O_NOFOLLOW makes a link given as the folder fail rather than list its target, and
    // O_DIRECTORY rejects anything that is not a folder.
    const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        error = folder.string() + ": " + std::strerror (errno);
        return false;
    }
    // On success fdopendir takes over fd, so only this failure path closes it by hand; closedir
    // later releases both.
    DIR* dir = ::fdopendir (fd);
    if (dir == nullptr)
    {
        error = folder.string() + ": " + std::strerror (errno);
        ::close (fd);
        return false;
    }

    // readdir returns null both at the end and on error, so errno is cleared first; that is the
    // only way to tell the two apart after the loop.
    errno = 0;
    while (const auto* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);
        if (name != "." && name != "..")
            names.push_back (name);
    }
    const int readError = errno;
    ::closedir (dir);
    if (readError != 0)
    {
        error = folder.string() + ": " + std::strerror (readError);
        return false;
    }
    return true;
}

// readlink neither terminates nor reports truncation, so a result that fills the buffer may be cut
// off. The buffer is doubled until the length is strictly smaller: a 5000-byte target fills 4096
// bytes, then fits in 8192.
bool readLink (const fs::path& link, std::string& target, std::string& error)
{
    std::vector<char> buffer (4096);
    for (;;)
    {
        const auto length = ::readlink (link.c_str(), buffer.data(), buffer.size());
        if (length < 0)
        {
            error = link.string() + ": " + std::strerror (errno);
            return false;
        }
        if ((size_t)length < buffer.size())
        {
            target.assign (buffer.data(), (size_t)length);
            return true;
        }
        buffer.resize (buffer.size() * 2);
    }
}

// The type is checked with fstat on the opened descriptor, so it is the file actually read. A file
// that shrinks after fstat makes the count fall short, and the call returns false.
bool readSmallFile (const fs::path& file, std::string& text)
{
    FileHandle in (::open (file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info;
    if (!in.valid() || ::fstat (in.get(), &info) != 0 || !S_ISREG (info.st_mode))
        return false;

    text.assign ((size_t)info.st_size, '\0');
    return readFully (in.get(), text.data(), text.size()) == text.size();
}

bool writeSmallFile (const fs::path& file, const std::string& text, unsigned mode, std::string& error)
{
    // The process id keeps two processes writing the same file apart. A leftover with the same
    // name is removed so that the exclusive create can succeed.
    const auto partial = fs::path (file.string() + ".partial-" + std::to_string (::getpid()));
    ::unlink (partial.c_str());
    FileHandle out (::open (partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The mode is set and the handle closed before rename, so the file appears under its name only
    // when complete and with its final mode. A failed close counts as a failure.
    if (!out.valid() || !writeAll (out.get(), text.data(), text.size()) || ::fchmod (out.get(), mode) != 0 ||
        !out.close() || ::rename (partial.c_str(), file.c_str()) != 0)
    {
        error = file.string() + ": " + std::strerror (errno);
        ::unlink (partial.c_str());
        return false;
    }
    return true;
}

// Errors are ignored, and a missing path or a non-folder (a link is one, through lstat) is
// skipped. Owner rwx is added before listing because a folder without read and execute cannot be
// listed or entered.
void makeTreeWritable (const fs::path& path)
{
    struct stat info;
    if (::lstat (path.c_str(), &info) != 0 || !S_ISDIR (info.st_mode))
        return;
    ::chmod (path.c_str(), (info.st_mode & 07777) | S_IRWXU);

    std::vector<std::string> names;
    std::string ignored;
    if (listDirectory (path, names, ignored))
        for (const auto& name : names)
            makeTreeWritable (path / name);
}

// A missing path counts as removed. A non-folder, a link to a folder included, is unlinked and
// never followed. Folders get owner rwx so that read-only trees can be emptied. The first failing
// entry stops the walk, and its error is kept.
bool removeTree (const fs::path& path, std::string& error)
{
    struct stat info;
    if (::lstat (path.c_str(), &info) != 0)
    {
        if (errno == ENOENT)
            return true;
        error = path.string() + ": " + std::strerror (errno);
        return false;
    }

    if (!S_ISDIR (info.st_mode))
    {
        if (::unlink (path.c_str()) != 0)
        {
            error = path.string() + ": " + std::strerror (errno);
            return false;
        }
        return true;
    }

    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod (path.c_str(), (info.st_mode & 07777) | S_IRWXU);

    std::vector<std::string> names;
    if (!listDirectory (path, names, error))
        return false;
    for (const auto& name : names)
        if (!removeTree (path / name, error))
            return false;

    if (::rmdir (path.c_str()) != 0)
    {
        error = path.string() + ": " + std::strerror (errno);
        return false;
    }
    return true;
}
} // namespace fsUtil
