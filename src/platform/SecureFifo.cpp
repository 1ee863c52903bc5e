#include "platform/SecureFifo.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The longest a read or write sleeps between looks at the close flag, should the wake pipe be unavailable.
constexpr int maxPollSliceMs = 100;

#if ORVEN_TEST_HOOKS
void runCreationHook (const juce::String& path)
{
    if (const auto hook = SecureFifo::ScopedCreationHook::current())
        (*hook) (juce::File (path));
}
#endif

bool makeOwnerOnlyFifo (const juce::String& path)
{
    // The mode is given at creation (the umask can only take bits away), so there is no moment in which the FIFO
    // is open to anyone else. mkfifo never follows a link and fails on anything already there.
    if (::mkfifo (path.toRawUTF8(), S_IRUSR | S_IWUSR) != 0)
        return false;

#if ORVEN_TEST_HOOKS
    runCreationHook (path);
#endif
    return true;
}

bool isOwnerOnlyFifo (const struct stat& info)
{
    return S_ISFIFO (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

/** What a creator of ours leaves at a pipe path: a FIFO of this user with mode 0600 exactly. */
bool isPeerFifo (const struct stat& info)
{
    return isOwnerOnlyFifo (info) && (info.st_mode & 0777) == (S_IRUSR | S_IWUSR);
}

bool isOwnerOnlyFifo (int fd)
{
    struct stat info
    {
    };
    return fd >= 0 && ::fstat (fd, &info) == 0 && isOwnerOnlyFifo (info);
}

/** Opens a FIFO made here for reading and writing without blocking and without following a link, and checks that
    what was opened is still an owner-only FIFO of ours. */
int openOwnFifo (const juce::String& path)
{
    const int fd = ::open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;

    if (!isOwnerOnlyFifo (fd))
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

/** Opens an existing FIFO of the other end (the creator's) with the given access, without following a link and
    without blocking, and only when it is an owner-only FIFO of this user both before the open (so that nothing else,
    a device say, is ever opened) and after it (so that what was opened is what was checked). -1 otherwise. */
int openPeerFifo (const juce::String& path, int access)
{
    struct stat before
    {
    };
    if (::lstat (path.toRawUTF8(), &before) != 0 || !isPeerFifo (before))
        return -1;

    const int fd = ::open (path.toRawUTF8(), access | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;

    struct stat after
    {
    };
    if (::fstat (fd, &after) != 0 || !isPeerFifo (after) || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

/** Whether the path names exactly the file open as fd. */
bool pathNamesDescriptor (const juce::String& path, int fd)
{
    struct stat byPath
    {
    }, byFd{};
    return ::lstat (path.toRawUTF8(), &byPath) == 0 && ::fstat (fd, &byFd) == 0 && byPath.st_dev == byFd.st_dev &&
           byPath.st_ino == byFd.st_ino;
}

using Clock = std::chrono::steady_clock;

/** How long the next wait may last: all that is left when a close can wake it, otherwise a slice of it. */
int millisecondsLeft (Clock::time_point end, bool wakeable)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count();
    if (left <= 0)
        return 0;
    return (int)juce::jmin<long long> (left, wakeable ? std::numeric_limits<int>::max() : maxPollSliceMs);
}

void setNonBlockingCloseOnExec (int fd)
{
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) | O_NONBLOCK);
    ::fcntl (fd, F_SETFD, ::fcntl (fd, F_GETFD) | FD_CLOEXEC);
}
} // namespace

SecureFifo::SecureFifo()
{
    int fds[2];
    if (::pipe (fds) == 0)
    {
        setNonBlockingCloseOnExec (fds[0]);
        setNonBlockingCloseOnExec (fds[1]);
        wakeRead = fds[0];
        wakeWrite = fds[1];
    }
}

SecureFifo::~SecureFifo()
{
    close();

    if (wakeRead >= 0)
        ::close (wakeRead);
    if (wakeWrite >= 0)
        ::close (wakeWrite);
}

juce::String SecureFifo::getBasePath (const juce::String& pipeName)
{
    if (juce::File::isAbsolutePath (pipeName))
        return pipeName;
    return "/tmp/" + juce::File::createLegalFileName (pipeName);
}

bool SecureFifo::createNewPipe (const juce::String& pipeName)
{
    return openPair (pipeName, true);
}

bool SecureFifo::openExisting (const juce::String& pipeName)
{
    return openPair (pipeName, false);
}

bool SecureFifo::openPair (const juce::String& pipeName, bool asCreator)
{
    close();

    const juce::ScopedWriteLock sl (lock);
    closeLocked();

    if (pipeName.isEmpty())
        return false;

    // The creator reads requests from "_in" and writes responses to "_out"; a client the other way round.
    const auto base = getBasePath (pipeName);
    readPath = base + (asCreator ? "_in" : "_out");
    writePath = base + (asCreator ? "_out" : "_in");

    if (asCreator)
    {
        createdRead = makeOwnerOnlyFifo (readPath);
        createdWrite = createdRead && makeOwnerOnlyFifo (writePath);
        if (createdRead && createdWrite)
        {
            readFd = openOwnFifo (readPath);
            writeFd = readFd >= 0 ? openOwnFifo (writePath) : -1;
        }
    }
    else
    {
        readFd = openPeerFifo (readPath, O_RDONLY);
        writeFd = readFd >= 0 ? openPeerFifo (writePath, O_WRONLY) : -1;

        // Like juce::NamedPipe: a creator that closes its end while a request is being written makes the write
        // fail rather than end the process.
        if (writeFd >= 0)
            ::signal (SIGPIPE, SIG_IGN);
    }

    if (readFd >= 0 && writeFd >= 0)
        return true;

    closeLocked();
    return false;
}

bool SecureFifo::isOpen() const
{
    const juce::ScopedReadLock sl (lock);
    return readFd >= 0 && writeFd >= 0;
}

bool SecureFifo::hasOwnerOnlyFifos() const
{
    const juce::ScopedReadLock sl (lock);
    return isOwnerOnlyFifo (readFd) && isOwnerOnlyFifo (writeFd) && pathNamesDescriptor (readPath, readFd) &&
           pathNamesDescriptor (writePath, writeFd);
}

int SecureFifo::read (void* destBuffer, int numBytes, int timeoutMs)
{
    const juce::ScopedReadLock sl (lock);
    if (readFd < 0 || destBuffer == nullptr || numBytes < 0)
        return -1;

    auto* dest = static_cast<char*> (destBuffer);
    return transferLocked (readFd, POLLIN, numBytes, timeoutMs,
                           [this, dest] (int done, size_t count) { return ::read (readFd, dest + done, count); });
}

int SecureFifo::write (const void* sourceBuffer, int numBytes, int timeoutMs)
{
    const juce::ScopedReadLock sl (lock);
    if (writeFd < 0 || sourceBuffer == nullptr || numBytes < 0)
        return -1;

    const auto* source = static_cast<const char*> (sourceBuffer);
    return transferLocked (writeFd, POLLOUT, numBytes, timeoutMs,
                           [this, source] (int done, size_t count) { return ::write (writeFd, source + done, count); });
}

int SecureFifo::transferLocked (int fd, short readyEvent, int numBytes, int timeoutMs,
                                const std::function<ssize_t (int done, size_t count)>& step)
{
    const auto end = Clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));
    int done = 0;

    while (done < numBytes && closesPending.load() == 0)
    {
        const auto moved = step (done, (size_t)(numBytes - done));
        if (moved > 0)
        {
            done += (int)moved;
            continue;
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            break;

        // A close writes to the wake pipe: a wait with it in the set sleeps until data, room, a close or the end.
        const int waitMs = millisecondsLeft (end, wakeRead >= 0);
        if (waitMs <= 0)
            break;

        pollfd fds[] = {{fd, readyEvent, 0}, {wakeRead, POLLIN, 0}};
        ::poll (fds, 2, waitMs);
    }
    return done;
}

void SecureFifo::close()
{
    // Counted rather than flagged, so that one close finishing cannot hide another still waiting for the lock. Each
    // close drains the wake pipe only after taking the lock, so no wake byte outlives the closes that wrote them.
    ++closesPending;
    wake();

    const juce::ScopedWriteLock sl (lock);
    closeLocked();
    drainWake();
    --closesPending;
}

void SecureFifo::closeLocked()
{
    if (readFd >= 0)
        ::close (readFd);
    if (writeFd >= 0)
        ::close (writeFd);
    readFd = writeFd = -1;

    // Only what this object made: a FIFO that was already there belongs to someone else.
    if (createdRead)
        ::unlink (readPath.toRawUTF8());
    if (createdWrite)
        ::unlink (writePath.toRawUTF8());
    createdRead = createdWrite = false;
}

void SecureFifo::wake()
{
    if (wakeWrite >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] const auto ignored = ::write (wakeWrite, &byte, 1);
    }
}

void SecureFifo::drainWake()
{
    if (wakeRead < 0)
        return;

    char buffer[64];
    while (::read (wakeRead, buffer, sizeof (buffer)) > 0)
    {
    }
}
