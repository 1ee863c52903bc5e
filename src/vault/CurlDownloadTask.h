#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

/** One HTTPS transfer of an installer into its partial file, on the hub's HTTPS client (HttpsTransfer), entirely off
    the message thread (the connection and the TLS handshake included).

    TLS is verified against the system's trust store, redirects are followed a few times and only to HTTPS, the
    proxy environment is honoured as libcurl honours it, and a transfer that moves fewer than 1 KiB/s for a minute
    fails. The body goes to the file in large writes and is hashed as it
    arrives, so that the digest of the finished file needs no second read of it.

    A transfer can continue the bytes an earlier attempt left in the file: it asks for the rest with a range request
    and takes the answer only when it is a 206 whose Content-Range starts where the file ends and whose validator
    (ETag, Last-Modified) is the one the kept bytes came with; otherwise it starts again from the first byte.

    The state the task shares with its transfer thread lives in a shared object, so destroying the task never waits
    for the transfer: it marks it cancelled and the thread ends on its own at libcurl's next progress call.
*/
class CurlDownloadTask
{
public:
    /** How long a transfer may wait or crawl before it fails. */
    struct Timeouts
    {
        int connectSeconds = 30; // the connection and its TLS handshake
        int slowSeconds = 60;    // moving fewer than minimumBytesPerSecond for this long
        long minimumBytesPerSecond = 1024;
    };

    /** The bytes an earlier attempt left in the partial file. */
    struct Resume
    {
        juce::int64 bytes = 0; // how many to keep; 0 starts from the first byte
        juce::String etag;     // the validators the server gave with them, when it gave any
        juce::String lastModified;
    };

    /** The partial file as it is now, for a record that lets a later attempt continue it. */
    struct Checkpoint
    {
        juce::int64 bytesWritten = 0;
        juce::String etag;
        juce::String lastModified;
    };

    enum class Outcome
    {
        complete,       // the server's whole answer is in the file
        httpStatus,     // the server answered with a status other than 200 (or 206 for a resume)
        tooLong,        // the server sent more bytes than expected
        transferFailed, // no connection, a TLS failure, a timeout, a stall or a body cut short
        fileFailed,     // the partial file could not be read or written
        paused          // pause() stopped it: what arrived is in the file and described by a last checkpoint
    };

    struct Result
    {
        Outcome outcome = Outcome::transferFailed;
        int httpStatus = 0;           // the status of the server's last answer, when there was one
        juce::int64 bytesWritten = 0; // the partial file's length when the transfer ended
        int systemError = 0;          // fileFailed: errno of the write that failed (ENOSPC, EDQUOT, EIO), else 0
        juce::String sha256;          // complete only: 64 lowercase hex digits of exactly the file's bytes
        juce::uint64 fileDevice = 0;  // complete only: the file the bytes went into
        juce::uint64 fileInode = 0;
    };

    /** Every callback runs on the transfer thread. */
    struct Callbacks
    {
        /** Bytes in the file so far and the whole length (below 1 when the server gave none). Called whenever
            bytes arrive, and once with the starting count when the server's answer is taken. */
        std::function<void (juce::int64 downloaded, juce::int64 total)> progress;

        /** Called when the answer is taken, about once a second while bytes arrive, and when the transfer fails with
            bytes in the file. Never called once cancel() has returned. */
        std::function<void (const Checkpoint&)> checkpoint;

        /** Called once when the transfer ends, unless it was cancelled. */
        std::function<void (const Result&)> finished;
    };

    /** Opens the partial file here, on the calling thread (created when resume.bytes is 0, when it must not exist
        yet; an existing plain file otherwise), and starts the transfer on a background job. Null when the file
        could not be opened or no job could be started; nothing is called then. */
    static std::unique_ptr<CurlDownloadTask> start (const juce::String& url, const juce::File& partFile,
                                                    juce::int64 expectedSize, const Resume& resume,
                                                    const Timeouts& timeouts, Callbacks callbacks,
                                                    juce::int64 bytesPerSecond = 0);

    /** Cancels the transfer without waiting for it. */
    ~CurlDownloadTask();

    /** Stops the transfer. Returns at once; afterwards no checkpoint is written and finished is not called. The
        transfer thread lets go of the file within about a second. */
    void cancel();

    /** Stops the transfer the way a pause does: what has arrived is written, described by a last checkpoint, and
        finished is called with Outcome::paused (or with the outcome it reached first). Returns at once. */
    void pause();

    /** Paces the transfer to at most this many bytes a second from now on (0: as fast as it goes). Takes effect on
        the running transfer within a fraction of a second. */
    void setSpeedLimit (juce::int64 bytesPerSecond);

    /** What the task shares with its transfer thread. */
    struct Shared
    {
        std::mutex lock; // held while a checkpoint is written and while cancel() marks the task
        std::atomic<bool> cancelled{false};
        std::atomic<bool> pauseRequested{false};
        std::atomic<juce::int64> bytesPerSecond{0};
    };

private:
    explicit CurlDownloadTask (std::shared_ptr<Shared> state);

    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE (CurlDownloadTask)
};
