#pragma once

#include "net/HttpsTransfer.h"
#include "vault/CurlDownloadTask.h"
#include "vault/DownloadFileWriter.h"

#include <openssl/evp.h>

#include <chrono>
#include <memory>

/** One installer transfer into its open partial file, owned by its background job: the receiver of an
    HttpsTransfer that hands the body to a DownloadFileWriter (which hashes it and writes it in large writes beside
    the transfer), continues kept bytes with a range request when the server's answer allows, and describes the file
    in checkpoints. Touches nothing but its own file descriptor and its callbacks. */
class DownloadTransfer final : private HttpsTransfer::Receiver
{
public:
    using Task = CurlDownloadTask;

    /** Takes over the descriptor (closed when the transfer goes). */
    DownloadTransfer (juce::String url, int fd, juce::int64 expectedSize, Task::Resume resume, Task::Timeouts timeouts,
                      Task::Callbacks callbacks, std::shared_ptr<Task::Shared> shared);
    ~DownloadTransfer() override;

    /** The whole transfer; calls finished at the end unless it was cancelled. */
    void run();

private:
    enum class Attempt
    {
        done,
        startOver,
        cancelled,
        paused
    };

    using Clock = std::chrono::steady_clock;

    struct DigestDeleter
    {
        void operator() (EVP_MD_CTX* context) const { EVP_MD_CTX_free (context); }
    };

    bool isCancelled() const;
    /** True once a pause has been asked for; remembered, so that the attempt ends as a pause. */
    bool pauseWanted();
    /** Holds the bytes just received back until the speed limit allows them. False when the transfer is cancelled
        or paused meanwhile. */
    bool pace (juce::int64 bytes);
    Task::Result resultOf (Task::Outcome outcome) const;
    Task::Result transfer();
    Task::Result outcomeOf (Attempt attempt);
    Task::Result complete();

    bool keepResumedBytes();
    bool startFileAgain();
    bool flush();
    void saveCheckpoint();
    bool checkpointIfDue();

    Attempt perform();
    bool isSameFileContinued() const;

    // HttpsTransfer::Receiver
    void answerStarted() override;
    void headerReceived (const httpHeader::Field& field) override;
    bool answerReceived (int status, juce::int64 contentLength) override;
    bool bodyReceived (const char* data, size_t size) override;
    bool keepGoing() override;

    const juce::String url;
    const int fd;
    const juce::int64 expectedSize;
    const Task::Resume resume;
    const Task::Timeouts timeouts;
    const Task::Callbacks callbacks;
    const std::shared_ptr<Task::Shared> shared;

    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest;
    std::unique_ptr<DownloadFileWriter> writer; // after the digest it updates, so that it goes first
    juce::int64 received = 0;                   // bytes of the file so far: kept ones and those handed to the writer
    juce::int64 written = 0;                    // bytes in the file, as of the last flush

    bool transferFailed = false;
    juce::int64 requestFrom = 0;
    juce::int64 total = -1;
    int status = 0;
    bool answerTaken = false, startOverWanted = false, rejectedStatus = false, tooLong = false, fileError = false;
    bool paused = false;
    int writeErrno = 0; // errno of the last write to the file that failed

    struct AnswerHeaders
    {
        juce::String etag, lastModified, contentRange;
    };
    AnswerHeaders headers; // of the answer being received
    juce::String answerEtag, answerLastModified;
    Clock::time_point lastCheckpoint = Clock::now();

    // The speed limit's window: bytes received since paceStart under the limit paceLimit.
    Clock::time_point paceStart = Clock::now();
    juce::int64 paceBytes = 0;
    juce::int64 paceLimit = 0;

    JUCE_DECLARE_NON_COPYABLE (DownloadTransfer)
};
