/*
 * Keeps one running copy per user: the first copy takes a non-blocking exclusive flock on a lock
 * file, clears any stale socket file and binds a local stream socket beside it, whose Listener
 * thread turns each accepted connection into a call of the activation callback. A later copy that
 * finds the lock held only connects to that socket and gets false. Any other failure to lock runs
 * the process unguarded with a recorded reason. Teardown stops the listener, removes the socket
 * file and then closes the lock descriptor, in that order.
 */
#include "platform/SingleInstanceGuard.h"

#include "platform/OwnerOnlyFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{
constexpr const char* lockName = "hub-instance.lock";
constexpr const char* socketName = "hub-instance.sock";

// The path is copied without its terminator; the memset leaves the zero after it, which is why a
// path as long as sun_path is refused: on Linux, with 108 bytes, a 107-byte path fits and a
// 108-byte one does not.
bool makeAddress (const juce::File& socketFile, sockaddr_un& address)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    const auto path = socketFile.getFullPathName().toStdString();
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}

// Every failure (a path too long, no socket, nothing listening) is ignored: the launch that knocks
// leaves either way.
void knock (const juce::File& socketFile)
{
    sockaddr_un address;
    if (!makeAddress (socketFile, address))
        return;

    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // The connection itself is the message; nothing is written, so a listener that hangs up at once cannot raise
    // SIGPIPE here.
    ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::close (fd);
}
} // namespace

//==============================================================================
class SingleInstanceGuard::Listener : private juce::Thread
{
public:
    // The thread starts at once, so the socket passed in must already be listening.
    Listener (int listeningSocket, std::function<void()> callback)
        : juce::Thread ("ORVEN Hub instance listener")
        , fd (listeningSocket)
        , onKnock (std::move (callback))
    {
        startThread();
    }

    // The exit flag is set before the socket is shut down and closed, so an accept4 that fails
    // from then on finds the flag and returns rather than waiting and trying again; stopThread
    // then waits up to 2000 ms.
    ~Listener() override
    {
        signalThreadShouldExit();
        ::shutdown (fd, SHUT_RDWR);
        ::close (fd);
        stopThread (2000);
    }

private:
    // Each accepted connection is closed unread and counts as one knock, whatever the client sent.
    void run() override
    {
        while (!threadShouldExit())
        {
            const int client = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
            {
                if (threadShouldExit())
                    return;
                // A failed accept that is not due to exit waits 100 ms, so a lasting error does
                // not spin a core.
                wait (100);
                continue;
            }
            ::close (client);
            // No callback once exit has been asked for, even for a connection accepted just
            // before.
            if (onKnock != nullptr && !threadShouldExit())
                onKnock();
        }
    }

    int fd;
    std::function<void()> onKnock;
};

//==============================================================================
SingleInstanceGuard::SingleInstanceGuard (juce::File runtimeFolder)
    : folder (std::move (runtimeFolder))
{
}

// The listener goes first, so no callback runs during teardown. The socket file is deleted while
// the lock is still held: were the lock released first, a new copy could take it and bind a fresh
// socket that this deletion would then remove.
SingleInstanceGuard::~SingleInstanceGuard()
{
    listener.reset();
    if (lockHandle >= 0)
    {
        folder.getChildFile (socketName).deleteFile();
        ::close (lockHandle); // releases the lock
    }
}

// Records why no lock is held and lets the process run as the only copy.
bool SingleInstanceGuard::runUnguarded (const juce::String& reason)
{
    problem = reason;
    return true;
}

bool SingleInstanceGuard::acquire()
{
    // A second call while the lock is held changes nothing.
    if (lockHandle >= 0)
        return true;

    const auto lockFile = folder.getChildFile (lockName);
    const auto socketFile = folder.getChildFile (socketName);

    // Without its folder every copy would fail to open the lock and run: the folder is made here if need be.
    if (!folder.isDirectory())
    {
        // The parent is made first, so that only the last folder is left for the owner-only
        // preparation.
        folder.getParentDirectory().createDirectory();
        if (!ownerOnlyFile::prepareDirectory (folder))
            return runUnguarded ("its folder " + folder.getFullPathName() + " could not be made");
    }

    // O_NOFOLLOW makes a link at the lock path fail the open, which then runs unguarded; 0600
    // applies only when the file is created here.
    const int fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return runUnguarded (lockFile.getFullPathName() + " could not be opened (" +
                             juce::String (std::strerror (errno)) + ")");

    // LOCK_NB never waits: a lock held elsewhere fails at once with EWOULDBLOCK. The lock belongs
    // to this open descriptor and ends when it is closed, as the process's exit also does.
    if (::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close (fd);

        // Only "held by someone else" means another copy is running. Any other failure (a file system without
        // locks, say) must not turn every launch away.
        if (error != EWOULDBLOCK)
            return runUnguarded (lockFile.getFullPathName() + " could not be locked (" +
                                 juce::String (std::strerror (error)) + ")");

        // Only a lock held by another copy sends this launch away.
        knock (socketFile);
        return false;
    }

    lockHandle = fd;
    problem.clear();

    // Holding the lock, any socket file left here belongs to a copy that has gone.
    ::unlink (socketFile.getFullPathName().toRawUTF8());

    // umask 077 while binding makes the socket file owner-only from the moment bind creates it;
    // the umask is process-wide, so it is restored straight after.
    sockaddr_un address;
    if (makeAddress (socketFile, address))
    {
        const int listening = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto oldMask = ::umask (077);
        const bool bound = listening >= 0 &&
                           ::bind (listening, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 &&
                           ::listen (listening, 4) == 0;
        ::umask (oldMask);

        // onActivationRequest is copied here: a callback set after acquire() never reaches the
        // listener. A socket that cannot be bound leaves this copy holding the lock but unable to
        // be knocked.
        if (bound)
            listener = std::make_unique<Listener> (listening, onActivationRequest);
        else if (listening >= 0)
            ::close (listening);
    }

    // Reached with the lock held, whether or not the listener started.
    return true;
}
