#include "vault/DownloadTransfer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
/** Bytes read back at a time when kept bytes are hashed. */
constexpr size_t readSize = 1 << 20;

constexpr auto checkpointInterval = std::chrono::seconds (1);

/** The longest nap of a paced transfer: a cancel, a pause or a new limit is seen within it. */
constexpr auto longestPaceNap = std::chrono::milliseconds (50);

/** Time a paced transfer spent waiting for the server beyond this is not made up for with a burst afterwards. */
constexpr auto paceCreditLimit = std::chrono::milliseconds (500);

bool isDecimal (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

/** "bytes <from>-<expected - 1>/<expected>": the rest of the file, exactly from where the kept bytes end. */
bool contentRangeContinues (const juce::String& header, juce::int64 from, juce::int64 expected)
{
    const auto text = header.trim();
    if (!text.startsWithIgnoreCase ("bytes "))
        return false;

    const auto afterUnit = text.substring (6).trim();
    const auto range = afterUnit.upToFirstOccurrenceOf ("/", false, false);
    const auto length = afterUnit.fromFirstOccurrenceOf ("/", false, false);
    const auto first = range.upToFirstOccurrenceOf ("-", false, false);
    const auto last = range.fromFirstOccurrenceOf ("-", false, false);

    return isDecimal (first) && isDecimal (last) && isDecimal (length) && first.getLargeIntValue() == from &&
           last.getLargeIntValue() == expected - 1 && length.getLargeIntValue() == expected;
}

/** If-Range: a server that knows the file changed sends all of it (200) instead of the rest. A weak ETag cannot be
    used there, and a value read back from the disk must not carry a line break into the request. */
juce::String ifRangeValidator (const CurlDownloadTask::Resume& resume)
{
    auto validator = resume.etag.isNotEmpty() && !resume.etag.startsWith ("W/") ? resume.etag : resume.lastModified;
    return validator.containsAnyOf ("\r\n") ? juce::String() : validator;
}
} // namespace

DownloadTransfer::DownloadTransfer (juce::String address, int descriptor, juce::int64 expected, Task::Resume kept,
                                    Task::Timeouts limits, Task::Callbacks calls, std::shared_ptr<Task::Shared> state)
    : url (std::move (address))
    , fd (descriptor)
    , expectedSize (expected)
    , resume (std::move (kept))
    , timeouts (limits)
    , callbacks (std::move (calls))
    , shared (std::move (state))
{
}

DownloadTransfer::~DownloadTransfer()
{
    if (fd >= 0)
        ::close (fd);
}

void DownloadTransfer::run()
{
    const auto result = transfer();
    writer.reset(); // its worker lets go of the file before anyone hears of the end
    if (!isCancelled() && callbacks.finished)
        callbacks.finished (result);
}

bool DownloadTransfer::isCancelled() const
{
    return shared->cancelled.load();
}

bool DownloadTransfer::pauseWanted()
{
    if (shared->pauseRequested.load())
        paused = true;
    return paused;
}

bool DownloadTransfer::pace (juce::int64 bytes)
{
    using namespace std::chrono;

    // A new limit starts a new window, so that bytes counted under the old one neither hold back nor hurry the new.
    const auto restartWindow = [this] (juce::int64 limit)
    {
        paceLimit = limit;
        paceStart = Clock::now();
        paceBytes = 0;
    };

    if (const auto limit = shared->bytesPerSecond.load(); limit != paceLimit)
        restartWindow (limit);
    if (paceLimit <= 0)
        return true;

    paceBytes += bytes;
    for (;;)
    {
        if (isCancelled() || pauseWanted())
            return false;
        if (const auto limit = shared->bytesPerSecond.load(); limit != paceLimit)
        {
            restartWindow (limit);
            return true;
        }

        const auto due =
            paceStart + duration_cast<Clock::duration> (duration<double> ((double)paceBytes / (double)paceLimit));
        const auto now = Clock::now();
        if (due <= now)
        {
            if (now - due > paceCreditLimit)
                restartWindow (paceLimit);
            return true;
        }
        std::this_thread::sleep_for (std::min<Clock::duration> (due - now, longestPaceNap));
    }
}

CurlDownloadTask::Result DownloadTransfer::resultOf (Task::Outcome outcome) const
{
    Task::Result result;
    result.outcome = outcome;
    result.httpStatus = status;
    result.bytesWritten = written;
    result.systemError = writeErrno;
    return result;
}

CurlDownloadTask::Result DownloadTransfer::transfer()
{
    digest.reset (EVP_MD_CTX_new());

    if (digest == nullptr || !HttpsTransfer::initialiseLibrary())
        return resultOf (Task::Outcome::transferFailed);

    if (!keepResumedBytes())
        return resultOf (Task::Outcome::fileFailed);

    // Every byte is already here (the transfer ended just before it could be verified): nothing to ask for.
    if (written == expectedSize)
        return complete();

    // Paused before a byte was asked for: the file and its record stay as they were.
    if (pauseWanted())
        return resultOf (Task::Outcome::paused);

    auto attempt = perform();
    if (attempt == Attempt::startOver)
    {
        if (!startFileAgain())
            return resultOf (Task::Outcome::fileFailed);
        attempt = perform();
    }

    return outcomeOf (attempt);
}

CurlDownloadTask::Result DownloadTransfer::outcomeOf (Attempt attempt)
{
    if (attempt == Attempt::cancelled)
        return resultOf (Task::Outcome::transferFailed);

    if (attempt == Attempt::paused)
    {
        // What arrived goes to the file and is described, so that a resume continues exactly from there.
        if (!flush())
            return resultOf (Task::Outcome::fileFailed);
        if (answerTaken)
            saveCheckpoint();
        return resultOf (Task::Outcome::paused);
    }

    if (fileError)
        return resultOf (Task::Outcome::fileFailed);
    if (tooLong)
        return resultOf (Task::Outcome::tooLong);
    if (rejectedStatus)
        return resultOf (Task::Outcome::httpStatus);

    if (transferFailed || !answerTaken)
    {
        // What did arrive stays, described by a last checkpoint, so that a later attempt can continue it.
        if (answerTaken && flush())
            saveCheckpoint();
        return resultOf (Task::Outcome::transferFailed);
    }

    if (!flush())
        return resultOf (Task::Outcome::fileFailed);

    return complete();
}

CurlDownloadTask::Result DownloadTransfer::complete()
{
    struct stat info = {};
    if (::fstat (fd, &info) != 0 || (juce::int64)info.st_size != written)
        return resultOf (Task::Outcome::fileFailed);

    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    if (EVP_DigestFinal_ex (digest.get(), hash, &hashLength) != 1 || hashLength != 32)
        return resultOf (Task::Outcome::fileFailed);

    auto result = resultOf (Task::Outcome::complete);
    result.sha256 = juce::String::toHexString (hash, (int)hashLength, 0);
    result.fileDevice = (juce::uint64)info.st_dev;
    result.fileInode = (juce::uint64)info.st_ino;
    return result;
}

//==============================================================================
/** Keeps the resumed bytes (and no more) and hashes them; a file shorter than they were starts from zero. */
bool DownloadTransfer::keepResumedBytes()
{
    // Only the Vault's own file is continued: a name swapped for a hard link or another user's file since it was
    // checked fails here, and the caller removes the name.
    struct stat info = {};
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid())
        return false;

    auto keep = resume.bytes;
    if (keep <= 0 || keep > expectedSize || (juce::int64)info.st_size < keep)
        keep = 0;

    if (EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr) != 1 || ::ftruncate (fd, (off_t)keep) != 0 ||
        ::lseek (fd, (off_t)keep, SEEK_SET) != (off_t)keep)
        return false;

    juce::HeapBlock<char> buffer (keep > 0 ? readSize : 0);
    for (juce::int64 offset = 0; offset < keep;)
    {
        const auto wanted = (size_t)juce::jmin ((juce::int64)readSize, keep - offset);
        const auto n = ::pread (fd, buffer.get(), wanted, (off_t)offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return startFileAgain(); // unreadable: what it held is worth nothing
        if (EVP_DigestUpdate (digest.get(), buffer.get(), (size_t)n) != 1)
            return false;
        offset += n;
    }

    written = received = keep;
    return true;
}

/** Empties the file and the digest for a transfer from the first byte. */
bool DownloadTransfer::startFileAgain()
{
    // The writer must be idle before the file and the digest it works on change under it.
    if (writer != nullptr && !flush())
        return false;

    written = received = 0;
    return ::ftruncate (fd, 0) == 0 && ::lseek (fd, 0, SEEK_SET) == 0 &&
           EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr) == 1;
}

/** Waits until every byte received so far is hashed and in the file. */
bool DownloadTransfer::flush()
{
    if (writer == nullptr || received == written)
        return true;

    if (!writer->drain())
    {
        writeErrno = writer->failedErrno();
        return false;
    }

    written = received;
    return true;
}

void DownloadTransfer::saveCheckpoint()
{
    lastCheckpoint = Clock::now();

    const std::lock_guard<std::mutex> guard (shared->lock);
    if (!shared->cancelled.load() && callbacks.checkpoint)
        callbacks.checkpoint ({written, answerEtag, answerLastModified});
}

/** About once a second while an answer is being received: what has arrived goes to the file and is described. */
bool DownloadTransfer::checkpointIfDue()
{
    if (!answerTaken || Clock::now() - lastCheckpoint < checkpointInterval)
        return true;

    if (!flush())
        return false;

    saveCheckpoint();
    return true;
}

//==============================================================================
/** One request, from the first byte the file does not hold yet. */
DownloadTransfer::Attempt DownloadTransfer::perform()
{
    requestFrom = written;
    answerTaken = false;
    startOverWanted = false;
    rejectedStatus = false;
    transferFailed = false;
    status = 0;
    total = -1;
    headers = {};

    HttpsTransfer::Request request;
    request.url = url;
    request.limits.connectSeconds = timeouts.connectSeconds;
    request.limits.slowSeconds = timeouts.slowSeconds;
    request.limits.minimumBytesPerSecond = timeouts.minimumBytesPerSecond;
    request.rangeFrom = requestFrom;
    // The service hands over a plain-http URL only for a mirror: no redirect of it is followed.
    request.plainHttpMirror = url.startsWithIgnoreCase ("http://");
    if (requestFrom > 0)
        if (const auto validator = ifRangeValidator (resume); validator.isNotEmpty())
            request.headerLines.push_back (("If-Range: " + validator).toStdString());

    const auto result = HttpsTransfer::perform (request, *this);
    if (isCancelled())
        return Attempt::cancelled;
    if (paused)
        return Attempt::paused;

    transferFailed = result.ending != HttpsTransfer::Ending::complete;
    return startOverWanted ? Attempt::startOver : Attempt::done;
}

bool DownloadTransfer::isSameFileContinued() const
{
    const bool sameFile = (resume.etag.isEmpty() || headers.etag == resume.etag) &&
                          (resume.lastModified.isEmpty() || headers.lastModified == resume.lastModified);
    return sameFile && contentRangeContinues (headers.contentRange, requestFrom, expectedSize);
}

void DownloadTransfer::answerStarted()
{
    headers = {};
}

void DownloadTransfer::headerReceived (const httpHeader::Field& field)
{
    if (field.name.equalsIgnoreCase ("ETag"))
        headers.etag = field.value;
    else if (field.name.equalsIgnoreCase ("Last-Modified"))
        headers.lastModified = field.value;
    else if (field.name.equalsIgnoreCase ("Content-Range"))
        headers.contentRange = field.value;
}

/** Decides, on the first byte of the server's answer, whether it is the one asked for. False stops the transfer. */
bool DownloadTransfer::answerReceived (int code, juce::int64 length)
{
    status = code;

    if (requestFrom > 0 && code == 206)
    {
        // The rest of the same file, or start over.
        if (!isSameFileContinued())
        {
            startOverWanted = true;
            return false;
        }
        total = expectedSize;
    }
    else if (requestFrom > 0 && code == 416)
    {
        startOverWanted = true;
        return false;
    }
    else if (code == 200)
    {
        // A server that ignores the range (or knows the file changed) sends the whole file: begin again.
        if (requestFrom > 0 && !startFileAgain())
        {
            fileError = true;
            return false;
        }
        total = length;
    }
    else
    {
        rejectedStatus = true;
        return false;
    }

    // The writer's worker starts with the first answer worth writing, not while a connection is still being made.
    if (writer == nullptr)
    {
        writer = std::make_unique<DownloadFileWriter> (fd, digest.get());
        if (!writer->start())
        {
            writer.reset();
            return false;
        }
    }

    answerTaken = true;
    answerEtag = headers.etag;
    answerLastModified = headers.lastModified;
    saveCheckpoint();

    if (callbacks.progress)
        callbacks.progress (received, total);
    return true;
}

bool DownloadTransfer::bodyReceived (const char* data, size_t size)
{
    // Cancelled: stop at once rather than at the next look at the flag, and report nothing more.
    if (isCancelled() || pauseWanted())
        return false;

    if (received + (juce::int64)size > expectedSize)
    {
        tooLong = true;
        return false;
    }

    if (!writer->append (data, size))
    {
        writeErrno = writer->failedErrno();
        fileError = true;
        return false;
    }
    received += (juce::int64)size;

    if (callbacks.progress)
        callbacks.progress (received, total);
    return pace ((juce::int64)size);
}

bool DownloadTransfer::keepGoing()
{
    if (isCancelled() || pauseWanted())
        return false;

    if (!checkpointIfDue())
    {
        fileError = true;
        return false;
    }
    return true;
}
