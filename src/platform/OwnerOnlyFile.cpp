#include "platform/OwnerOnlyFile.h"

#include "platform/DurableFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ownerOnlyFile
{
namespace
{
#if ORVEN_TEST_HOOKS
void runCreationHook (const juce::File& file)
{
    if (const auto hook = ScopedCreationHook::current())
        (*hook) (file);
}
#endif

/** The folder opened without following a link, when it is a folder owned by this user; -1 otherwise. */
int openOwnDirectory (const juce::File& directory)
{
    const int fd = ::open (directory.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;

    struct stat info
    {
    };
    if (::fstat (fd, &info) != 0 || !S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
    {
        ::close (fd);
        return -1;
    }
    return fd;
}
} // namespace

bool prepareDirectory (const juce::File& directory)
{
    const auto path = directory.getFullPathName();
    if (::mkdir (path.toRawUTF8(), S_IRWXU) != 0 && errno != EEXIST)
        return false;

    const int fd = openOwnDirectory (directory);
    if (fd < 0)
        return false;

    const bool narrowed = ::fchmod (fd, S_IRWXU) == 0;
    ::close (fd);
    return narrowed;
}

bool writeTextAtomically (const juce::File& target, const juce::String& text)
{
    // Same bytes as File::replaceWithText (text, false, false, "\r\n").
    juce::MemoryOutputStream bytes;
    if (!bytes.writeText (text, false, false, "\r\n"))
        return false;

    const int dirFd = openOwnDirectory (target.getParentDirectory());
    if (dirFd < 0)
        return false;

    const auto targetName = target.getFileName();
    const auto tempName =
        target.getFileNameWithoutExtension() + "_temp" + juce::Uuid().toString() + target.getFileExtension();

    bool ok = false;
    const int fd =
        ::openat (dirFd, tempName.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
    {
#if ORVEN_TEST_HOOKS
        runCreationHook (target.getSiblingFile (tempName));
#endif
        // The umask can only have taken bits away; put the owner's back, still with nothing for anyone else.
        ok = ::fchmod (fd, S_IRUSR | S_IWUSR) == 0 &&
             durableFile::writeAll (fd, static_cast<const char*> (bytes.getData()), bytes.getDataSize());
        ok = (::close (fd) == 0) && ok;
        ok = ok && ::renameat (dirFd, tempName.toRawUTF8(), dirFd, targetName.toRawUTF8()) == 0;

        if (!ok)
            ::unlinkat (dirFd, tempName.toRawUTF8(), 0);
    }

    ::close (dirFd);
    return ok;
}

bool ensureFile (const juce::File& file)
{
    const int dirFd = openOwnDirectory (file.getParentDirectory());
    if (dirFd < 0)
        return false;

    const auto name = file.getFileName();
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat (dirFd, name.toRawUTF8(), flags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
#if ORVEN_TEST_HOOKS
    if (fd >= 0)
        runCreationHook (file);
#endif
    if (fd < 0 && errno == EEXIST)
        fd = ::openat (dirFd, name.toRawUTF8(), flags);
    ::close (dirFd);
    if (fd < 0)
        return false;

    // Opened without blocking, so that a FIFO planted at the path is refused here rather than waited on.
    struct stat info
    {
    };
    const bool ours = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid();
    const bool ok = ours && ((info.st_mode & 07777) == (S_IRUSR | S_IWUSR) || ::fchmod (fd, S_IRUSR | S_IWUSR) == 0);
    ::close (fd);
    return ok;
}
} // namespace ownerOnlyFile
