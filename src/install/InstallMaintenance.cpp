/*
 * Verifies, removes and repairs installed products. Each static *Now function does the work
 * synchronously. verify, uninstall and repairPack run that function on a background task, using
 * copies of this object's locations and vault. They then post the outcome back through the poster,
 * and they also post a failure when the task cannot be started. Removal and repair hold
 * InstallService's workflow lock and change folders only through a PathPromotionTransaction. A
 * repair rebuilds a pack in a staging folder from its proven vaulted archive and then promotes
 * that folder over the installed one. describePendingChanges reads promotion journals before
 * recovery runs, and describeRecoveredChanges afterwards keeps the sentences of those journals
 * that recovery removed.
 */
#include "install/InstallMaintenance.h"

#include "app/HubPaths.h"
#include "install/FactoryContentInstallService.h"
#include "install/InstallFileRecords.h"
#include "install/ZipArchiveReader.h"
#include "platform/BackgroundWork.h"
#include "platform/DurableFile.h"
#include "platform/FileSha256.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"
#include "security/PathPromotionTransaction.h"
#include "vault/VaultService.h"

#include <unistd.h>

using hubSecurity::PathPromotionTransaction;

namespace
{
bool isPack (const Product& product)
{
    return product.installType == Product::InstallType::factoryContent;
}

juce::File installedLocationOf (const Product& product, const InstallService::Locations& locations)
{
    return InstallService::findInstalledLocation (product, locations);
}

/** The folder a product is installed in, by the name the user knows ("Applications", "Factory Content"). */
juce::String placeName (const Product& product, const juce::File& location)
{
    // A pack lives at <root>/<pack id>/<version> and an application at <folder>/<name>.app. So
    // ".../Factory Content/orven-keys/1.0.0" gives "Factory Content", and "/Applications/X.app"
    // gives "Applications".
    const auto place =
        isPack (product) ? location.getParentDirectory().getParentDirectory() : location.getParentDirectory();
    return place.getFileName();
}

void post (const OwnerScopedPoster::Handle& owner, InstallMaintenance::Done done, bool ok, const juce::String& message)
{
    // done is moved into the posted closure and called there only when it is set. The closure's
    // bool argument is ignored.
    owner.postAnyway (
        [done = std::move (done), ok, message] (bool)
        {
            if (done)
                done (ok, message);
        });
}

/** The vaulted archive of the pack's installed version, proven against its Vault record. */
juce::File provenPackArchive (const Product& product, const VaultLocation& vault, const juce::String& version,
                              juce::String& message)
{
    VaultService::Record record;
    const auto archive = VaultService::getVaultedInstallerPath (vault, product.id);
    // The archive counts only for the version actually installed: the record's version must equal
    // the version folder's name.
    if (archive == juce::File() ||
        !VaultService::readProductRecord (VaultService::getProductMetadataFile (vault, product.id), record) ||
        record.version != version)
    {
        message = "The Vault does not hold the installed version's installer. Download it first.";
        return {};
    }

    // The size is compared first, so a file of the wrong length is rejected without being hashed.
    // The recorded hash is trimmed and lowercased before the comparison.
    if (archive.getSize() != record.sizeBytes || fileSha256::compute (archive) != record.sha256.trim().toLowerCase())
    {
        message = "The vaulted installer no longer matches its verified identity record.";
        return {};
    }
    return archive;
}

/** Puts a hard link to `from` at `to`, making the folders on the way. */
bool linkInto (const juce::File& from, const juce::File& to)
{
    if (!to.getParentDirectory().createDirectory())
        return false;
    // Whatever is already at `to` is removed first, because link() fails when the new name exists.
    // In the repair this is the freshly extracted copy being replaced.
    if (to.exists() || to.isSymbolicLink())
        to.deleteFile();
    // A hard link shares the installed file's data, so a kept file is not copied. The staging
    // folder is a sibling of the installed folder, which keeps both on one volume.
    return ::link (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

/** Builds the repaired copy of the pack in the staging folder: the archive's files, then every file that is intact or
    extra taken over from the installed folder in place of the fresh copy. */
bool buildRepairedPack (const juce::File& archive, const juce::File& installed, const juce::File& staging,
                        const InstalledFileList& list, const installedFileVerifier::Report& report,
                        juce::String& message)
{
    ZipArchiveReader reader (archive);
    juce::String error;
    // The whole archive is extracted first, so every file that is not carried over below keeps its
    // fresh archive copy.
    if (reader.readDirectory (FactoryContentInstallService::maxArchiveEntries) != ZipArchiveReader::Status::ok ||
        !reader.extractTo (staging, error))
    {
        message = "Could not extract the verified content archive: " + error;
        return false;
    }

    std::set<juce::String> damaged;
    for (const auto& finding : report.damaged)
        damaged.insert (finding.path);

    // keep holds the extra files, every listed file not reported damaged, and the own files. For
    // example, with a.wav and b.wav listed, b.wav damaged and x.txt extra, it holds x.txt, a.wav
    // and the own files, while b.wav stays as extracted.
    juce::StringArray keep (report.extra);
    for (const auto& entry : list.entries)
        if (damaged.count (entry.path) == 0)
            keep.add (entry.path);
    keep.addArray (list.ownFiles);

    for (const auto& path : keep)
    {
        const auto from = installed.getChildFile (path);
        // Only regular files that still exist are carried over. A missing or linked path keeps
        // whatever the archive gave.
        if (from.existsAsFile() && !from.isSymbolicLink() && !linkInto (from, staging.getChildFile (path)))
        {
            message = "Could not carry over " + path + ".";
            return false;
        }
    }

    // A pack checked against its archive gets its own record now.
    if (list.source != InstalledFileList::Source::record)
    {
        // When the list came from the pack's record, that record is among ownFiles and has already
        // been carried over by a link. Otherwise a new record is built from the staged tree and
        // written into it.
        InstalledFileList fresh;
        if (!InstalledFileList::fromTree (staging, list.ownFiles, fresh) ||
            !fresh.writeRecord (staging.getChildFile (InstalledFileList::packRecordName)))
        {
            message = "Could not record the installed files.";
            return false;
        }
    }

    // The staged tree is flushed before promotion, so the folder that replaces the installed one
    // is on disk first.
    if (!durableFile::syncTree (staging))
    {
        message = "Could not flush the repaired content to disk.";
        return false;
    }
    return true;
}
} // namespace

//==============================================================================
InstallMaintenance::InstallMaintenance (InstallService::Locations locationsToUse, VaultLocation vaultLocation)
    : locations (std::move (locationsToUse))
    , vault (std::move (vaultLocation))
{
}

InstallMaintenance::~InstallMaintenance() = default;

bool InstallMaintenance::verifyNow (const Product& product, const InstallService::Locations& locations,
                                    const VaultLocation& vault, Report& report, juce::String& failure,
                                    const installedFileVerifier::Progress& progress, const std::atomic<bool>* cancel)
{
    // An empty File means the product is not installed intact, so there is nothing to check.
    const auto location = installedLocationOf (product, locations);
    if (location == juce::File())
    {
        failure = product.name + " is not installed.";
        return false;
    }

    InstalledFileList list;
    if (!installFileRecords::load (product, location, vault, list, failure))
        return false;

    // The return value only says that the check ran; damage is reported through report. The check
    // itself takes no lock.
    report = installedFileVerifier::verify (location, list, progress, cancel);
    return true;
}

bool InstallMaintenance::uninstallNow (const Product& product, const InstallService::Locations& locations,
                                       juce::String& message)
{
    // The lock is held for the whole removal, so it cannot interleave with installs or repairs
    // that take the same lock.
    const juce::ScopedLock workflow (InstallService::workflowLock());

    const auto location = installedLocationOf (product, locations);
    if (location == juce::File())
    {
        message = product.name + " is not installed.";
        return false;
    }

    const auto place = placeName (product, location);
    HubPaths::ensureDirectoriesExist();
    // Only an application's transaction is tied to the install record file; a pack has no record
    // file.
    const auto record = isPack (product) ? juce::File() : HubPaths::getInstallRecordFile();

    PathPromotionTransaction transaction;
    juce::String reason;
    // The removal goes through the transaction, so it can still be undone until commit.
    if (!transaction.activateRemoval (location, reason, record))
    {
        message = "Could not remove " + product.name + ": " + reason;
        return false;
    }

    juce::String recordError;
    // If the record entry cannot be removed, the transaction is rolled back so the product stays
    // installed and recorded, and the rollback notes are appended to the message.
    if (record != juce::File() && !InstallService::removeInstallRecord (product.id, recordError))
    {
        juce::String notes;
        transaction.rollbackInternal (notes);
        message = "Could not remove " + product.name + ": " + recordError + (notes.isNotEmpty() ? " " + notes : "");
        return false;
    }

    juce::String notes;
    if (!transaction.commit (notes))
    {
        message = "Could not remove " + product.name + ": " + notes;
        return false;
    }

    // After a pack's version folder is gone, the <pack id> folder above it is removed. After an
    // application is gone, all of its file lists are removed, because an empty token keeps none.
    if (isPack (product))
        location.getParentDirectory().deleteFile(); // only when no other version is left in it
    else
        installFileRecords::removeOthers (product.id, {});

    message = "Removed " + product.name + " from " + place + ".";
    if (notes.isNotEmpty())
        message << " " << notes;
    return true;
}

bool InstallMaintenance::repairPackNow (const Product& product, const InstallService::Locations& locations,
                                        const VaultLocation& vault, juce::String& message)
{
    const juce::ScopedLock workflow (InstallService::workflowLock());

    const auto location = installedLocationOf (product, locations);
    // An application is rejected here as well, with the same "not installed" message.
    if (!isPack (product) || location == juce::File())
    {
        message = product.name + " is not installed.";
        return false;
    }

    // The archive is proven before anything is checked or written. The version folder's name is
    // the installed version.
    const auto archive = provenPackArchive (product, vault, location.getFileName(), message);
    if (archive == juce::File())
        return false;

    InstalledFileList list;
    Report report;
    if (!installFileRecords::load (product, location, vault, list, message))
        return false;
    report = installedFileVerifier::verify (location, list);
    // An intact pack leaves the folder untouched and still counts as success.
    if (report.isIntact())
    {
        message = report.sentence() + " Nothing needed repair.";
        return true;
    }

    // The staging folder is a sibling named from the version and a fresh Uuid, so it cannot
    // collide with an earlier attempt.
    const auto staging = location.getSiblingFile (
        PathPromotionTransaction::ArtifactNames::staging (location.getFileName(), juce::Uuid().toString()));
    if (!staging.createDirectory())
    {
        message = "Could not create the content staging directory.";
        return false;
    }

    juce::String reason;
    bool repaired = false;
    if (buildRepairedPack (archive, location, staging, list, report, reason))
    {
        PathPromotionTransaction transaction;
        juce::String notes;
        // Promotion uses no record file. A failed activate writes its error into reason; a failed
        // commit leaves its notes, which then replace reason.
        if (transaction.activate (staging, location, reason, {}) && transaction.commit (notes))
        {
            repaired = true;
            // The count is of damaged files only: one damaged file gives "replaced 1 file.", and
            // any other count gives "files.".
            message = "Repaired " + product.name + ": replaced " +
                      installedFileVerifier::formatCount ((int)report.damaged.size()) +
                      (report.damaged.size() == 1 ? " file." : " files.");
            if (notes.isNotEmpty())
                message << " " << notes;
        }
        else if (notes.isNotEmpty())
        {
            reason = notes;
        }
    }

    if (repaired)
        return true;

    // Every failure after the staging folder was made ends here, so no staging folder is left
    // behind.
    if (staging.exists() || staging.isSymbolicLink())
        hubSecurity::removePathChecked (staging);
    message = "Could not repair " + product.name + ": " + reason;
    return false;
}

juce::String InstallMaintenance::uninstallQuestion (const Product& product, const juce::String& installedVersion,
                                                    const juce::String& vaultedVersion,
                                                    const juce::File& installedLocation)
{
    // The version is added with a leading space only when it is known, giving for example "Remove
    // <name> 1.0.0 from Applications? The installer stays in the Vault."
    const auto version = installedVersion.isNotEmpty() ? " " + installedVersion : juce::String();
    return "Remove " + product.name + version + " from " + placeName (product, installedLocation) + "? " +
           (vaultedVersion.isNotEmpty() ? "The installer stays in the Vault." : "The Vault holds no installer for it.");
}

//==============================================================================
void InstallMaintenance::verify (const Product& product, std::shared_ptr<std::atomic<bool>> cancel,
                                 installedFileVerifier::Progress progress, VerifyDone done)
{
    // The task captures copies of the locations, the vault and the cancel pointer rather than this
    // object, so it does not depend on this object's members while it runs.
    auto task = [product, cancel, progress, done, from = locations, in = vault, owner = poster.handle()]
    {
        Report report;
        juce::String failure;
        const bool checked = verifyNow (product, from, in, report, failure, progress, cancel.get());
        owner.postAnyway (
            [done, checked, report, failure] (bool)
            {
                if (done)
                    done (checked, report, failure);
            });
    };

    // When the task cannot start, done is still called, with false, an empty report and a reason.
    if (!backgroundWork::launch ("Verify install", std::move (task)))
        poster.handle().postAnyway (
            [done] (bool)
            {
                if (done)
                    done (false, {}, "Could not start the check.");
            });
}

void InstallMaintenance::uninstall (const Product& product, Done done)
{
    auto task = [product, done, from = locations, owner = poster.handle()]
    {
        juce::String message;
        // The blocking removal runs on the worker; only the result is posted back.
        const bool ok = uninstallNow (product, from, message);
        post (owner, done, ok, message);
    };

    if (!backgroundWork::launch ("Uninstall", std::move (task)))
        post (poster.handle(), std::move (done), false, "Could not start the removal.");
}

void InstallMaintenance::repairPack (const Product& product, Done done)
{
    auto task = [product, done, from = locations, in = vault, owner = poster.handle()]
    {
        juce::String message;
        // The repair, including archive hashing and extraction, runs on the worker under the
        // workflow lock.
        const bool ok = repairPackNow (product, from, in, message);
        post (owner, done, ok, message);
    };

    if (!backgroundWork::launch ("Repair", std::move (task)))
        post (poster.handle(), std::move (done), false, "Could not start the repair.");
}

//==============================================================================
std::map<juce::File, juce::String> InstallMaintenance::describePendingChanges (const juce::File& folder)
{
    std::map<juce::File, juce::String> pending;
    if (!folder.isDirectory())
        return pending;

    for (const auto& journal :
         folder.findChildFiles (juce::File::findFiles, false,
                                juce::String (PathPromotionTransaction::ArtifactNames::journalPrefix) + "*.json"))
    {
        // A temporary journal beside the journal it was to replace never took effect: recovery follows the journal.
        const auto stem = journal.getFileNameWithoutExtension();
        // For a journal stem "<name>_temp", the journal is skipped when "<name>.json" exists
        // beside it.
        if (stem.contains ("_temp") &&
            journal.getSiblingFile (stem.upToLastOccurrenceOf ("_temp", false, false) + ".json").existsAsFile())
            continue;

        // Parsing is bounded by maxJournalBytes. A journal that is unreadable or is not a JSON
        // object is skipped rather than described.
        const auto parsed = hubJson::parseFile (journal, PathPromotionTransaction::maxJournalBytes);
        if (parsed.getDynamicObject() == nullptr)
            continue;

        // "ORVEN DAW" for an application, "orven-keys 1.0.0" for a pack's version folder.
        const juce::File target (parsed.getProperty ("target", {}).toString());
        const auto name = target.hasFileExtension ("app")
                              ? target.getFileNameWithoutExtension()
                              : target.getParentDirectory().getFileName() + " " + target.getFileName();
        // A committed journal is finished forward: a removal is completed and an install is kept.
        // Any other state is rolled back, which the sentences reflect.
        const bool committed = parsed.getProperty ("state", {}).toString() == "committed";
        const bool removal = static_cast<bool> (parsed.getProperty ("removal", false));

        if (removal)
            pending[journal] =
                committed
                    ? "The removal of " + name + " was interrupted and has been completed: it is no longer installed."
                    : "The removal of " + name + " was interrupted and has been undone: it is installed as before.";
        else
            pending[journal] =
                committed ? "The installation of " + name + " was interrupted once complete and has been completed."
                          : "The installation of " + name +
                                " was interrupted and has been undone: what was installed before is back.";
    }
    return pending;
}

juce::StringArray InstallMaintenance::describeRecoveredChanges (const std::map<juce::File, juce::String>& pending)
{
    juce::StringArray lines;
    // A journal that still exists was not resolved by recovery, so its sentence is left out. Call
    // this with the map taken before recovery ran.
    for (const auto& [journal, text] : pending)
        if (!journal.exists())
            lines.add (text);
    return lines;
}
