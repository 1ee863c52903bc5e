#pragma once

#include "vault/DeltaUpdate.h"
#include "vault/DownloadService.h"

#include <memory>
#include <optional>
#include <utility>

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
    std::vector<MirrorSources::Source> sources; // the mirrors still usable, then the vendor's URL
    size_t sourceIndex = 0;                     // the one the transfer is fetching from
    VaultLocation vault;                        // where the download started, for its verification
    std::unique_ptr<CurlDownloadTask> task;     // destroying it stops the transfer without waiting for it
    std::optional<DeltaUpdate> delta;           // while a patch is fetched in place of the installer

    JUCE_DECLARE_NON_COPYABLE (ActiveDownload)
};
