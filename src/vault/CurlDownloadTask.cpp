/*
 * Starts a download and hands back a small handle to it. start opens the partial file on the
 * caller's thread, then builds the Shared state and a DownloadTransfer that runs on a background
 * job. The task keeps only the Shared pointer, so cancel, pause and the speed limit just set
 * fields that the transfer thread reads. The job's lambda owns the transfer, which therefore
 * outlives the task.
 */
#include "vault/CurlDownloadTask.h"

#include "net/HttpsTransfer.h"
#include "platform/BackgroundWork.h"
#include "vault/DownloadTransfer.h"

#include <fcntl.h>
#include <unistd.h>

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
    // Taking the lock means cancel cannot return while a checkpoint is being written, so no
    // checkpoint follows it.
    const std::lock_guard<std::mutex> guard (shared->lock);
    shared->cancelled.store (true);
}

void CurlDownloadTask::pause()
{
    shared->pauseRequested.store (true);
}

void CurlDownloadTask::setSpeedLimit (juce::int64 bytesPerSecond)
{
    // A negative limit becomes 0, meaning unpaced.
    shared->bytesPerSecond.store (juce::jmax ((juce::int64)0, bytesPerSecond));
}

std::unique_ptr<CurlDownloadTask> CurlDownloadTask::start (const juce::String& url, const juce::File& partFile,
                                                           juce::int64 expectedSize, const Resume& resume,
                                                           const Timeouts& timeouts, Callbacks callbacks,
                                                           juce::int64 bytesPerSecond)
{
    // If the library cannot start, null is returned before any file is touched.
    if (!HttpsTransfer::initialiseLibrary())
        return {};

    // Opened here, so that once the caller has deleted the file (a cancel) no thread can create it again.
    const bool resuming = resume.bytes > 0;
    // A fresh start adds O_EXCL, so an existing file makes the open fail; O_NOFOLLOW refuses a
    // symbolic link at the path.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (resuming ? 0 : O_EXCL);
    const int fd = ::open (partFile.getFullPathName().toRawUTF8(), flags, 0644);
    if (fd < 0)
        return {};

    auto state = std::make_shared<Shared>();
    state->bytesPerSecond.store (juce::jmax ((juce::int64)0, bytesPerSecond));
    auto transfer =
        std::make_shared<DownloadTransfer> (url, fd, expectedSize, resume, timeouts, std::move (callbacks), state);

    // If no job starts, null is returned and none of the callbacks will run.
    if (!backgroundWork::launch ("ORVEN download", [transfer] { transfer->run(); }))
        return {};

    return std::unique_ptr<CurlDownloadTask> (new CurlDownloadTask (std::move (state)));
}
