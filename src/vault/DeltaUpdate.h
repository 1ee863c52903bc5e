#pragma once

#include "catalogue/Product.h"
#include "vault/DownloadVerification.h"
#include "vault/VaultLocation.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>

/** An update made from a patch onto the installer the Vault already holds, in place of the whole download. The
    download service fetches the patch as it fetches installers (into "<installer>.delta.part", resumable, from the
    same sources); a worker then checks the patch, applies it and hands the result to the download's own verification
    and promotion, so that what lands in the Vault is an ordinary installer with an ordinary record. Any failure is
    logged with its reason and the service downloads the whole installer instead. */
class DeltaUpdate
{
public:
    /** The whole installer the patch stands in for: the download every failure falls back to. */
    struct FullDownload
    {
        juce::String url;
        juce::File partFile;
        juce::int64 sizeBytes = 0;
        juce::String sha256;
    };

    /** The patch published for the Vault's copy of the product, when there is one and the Vault's volume has room
        for it and its result; otherwise none, with the reason logged when a patch was published. */
    static std::optional<DeltaUpdate> choose (const VaultLocation& vault, const juce::String& productId,
                                              const Product::PlatformAsset& published,
                                              const juce::File& vaultedInstaller, const FullDownload& full);

    /** The partial file a patch for this installer is downloaded into. */
    static juce::File getPatchPartFile (const juce::File& installer);

    /** On a worker, once the patch has arrived: checks its size and digest (from the transfer in `verification`),
        applies the patch beside the installer as the download's partial file and verifies and promotes the result
        exactly as a downloaded installer. When the result fails, the vaulted installer's digest says whether it was
        the cause. (ok, message): on failure the message is
        the reason, for the log. The patch file is gone afterwards either way. */
    std::pair<bool, juce::String> applyAndPromote (DownloadVerification verification) const;

    /** "[HUB][DELTA][WARN] id=... patch not used (reason); downloading the whole installer". */
    static void logFallback (const juce::String& productId, const juce::String& reason);

    juce::String productId;
    Product::DeltaPatch patch;
    juce::File vaultedInstaller; // the installer the patch applies to
    juce::File patchPartFile;
    FullDownload full;
};
