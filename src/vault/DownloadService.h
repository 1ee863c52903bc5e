#pragma once

#include "catalogue/Product.h"
#include "net/MirrorSources.h"
#include "platform/OwnerScopedPoster.h"
#include "vault/CurlDownloadTask.h"
#include "vault/VaultLocation.h"
#include "vault/VaultService.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

/** Fetches a product's published installer into its Vault folder and admits it only when its size and SHA-256 match
    the manifest. Requests queue and run one at a time. Each download lands in "<installer>.part"; a worker verifies
    it and promotes it to the installer's name together with the product's "vault.json" through the journaled
    promotion transaction, then removes the product's previous installer when it was another file.

    The transfer runs on libcurl off the message thread (CurlDownloadTask) and hashes the bytes as they arrive. A
    transfer that fails part-way, or is paused, leaves its ".part" file with a record beside it; the next download of
    the same published file continues it with a range request, from the source its bytes came from. A cancel deletes
    both. The speed limit paces every transfer, the running one included.

    With mirrors (useMirrors), each usable mirror is tried before the vendor's URL; a mirror that fails (no connection,
    a refused status, too many bytes, a wrong size or digest) gives way to the next source within the same job, its
    bytes deleted first. Which source served the installer is kept in its record.

    Public operations run on the message thread (downloadProduct and getQueueSize on any thread). Both callbacks are
    always called on the message thread; onComplete exactly once per job, after the service has forgotten the job,
    and never after the service is destroyed.
*/
class DownloadService
{
public:
    using ProgressCallback = std::function<void (const juce::String& productId, double fraction)>;
    using CompletionCallback =
        std::function<void (const juce::String& productId, bool ok, const juce::String& message)>;

    /** The bytes of a running download, reported with each progress step. */
    struct TransferProgress
    {
        juce::int64 bytesDone = 0;  // in the partial file so far
        juce::int64 bytesTotal = 0; // the whole length; below 1 when the server gave none
        juce::int64 resumedAt = 0;  // where a continued download took up; 0 for one from the first byte
    };
    using TransferCallback = std::function<void (const juce::String& productId, const TransferProgress&)>;

    /** One queued request. */
    struct DownloadJob
    {
        juce::String productId;
        Product product;
        ProgressCallback onProgress;
        CompletionCallback onComplete;
        TransferCallback onTransfer;
    };

    /** Room kept free beyond the installer's bytes: the record, the promotion's journal, and the file system's own. */
    static constexpr juce::int64 freeSpaceMargin = 8 * 1024 * 1024;

    /** Downloads land in the Vault at `vault`. The timeouts are libcurl's for every transfer (a test may shorten
        them). */
    explicit DownloadService (VaultLocation vault = VaultLocation::fromHubPaths(),
                              CurlDownloadTask::Timeouts timeouts = {});

    /** Points the downloads that start from now on at the Vault's new place (after a move, when none runs). */
    void setVaultLocation (const VaultLocation& newLocation) { vault = newLocation; }
    const VaultLocation& getVaultLocation() const noexcept { return vault; }

    /** Stops the running download and drops the queue without calling any callback. A verification worker that is
        still running finishes its file work on its own. */
    ~DownloadService();

    /** Queues a download of the product's "mac" installer. A product already queued or running is not merged: the
        second request runs after the first. Any callback may be empty; onTransfer comes with every onProgress. A
        download starts only when the Vault's volume has room for the bytes still to come (and freeSpaceMargin). */
    void downloadProduct (const Product& product, ProgressCallback onProgress, CompletionCallback onComplete,
                          TransferCallback onTransfer = {});

    /** Drops every queued job of the product and stops its running download (deleting the partial file); each
        cancelled job completes with (id, false, "Cancelled"). A download already being verified is not stopped: its
        result is ignored. */
    void cancelDownload (const juce::String& productId);

    /** Stops the product's running download the way a pause does and drops its queued jobs: the partial file and its
        record stay (see findPausedDownload) for a later downloadProduct, which continues them. Each job completes
        with (id, false, "Paused"), the running one once its bytes are in the file. A download already being verified
        is not stopped. */
    void pauseDownload (const juce::String& productId);

    /** The partial download a pause (or a failed transfer) left for the product's published installer, or for a
        patch to it, when its record matches what the catalogue publishes now: true with the record. Reads only the
        product's folder. */
    static bool findPausedDownload (const VaultLocation& vault, const Product& product,
                                    VaultService::PartialDownload& record);

    /** Deletes the partial download a pause left for the product (a cancel of a paused download). False when something
        of it could not be removed. */
    static bool discardPausedDownload (const VaultLocation& vault, const Product& product);

    /** Paces every transfer, the running one at once, to at most this many bytes a second; 0 for no limit. A limit
        under minimumSpeedLimit counts as that (slower transfers are taken for stalled). */
    void setSpeedLimit (juce::int64 bytesPerSecond);
    juce::int64 getSpeedLimit() const noexcept { return speedLimit; }
    static constexpr juce::int64 minimumSpeedLimit = 16 * 1024;

    /** How much room a product needs on the Vault's volume beyond its installer, once downloaded (an install to the
        same disk): counted by the free-space check before a download starts or continues. */
    using RoomAfterDownload = std::function<juce::int64 (const Product& product, const juce::File& vaultFolder)>;
    void setRoomAfterDownload (RoomAfterDownload room) { roomAfterDownload = std::move (room); }

    /** Queued jobs plus one while a download runs. */
    int getQueueSize() const;

    /** Downloads started from now on try these mirrors, in order, before the vendor's own URL: a mirror that fails
        (no connection, a refused status, wrong bytes) gives way to the next source within the same download. */
    void useMirrors (std::shared_ptr<MirrorSources> sources);

    /** The file's SHA-256 as 64 lowercase hexadecimal digits, or the empty string when it cannot be read. */
    static juce::String computeFileSha256 (const juce::File& file);

private:
    class ActiveDownload;

    void startNextJob();
    void handleProgress (juce::uint64 taskId, double fraction, const TransferProgress& bytes);
    void handleTaskFinished (juce::uint64 taskId, const CurlDownloadTask::Result& result);
    void handleVerificationFinished (juce::uint64 taskId, bool ok, const juce::String& message);
    void finishActive (juce::uint64 taskId, bool ok, const juce::String& message);

    /** Validates the job and starts its transfer (continuing a partial download of the same published file). False
        with the job's failure message otherwise. */
    bool startJob (DownloadJob& job, juce::String& message);

    /** Starts the transfer from the download's current source, continuing the kept bytes. */
    bool startTransfer (ActiveDownload& download, const VaultService::PartialDownload& kept);

    /** After the active download's source failed: marks a mirror failed and starts from the next source. False when
        there is none (the vendor's own URL was the one that failed). */
    bool tryNextSource (const juce::String& failure);

    /** Fetches a patch onto the Vault's copy in place of the whole installer, when one is published for it. */
    void useDelta (ActiveDownload& download, const Product::PlatformAsset& published,
                   VaultService::PartialDownload& kept);

    /** After the patch failed at any step: the whole installer, from its first source. False with the failure
        message when that download cannot start. */
    bool fallBackFromDelta (const juce::String& reason, juce::String& message);

    /** The transfer's callbacks: they run on its thread and reach the service only through the poster. */
    CurlDownloadTask::Callbacks makeTransferCallbacks (const ActiveDownload& download);

    /** Takes the product's queued jobs out of the queue, in order. */
    std::vector<DownloadJob> takeQueuedJobs (const juce::String& productId);

    void setActive (std::unique_ptr<ActiveDownload> download);
    std::unique_ptr<ActiveDownload> takeActive();

    std::deque<DownloadJob> queue;
    std::unique_ptr<ActiveDownload> active;
    mutable juce::CriticalSection queueLock; // guards the queue, and the active pointer for getQueueSize
    juce::uint64 nextTaskId = 1;

    /** Verification workers still running, by task id, with their product id (message thread only). A cancelled
        download's worker may still promote into its product's folder, so the next download of that product waits
        for it instead of deleting the file it is promoting. */
    std::map<juce::uint64, juce::String> verifyingProducts;

    VaultLocation vault;
    const CurlDownloadTask::Timeouts timeouts;
    std::shared_ptr<MirrorSources> mirrors;
    juce::int64 speedLimit = 0;
    RoomAfterDownload roomAfterDownload;

    JUCE_DECLARE_WEAK_REFERENCEABLE (DownloadService)

    // Last, so that it goes first: nothing posted runs once the service's destruction has begun.
    OwnerScopedPoster poster;

    JUCE_DECLARE_NON_COPYABLE (DownloadService)
};
