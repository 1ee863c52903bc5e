#include "vault/DownloadService.h"

#include "platform/DetachedThread.h"
#include "platform/DurableFile.h"
#include "platform/FileSha256.h"
#include "security/HubSecurity.h"
#include "security/PathPromotionTransaction.h"
#include "vault/VaultService.h"

#include <future>
#include <system_error>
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
const juce::String sizeMismatchMessage = utf8 (
    "Integrity check failed (size mismatch) \xe2\x80\x94 the download was discarded. Please try again.");
const juce::String digestMismatchMessage = utf8 (
    "Integrity check failed (SHA-256 mismatch) \xe2\x80\x94 the download was discarded. Please try again.");

/** Progress steps smaller than this are not reported (0.2 %). */
constexpr double progressStep = 0.002;

/** An installer name that cannot be mistaken for the Vault's own files: the record, the promotion's journals,
    backups and rejected payloads, and the partial downloads that the start-up recovery removes. */
bool isUsableInstallerName (const juce::String& name)
{
    return isValidLeafFileName (name) && ! name.equalsIgnoreCase ("vault.json") && ! name.startsWithChar ('.')
           && ! name.endsWith (".part") && ! name.contains (".backup-") && ! name.contains (".promotion-backup-")
           && ! name.contains (".rejected-") && ! name.contains (".installing-");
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
};

/** Size, then SHA-256, then the promotion of the installer with its record. Runs on the worker thread. */
std::pair<bool, juce::String> verifyAndPromote (const Verification& v)
{
    if (v.partFile.getSize() != v.expectedSize)
    {
        v.partFile.deleteFile();
        return { false, sizeMismatchMessage };
    }

    // The installer's bytes must reach the disk before the promotion journals them as the Vault's copy. The flush
    // writes back what the hash reads from the cache, so the two run side by side.
    std::future<bool> flushed;
    try
    {
        flushed = std::async (std::launch::async, [file = v.partFile] { return durableFile::syncFile (file); });
    }
    catch (const std::system_error&)
    {
        // No second thread: flush after the hash instead.
    }
    const bool digestMatches = DownloadService::computeFileSha256 (v.partFile) == v.expectedSha256;
    const bool durable = flushed.valid() ? flushed.get() : durableFile::syncFile (v.partFile);

    if (! digestMatches)
    {
        v.partFile.deleteFile();
        return { false, digestMismatchMessage };
    }

    if (! durable)
    {
        v.partFile.deleteFile();
        return { false, activationMessage };
    }

    hubSecurity::PathPromotionTransaction transaction;
    juce::String message;
    if (! transaction.activate (v.partFile, v.finalFile, message, VaultService::getProductMetadataFile (v.product.id)))
        return { false, message };

    if (! VaultService::writeProductMetadata (v.product, v.platform, v.finalFile))
    {
        juce::String notes;
        if (transaction.rollbackInternal (notes))
            return { false, notes.isEmpty() ? recordRestoredMessage : recordRestoredMessage + " " + notes };
        return { false, recordFailedMessage + notes };
    }

    juce::String notes;
    if (! transaction.commit (notes))
        return { false, notes };

    const auto& old = v.previousInstaller;
    if (old != juce::File() && old.exists() && old != v.finalFile
        && isSecureContainedPath (v.finalFile.getParentDirectory(), old, true) && ! removePathChecked (old))
    {
        notes << (notes.isEmpty() ? "" : " ") << "The obsolete installer was retained at " << old.getFullPathName()
              << ".";
    }

    return { true, notes };
}
} // namespace

//==============================================================================
/** The running download: the framework's task and this service's view of it. The framework calls progress() and
    finished() on its download thread; both only compute and post to the message thread. */
class DownloadService::ActiveDownload : public juce::URL::DownloadTaskListener
{
public:
    ActiveDownload (DownloadService& service, DownloadJob&& job, juce::uint64 id)
        : owner (service),
          weakOwner (service.weakThis),
          productId (std::move (job.productId)),
          product (std::move (job.product)),
          onProgress (std::move (job.onProgress)),
          onComplete (std::move (job.onComplete)),
          taskId (id)
    {
    }

    ~ActiveDownload() override
    {
        // Ends the transfer and waits for the download thread while every field it reads still exists.
        task.reset();
    }

    void finished (juce::URL::DownloadTask*, bool success) override
    {
        juce::MessageManager::callAsync ([weak = weakOwner, id = taskId, success] {
            if (auto* service = weak.get())
                service->handleTaskFinished (id, success);
        });
    }

    void progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength) override
    {
        double fraction = 0.0;
        bool report = false;

        if (totalLength < 1)
        {
            report = fraction - lastProgress >= progressStep;
        }
        else
        {
            fraction = juce::jlimit (0.0, 1.0, (double) bytesDownloaded / (double) totalLength);
            report = fraction >= 1.0 || fraction - lastProgress >= progressStep;
        }

        if (! report)
            return;

        lastProgress = fraction;
        juce::MessageManager::callAsync ([weak = weakOwner, id = taskId, fraction] {
            if (auto* service = weak.get())
                service->handleProgress (id, fraction);
        });
    }

    DownloadService& owner;
    const juce::WeakReference<DownloadService> weakOwner;
    juce::String productId;
    Product product;
    ProgressCallback onProgress;
    CompletionCallback onComplete;
    const juce::uint64 taskId;
    double lastProgress = -1.0; // download thread only
    juce::File partFile;
    juce::File finalFile;
    juce::String expectedSha256;
    juce::int64 expectedSize = 0;
    juce::String platform;
    juce::File previousInstaller;
    std::unique_ptr<juce::URL::DownloadTask> task;

    JUCE_DECLARE_NON_COPYABLE (ActiveDownload)
};

//==============================================================================
DownloadService::DownloadService()
    : weakThis (this)
{
}

DownloadService::~DownloadService()
{
    // Everything already posted becomes a no-op before anything else goes.
    masterReference.clear();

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

void DownloadService::downloadProduct (const Product& product, ProgressCallback onProgress, CompletionCallback onComplete)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.push_back ({ product.id, product, std::move (onProgress), std::move (onComplete) });
    }

    juce::MessageManager::callAsync ([weak = weakThis] {
        if (auto* service = weak.get())
            service->startNextJob();
    });
}

int DownloadService::getQueueSize() const
{
    const juce::ScopedLock sl (queueLock);
    return (int) queue.size() + (active != nullptr ? 1 : 0);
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
    const juce::WeakReference<DownloadService> guard (weakThis);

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

    if (! isValidProductId (job.productId) || job.productId != product.id)
    {
        message = invalidIdentityMessage;
        return false;
    }

    if (published == nullptr || published->url.trim().isEmpty())
    {
        message = notPublishedMessage;
        return false;
    }

    if (! isProductionHttpsUrl (published->url) || published->sizeBytes <= 0 || ! isValidSha256Hex (published->sha256))
    {
        message = incompleteIdentityMessage;
        return false;
    }

    juce::URL url (published->url.trim());
    auto fileName = juce::File::createLegalFileName (url.getFileName());
    if (! isUsableInstallerName (fileName))
        fileName = job.productId + (platformKey == "mac" ? ".dmg" : ".exe");

    const auto folder = VaultService::getProductVaultDirectory (job.productId);
    if (folder == juce::File() || ! folder.createDirectory().wasOk() || ! folder.isDirectory()
        || folder.isSymbolicLink())
    {
        message = vaultFolderMessage + folder.getFullPathName();
        return false;
    }

    auto download = std::make_unique<ActiveDownload> (*this, std::move (job), nextTaskId++);
    download->finalFile = folder.getChildFile (fileName);
    download->partFile = folder.getChildFile (fileName + ".part");
    download->expectedSha256 = published->sha256.trim().toLowerCase();
    download->expectedSize = published->sizeBytes;
    download->platform = platformKey;
    download->previousInstaller = VaultService::getVaultedInstallerPath (download->productId);

    // From here on the job lives in the download; a failure hands it back so that its callback can be called.
    const auto giveBack = [&] {
        job.productId = download->productId;
        job.onComplete = std::move (download->onComplete);
        return false;
    };

    if (! isSecureContainedPath (folder, download->finalFile, true)
        || ! isSecureContainedPath (folder, download->partFile, true))
    {
        message = containmentMessage;
        return giveBack();
    }

    const bool partPresent = download->partFile.exists() || download->partFile.isSymbolicLink();
    if (partPresent && ! removePathChecked (download->partFile))
    {
        message = stalePartMessage;
        return giveBack();
    }

    download->task = url.downloadToFile (download->partFile,
                                         juce::URL::DownloadTaskOptions().withListener (download.get()));
    if (download->task == nullptr)
    {
        // The framework creates the target before it connects and leaves it behind when the connection fails.
        download->partFile.deleteFile();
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

void DownloadService::handleProgress (juce::uint64 taskId, double fraction)
{
    if (active == nullptr || active->taskId != taskId || ! active->onProgress)
        return;

    // Copies: the callback may cancel the download that owns them.
    const auto callback = active->onProgress;
    const auto productId = active->productId;
    callback (productId, fraction);
}

void DownloadService::handleTaskFinished (juce::uint64 taskId, bool success)
{
    if (active == nullptr || active->taskId != taskId)
        return;

    if (! success)
    {
        active->partFile.deleteFile();
        finishActive (taskId, false, transferFailedMessage);
        return;
    }

    Verification v;
    v.partFile = active->partFile;
    v.finalFile = active->finalFile;
    v.expectedSha256 = active->expectedSha256;
    v.expectedSize = active->expectedSize;
    v.platform = active->platform;
    v.product = active->product;
    v.previousInstaller = active->previousInstaller;

    verifyingProducts[taskId] = active->productId;

    const bool launched = detachedThread::launch ([v = std::move (v), weak = weakThis, taskId] {
        const auto [ok, message] = verifyAndPromote (v);

        juce::MessageManager::callAsync ([weak, taskId, ok = ok, message = message] {
            if (auto* service = weak.get())
                service->handleVerificationFinished (taskId, ok, message);
        });
    });

    if (! launched)
    {
        verifyingProducts.erase (taskId);
        active->partFile.deleteFile();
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

    const juce::WeakReference<DownloadService> guard (weakThis);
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

    const juce::WeakReference<DownloadService> guard (weakThis);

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
    cancelled.reset(); // stops the transfer and waits for the download thread

    partFile.deleteFile();

    if (onComplete)
        onComplete (id, false, cancelledMessage);

    if (guard != nullptr)
        startNextJob();
}
