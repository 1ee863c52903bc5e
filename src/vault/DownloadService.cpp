#include "vault/DownloadService.h"

#include "net/MirrorSources.h"
#include "platform/BackgroundWork.h"
#include "platform/DurableFile.h"
#include "platform/FileSha256.h"
#include "security/HubSecurity.h"
#include "vault/ActiveDownload.h"
#include "vault/DownloadMessages.h"
#include "vault/DownloadVerification.h"
#include "vault/PublishedInstaller.h"
#include "vault/VaultService.h"

#include <algorithm>
#include <utility>

using namespace hubSecurity;

namespace
{
/** Progress steps smaller than this are not reported (0.2 %). */
constexpr double progressStep = 0.002;

/** Clears the way for a transfer into partFile: a partial download of this very published file is kept (and
    described in kept), anything else there goes. False with the failure message when the Vault's paths cannot be
    trusted or a left-over cannot be removed. */
bool preparePartialDownload (const juce::File& folder, const juce::File& finalFile, const juce::File& partFile,
                             const VaultService::PartialDownload& published, VaultService::PartialDownload& kept,
                             juce::String& message)
{
    // Only a partial download the Vault made itself is continued: a link, or a file with a name elsewhere too,
    // would take the transfer's writes out of the folder (and a link would fail the containment check below at
    // every attempt). The name goes, never what it leads to, and the transfer starts over.
    if (!VaultService::removeForeignPartialDownload (partFile))
    {
        message = downloadMessages::stalePart;
        return false;
    }

    const auto partRecord = VaultService::getPartialDownloadRecordFile (partFile);
    if (!isSecureContainedPath (folder, finalFile, true) || !isSecureContainedPath (folder, partFile, true) ||
        !isSecureContainedPath (folder, partRecord, true))
    {
        message = downloadMessages::containment;
        return false;
    }

    // A partial download of this very published file is continued; any other left-over goes.
    const bool resumable = VaultService::readPartialDownloadRecord (partFile, kept) && kept.url == published.url &&
                           kept.sizeBytes == published.sizeBytes && kept.sha256 == published.sha256;
    if (!resumable)
    {
        kept = {};
        if (!VaultService::removePartialDownload (partFile))
        {
            message = downloadMessages::stalePart;
            return false;
        }
    }
    return true;
}
} // namespace

//==============================================================================
DownloadService::DownloadService (VaultLocation vaultLocation, CurlDownloadTask::Timeouts transferTimeouts)
    : vault (std::move (vaultLocation))
    , timeouts (transferTimeouts)
{
}

DownloadService::~DownloadService()
{
    // Nothing posted can run while this runs (both happen on the message thread), and the poster goes first after
    // it. The transfer is cancelled, not waited for: its thread lets go of the file on its own.
    takeActive().reset();

    // Dropped without a call, and outside the lock.
    std::deque<DownloadJob> dropped;
    const juce::ScopedLock sl (queueLock);
    dropped.swap (queue);
}

juce::String DownloadService::computeFileSha256 (const juce::File& file)
{
    return fileSha256::compute (file);
}

void DownloadService::downloadProduct (const Product& product, ProgressCallback onProgress,
                                       CompletionCallback onComplete, TransferCallback onTransfer)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back ({product.id, product, std::move (onProgress), std::move (onComplete), std::move (onTransfer)});
    }

    poster.post ([this] { startNextJob(); });
}

int DownloadService::getQueueSize() const
{
    const juce::ScopedLock sl (queueLock);
    return (int)queue.size() + (active != nullptr ? 1 : 0);
}

void DownloadService::setActive (std::unique_ptr<ActiveDownload> download)
{
    const juce::ScopedLock sl (queueLock);
    active = std::move (download);
}

std::unique_ptr<DownloadService::ActiveDownload> DownloadService::takeActive()
{
    const juce::ScopedLock sl (queueLock);
    return std::move (active);
}

//==============================================================================
void DownloadService::startNextJob()
{
    const juce::WeakReference<DownloadService> guard (this);

    // A job that fails its checks completes at once and the next one is tried.
    while (guard != nullptr && active == nullptr)
    {
        DownloadJob job;
        {
            const juce::ScopedLock sl (queueLock);
            if (queue.empty())
                return;

            for (const auto& [id, product] : verifyingProducts)
                if (product == queue.front().productId)
                    return; // started again once that worker has reported

            job = std::move (queue.front());
            queue.pop_front();
        }

        juce::String message;
        if (startJob (job, message))
            return;

        if (job.onComplete)
            job.onComplete (job.productId, false, message);
    }
}

bool DownloadService::startJob (DownloadJob& job, juce::String& message)
{
    if (job.productId != job.product.id)
    {
        message = downloadMessages::invalidIdentity;
        return false;
    }
    const auto* published = publishedInstaller::find (job.product, message);
    if (published == nullptr)
        return false;

    const auto url = published->url.trim();
    const auto fileName = publishedInstaller::fileName (job.product, url);

    const auto folder = VaultService::getProductVaultDirectory (vault, job.productId);
    if (folder == juce::File() || !folder.createDirectory().wasOk() || !folder.isDirectory() || folder.isSymbolicLink())
    {
        message = downloadMessages::vaultFolder + folder.getFullPathName();
        return false;
    }

    auto download = std::make_unique<ActiveDownload> (std::move (job), nextTaskId++);
    download->finalFile = folder.getChildFile (fileName);
    download->partFile = VaultService::getPartialDownloadFile (download->finalFile);
    download->url = url;
    download->expectedSha256 = published->sha256.trim().toLowerCase();
    download->expectedSize = published->sizeBytes;
    download->platform = publishedInstaller::platformKey;
    download->vault = vault;
    download->previousInstaller = VaultService::getVaultedInstallerPath (vault, download->productId);

    // From here on the job lives in the download; a failure hands it back so that its callback can be called.
    const auto giveBack = [&]
    {
        job.productId = download->productId;
        job.onComplete = std::move (download->onComplete);
        return false;
    };

    VaultService::PartialDownload kept;
    if (!preparePartialDownload (folder, download->finalFile, download->partFile,
                                 {url, download->expectedSize, download->expectedSha256, 0, {}, {}}, kept, message))
        return giveBack();

    if (kept.bytesWritten == 0)
        useDelta (*download, *published, kept);

    // Kept bytes continue only from the source they came from (its validator means nothing elsewhere); when that
    // source is no longer offered they go.
    download->sources = mirrors != nullptr ? mirrors->sourcesFor (download->url)
                                           : std::vector<MirrorSources::Source>{{download->url, {}}};
    if (kept.bytesWritten > 0)
    {
        const auto keptSource = kept.source.isEmpty() ? kept.url : kept.source;
        const auto found = std::find_if (download->sources.begin(), download->sources.end(),
                                         [&keptSource] (const auto& source) { return source.url == keptSource; });
        if (found != download->sources.end())
        {
            download->sourceIndex = (size_t)std::distance (download->sources.begin(), found);
        }
        else
        {
            kept = {};
            if (!VaultService::removePartialDownload (download->partFile))
            {
                message = downloadMessages::stalePart;
                return giveBack();
            }
        }
    }

    // Space before bytes: a full disk is refused here with its own words, not found out part-way as a failed
    // transfer. Only the bytes still to come count, and the room the install will take when it goes to the same
    // disk. A partial download that can continue stays for a later attempt.
    const auto afterwards = roomAfterDownload != nullptr
                                ? juce::jmax ((juce::int64)0, roomAfterDownload (download->product, folder))
                                : (juce::int64)0;
    const auto needed = download->expectedSize - kept.bytesWritten + afterwards + freeSpaceMargin;
    const auto available = folder.getBytesFreeOnVolume();
    if (available < needed)
    {
        message = downloadMessages::noSpace (needed, available);
        return giveBack();
    }

    if (!startTransfer (*download, kept))
    {
        VaultService::removePartialDownload (download->partFile);
        message = downloadMessages::offline;
        return giveBack();
    }

    const auto productId = download->productId;
    const auto onProgress = download->onProgress;
    setActive (std::move (download));

    if (onProgress)
        onProgress (productId, 0.0);

    return true;
}

bool DownloadService::startTransfer (ActiveDownload& download, const VaultService::PartialDownload& kept)
{
    const auto& source = download.sources[download.sourceIndex];
    juce::Logger::writeToLog ("[HUB][DOWNLOAD] id=" + download.productId + " from " + MirrorSources::describe (source) +
                              " (" + source.url + ")" +
                              (kept.bytesWritten > 0 ? " continuing at " + juce::String (kept.bytesWritten) : ""));
    download.task = CurlDownloadTask::start (source.url, download.partFile, download.expectedSize,
                                             {kept.bytesWritten, kept.etag, kept.lastModified}, timeouts,
                                             makeTransferCallbacks (download), speedLimit);
    return download.task != nullptr;
}

bool DownloadService::tryNextSource (const juce::String& failure)
{
    auto& download = *active;
    if (download.sourceIndex + 1 >= download.sources.size())
        return false;

    // The failed mirror's bytes are worth nothing to the next source.
    if (mirrors != nullptr)
        mirrors->markFailed (download.sources[download.sourceIndex], failure);
    download.task.reset();
    if (!VaultService::removePartialDownload (download.partFile))
        return false;
    ++download.sourceIndex;
    return startTransfer (download, {});
}

void DownloadService::useDelta (ActiveDownload& download, const Product::PlatformAsset& published,
                                VaultService::PartialDownload& kept)
{
    auto delta =
        DeltaUpdate::choose (download.vault, download.productId, published, download.previousInstaller,
                             {download.url, download.partFile, download.expectedSize, download.expectedSha256});
    if (!delta.has_value())
        return;

    juce::String message;
    VaultService::PartialDownload keptPatch;
    if (!preparePartialDownload (download.finalFile.getParentDirectory(), download.finalFile, delta->patchPartFile,
                                 {delta->patch.url, delta->patch.sizeBytes, delta->patch.sha256, 0, {}, {}}, keptPatch,
                                 message))
    {
        DeltaUpdate::logFallback (download.productId, message);
        return;
    }

    download.url = delta->patch.url;
    download.partFile = delta->patchPartFile;
    download.expectedSize = delta->patch.sizeBytes;
    download.expectedSha256 = delta->patch.sha256;
    download.delta = std::move (delta);
    kept = keptPatch;
}

bool DownloadService::fallBackFromDelta (const juce::String& reason, juce::String& message)
{
    auto& download = *active;
    DeltaUpdate::logFallback (download.productId, reason);
    download.task.reset();

    const auto full = download.delta->full;
    download.delta.reset();
    VaultService::removePartialDownload (download.partFile);
    VaultService::removePartialDownload (full.partFile);
    download.url = full.url;
    download.partFile = full.partFile;
    download.expectedSize = full.sizeBytes;
    download.expectedSha256 = full.sha256;
    download.sources =
        mirrors != nullptr ? mirrors->sourcesFor (full.url) : std::vector<MirrorSources::Source>{{full.url, {}}};
    download.sourceIndex = 0;

    const auto needed = full.sizeBytes + freeSpaceMargin;
    const auto available = full.partFile.getParentDirectory().getBytesFreeOnVolume();
    if (available < needed)
    {
        message = downloadMessages::noSpace (needed, available);
        return false;
    }
    if (!startTransfer (download, {}))
    {
        message = downloadMessages::offline;
        return false;
    }
    return true;
}

void DownloadService::useMirrors (std::shared_ptr<MirrorSources> sources)
{
    mirrors = std::move (sources);
}

CurlDownloadTask::Callbacks DownloadService::makeTransferCallbacks (const ActiveDownload& download)
{
    CurlDownloadTask::Callbacks callbacks;
    const auto results = poster.handle();
    const auto taskId = download.taskId;

    // Thinned on the transfer thread, so that only steps of 0.2 % (and the whole file) cross to the message thread.
    callbacks.progress = [this, results, taskId, lastProgress = -1.0,
                          resumedAt = (juce::int64)-1] (juce::int64 done, juce::int64 total) mutable
    {
        // The first report is the count the answer was taken at: above 0 when the transfer continues kept bytes.
        if (resumedAt < 0)
            resumedAt = done;

        double fraction = 0.0;
        bool report = false;

        if (total < 1)
        {
            report = fraction - lastProgress >= progressStep;
        }
        else
        {
            fraction = juce::jlimit (0.0, 1.0, (double)done / (double)total);
            report = fraction >= 1.0 || fraction - lastProgress >= progressStep;
        }

        if (!report)
            return;

        lastProgress = fraction;
        const TransferProgress bytes{done, total, resumedAt};
        results.post ([this, taskId, fraction, bytes] { handleProgress (taskId, fraction, bytes); });
    };

    // Called by the transfer thread, never after a cancel: the record that lets a later download continue.
    callbacks.checkpoint = [partFile = download.partFile,
                            published = VaultService::PartialDownload{download.url,
                                                                      download.expectedSize,
                                                                      download.expectedSha256,
                                                                      0,
                                                                      {},
                                                                      {},
                                                                      download.sources[download.sourceIndex].url}] (
                               const CurlDownloadTask::Checkpoint& checkpoint)
    {
        auto record = published;
        record.bytesWritten = checkpoint.bytesWritten;
        record.etag = checkpoint.etag;
        record.lastModified = checkpoint.lastModified;
        VaultService::writePartialDownloadRecord (partFile, record);
    };

    callbacks.finished = [this, results, taskId] (const CurlDownloadTask::Result& result)
    { results.post ([this, taskId, result] { handleTaskFinished (taskId, result); }); };

    return callbacks;
}

void DownloadService::handleProgress (juce::uint64 taskId, double fraction, const TransferProgress& bytes)
{
    if (active == nullptr || active->taskId != taskId)
        return;

    // Copies: a callback may cancel the download that owns them.
    const auto onProgress = active->onProgress;
    const auto onTransfer = active->onTransfer;
    const auto productId = active->productId;

    const juce::WeakReference<DownloadService> guard (this);
    if (onProgress)
        onProgress (productId, fraction);
    if (guard != nullptr && onTransfer && active != nullptr && active->taskId == taskId)
        onTransfer (productId, bytes);
}

void DownloadService::handleTaskFinished (juce::uint64 taskId, const CurlDownloadTask::Result& result)
{
    if (active == nullptr || active->taskId != taskId)
        return;

    using Outcome = CurlDownloadTask::Outcome;
    const auto partFile = active->partFile;

    if (result.outcome == Outcome::paused)
    {
        // Kept with its record for a resume; bytes without a record are worth nothing.
        VaultService::PartialDownload kept;
        if (!VaultService::readPartialDownloadRecord (partFile, kept))
            VaultService::removePartialDownload (partFile);
        else
            juce::Logger::writeToLog ("[HUB][DOWNLOAD] id=" + active->productId + " paused at " +
                                      juce::String (kept.bytesWritten) + " of " + juce::String (kept.sizeBytes));
        finishActive (taskId, false, downloadMessages::paused);
        return;
    }

    if (result.outcome != Outcome::complete)
    {
        // A mirror that cannot serve the file gives way to the next source; the disk's own failures are not its.
        if (result.outcome != Outcome::fileFailed &&
            tryNextSource (result.outcome == Outcome::httpStatus ? "HTTP " + juce::String (result.httpStatus)
                           : result.outcome == Outcome::tooLong  ? downloadMessages::sizeMismatch
                                                                 : juce::String ("the transfer failed")))
            return;

        // Bytes that arrived stay, with their record, for the next attempt; a failure that wrote none leaves
        // nothing behind, and bytes that cannot be trusted go.
        VaultService::PartialDownload kept;
        const bool resumable = (result.outcome == Outcome::transferFailed || result.outcome == Outcome::httpStatus) &&
                               result.bytesWritten > 0 && VaultService::readPartialDownloadRecord (partFile, kept);
        if (!resumable)
            VaultService::removePartialDownload (partFile);

        juce::String message;
        if (active->delta.has_value() &&
            fallBackFromDelta (result.outcome == Outcome::httpStatus ? "HTTP " + juce::String (result.httpStatus)
                                                                     : juce::String ("the transfer failed"),
                               message))
            return;
        if (message.isNotEmpty())
            return finishActive (taskId, false, message);

        if (result.outcome == Outcome::httpStatus)
            finishActive (taskId, false, downloadMessages::httpStatus + juce::String (result.httpStatus) + ".");
        else if (result.outcome == Outcome::fileFailed)
            finishActive (taskId, false,
                          downloadMessages::diskError (partFile.getParentDirectory(), result.systemError));
        else if (result.outcome == Outcome::tooLong)
            finishActive (taskId, false, downloadMessages::sizeMismatch);
        else
            finishActive (taskId, false, downloadMessages::transferFailed);
        return;
    }

    // The whole file is here: from now on it is verified and promoted, or discarded, never continued.
    VaultService::getPartialDownloadRecordFile (partFile).deleteFile();

    DownloadVerification v;
    v.vault = active->vault;
    v.partFile = partFile;
    v.finalFile = active->finalFile;
    v.expectedSha256 = active->expectedSha256;
    v.expectedSize = active->expectedSize;
    v.platform = active->platform;
    v.product = active->product;
    v.previousInstaller = active->previousInstaller;
    v.source = active->sources[active->sourceIndex].url;
    v.transfer = result;

    verifyingProducts[taskId] = active->productId;

    const bool launched =
        backgroundWork::launch ("ORVEN verify",
                                [this, v = std::move (v), delta = active->delta, results = poster.handle(), taskId]
                                {
                                    const auto [ok, message] =
                                        delta.has_value() ? delta->applyAndPromote (v) : v.verifyAndPromote();
                                    results.post ([this, taskId, ok = ok, message = message]
                                                  { handleVerificationFinished (taskId, ok, message); });
                                });

    if (!launched)
    {
        verifyingProducts.erase (taskId);
        partFile.deleteFile();
        finishActive (taskId, false, downloadMessages::transferFailed);
    }
}

void DownloadService::handleVerificationFinished (juce::uint64 taskId, bool ok, const juce::String& message)
{
    verifyingProducts.erase (taskId);

    // Wrong bytes from a mirror (already deleted by the check) send the download to the next source.
    const bool wrongBytes = message == downloadMessages::sizeMismatch || message == downloadMessages::digestMismatch;
    if (active != nullptr && active->taskId == taskId && !ok && wrongBytes && tryNextSource (message))
        return;

    if (active != nullptr && active->taskId == taskId && !ok && active->delta.has_value())
    {
        juce::String failure;
        if (!fallBackFromDelta (message, failure))
            finishActive (taskId, false, failure);
        return;
    }

    if (active != nullptr && active->taskId == taskId)
    {
        if (ok)
        {
            const auto& source = active->sources[active->sourceIndex];
            juce::Logger::writeToLog ("[HUB][DOWNLOAD] id=" + active->productId + " served by " +
                                      MirrorSources::describe (source) + " (" + source.url + ")");
        }
        finishActive (taskId, ok, message);
    }
    else
    {
        startNextJob();
    } // a cancelled download's worker: a job of the same product may have waited for it
}

void DownloadService::finishActive (juce::uint64 taskId, bool ok, const juce::String& message)
{
    if (active == nullptr || active->taskId != taskId)
        return;

    auto finished = takeActive();
    const auto productId = finished->productId;
    const auto onComplete = std::move (finished->onComplete);
    finished.reset();

    const juce::WeakReference<DownloadService> guard (this);
    if (onComplete)
        onComplete (productId, ok, message);

    if (guard != nullptr)
        startNextJob();
}

void DownloadService::pauseDownload (const juce::String& productId)
{
    const juce::WeakReference<DownloadService> guard (this);
    for (auto& job : takeQueuedJobs (productId))
    {
        if (job.onComplete)
            job.onComplete (job.productId, false, downloadMessages::paused);
        if (guard == nullptr)
            return;
    }

    // The running transfer writes what it has and ends; handleTaskFinished completes the job.
    if (active != nullptr && active->productId == productId && active->task != nullptr)
        active->task->pause();
}

namespace
{
/** The partial files a paused download of an installer may have left: the installer's own, then that of a patch to
    it. */
std::vector<juce::File> partFilesOf (const juce::File& installer)
{
    return {VaultService::getPartialDownloadFile (installer), DeltaUpdate::getPatchPartFile (installer)};
}

/** The partial files a paused download of the product's published installer may have left. Empty when nothing is
    published or the product has no Vault folder. */
std::vector<juce::File> pausedPartFiles (const VaultLocation& vaultLocation, const Product& product,
                                         const Product::PlatformAsset*& published)
{
    juce::String ignored;
    published = publishedInstaller::find (product, ignored);
    const auto folder = VaultService::getProductVaultDirectory (vaultLocation, product.id);
    if (published == nullptr || folder == juce::File())
        return {};

    return partFilesOf (folder.getChildFile (publishedInstaller::fileName (product, published->url.trim())));
}

/** Whether the product's folder may hold a partial file at all, by a few stats of its unchecked paths. The checked
    folder costs a listing of the whole Vault, and every rebuild asks this of every product, nearly all of which
    have none. A yes is only a hint: the checked paths decide. */
bool mayHavePausedPartFile (const VaultLocation& vaultLocation, const Product& product)
{
    // Most products have no folder in the Vault at all: one look at its path, made without JUCE's path parsing,
    // answers for them.
    const auto folder =
        juce::File::createFileWithoutCheckingPath (vaultLocation.directory.getFullPathName() + "/" + product.id);
    if (product.id.isEmpty() || !folder.isDirectory())
        return false;

    juce::String ignored;
    const auto* published = publishedInstaller::find (product, ignored);
    if (published == nullptr)
        return false;

    const auto installer = folder.getChildFile (publishedInstaller::fileName (product, published->url.trim()));
    const auto partFiles = partFilesOf (installer);
    return std::any_of (partFiles.begin(), partFiles.end(), [] (const juce::File& f) { return f.existsAsFile(); });
}

/** Whether a partial file's record belongs to the installer published now, or to one of its published patches. */
bool describesPublishedDownload (const VaultService::PartialDownload& kept, const Product::PlatformAsset& published)
{
    if (kept.url == published.url.trim() && kept.sizeBytes == published.sizeBytes &&
        kept.sha256 == published.sha256.trim().toLowerCase())
        return true;

    return std::any_of (published.deltas.begin(), published.deltas.end(),
                        [&kept] (const Product::DeltaPatch& patch)
                        {
                            return kept.url == patch.url.trim() && kept.sizeBytes == patch.sizeBytes &&
                                   kept.sha256 == patch.sha256.trim().toLowerCase();
                        });
}
} // namespace

bool DownloadService::findPausedDownload (const VaultLocation& vaultLocation, const Product& product,
                                          VaultService::PartialDownload& record)
{
    if (!mayHavePausedPartFile (vaultLocation, product))
        return false;

    const Product::PlatformAsset* published = nullptr;
    for (const auto& partFile : pausedPartFiles (vaultLocation, product, published))
    {
        VaultService::PartialDownload kept;
        if (partFile.existsAsFile() && VaultService::readPartialDownloadRecord (partFile, kept) &&
            describesPublishedDownload (kept, *published))
        {
            record = kept;
            return true;
        }
    }
    return false;
}

bool DownloadService::discardPausedDownload (const VaultLocation& vaultLocation, const Product& product)
{
    const Product::PlatformAsset* published = nullptr;
    bool removed = true;
    for (const auto& partFile : pausedPartFiles (vaultLocation, product, published))
        removed = VaultService::removePartialDownload (partFile) && removed;
    return removed;
}

void DownloadService::setSpeedLimit (juce::int64 bytesPerSecond)
{
    speedLimit = bytesPerSecond > 0 ? juce::jmax (minimumSpeedLimit, bytesPerSecond) : 0;
    if (active != nullptr && active->task != nullptr)
        active->task->setSpeedLimit (speedLimit);
}

std::vector<DownloadService::DownloadJob> DownloadService::takeQueuedJobs (const juce::String& productId)
{
    std::vector<DownloadJob> removed;
    const juce::ScopedLock sl (queueLock);
    for (auto it = queue.begin(); it != queue.end();)
    {
        if (it->productId == productId)
        {
            removed.push_back (std::move (*it));
            it = queue.erase (it);
        }
        else
        {
            ++it;
        }
    }
    return removed;
}

void DownloadService::cancelDownload (const juce::String& productId)
{
    auto removed = takeQueuedJobs (productId);

    const juce::WeakReference<DownloadService> guard (this);

    for (auto& job : removed)
    {
        if (job.onComplete)
            job.onComplete (job.productId, false, downloadMessages::cancelled);
        if (guard == nullptr)
            return;
    }

    if (active == nullptr || active->productId != productId)
        return;

    auto cancelled = takeActive();
    const auto id = cancelled->productId;
    const auto partFile = cancelled->partFile;
    const auto onComplete = std::move (cancelled->onComplete);
    cancelled.reset(); // stops the transfer: from now on its thread writes no record, and only into its own file

    VaultService::removePartialDownload (partFile);

    if (onComplete)
        onComplete (id, false, downloadMessages::cancelled);

    if (guard != nullptr)
        startNextJob();
}
