#pragma once

#include "catalogue/ProductInstance.h"
#include "platform/OwnerScopedPoster.h"
#include "security/StartupRecovery.h"
#include "vault/VaultLocation.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

/** The Vault: one folder per product id under the Vault's location (VaultLocation), holding the product's verified
   installer and its record "vault.json" (where the installer came from, its digest, the catalogue record it belongs
   to).

    A product folder may also hold a partial download ("<installer>.part") with a small record beside it
    ("<installer>.part.json") saying what its bytes are for, so that an interrupted download can continue.

    Names and refuses Vault paths, writes and reads the records, lists the vaulted products, finds a product's
    installer, deletes a product's folder, reports free space and size, re-checks digests on request, and at
    construction finishes or undoes every promotion that a crash interrupted.

    Members run on the message thread. The static functions keep no state and are also called from the download
    verification worker and the install worker; they never construct a service, so they never start a recovery pass
    that could run into a promotion in progress. Those that find a product's folder are told where the Vault is: its
    owner decided that once (VaultLocation) and hands it on.
*/
class VaultService
{
public:
    /** The name of a product's record in its folder. */
    static constexpr const char* recordFileName = "vault.json";

    /** What a partial download's bytes are for: the published identity they belong to, how many of them are in the
        file, and the server's validator for them. */
    struct PartialDownload
    {
        juce::String url;
        juce::int64 sizeBytes = 0;
        juce::String sha256;
        juce::int64 bytesWritten = 0;
        juce::String etag;
        juce::String lastModified;
        juce::String source; // the URL the bytes came from (a mirror's, or the vendor's); empty for url itself
    };

    /** (every installer matched its record, ids of the products whose installer did not). */
    using IntegrityCallback = std::function<void (bool allOk, const std::vector<juce::String>& failedProductIds)>;

    /** Creates the Vault root if needed and runs the start-up recovery of every product folder, writing each note to
        the log as "[VAULT RECOVERY] " + note. A partial download that can be continued stays with its record; every
        other partial download (links and files with other names included), and every record without its partial
        download, is removed. With StartupRecovery::skip the folders are left as they are. */
    explicit VaultService (VaultLocation location = VaultLocation::fromHubPaths(),
                           StartupRecovery recovery = StartupRecovery::run);
    ~VaultService();

    /** Opens the Vault again at its new place, after a move finished: the same service, on the new place. */
    void reopenAfterMove (const VaultLocation& newLocation);

    /** The product's folder, or the empty File when refused: an invalid id, a Vault root that is not a trusted
        directory, a sibling folder whose name differs only in letter case, or a folder outside the root. Creates the
        Vault root when it is missing, never the product folder. */
    static juce::File getProductVaultDirectory (const VaultLocation& vault, const juce::String& productId);

    /** The product's "vault.json" (it may not exist), or the empty File when the folder is refused. */
    static juce::File getProductMetadataFile (const VaultLocation& vault, const juce::String& productId);

    /** Writes the product's record for an installer already in its folder, atomically and durably. False when any
        check fails (see the .cpp) or the write fails; nothing is written then. The source (where the bytes came
        from) is kept in the record when given. */
    static bool writeProductMetadata (const VaultLocation& vault, const Product& product, const juce::String& platform,
                                      const juce::File& installer, const juce::String& source = {});

    /** What a product's "vault.json" says about its installer. The Vault service is the one reader and writer of
        that format; other services read a record through readProductRecord. Texts are as stored (not trimmed). */
    struct Record
    {
        juce::String id, fileName, version, sha256;
        /** Where the installer's bytes came from (a mirror's URL, the vendor's, or an imported folder); empty in
            records written before it was kept. */
        juce::String source;
        /** Bytes; 0 when the stored value is not a whole number. */
        juce::int64 sizeBytes = 0;
        /** True for a sound pack, whose record carries its content description. */
        bool isFactoryContent = false;
        /** The pack's description (packId, archiveRoot, defaultPatch, licenseFile, licenseId) for a sound pack. */
        Product::FactoryContentSpec content;
        /** False when the sound pack's record has no content object. */
        bool hasContent = false;
    };

    /** Reads a record file. False when it is missing, a link, unreadable, or not a JSON object; nothing is checked
        against a product here. */
    static bool readProductRecord (const juce::File& recordFile, Record& record);

    /** The installer named by the product's record, when the record is valid and the installer is a plain file
        directly inside the product's folder; otherwise the empty File. The digest is not re-checked here. */
    static juce::File getVaultedInstallerPath (const VaultLocation& vault, const juce::String& productId);

    /** Where a download of the installer lands until it is verified: the installer's name + ".part". */
    static juce::File getPartialDownloadFile (const juce::File& installer);

    /** The record beside a partial download: its name + ".json". */
    static juce::File getPartialDownloadRecordFile (const juce::File& partFile);

    /** Writes the partial download's record atomically. Not flushed to the disk: a record lost in a power cut costs
        only a fresh start, and bytes lost with it fail the digest check before anything is promoted. */
    static bool writePartialDownloadRecord (const juce::File& partFile, const PartialDownload& record);

    /** True, with the record filled in, when the partial download can be continued: it and its record are plain
        files (the partial download one of the Vault's own), the record names a production HTTPS URL, a size and a
       digest, and says that between 1 and that size bytes were written, and the file holds at least that many. */
    static bool readPartialDownloadRecord (const juce::File& partFile, PartialDownload& record);

    /** Removes a partial download and its record. True when neither is left. */
    static bool removePartialDownload (const juce::File& partFile);

    /** True when the partial download is a file the Vault made: a regular file (not a link) with no other name, owned
        by this user. Anything else at that name may lead elsewhere, and continuing it would write there. */
    static bool isOwnPartialDownload (const juce::File& partFile);

    /** Removes whatever is at the partial download's name, with its record, unless it is the Vault's own file (the
        link or the name, never what it leads to). True when nothing foreign is left there. */
    static bool removeForeignPartialDownload (const juce::File& partFile);

    /** True for the names of the Vault's own files in a product folder: the record, partial downloads and their
        records, and the promotion's journals, backups and rejected payloads. An installer never takes such a name,
        so that it can never be mistaken for one of them. */
    static bool isVaultArtefactName (const juce::String& name);

    /** One cached instance per product folder whose record passes every check, in directory listing order. Sizes
        come from the installer on disk, not from the record. */
    std::vector<ProductInstance> getVaultedProducts() const;

    /** Removes the product's folder and everything in it. Silent on refusal or failure. */
    void deleteFromVault (const juce::String& productId);

    /** Bytes free on the Vault's volume; 0 when the Vault is not ready. */
    juce::int64 getAvailableSpace() const;

    /** Total size of the files below the Vault root (links are not followed); 0 when the Vault is not ready. */
    juce::int64 getVaultSize() const;

    /** Re-computes the SHA-256 of every listed installer on a worker thread and compares it with its record. The
        callback runs later on the message thread, whether or not the service still exists. */
    void verifyVaultIntegrity (IntegrityCallback callback);

    bool isReady() const noexcept { return vaultReady; }

    /** True when the Vault is a folder the user chose and it was not there when the service was made (a drive that
        is not connected). Nothing is created there then and the service is not ready. */
    bool isMissing() const noexcept { return vaultMissing; }
    const juce::File& getVaultDirectory() const noexcept { return location.directory; }
    const VaultLocation& getLocation() const noexcept { return location; }

    /** What the construction-time recovery reported, one note per event. */
    const juce::StringArray& getRecoveryNotes() const noexcept { return recoveryNotes; }

private:
    /** The cached instance for a product folder whose record passes every check: a valid record naming this id, a
        plain installer directly inside, a known install type and, for a sound pack, safe content paths. */
    static bool readVaultedProduct (const juce::File& folder, ProductInstance& instance);

    void open (StartupRecovery recovery);

    VaultLocation location;
    bool vaultReady = false;
    bool vaultMissing = false;
    juce::StringArray recoveryNotes;

    OwnerScopedPoster poster; // results of integrity checks

    JUCE_DECLARE_NON_COPYABLE (VaultService)
};
