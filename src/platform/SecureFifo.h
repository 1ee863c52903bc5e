#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <sys/types.h>

#if ORVEN_TEST_HOOKS
#include "platform/ScopedTestHook.h"
#endif

/** The creating end of a pair of POSIX FIFOs, at the paths juce::NamedPipe uses, so that a client calling
    juce::NamedPipe::openExisting with the same name connects to it: "/tmp/" + the legal file name of the pipe name,
    with "_in" (requests: read here, written by the client) and "_out" (responses: written here, read by the client).

    Unlike juce::NamedPipe::createNewPipe, the FIFOs are owner-only from the moment they exist (made with mode 0600,
    never widened), opened without following links, and checked with fstat to be FIFOs owned by this process's user
    before any byte passes; another local user can therefore never open them to read an answer or slip in a request.

    Both FIFOs are held open for reading and writing, as juce::NamedPipe holds its reading end, so a client's open
    never fails for want of a peer and a read never sees end-of-file. close() may be called from any thread: it wakes
    a read or write in progress at once, closes both descriptors and removes the FIFOs this object created (never
    ones that were there before).

    The same class is the client's end (openExisting), which talks only to FIFOs that are this user's alone: unlike
    juce::NamedPipe::openExisting, which writes to whatever it finds at the paths.
*/
class SecureFifo
{
public:
    SecureFifo();
    ~SecureFifo();

    /** The path both FIFO names start with, as juce::NamedPipe builds it. */
    static juce::String getBasePath (const juce::String& pipeName);

    /** Closes any current pair, then creates both FIFOs, which must not exist yet (anything already at either path,
        a link included, makes this fail), opens and checks them. On failure nothing of this call is left behind. */
    bool createNewPipe (const juce::String& pipeName);

    /** The client's side: opens the FIFOs a creator made under the name, "_in" to write requests to and "_out" to
        read responses from, but only when both are FIFOs of this user that nobody else may open (mode 0600), checked
        before a single byte is written. Anything else at those paths (another user's FIFO, one open to others, a
        link, a plain file) may be someone waiting to read a request: then nothing is opened and the result is false.
        read() and write() then work on these ends; close() removes nothing. */
    bool openExisting (const juce::String& pipeName);

    bool isOpen() const;

    /** Whether both open descriptors are FIFOs owned by this user with no access for anyone else, and both paths
        still name exactly those FIFOs (what a client will open). */
    bool hasOwnerOnlyFifos() const;

    /** Reads up to numBytes from "_in" ("_out" for a client), waiting at most timeoutMs in all. Returns the number
        read, which is short when the time ran out, the other end closed or the pipe was closed meanwhile; -1 when no
        pipe is open. */
    int read (void* destBuffer, int numBytes, int timeoutMs);

    /** Writes numBytes to "_out" ("_in" for a client), waiting at most timeoutMs in all for room. Returns the number
        written; -1 when no pipe is open. */
    int write (const void* sourceBuffer, int numBytes, int timeoutMs);

    /** Wakes any read or write in progress, closes both descriptors and removes the FIFOs created here. */
    void close();

#if ORVEN_TEST_HOOKS
    /** Called on the creating thread right after each FIFO has been made, before it is opened: the earliest moment
        another user could try to open it. Installed for the whole process while the object lives. */
    using ScopedCreationHook = platformHooks::ScopedTestHook<void (const juce::File& fifo), SecureFifo>;
#endif

private:
    bool openPair (const juce::String& pipeName, bool asCreator);
    void closeLocked();

    /** The loop behind read() and write(), under the read lock: step moves bytes from offset done onwards and
        returns what ::read or ::write returned; between steps it waits for readyEvent on fd until the time runs out
        or a close wakes it. */
    int transferLocked (int fd, short readyEvent, int numBytes, int timeoutMs,
                        const std::function<ssize_t (int done, size_t count)>& step);

    void wake();
    void drainWake();

    mutable juce::ReadWriteLock lock;
    std::atomic<int> closesPending{0};
    int readFd = -1, writeFd = -1; // requests in and responses out for the creator; the reverse for a client
    juce::String readPath, writePath;
    bool createdRead = false, createdWrite = false;
    int wakeRead = -1, wakeWrite = -1;

    JUCE_DECLARE_NON_COPYABLE (SecureFifo)
};
