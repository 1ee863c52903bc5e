#include "vault/DownloadVerification.h"

#include "platform/DurableFile.h"
#include "security/HubSecurity.h"
#include "security/PathPromotionTransaction.h"
#include "vault/DownloadMessages.h"
#include "vault/VaultService.h"

#include <sys/stat.h>

using namespace hubSecurity;

namespace
{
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
} // namespace

std::pair<bool, juce::String> DownloadVerification::verifyAndPromote() const
{
    if (partFile.getSize() != expectedSize || transfer.bytesWritten != expectedSize)
    {
        partFile.deleteFile();
        return {false, downloadMessages::sizeMismatch};
    }

    // The digest describes the bytes written into one file; it holds for the promoted file only if that is the
    // file at the partial download's name.
    FileIdentity atPath;
    const bool sameFile =
        FileIdentity::of (partFile, atPath) && atPath == FileIdentity{transfer.fileDevice, transfer.fileInode};
    if (!sameFile || transfer.sha256 != expectedSha256)
    {
        partFile.deleteFile();
        return {false, downloadMessages::digestMismatch};
    }

    // The installer's bytes must reach the disk before the promotion journals them as the Vault's copy. The
    // transfer has started writing them back as they arrived, so little is left to wait for.
    if (!durableFile::syncFile (partFile))
    {
        partFile.deleteFile();
        return {false, downloadMessages::activation};
    }

    hubSecurity::PathPromotionTransaction transaction;
    juce::String message;
    if (!transaction.activate (partFile, finalFile, message, VaultService::getProductMetadataFile (vault, product.id)))
        return {false, message};

    if (!VaultService::writeProductMetadata (vault, product, platform, finalFile, source))
    {
        juce::String notes;
        if (transaction.rollbackInternal (notes))
            return {false, notes.isEmpty() ? downloadMessages::recordRestored
                                           : downloadMessages::recordRestored + " " + notes};
        return {false, downloadMessages::recordFailed + notes};
    }

    juce::String notes;
    if (!transaction.commit (notes))
        return {false, notes};

    // Compared by identity, not by name: on a case-insensitive volume an old name that differs from the new one
    // only in letter case reaches the new installer.
    const auto& old = previousInstaller;
    if (old != juce::File() && old.exists() && !isSameFile (old, finalFile) &&
        isSecureContainedPath (finalFile.getParentDirectory(), old, true) && !removePathChecked (old))
    {
        notes << (notes.isEmpty() ? "" : " ") << "The obsolete installer was retained at " << old.getFullPathName()
              << ".";
    }

    return {true, notes};
}
