#include "vault/VaultMove.h"

#include "app/HubPaths.h"
#include "platform/DurableFile.h"
#include "platform/FileSha256.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"
#include "vault/VaultService.h"

#include <cstdio> // renameat2
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace hubSecurity;

namespace
{
const juce::String stagingPrefix = ".orven-moving-";
const juce::String probePrefix = ".orven-write-test-";

const juce::Identifier kFrom ("from");
const juce::Identifier kTo ("to");
const juce::Identifier kCreatedDestination ("createdDestination");
const juce::Identifier kSameFileSystem ("sameFileSystem");
const juce::Identifier kProducts ("products");
const juce::Identifier kId ("id");
const juce::Identifier kFileName ("fileName");
const juce::Identifier kSizeBytes ("sizeBytes");
const juce::Identifier kSha256 ("sha256");

/** Whether a step may run: always in the product; a test hook may fail it. */
bool stepAllowed ([[maybe_unused]] int step, [[maybe_unused]] const juce::File& path)
{
#if ORVEN_TEST_HOOKS
    if (const auto hook = VaultMove::ScopedStepHook::current())
        return (*hook) (static_cast<VaultMove::Step> (step), path);
#endif
    return true;
}

// The steps by number, so that the shipping build carries no trace of the hook.
enum StepNumber
{
    probeWritable,
    writeJournalStep,
    createStaging,
    placeFile,
    verifyProduct,
    renameStaging,
    commitStep,
    removeOldFolder,
    removeJournal
};

bool isPlainFile (const juce::File& file)
{
    return file.existsAsFile() && !file.isSymbolicLink();
}

bool sameDevice (const juce::File& a, const juce::File& b)
{
    struct stat sa
    {
    }, sb{};
    return ::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0 &&
           sa.st_dev == sb.st_dev;
}

bool sameCanonicalPath (const juce::File& a, const juce::File& b)
{
    std::filesystem::path pa, pb;
    return canonicalPath (a, pa) && canonicalPath (b, pb) && pa == pb;
}

/** The nearest folder on the way up that exists (the folder itself when it does). */
juce::File nearestExisting (juce::File folder)
{
    while (!folder.exists() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder;
}

/** The products of the Vault root that can move: folders named by a valid id whose record names a plain installer
    with a size and a digest. Anything else stays where it is. */
std::vector<VaultMove::Item> productsIn (const juce::File& root)
{
    std::vector<VaultMove::Item> items;
    if (!root.isDirectory())
        return items;

    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        const auto id = folder.getFileName();
        if (!isValidProductId (id) || folder.isSymbolicLink() || !isSecureContainedPath (root, folder, true))
            continue;

        VaultService::Record record;
        if (!VaultService::readProductRecord (folder.getChildFile (VaultService::recordFileName), record) ||
            record.id != id || !isValidLeafFileName (record.fileName) || !isValidSha256Hex (record.sha256) ||
            record.sizeBytes <= 0)
            continue;

        if (!isPlainFile (folder.getChildFile (record.fileName)))
            continue;

        items.push_back ({id, record.fileName, record.sha256.trim().toLowerCase(), record.sizeBytes});
    }
    return items;
}

/** A descriptor closed when it goes. */
class Descriptor
{
public:
    explicit Descriptor (int fdToOwn)
        : fd (fdToOwn)
    {
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int get() const noexcept { return fd; }
    bool isOpen() const noexcept { return fd >= 0; }

private:
    int fd;

    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};

/** True when the group is the user's own private group: the user's primary group, named after the user and with no
    other members listed. Under the usual umask of such systems (002) every folder a user makes is group-writable, yet
    nobody else can write to it. */
bool isUserPrivateGroup (gid_t group)
{
    if (group != ::getegid())
        return false;
    const auto* user = ::getpwuid (::geteuid());
    const auto* entry = ::getgrgid (group);
    if (user == nullptr || entry == nullptr || user->pw_gid != group ||
        std::strcmp (user->pw_name, entry->gr_name) != 0)
        return false;
    for (auto** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member)
        if (std::strcmp (*member, user->pw_name) != 0)
            return false;
    return true;
}

/** The folder itself opened (a link in its place is not followed). */
int openFolderNoFollow (const juce::File& folder)
{
    return ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

/** Why the open folder may not hold the Vault, in one sentence, or empty: it must be the user's own, and no one else
    may write to it (who could put or swap anything in it between the checks and the use). */
juce::String ownershipRefusal (int folderFd)
{
    struct stat st
    {
    };
    if (folderFd < 0 || ::fstat (folderFd, &st) != 0 || !S_ISDIR (st.st_mode))
        return "The folder cannot be opened.";
    if (st.st_uid != ::geteuid())
        return "The folder belongs to another user; choose a folder of your own.";
    const bool groupMayWrite = (st.st_mode & S_IWGRP) != 0 && !isUserPrivateGroup (st.st_gid);
    if (groupMayWrite || (st.st_mode & S_IWOTH) != 0)
        return "Other users can write to the folder; choose a folder only you can write to.";
    return {};
}

/** Copies a file into a new one made in the open folder, in chunks, reporting each chunk and stopping at cancel.
    Flushed to the disk. */
bool copyWithProgress (const juce::File& source, int folderFd, const juce::String& name,
                       const std::atomic<bool>& cancel, const std::function<void (juce::int64)>& chunkDone)
{
    juce::FileInputStream in (source);
    if (!in.openedOk())
        return false;

    const int fd = ::openat (folderFd, name.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;

    juce::HeapBlock<char> buffer (1 << 20);
    bool ok = true;
    while (ok && !in.isExhausted())
    {
        if (cancel.load())
        {
            ok = false;
            break;
        }
        const auto got = in.read (buffer.get(), 1 << 20);
        if (got < 0)
            ok = false;
        else if (got == 0)
            break;
        else
        {
            ok = durableFile::writeAll (fd, buffer.get(), (size_t)got);
            if (ok && chunkDone)
                chunkDone (got);
        }
    }
    ok = ok && ::fsync (fd) == 0;
    ok = ::close (fd) == 0 && ok;
    if (!ok)
        ::unlinkat (folderFd, name.toRawUTF8(), 0);
    return ok;
}

juce::var journalOf (const VaultMove::Plan& plan)
{
    juce::Array<juce::var> products;
    for (const auto& item : plan.items)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty (kId, item.id);
        object->setProperty (kFileName, item.fileName);
        object->setProperty (kSizeBytes, item.sizeBytes);
        object->setProperty (kSha256, item.sha256);
        products.add (juce::var (object));
    }

    auto* journal = new juce::DynamicObject();
    journal->setProperty (kFrom, plan.from.getFullPathName());
    journal->setProperty (kTo, plan.to.getFullPathName());
    journal->setProperty (kCreatedDestination, plan.createdDestination);
    journal->setProperty (kSameFileSystem, plan.sameFileSystem);
    journal->setProperty (kProducts, products);
    return juce::var (journal);
}

/** The plan a journal describes. False when it is not one the hub wrote. */
bool planFromJournal (const juce::var& journal, VaultMove::Plan& plan)
{
    if (journal.getDynamicObject() == nullptr)
        return false;

    const auto from = hubJson::textOf (journal.getProperty (kFrom, {}));
    const auto to = hubJson::textOf (journal.getProperty (kTo, {}));
    if (!juce::File::isAbsolutePath (from) || !juce::File::isAbsolutePath (to))
        return false;

    plan.from = juce::File (from);
    plan.to = juce::File (to);
    plan.createdDestination = (bool)journal.getProperty (kCreatedDestination, false);
    plan.sameFileSystem = (bool)journal.getProperty (kSameFileSystem, false);

    const auto* products = journal.getProperty (kProducts, {}).getArray();
    if (products == nullptr)
        return false;

    for (const auto& product : *products)
    {
        VaultMove::Item item;
        item.id = hubJson::textOf (product.getProperty (kId, {}));
        item.fileName = hubJson::textOf (product.getProperty (kFileName, {}));
        if (!isValidProductId (item.id) || !isValidLeafFileName (item.fileName))
            return false;
        plan.items.push_back (item);
    }
    return true;
}

/** Removes a folder the move made or left, only where it lies directly inside its root. */
void removeChildFolder (const juce::File& root, const juce::File& folder)
{
    if (folder.exists() || folder.isSymbolicLink())
        if (isSecureContainedPath (root, folder, true))
            removePathChecked (folder);
}

void removeJournalFile()
{
    const auto journal = HubPaths::getVaultMoveJournalFile();
    if (stepAllowed (removeJournal, journal) && journal.existsAsFile())
    {
        journal.deleteFile();
        durableFile::syncDirectory (journal.getParentDirectory());
    }
}

/** The folder, when it is a chosen one (not the default place) left empty. */
void removeIfEmptyChosenFolder (const juce::File& folder)
{
    if (folder == HubPaths::getDefaultVaultDirectory() || !folder.isDirectory() || folder.isSymbolicLink())
        return;
    if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0)
        folder.deleteFile();
}
} // namespace

//==============================================================================
juce::int64 VaultMove::Plan::totalBytes() const
{
    juce::int64 total = 0;
    for (const auto& item : items)
        total += item.sizeBytes;
    return total;
}

juce::File VaultMove::stagingFolder (const Plan& plan, const juce::String& id)
{
    return plan.to.getChildFile (stagingPrefix + id);
}

juce::String VaultMove::checkDestination (const juce::File& from, const juce::File& chosen, Plan& plan)
{
    plan = {};
    const auto& to = chosen;
    if (to == juce::File() || !juce::File::isAbsolutePath (to.getFullPathName()))
        return "Choose a folder with a full path.";

    if (to == from || sameCanonicalPath (to, from))
        return "That folder is already the Vault.";

    if (!hasTrustedExistingAncestry (to) || !hasTrustedExistingAncestry (nearestExisting (to)))
        return "The folder is reached through a link; choose a folder whose path has no links.";

    if (canonicalContains (from, to, false))
        return "The folder is inside the Vault; choose a folder outside it.";

    if (canonicalContains (to, from, false))
        return "The folder holds the Vault; choose a folder that is not above it.";

    if (to.existsAsFile())
        return "The place chosen is a file, not a folder.";

    // Its journal is the only record of where an unfinished move left copies; a new move would write over it.
    if (HubPaths::getVaultMoveJournalFile().exists())
        return "An earlier move of the Vault is unfinished; connect the drives it used and restart ORVEN Hub first.";

    plan.from = from;
    plan.to = to;
    plan.items = productsIn (from);

    if (!to.exists() && !to.isSymbolicLink())
    {
        // Made by the hub, so its own and closed to others whatever the umask; the folders above it as usual.
        if (!to.getParentDirectory().createDirectory().wasOk() || ::mkdir (to.getFullPathName().toRawUTF8(), 0755) != 0)
            return "The folder cannot be created there.";
        plan.createdDestination = true;
    }

    const auto refuse = [&plan] (const juce::String& reason)
    {
        if (plan.createdDestination)
            plan.to.deleteRecursively();
        return reason;
    };

    // Made through no link now that it exists (a link raced into the way is caught here).
    if (!to.isDirectory() || !hasTrustedExistingAncestry (to))
        return refuse ("The folder is reached through a link; choose a folder whose path has no links.");

    {
        const Descriptor folder (openFolderNoFollow (to));
        if (const auto refusal = ownershipRefusal (folder.get()); refusal.isNotEmpty())
            return refuse (refusal);
    }

    const auto probe = to.getNonexistentChildFile (probePrefix, ".tmp", false);
    const bool writable = stepAllowed (probeWritable, probe) && durableFile::writeNewTextFile (probe, "probe");
    probe.deleteFile();
    if (!writable)
        return refuse ("The folder cannot be written to.");

    for (const auto& item : plan.items)
    {
        const auto existing = to.getChildFile (item.id);
        const auto staging = stagingFolder (plan, item.id);
        if (existing.exists() || existing.isSymbolicLink() || hasCaseFoldedSiblingCollision (to, item.id) ||
            staging.exists() || staging.isSymbolicLink())
            return refuse ("The folder already holds a folder named " + item.id + "; choose an empty folder.");
    }

    plan.sameFileSystem = from.isDirectory() && sameDevice (from, to);
    if (!plan.sameFileSystem)
    {
        const auto needed = plan.totalBytes() + spaceMargin;
        const auto available = to.getBytesFreeOnVolume();
        if (available < needed)
            return refuse ("The drive has too little room: the Vault needs " +
                           juce::File::descriptionOfSizeInBytes (needed) + " and " +
                           juce::File::descriptionOfSizeInBytes (available) + " are free.");
    }
    return {};
}

bool VaultMove::writeJournal (const Plan& plan)
{
    const auto journal = HubPaths::getVaultMoveJournalFile();
    HubPaths::ensureDirectoriesExist();
    return stepAllowed (writeJournalStep, journal) &&
           durableFile::writeTextAtomically (journal, hubJson::toFileText (journalOf (plan)));
}

VaultMove::Outcome VaultMove::copyAll (const Plan& plan, const std::atomic<bool>& cancel, const Progress& progress,
                                       juce::String& message)
{
    const auto total = plan.totalBytes();
    juce::int64 done = 0;
    if (progress)
        progress (0, total);

    // Everything at the new place is made through this descriptor of the folder as checked: a folder swapped in
    // under the same name later is not written into.
    const Descriptor destination (openFolderNoFollow (plan.to));
    message = ownershipRefusal (destination.get());
    if (message.isNotEmpty())
        return Outcome::failed;

    for (const auto& item : plan.items)
    {
        if (cancel.load())
            return Outcome::cancelled;

        const auto source = plan.from.getChildFile (item.id);
        const auto staging = stagingFolder (plan, item.id);
        const auto stagingName = staging.getFileName();
        const auto target = plan.to.getChildFile (item.id);
        message = "The copy of " + item.id + " could not be made at the new place.";

        if (!isSecureContainedPath (plan.from, source, true) || !isSecureContainedPath (plan.to, staging, true) ||
            !isSecureContainedPath (plan.to, target, true) || target.exists())
            return Outcome::failed;

        // Made here and now, or the move stops: whatever already has the name (a link included) is not used.
        if (!stepAllowed (createStaging, staging) || ::mkdirat (destination.get(), stagingName.toRawUTF8(), 0700) != 0)
            return Outcome::failed;
        const Descriptor stagingFolderFd (
            ::openat (destination.get(), stagingName.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!stagingFolderFd.isOpen())
            return Outcome::failed;

        for (const auto& name : {item.fileName, juce::String (VaultService::recordFileName)})
        {
            const auto from = source.getChildFile (name);
            if (!isPlainFile (from) || !stepAllowed (placeFile, staging.getChildFile (name)))
                return Outcome::failed;

            const bool isInstaller = name == item.fileName;
            const auto before = done;
            const bool linked = plan.sameFileSystem && ::linkat (AT_FDCWD, from.getFullPathName().toRawUTF8(),
                                                                 stagingFolderFd.get(), name.toRawUTF8(), 0) == 0;
            if (!linked && !copyWithProgress (from, stagingFolderFd.get(), name, cancel,
                                              [&] (juce::int64 bytes)
                                              {
                                                  if (!isInstaller)
                                                      return;
                                                  done += bytes;
                                                  if (progress)
                                                      progress (done, total);
                                              }))
                return cancel.load() ? Outcome::cancelled : Outcome::failed;

            if (isInstaller)
            {
                done = before + item.sizeBytes;
                if (progress)
                    progress (done, total);
            }
        }

        // The record must still say what the journal planned, and the installer must be what the record says. The
        // staging folder is the user's own, closed to others, inside a folder closed to others.
        message = "The copy of " + item.id + " at the new place does not match its record.";
        VaultService::Record record;
        const auto installer = staging.getChildFile (item.fileName);
        if (!stepAllowed (verifyProduct, installer) ||
            !VaultService::readProductRecord (staging.getChildFile (VaultService::recordFileName), record) ||
            record.id != item.id || record.fileName != item.fileName || installer.getSize() != item.sizeBytes ||
            fileSha256::compute (installer) != item.sha256)
            return cancel.load() ? Outcome::cancelled : Outcome::failed;

        // Renamed within the open folder, never over anything that took the product's name meanwhile.
        message = "The copy of " + item.id + " could not be put in place.";
        if (::fsync (stagingFolderFd.get()) != 0 || !stepAllowed (renameStaging, target) ||
            ::renameat2 (destination.get(), stagingName.toRawUTF8(), destination.get(), item.id.toRawUTF8(),
                         RENAME_NOREPLACE) != 0 ||
            ::fsync (destination.get()) != 0)
            return Outcome::failed;
    }

    message.clear();
    return cancel.load() ? Outcome::cancelled : Outcome::done;
}

bool VaultMove::commit (HubSettings& settings, const Plan& plan)
{
    const auto chosen = plan.to == HubPaths::getDefaultVaultDirectory() ? juce::File() : plan.to;
    return stepAllowed (commitStep, HubPaths::getSettingsFile()) && settings.setVaultDirectory (chosen);
}

void VaultMove::finish (const Plan& plan)
{
    for (const auto& item : plan.items)
    {
        const auto folder = plan.from.getChildFile (item.id);
        if (!stepAllowed (removeOldFolder, folder))
            return;
        removeChildFolder (plan.from, folder);
        removeChildFolder (plan.to, stagingFolder (plan, item.id));
    }
    durableFile::syncDirectory (plan.from);
    removeIfEmptyChosenFolder (plan.from);
    removeJournalFile();
}

void VaultMove::undo (const Plan& plan)
{
    for (const auto& item : plan.items)
    {
        removeChildFolder (plan.to, stagingFolder (plan, item.id));
        removeChildFolder (plan.to, plan.to.getChildFile (item.id));
    }
    durableFile::syncDirectory (plan.to);
    if (plan.createdDestination)
        removeIfEmptyChosenFolder (plan.to);
    removeJournalFile();
}

juce::String VaultMove::recoverInterruptedMove (HubSettings& settings)
{
    const auto journal = HubPaths::getVaultMoveJournalFile();
    if (!journal.existsAsFile())
        return {};

    const auto inUse = VaultLocation::fromSettings (settings).directory;

    Plan plan;
    if (!planFromJournal (hubJson::parseFile (journal, maxJournalBytes), plan))
    {
        removeJournalFile();
        return "A Vault move journal could not be read and was removed; the Vault stays at " + inUse.getFullPathName() +
               ".";
    }

    // Both ways change both places: finishing removes the old copies, undoing the new ones. With one place away (a
    // drive unplugged) the copies there cannot be seen, so nothing is removed and the journal waits for both.
    for (const auto& place : {plan.from, plan.to})
        if (!place.isDirectory() || place.isSymbolicLink())
            return "The Vault's move to " + plan.to.getFullPathName() + " was interrupted and is left as it is while " +
                   place.getFullPathName() + " cannot be found; it is taken up again at the next start.";

    if (inUse == plan.to)
    {
        finish (plan);
        return "The Vault's move to " + plan.to.getFullPathName() + " was interrupted and has been finished.";
    }

    undo (plan);
    return "The Vault's move to " + plan.to.getFullPathName() + " was interrupted and undone; the Vault stays at " +
           inUse.getFullPathName() + ".";
}
