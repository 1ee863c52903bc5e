/*
 * Moves a product's installer between the Vault and a folder laid out as folder/<product
 * id>/<installer name>, the layout installerIn gives. Export checks that the Vault's record and
 * the file itself match the catalogue's size and SHA-256 before copying it out. Import copies the
 * folder's file into the partial download name while hashing it, then hands the result to
 * DownloadVerification, so an imported installer passes the same size, digest, identity and
 * promotion steps as a download. readmeText is the explanation written into such a folder.
 */
#include "vault/VaultExchange.h"

#include "platform/DurableFile.h"
#include "platform/FileSha256.h"
#include "vault/DownloadMessages.h"
#include "vault/DownloadVerification.h"
#include "vault/PublishedInstaller.h"
#include "vault/VaultService.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Closes its descriptor on scope exit, so every early return in copyHashing releases both files.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

struct DigestDeleter
{
    void operator() (EVP_MD_CTX* context) const { EVP_MD_CTX_free (context); }
};

/** Copies the source (a plain file, never through a link) into the new partial file, hashing what it writes; at
    most limit + 1 bytes, so that a longer file is seen as one without being read whole. */
bool copyHashing (const juce::File& source, const juce::File& partFile, juce::int64 limit,
                  CurlDownloadTask::Result& result)
{
    Descriptor in, out;
    in.fd = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat info = {};
    // The type is checked on the opened descriptor, so it is the file actually read; O_NOFOLLOW
    // refuses a symbolic link at the source's own name.
    if (in.fd < 0 || ::fstat (in.fd, &info) != 0 || !S_ISREG (info.st_mode))
        return false;

    // O_EXCL fails when the partial file already exists, so the caller must remove any stale one
    // first, as importInstaller does.
    out.fd =
        ::open (partFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    const std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest (EVP_MD_CTX_new());
    if (out.fd < 0 || digest == nullptr || EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr) != 1)
        return false;

    juce::HeapBlock<char> buffer (1 << 20);
    juce::int64 written = 0;
    // Reading stops once more than limit bytes were copied. With limit 100, a 100-byte source
    // reads 100 and then 0 and ends; a 150-byte source reads 150 and leaves the loop, and the size
    // check in verifyAndPromote rejects it.
    while (written <= limit)
    {
        const auto n = ::read (in.fd, buffer.get(), 1 << 20);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (EVP_DigestUpdate (digest.get(), buffer.get(), (size_t)n) != 1 ||
            !durableFile::writeAll (out.fd, buffer.get(), (size_t)n))
            return false;
        written += n;
    }

    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    struct stat copied = {};
    // A SHA-256 digest is 32 bytes; any other length fails the copy.
    if (EVP_DigestFinal_ex (digest.get(), hash, &hashLength) != 1 || hashLength != 32 || ::fstat (out.fd, &copied) != 0)
        return false;

    // Filled in as a finished transfer would be, so verifyAndPromote can match the digest and the
    // device and inode against the file at the partial name.
    result.outcome = CurlDownloadTask::Outcome::complete;
    result.bytesWritten = written;
    result.sha256 = juce::String::toHexString (hash, (int)hashLength, 0);
    result.fileDevice = (juce::uint64)copied.st_dev;
    result.fileInode = (juce::uint64)copied.st_ino;
    return true;
}
} // namespace

namespace vaultExchange
{
// Returns an empty File when the catalogue entry fails publishedInstaller::find; both callers run
// find themselves first, so they never reach that case.
juce::File installerIn (const juce::File& folder, const Product& product)
{
    juce::String ignored;
    const auto* published = publishedInstaller::find (product, ignored);
    if (published == nullptr)
        return {};
    return folder.getChildFile (product.id).getChildFile (publishedInstaller::fileName (product, published->url));
}

std::pair<bool, juce::String> exportInstaller (const VaultLocation& vault, const Product& product,
                                               const juce::File& folder)
{
    juce::String message;
    const auto* published = publishedInstaller::find (product, message);
    if (published == nullptr)
        return {false, message};

    VaultService::Record record;
    const auto installer = VaultService::getVaultedInstallerPath (vault, product.id);
    if (installer == juce::File() ||
        !VaultService::readProductRecord (VaultService::getProductMetadataFile (vault, product.id), record))
        return {false, "not in the Vault"};

    // The catalogue's digest is trimmed and lower-cased and the record's lower-cased, so letter
    // case never decides a match.
    const auto sha256 = published->sha256.trim().toLowerCase();
    if (record.sha256.toLowerCase() != sha256 || record.sizeBytes != published->sizeBytes)
        return {false, "the Vault holds another version than the catalogue's"};

    // The Vault's file is hashed again, so a record that agrees with the catalogue is not enough
    // on its own.
    if (installer.getSize() != published->sizeBytes || fileSha256::compute (installer) != sha256)
        return {false, "the Vault's copy does not match its record"};

    const auto target = installerIn (folder, product);
    // The copy's size is compared afterwards, so a short write counts as a failure.
    if (!target.getParentDirectory().createDirectory().wasOk() || !installer.copyFileTo (target) ||
        target.getSize() != published->sizeBytes)
        return {false, "could not be written to " + target.getFullPathName()};
    return {true, {}};
}

std::pair<bool, juce::String> importInstaller (const VaultLocation& vault, const Product& product,
                                               const juce::File& folder)
{
    juce::String message;
    const auto* published = publishedInstaller::find (product, message);
    if (published == nullptr)
        return {false, message};

    const auto source = installerIn (folder, product);
    if (!source.existsAsFile() || source.isSymbolicLink())
        return {false, "The folder holds no installer at " + source.getFullPathName() + "."};

    // The same installer already in the Vault stays as it is.
    VaultService::Record record;
    const auto vaulted = VaultService::getVaultedInstallerPath (vault, product.id);
    // Counted as already imported when the record's digest and the vaulted file's size match the
    // catalogue; the folder's file is then neither read nor copied.
    if (vaulted != juce::File() &&
        VaultService::readProductRecord (VaultService::getProductMetadataFile (vault, product.id), record) &&
        record.sha256.toLowerCase() == published->sha256.trim().toLowerCase() &&
        vaulted.getSize() == published->sizeBytes)
        return {true, {}};

    const auto vaultFolder = VaultService::getProductVaultDirectory (vault, product.id);
    // The link check comes after createDirectory, so it looks at the folder that now exists.
    if (vaultFolder == juce::File() || !vaultFolder.createDirectory().wasOk() || vaultFolder.isSymbolicLink())
        return {false, downloadMessages::vaultFolder + vaultFolder.getFullPathName()};

    DownloadVerification v;
    v.finalFile = vaultFolder.getChildFile (publishedInstaller::fileName (product, published->url));
    v.partFile = VaultService::getPartialDownloadFile (v.finalFile);
    v.expectedSha256 = published->sha256.trim().toLowerCase();
    v.expectedSize = published->sizeBytes;
    v.platform = publishedInstaller::platformKey;
    v.vault = vault;
    v.product = product;
    // Whatever installer the Vault held before, so verifyAndPromote can remove it when it is not
    // the same file as the promoted one.
    v.previousInstaller = VaultService::getVaultedInstallerPath (vault, product.id);
    v.source = juce::URL (source).toString (false);

    // The copy lands where a download would, and is checked and promoted by the download's own last stage.
    if (!VaultService::removePartialDownload (v.partFile))
        return {false, downloadMessages::stalePart};
    // On failure the partial file is removed, since copyHashing may already have created it.
    if (!copyHashing (source, v.partFile, v.expectedSize, v.transfer))
    {
        VaultService::removePartialDownload (v.partFile);
        return {false, "The installer at " + source.getFullPathName() + " could not be copied into the Vault."};
    }
    return v.verifyAndPromote();
}

// Plain text for the exported folder, with the commands to import the Vault and install from it on
// a machine without network.
juce::String readmeText()
{
    return "ORVEN Hub offline Vault\n"
           "=======================\n\n"
           "This folder carries the hub's signed catalogue (manifest.json with its signature manifest.json.minisig,\n"
           "and keyring.json when the catalogue is signed by a key from a keyring) and the verified installers of a\n"
           "Vault, one folder per product.\n\n"
           "On a machine without network:\n\n"
           "    orven-hub vault import /path/to/this/folder\n"
           "    orven-hub install PRODUCT\n\n"
           "or Settings > Vault > Import from folder... in the window. The catalogue is taken only with a valid\n"
           "signature by a key the hub trusts and when it is not older than the last one that machine accepted; each\n"
           "installer only with the size and SHA-256 the catalogue publishes. A changed file is refused.\n";
}
} // namespace vaultExchange
