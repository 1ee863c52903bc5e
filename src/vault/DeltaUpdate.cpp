/*
 * Decides whether a product's update can come from a published patch onto the installer the Vault
 * already holds, and turns an arrived patch into that installer. choose looks the patch up by the
 * digest in the product record, checks the volume for room and places the patch's partial file
 * beside the full download's. applyAndPromote checks the transfer against the catalogue, decodes
 * into the full download's partial file, then refills the verification so the result goes through
 * the ordinary verify-and-promote path. Each failure removes both partial files and returns a
 * short reason.
 */
#include "vault/DeltaUpdate.h"

#include "platform/ByteSizeText.h"
#include "platform/FileSha256.h"
#include "security/HubSecurity.h"
#include "vault/DeltaPatch.h"
#include "vault/DownloadMessages.h"
#include "vault/DownloadService.h"
#include "vault/VaultService.h"

#include <sys/stat.h>

namespace
{
const juce::String patchSuffix = ".delta";

void logLine (const juce::String& line)
{
    juce::Logger::writeToLog ("[HUB][DELTA] " + line);
}

// lstat does not follow a link, so this holds only for a regular file at the path with the very
// device and inode the transfer wrote; the digest it reported then belongs to the file now there.
bool isIdentity (const juce::File& file, juce::uint64 device, juce::uint64 inode)
{
    struct stat info = {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) &&
           (juce::uint64)info.st_dev == device && (juce::uint64)info.st_ino == inode;
}
} // namespace

juce::File DeltaUpdate::getPatchPartFile (const juce::File& installer)
{
    // Example: for "App.pkg" this is the partial-download file of "App.pkg.delta", beside the
    // installer.
    return VaultService::getPartialDownloadFile (installer.getSiblingFile (installer.getFileName() + patchSuffix));
}

std::optional<DeltaUpdate> DeltaUpdate::choose (const VaultLocation& vault, const juce::String& productId,
                                                const Product::PlatformAsset& published,
                                                const juce::File& vaultedInstaller, const FullDownload& full)
{
    // These cases give up without a log line; only a published but unusable patch is logged.
    if (published.deltas.empty() || vaultedInstaller == juce::File() || !vaultedInstaller.existsAsFile())
        return std::nullopt;

    VaultService::Record record;
    if (!VaultService::readProductRecord (VaultService::getProductMetadataFile (vault, productId), record))
        return std::nullopt;

    // The patch is chosen by the digest in the record, not of the file itself, which is hashed
    // only when an application fails.
    const auto* patch = published.findDeltaFrom (record.sha256);
    if (patch == nullptr)
    {
        logLine ("id=" + productId + " no patch is published from the vaulted " + record.version);
        return std::nullopt;
    }

    // The patch, its whole result and the promotion's margin must fit beside what the Vault holds.
    const auto needed = patch->sizeBytes + full.sizeBytes + DownloadService::freeSpaceMargin;
    const auto available = vaultedInstaller.getParentDirectory().getBytesFreeOnVolume();
    if (available < needed)
    {
        logFallback (productId, "too little space for the patched installer: " + byteSizeText::format (needed) +
                                    " needed, " + byteSizeText::format (available) + " free");
        return std::nullopt;
    }

    logLine ("id=" + productId + " patch from " + patch->fromVersion + ": " + byteSizeText::format (patch->sizeBytes) +
             " instead of " + byteSizeText::format (full.sizeBytes) + " (" + patch->url + ")");

    DeltaUpdate update;
    update.productId = productId;
    update.patch = *patch;
    update.vaultedInstaller = vaultedInstaller;
    // Dropping the last extension of the full partial file gives the installer's own path, so both
    // partial files share one folder.
    update.patchPartFile =
        getPatchPartFile (full.partFile.getSiblingFile (full.partFile.getFileNameWithoutExtension()));
    update.full = full;
    return update;
}

void DeltaUpdate::logFallback (const juce::String& productId, const juce::String& reason)
{
    juce::Logger::writeToLog ("[HUB][DELTA][WARN] id=" + productId + " patch not used (" + reason +
                              "); downloading the whole installer");
}

std::pair<bool, juce::String> DeltaUpdate::applyAndPromote (DownloadVerification verification) const
{
    const auto& arrived = verification.transfer;
    // Removes the full installer's partial file too, so that a fallback starts from nothing.
    const auto finish = [this] (const juce::String& reason)
    {
        VaultService::removePartialDownload (patchPartFile);
        VaultService::removePartialDownload (full.partFile);
        return std::make_pair (false, reason);
    };

    // The patch is made against exactly one earlier installer. A Vault copy changed on the disk gives a broken or
    // wrong result, which the checks below refuse; only then is the copy hashed, to say why. (Hashing it first would
    // add its whole read to every update.)
    const auto failure = [this, &finish] (const juce::String& reason)
    {
        return finish (fileSha256::compute (vaultedInstaller) != patch.fromSha256
                           ? juce::String ("the vaulted installer no longer matches its record")
                           : reason);
    };

    // The length is checked twice: as the transfer counted it and as the file now stands.
    if (arrived.bytesWritten != patch.sizeBytes || patchPartFile.getSize() != patch.sizeBytes)
        return finish ("the patch's size does not match the catalogue");
    if (!isIdentity (patchPartFile, arrived.fileDevice, arrived.fileInode) || arrived.sha256 != patch.sha256)
        return finish ("the patch's SHA-256 does not match the catalogue");

    // deltaPatch::apply refuses an output that already exists, so any left-over at the full
    // partial file must go first.
    if (!VaultService::removePartialDownload (full.partFile))
        return finish (downloadMessages::stalePart);

    // No keepGoing is passed, so the application runs to its end or its own failure.
    const auto applied = deltaPatch::apply (vaultedInstaller, patchPartFile, full.partFile, full.sizeBytes);
    VaultService::removePartialDownload (patchPartFile);
    if (!applied.ok)
        return failure (applied.reason);

    // From here the result is an installer like any other: the download's own checks and promotion.
    verification.partFile = full.partFile;
    verification.expectedSize = full.sizeBytes;
    verification.expectedSha256 = full.sha256;
    verification.source = full.url;
    // The transfer's fields now describe the decoded file, so verifyAndPromote checks size, digest
    // and identity against the full installer's catalogue values.
    verification.transfer.outcome = CurlDownloadTask::Outcome::complete;
    verification.transfer.bytesWritten = applied.bytesWritten;
    verification.transfer.sha256 = applied.sha256;
    verification.transfer.fileDevice = applied.fileDevice;
    verification.transfer.fileInode = applied.fileInode;

    const auto [ok, message] = verification.verifyAndPromote();
    if (ok)
    {
        logLine ("id=" + productId + " patched " + patch.fromVersion + " into " + verification.product.version +
                 " and verified");
        return {true, message};
    }

    // Only a size or digest mismatch may be the vaulted copy's fault. The reworded reason no
    // longer equals those messages, so DownloadService falls back to the whole installer instead
    // of trying another mirror.
    if (message == downloadMessages::sizeMismatch || message == downloadMessages::digestMismatch)
        return failure ("the patched installer does not match the catalogue (" +
                        juce::String (message == downloadMessages::sizeMismatch ? "size" : "SHA-256") + ")");
    return finish (message);
}
