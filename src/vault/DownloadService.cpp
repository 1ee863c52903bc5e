#include "vault/DownloadService.h"

#include "platform/BackgroundWork.h"
#include "platform/ByteSizeText.h"
#include "platform/DurableFile.h"
#include "platform/FileSha256.h"
#include "security/HubSecurity.h"
#include "security/PathPromotionTransaction.h"
#include "vault/VaultService.h"

#include <cstring>
#include <sys/stat.h>
#include <utility>

using namespace hubSecurity;

namespace
{
const juce::String platformKey = "mac";

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

const juce::String invalidIdentityMessage = "The product identity is invalid.";
const juce::String notPublishedMessage = "No download is published for this platform yet.";
const juce::String incompleteIdentityMessage = "The published download identity is incomplete or invalid.";
const juce::String vaultFolderMessage = "Could not create the vault folder: ";
const juce::String containmentMessage = "The vault destination failed canonical containment checks.";
const juce::String stalePartMessage = "A stale partial download could not be removed safely.";
const juce::String cancelledMessage = "Cancelled";
const juce::String activationMessage = "Could not activate the staged payload.";
const juce::String recordRestoredMessage = "Could not update the vault record; the last-good installer was restored.";
const juce::String recordFailedMessage = "Could not update the vault record. ";

// The dashes are em dashes (U+2014).
const juce::String offlineMessage = utf8 ("Could not start the download \xe2\x80\x94 you may be offline.");
const juce::String transferFailedMessage = utf8 ("Download failed \xe2\x80\x94 check your connection and try again.");
const juce::String httpStatusMessage = utf8 ("Download failed \xe2\x80\x94 the server answered HTTP ");
const juce::String sizeMismatchMessage =
    utf8 ("Integrity check failed (size mismatch) \xe2\x80\x94 the download was discarded. Please try again.");
const juce::String digestMismatchMessage =
    utf8 ("Integrity check failed (SHA-256 mismatch) \xe2\x80\x94 the download was discarded. Please try again.");

/** The refusal of a download the Vault's volume has no room for. */
juce::String noSpaceMessage (juce::int64 needed, juce::int64 available)
{
    return "Not enough free space in the Vault: " + byteSizeText::format (needed) + " needed, " +
           byteSizeText::format (available) + " free.";
}

/** A transfer that could not write its bytes: the disk's fault (full, over quota, failing), never the network's. */
juce::String diskErrorMessage (const juce::File& vaultFolder, int systemError)
{
    const auto reason = systemError != 0 ? juce::String (std::strerror (systemError)) : juce::String ("disk error");
    return "Could not write the download to the Vault folder " + vaultFolder.getFullPathName() + " (" + reason +
           "). Nothing was kept.";
}

/** Progress steps smaller than this are not reported (0.2 %). */
constexpr double progressStep = 0.002;

/** An installer name that cannot be mistaken for one of the Vault's own files. */
bool isUsableInstallerName (const juce::String& name)
{
    return isValidLeafFileName (name) && !VaultService::isVaultArtefactName (name);
}

/** Where a file lives on the disk, whatever name reaches it: two names of one file (letter case on a
    case-insensitive volume, a hard link) have the same identity. */
struct FileIdentity
{
    juce::uint64 device = 0, inode = 0;

    static bool of (const juce::File& file, FileIdentity& identity)
    {
        struct stat info = {};
        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return false;
        identity = {(juce::uint64)info.st_dev, (juce::uint64)info.st_ino};
        return true;
    }

    bool operator== (const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

bool isSameFile (const juce::File& a, const juce::File& b)
{
    FileIdentity first, second;
    return FileIdentity::of (a, first) && FileIdentity::of (b, second) && first == second;
}

/** What the verification worker needs, copied so that it never touches the service. */
struct Verification
{
    juce::File partFile;
    juce::File finalFile;
    juce::String expectedSha256;
    juce::int64 expectedSize = 0;
    juce::String platform;
    Product product;
    juce::File previousInstaller;
    CurlDownloadTask::Result transfer; // the bytes the transfer wrote, their digest and the file they went into
};

/** Size, then SHA-256 (computed while the bytes arrived), then the promotion of the installer with its record. Runs
    on the worker thread. */
std::pair<bool, juce::String> verifyAndPromote (const Verification& v)
{
    if (v.partFile.getSize() != v.expectedSize || v.transfer.bytesWritten != v.expectedSize)
    {
        v.partFile.deleteFile();
        return {false, sizeMismatchMessage};
    }

    // The digest describes the bytes written into one file; it holds for the promoted file only if that is the
    // file at the partial download's name.
    FileIdentity atPath;
    const bool sameFile =
        FileIdentity::of (v.partFile, atPath) && atPath == FileIdentity{v.transfer.fileDevice, v.transfer.fileInode};
    if (!sameFile || v.transfer.sha256 != v.expectedSha256)
    {
        v.partFile.deleteFile();
        return {false, digestMismatchMessage};
    }

    // The installer's bytes must reach the disk before the promotion journals them as the Vault's copy. The
    // transfer has started writing them back as they arrived, so little is left to wait for.
    if (!durableFile::syncFile (v.partFile))
    {
        v.partFile.deleteFile();
        return {false, activationMessage};
    }

    hubSecurity::PathPromotionTransaction transaction;
    juce::String message;
    if (!transaction.activate (v.partFile, v.finalFile, message, VaultService::getProductMetadataFile (v.product.id)))
        return {false, message};

    if (!VaultService::writeProductMetadata (v.product, v.platform, v.finalFile))
    {
        juce::String notes;
        if (transaction.rollbackInternal (notes))
            return {false, notes.isEmpty() ? recordRestoredMessage : recordRestoredMessage + " " + notes};
        return {false, recordFailedMessage + notes};
    }

    juce::String notes;
    if (!transaction.commit (notes))
        return {false, notes};

    // Compared by identity, not by name: on a case-insensitive volume an old name that differs from the new one
    // only in letter case reaches the new installer.
    const auto& old = v.previousInstaller;
    if (old != juce::File() && old.exists() && !isSameFile (old, v.finalFile) &&
        isSecureContainedPath (v.finalFile.getParentDirectory(), old, true) && !removePathChecked (old))
    {
        notes << (notes.isEmpty() ? "" : " ") << "The obsolete installer was retained at " << old.getFullPathName()
              << ".";
    }

    return {true, notes};
}
} // namespace

//==============================================================================
/** The running download: the transfer and this service's view of it. */
class DownloadService::ActiveDownload
{
public:
    ActiveDownload (DownloadJob&& job, juce::uint64 id)
        : productId (std::move (job.productId))
        , product (std::move (job.product))
        , onProgress (std::move (job.onProgress))
        , onComplete (std::move (job.onComplete))
        , onTransfer (std::move (job.onTransfer))
        , taskId (id)
    {
    }

    juce::String productId;
    Product product;
    ProgressCallback onProgress;
    CompletionCallback onComplete;
    TransferCallback onTransfer;
    const juce::uint64 taskId;
    juce::File partFile;
    juce::File finalFile;
    juce::String url;
    juce::String expectedSha256;
    juce::int64 expectedSize = 0;
    juce::String platform;
    juce::File previousInstaller;
    std::unique_ptr<CurlDownloadTask> task; // destroying it stops the transfer without waiting for it

    JUCE_DECLARE_NON_COPYABLE (ActiveDownload)
};

//==============================================================================
DownloadService::DownloadService (CurlDownloadTask::Timeouts transferTimeouts)
    : timeouts (transferTimeouts)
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
    const auto& product = job.product;
    const auto asset = product.platforms.find (platformKey.toStdString());
    const auto* published = asset != product.platforms.end() ? &asset->second : nullptr;

    if (!isValidProductId (job.productId) || job.productId != product.id)
    {
        message = invalidIdentityMessage;
        return false;
    }

    if (published == nullptr || published->url.trim().isEmpty())
    {
        message = notPublishedMessage;
        return false;
    }

    if (!isProductionHttpsUrl (published->url) || published->sizeBytes <= 0 || !isValidSha256Hex (published->sha256))
    {
        message = incompleteIdentityMessage;
        return false;
    }

    const auto url = published->url.trim();
    auto fileName = juce::File::createLegalFileName (juce::URL (url).getFileName());
    if (!isUsableInstallerName (fileName))
    {
        // A sound pack is installed from a zip archive, and its installer refuses any other name.
        const bool isContentPack = product.installType == Product::InstallType::factoryContent;
        fileName = job.productId + (isContentPack ? ".zip" : (platformKey == "mac" ? ".dmg" : ".exe"));
    }

    const auto folder = VaultService::getProductVaultDirectory (job.productId);
    if (folder == juce::File() || !folder.createDirectory().wasOk() || !folder.isDirectory() || folder.isSymbolicLink())
    {
        message = vaultFolderMessage + folder.getFullPathName();
        return false;
    }

    auto download = std::make_unique<ActiveDownload> (std::move (job), nextTaskId++);
    download->finalFile = folder.getChildFile (fileName);
    download->partFile = VaultService::getPartialDownloadFile (download->finalFile);
    download->url = url;
    download->expectedSha256 = published->sha256.trim().toLowerCase();
    download->expectedSize = published->sizeBytes;
    download->platform = platformKey;
    download->previousInstaller = VaultService::getVaultedInstallerPath (download->productId);

    // From here on the job lives in the download; a failure hands it back so that its callback can be called.
    const auto giveBack = [&]
    {
        job.productId = download->productId;
        job.onComplete = std::move (download->onComplete);
        return false;
    };

    // Only a partial download the Vault made itself is continued: a link, or a file with a name elsewhere too,
    // would take the transfer's writes out of the folder (and a link would fail the containment check below at
    // every attempt). The name goes, never what it leads to, and the transfer starts over.
    if (!VaultService::removeForeignPartialDownload (download->partFile))
    {
        message = stalePartMessage;
        return giveBack();
    }

    const auto partRecord = VaultService::getPartialDownloadRecordFile (download->partFile);
    if (!isSecureContainedPath (folder, download->finalFile, true) ||
        !isSecureContainedPath (folder, download->partFile, true) || !isSecureContainedPath (folder, partRecord, true))
    {
        message = containmentMessage;
        return giveBack();
    }

    // A partial download of this very published file is continued; any other left-over goes.
    VaultService::PartialDownload kept;
    const bool resumable = VaultService::readPartialDownloadRecord (download->partFile, kept) && kept.url == url &&
                           kept.sizeBytes == download->expectedSize && kept.sha256 == download->expectedSha256;
    if (!resumable)
    {
        kept = {};
        if (!VaultService::removePartialDownload (download->partFile))
        {
            message = stalePartMessage;
            return giveBack();
        }
    }

    // Space before bytes: a full disk is refused here with its own words, not found out part-way as a failed
    // transfer. A partial download that can continue stays for a later attempt.
    const auto needed = download->expectedSize - kept.bytesWritten + freeSpaceMargin;
    const auto available = folder.getBytesFreeOnVolume();
    if (available < needed)
    {
        message = noSpaceMessage (needed, available);
        return giveBack();
    }

    download->task = CurlDownloadTask::start (url, download->partFile, download->expectedSize,
                                              {kept.bytesWritten, kept.etag, kept.lastModified}, timeouts,
                                              makeTransferCallbacks (*download));
    if (download->task == nullptr)
    {
        VaultService::removePartialDownload (download->partFile);
        message = offlineMessage;
        return giveBack();
    }

    const auto productId = download->productId;
    const auto onProgress = download->onProgress;
    setActive (std::move (download));

    if (onProgress)
        onProgress (productId, 0.0);

    return true;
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
    callbacks.checkpoint =
        [partFile = download.partFile,
         published =
             VaultService::PartialDownload{download.url, download.expectedSize, download.expectedSha256, 0, {}, {}}] (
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

    if (result.outcome != Outcome::complete)
    {
        // Bytes that arrived stay, with their record, for the next attempt; a failure that wrote none leaves
        // nothing behind, and bytes that cannot be trusted go.
        VaultService::PartialDownload kept;
        const bool resumable = (result.outcome == Outcome::transferFailed || result.outcome == Outcome::httpStatus) &&
                               result.bytesWritten > 0 && VaultService::readPartialDownloadRecord (partFile, kept);
        if (!resumable)
            VaultService::removePartialDownload (partFile);

        if (result.outcome == Outcome::httpStatus)
            finishActive (taskId, false, httpStatusMessage + juce::String (result.httpStatus) + ".");
        else if (result.outcome == Outcome::fileFailed)
            finishActive (taskId, false, diskErrorMessage (partFile.getParentDirectory(), result.systemError));
        else if (result.outcome == Outcome::tooLong)
            finishActive (taskId, false, sizeMismatchMessage);
        else
            finishActive (taskId, false, transferFailedMessage);
        return;
    }

    // The whole file is here: from now on it is verified and promoted, or discarded, never continued.
    VaultService::getPartialDownloadRecordFile (partFile).deleteFile();

    Verification v;
    v.partFile = partFile;
    v.finalFile = active->finalFile;
    v.expectedSha256 = active->expectedSha256;
    v.expectedSize = active->expectedSize;
    v.platform = active->platform;
    v.product = active->product;
    v.previousInstaller = active->previousInstaller;
    v.transfer = result;

    verifyingProducts[taskId] = active->productId;

    const bool launched =
        backgroundWork::launch ("ORVEN verify",
                                [this, v = std::move (v), results = poster.handle(), taskId]
                                {
                                    const auto [ok, message] = verifyAndPromote (v);
                                    results.post ([this, taskId, ok = ok, message = message]
                                                  { handleVerificationFinished (taskId, ok, message); });
                                });

    if (!launched)
    {
        verifyingProducts.erase (taskId);
        partFile.deleteFile();
        finishActive (taskId, false, transferFailedMessage);
    }
}

void DownloadService::handleVerificationFinished (juce::uint64 taskId, bool ok, const juce::String& message)
{
    verifyingProducts.erase (taskId);

    if (active != nullptr && active->taskId == taskId)
        finishActive (taskId, ok, message);
    else
        startNextJob(); // a cancelled download's worker: a job of the same product may have waited for it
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

void DownloadService::cancelDownload (const juce::String& productId)
{
    std::vector<DownloadJob> removed;
    {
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
    }

    const juce::WeakReference<DownloadService> guard (this);

    for (auto& job : removed)
    {
        if (job.onComplete)
            job.onComplete (job.productId, false, cancelledMessage);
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
        onComplete (id, false, cancelledMessage);

    if (guard != nullptr)
        startNextJob();
}
