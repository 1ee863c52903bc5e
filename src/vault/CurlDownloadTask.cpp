#include "vault/CurlDownloadTask.h"

#include "platform/BackgroundWork.h"
#include "platform/DurableFile.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

struct CurlDownloadTask::Shared
{
    std::mutex lock; // held while a checkpoint is written and while cancel() marks the task
    std::atomic<bool> cancelled{false};
};

namespace
{
using Task = CurlDownloadTask;
using Clock = std::chrono::steady_clock;

/** Bytes gathered before one write to the file. */
constexpr size_t writeSize = 4 << 20;

constexpr long maxRedirects = 5;

/** How often the loop looks at the cancel flag while libcurl waits, and how often a checkpoint is saved. */
constexpr int pollMs = 100;
constexpr auto checkpointInterval = std::chrono::seconds (1);

struct EasyDeleter
{
    void operator() (CURL* handle) const { curl_easy_cleanup (handle); }
};

struct MultiDeleter
{
    void operator() (CURLM* handle) const { curl_multi_cleanup (handle); }
};

struct HeaderListDeleter
{
    void operator() (curl_slist* list) const { curl_slist_free_all (list); }
};

struct DigestDeleter
{
    void operator() (EVP_MD_CTX* context) const { EVP_MD_CTX_free (context); }
};

/** libcurl's global set-up, once, before the first transfer thread exists. */
bool initialiseCurl()
{
    static const bool ok = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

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

//==============================================================================
/** One transfer, owned by its background job. Touches nothing but its own file descriptor and its callbacks. */
class Transfer
{
public:
    Transfer (juce::String address, int descriptor, juce::int64 expected, Task::Resume kept, Task::Timeouts limits,
              Task::Callbacks calls, std::shared_ptr<Task::Shared> state)
        : url (std::move (address))
        , fd (descriptor)
        , expectedSize (expected)
        , resume (std::move (kept))
        , timeouts (limits)
        , callbacks (std::move (calls))
        , shared (std::move (state))
    {
    }

    ~Transfer()
    {
        if (fd >= 0)
            ::close (fd);
    }

    void run()
    {
        const auto result = transfer();
        if (!isCancelled() && callbacks.finished)
            callbacks.finished (result);
    }

private:
    enum class Attempt
    {
        done,
        startOver,
        cancelled
    };

    bool isCancelled() const { return shared->cancelled.load(); }

    Task::Result resultOf (Task::Outcome outcome)
    {
        Task::Result result;
        result.outcome = outcome;
        result.httpStatus = status;
        result.bytesWritten = written;
        result.systemError = writeErrno;
        return result;
    }

    Task::Result transfer()
    {
        buffer.allocate (writeSize, false);
        digest.reset (EVP_MD_CTX_new());

        if (digest == nullptr || !initialiseCurl())
            return resultOf (Task::Outcome::transferFailed);

        if (!keepResumedBytes())
            return resultOf (Task::Outcome::fileFailed);

        // Every byte is already here (the transfer ended just before it could be verified): nothing to ask for.
        if (written == expectedSize)
            return complete();

        auto attempt = perform();
        if (attempt == Attempt::startOver)
        {
            if (!startFileAgain())
                return resultOf (Task::Outcome::fileFailed);
            attempt = perform();
        }

        if (attempt == Attempt::cancelled)
            return resultOf (Task::Outcome::transferFailed);

        if (fileError)
            return resultOf (Task::Outcome::fileFailed);
        if (tooLong)
            return resultOf (Task::Outcome::tooLong);
        if (rejectedStatus)
            return resultOf (Task::Outcome::httpStatus);

        if (curlResult != CURLE_OK || !answerTaken)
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

    Task::Result complete()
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
    bool keepResumedBytes()
    {
        struct stat info = {};
        if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
            return false;

        auto keep = resume.bytes;
        if (keep <= 0 || keep > expectedSize || (juce::int64)info.st_size < keep)
            keep = 0;

        if (EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr) != 1 || ::ftruncate (fd, (off_t)keep) != 0 ||
            ::lseek (fd, (off_t)keep, SEEK_SET) != (off_t)keep)
            return false;

        for (juce::int64 offset = 0; offset < keep;)
        {
            const auto wanted = (size_t)juce::jmin ((juce::int64)writeSize, keep - offset);
            const auto n = ::pread (fd, buffer.get(), wanted, (off_t)offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return startFileAgain(); // unreadable: what it held is worth nothing
            if (EVP_DigestUpdate (digest.get(), buffer.get(), (size_t)n) != 1)
                return false;
            offset += n;
        }

        written = keep;
        return true;
    }

    /** Empties the file and the digest for a transfer from the first byte. */
    bool startFileAgain()
    {
        written = 0;
        buffered = 0;
        return ::ftruncate (fd, 0) == 0 && ::lseek (fd, 0, SEEK_SET) == 0 &&
               EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr) == 1;
    }

    bool flush()
    {
        if (buffered == 0)
            return true;

        if (!durableFile::writeAll (fd, buffer.get(), buffered))
        {
            writeErrno = errno;
            return false;
        }

#if defined(__linux__)
        // Start writing these bytes back now, so that the flush before the promotion has little left to wait for.
        ::sync_file_range (fd, (off_t)written, (off_t)buffered, SYNC_FILE_RANGE_WRITE);
#endif

        written += (juce::int64)buffered;
        buffered = 0;
        return true;
    }

    void saveCheckpoint()
    {
        lastCheckpoint = Clock::now();

        const std::lock_guard<std::mutex> guard (shared->lock);
        if (!shared->cancelled.load() && callbacks.checkpoint)
            callbacks.checkpoint ({written, answerEtag, answerLastModified});
    }

    /** About once a second while an answer is being received: what has arrived goes to the file and is described. */
    bool checkpointIfDue()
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
    Attempt perform()
    {
        requestFrom = written;
        answerTaken = false;
        startOverWanted = false;
        rejectedStatus = false;
        status = 0;
        total = -1;
        headers = {};

        const std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());
        const std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());
        std::unique_ptr<curl_slist, HeaderListDeleter> requestHeaders;
        if (easy == nullptr || multi == nullptr)
            return Attempt::done;

        handle = easy.get();
        auto* e = easy.get();
        bool configured = curl_easy_setopt (e, CURLOPT_URL, url.toRawUTF8()) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
#if LIBCURL_VERSION_NUM >= 0x075500
                          && curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK
#else
                          && curl_easy_setopt (e, CURLOPT_PROTOCOLS, (long)CURLPROTO_HTTPS) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_REDIR_PROTOCOLS, (long)CURLPROTO_HTTPS) == CURLE_OK
#endif
                          && curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_MAXREDIRS, maxRedirects) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT, (long)timeouts.connectSeconds) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_LOW_SPEED_TIME, (long)timeouts.stallSeconds) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_USERAGENT, "ORVEN Hub") == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_BUFFERSIZE, 512L * 1024L) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, &Transfer::headerCallback) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_HEADERDATA, this) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, &Transfer::bodyCallback) == CURLE_OK &&
                          curl_easy_setopt (e, CURLOPT_WRITEDATA, this) == CURLE_OK;

        if (configured && requestFrom > 0)
        {
            // If-Range: a server that knows the file changed sends all of it (200) instead of the rest. A weak ETag
            // cannot be used there, and a value read back from the disk must not carry a line break into the request.
            auto validator =
                resume.etag.isNotEmpty() && !resume.etag.startsWith ("W/") ? resume.etag : resume.lastModified;
            if (validator.containsAnyOf ("\r\n"))
                validator = {};
            if (validator.isNotEmpty())
                requestHeaders.reset (curl_slist_append (nullptr, ("If-Range: " + validator).toRawUTF8()));

            const auto range = juce::String (requestFrom) + "-";
            configured =
                curl_easy_setopt (e, CURLOPT_RANGE, range.toRawUTF8()) == CURLE_OK &&
                (validator.isEmpty() || (requestHeaders != nullptr &&
                                         curl_easy_setopt (e, CURLOPT_HTTPHEADER, requestHeaders.get()) == CURLE_OK));
        }

        if (!configured || curl_multi_add_handle (multi.get(), e) != CURLM_OK)
            return Attempt::done;

        // The multi interface with a short poll, so that a cancel is seen within pollMs in every phase: while
        // resolving, connecting, in the TLS handshake and while the server is silent.
        bool cancelled = false;
        for (int running = 1; running != 0;)
        {
            if (isCancelled())
            {
                cancelled = true;
                break;
            }

            if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
                break;

            if (running != 0)
            {
                curl_multi_poll (multi.get(), nullptr, 0, pollMs, nullptr);
                if (!checkpointIfDue())
                {
                    fileError = true;
                    break;
                }
            }
        }

        curlResult = CURLE_RECV_ERROR;
        int left = 0;
        while (auto* message = curl_multi_info_read (multi.get(), &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == e)
                curlResult = message->data.result;

        // An answer without a body (a 404 with no page, say) never reached the body callback.
        if (!cancelled && !fileError && !answerTaken && !startOverWanted && !rejectedStatus && curlResult == CURLE_OK)
            takeAnswer();

        curl_multi_remove_handle (multi.get(), e);
        handle = nullptr;

        if (cancelled)
            return Attempt::cancelled;
        return startOverWanted ? Attempt::startOver : Attempt::done;
    }

    /** Decides, on the first byte of the server's answer, whether it is the one asked for. False stops the transfer. */
    bool takeAnswer()
    {
        long code = 0;
        curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &code);
        status = (int)code;

        curl_off_t length = -1;
        curl_easy_getinfo (handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);

        if (requestFrom > 0 && code == 206)
        {
            // The rest of the same file, or start over.
            const bool sameFile = (resume.etag.isEmpty() || headers.etag == resume.etag) &&
                                  (resume.lastModified.isEmpty() || headers.lastModified == resume.lastModified);
            if (!sameFile || !contentRangeContinues (headers.contentRange, requestFrom, expectedSize))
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
            total = (juce::int64)length;
        }
        else
        {
            rejectedStatus = true;
            return false;
        }

        answerTaken = true;
        answerEtag = headers.etag;
        answerLastModified = headers.lastModified;
        saveCheckpoint();

        if (callbacks.progress)
            callbacks.progress (written, total);
        return true;
    }

    size_t receive (const char* data, size_t size)
    {
        // Cancelled: stop at once rather than at the next look at the flag, and report nothing more.
        if (isCancelled() || (!answerTaken && !takeAnswer()))
            return 0;

        const auto inFile = written + (juce::int64)buffered;
        if (inFile + (juce::int64)size > expectedSize)
        {
            tooLong = true;
            return 0;
        }

        if (EVP_DigestUpdate (digest.get(), data, size) != 1)
        {
            fileError = true;
            return 0;
        }

        for (size_t done = 0; done < size;)
        {
            const auto n = juce::jmin (size - done, writeSize - buffered);
            std::memcpy (buffer.get() + buffered, data + done, n);
            buffered += n;
            done += n;

            if (buffered == writeSize && !flush())
            {
                fileError = true;
                return 0;
            }
        }

        if (callbacks.progress)
            callbacks.progress (written + (juce::int64)buffered, total);
        return size;
    }

    void header (const char* data, size_t size)
    {
        const auto line = juce::String::fromUTF8 (data, (int)size).trimEnd();

        // A new status line: a redirect's or an interim answer's headers are not the final answer's.
        if (line.startsWith ("HTTP/"))
        {
            headers = {};
            return;
        }

        const auto name = line.upToFirstOccurrenceOf (":", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
        if (name.equalsIgnoreCase ("ETag"))
            headers.etag = value;
        else if (name.equalsIgnoreCase ("Last-Modified"))
            headers.lastModified = value;
        else if (name.equalsIgnoreCase ("Content-Range"))
            headers.contentRange = value;
    }

    static size_t bodyCallback (char* data, size_t size, size_t count, void* user)
    {
        return static_cast<Transfer*> (user)->receive (data, size * count);
    }

    static size_t headerCallback (char* data, size_t size, size_t count, void* user)
    {
        static_cast<Transfer*> (user)->header (data, size * count);
        return size * count;
    }

    //==============================================================================
    const juce::String url;
    const int fd;
    const juce::int64 expectedSize;
    const Task::Resume resume;
    const Task::Timeouts timeouts;
    const Task::Callbacks callbacks;
    const std::shared_ptr<Task::Shared> shared;

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;     // bytes in the buffer, after the written ones
    juce::int64 written = 0; // bytes in the file

    CURL* handle = nullptr; // the easy handle of the request in progress
    CURLcode curlResult = CURLE_OK;
    juce::int64 requestFrom = 0;
    juce::int64 total = -1;
    int status = 0;
    bool answerTaken = false, startOverWanted = false, rejectedStatus = false, tooLong = false, fileError = false;
    int writeErrno = 0; // errno of the last write to the file that failed

    struct AnswerHeaders
    {
        juce::String etag, lastModified, contentRange;
    };
    AnswerHeaders headers; // of the answer being received
    juce::String answerEtag, answerLastModified;
    Clock::time_point lastCheckpoint = Clock::now();

    JUCE_DECLARE_NON_COPYABLE (Transfer)
};
} // namespace

//==============================================================================
CurlDownloadTask::CurlDownloadTask (std::shared_ptr<Shared> state)
    : shared (std::move (state))
{
}

CurlDownloadTask::~CurlDownloadTask()
{
    cancel();
}

void CurlDownloadTask::cancel()
{
    const std::lock_guard<std::mutex> guard (shared->lock);
    shared->cancelled.store (true);
}

std::unique_ptr<CurlDownloadTask> CurlDownloadTask::start (const juce::String& url, const juce::File& partFile,
                                                           juce::int64 expectedSize, const Resume& resume,
                                                           const Timeouts& timeouts, Callbacks callbacks)
{
    if (!initialiseCurl())
        return {};

    // Opened here, so that once the caller has deleted the file (a cancel) no thread can create it again.
    const bool resuming = resume.bytes > 0;
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (resuming ? 0 : O_EXCL);
    const int fd = ::open (partFile.getFullPathName().toRawUTF8(), flags, 0644);
    if (fd < 0)
        return {};

    auto state = std::make_shared<Shared>();
    auto transfer = std::make_shared<Transfer> (url, fd, expectedSize, resume, timeouts, std::move (callbacks), state);

    if (!backgroundWork::launch ("ORVEN download", [transfer] { transfer->run(); }))
        return {};

    return std::unique_ptr<CurlDownloadTask> (new CurlDownloadTask (std::move (state)));
}
