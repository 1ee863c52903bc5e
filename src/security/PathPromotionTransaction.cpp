#include "security/PathPromotionTransaction.h"

#include "platform/DurableFile.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"

#include <algorithm>

#if ORVEN_TEST_HOOKS
#include <mutex>
#include <utility>
#endif

namespace hubSecurity
{
namespace
{
using Step = PathPromotionTransaction::Step;
using ArtifactNames = PathPromotionTransaction::ArtifactNames;

#if ORVEN_TEST_HOOKS
std::mutex hookLock;
std::shared_ptr<const PathPromotionTransaction::StepHook> installedHook;

std::shared_ptr<const PathPromotionTransaction::StepHook> currentHook()
{
    const std::lock_guard<std::mutex> lock (hookLock);
    return installedHook;
}
#endif

/** Runs one file-system step. A test hook, when one is installed, may fail the step before it runs and sees it
    after it succeeded; without one this is just the operation. */
template <typename Operation>
bool runStep (Step step, const juce::File& path, Operation&& operation, const juce::String& journalState = {})
{
#if ORVEN_TEST_HOOKS
    if (const auto hook = currentHook())
    {
        if (!(*hook) ({step, false, path, journalState}))
            return false;

        const bool done = operation();
        if (done)
            (*hook) ({step, true, path, journalState});
        return done;
    }
#else
    juce::ignoreUnused (step, path, journalState);
#endif
    return operation();
}

/** A path occupies its name: it exists, or it is a link (dangling ones included). */
bool isPresent (const juce::File& path)
{
    return path != juce::File() && (path.exists() || path.isSymbolicLink());
}

/** Removes the path if anything is there. True when nothing is there afterwards. */
bool removeIfPresent (Step step, const juce::File& path)
{
    if (!isPresent (path))
        return true;

    return runStep (step, path,
                    [&]
                    {
                        if (!removePathChecked (path))
                            return false;
                        durableFile::syncDirectory (path.getParentDirectory());
                        return true;
                    });
}

bool moveStep (Step step, const juce::File& from, const juce::File& to)
{
    return runStep (step, from, [&] { return durableFile::moveFile (from, to); });
}

juce::String newArtifactId()
{
    return juce::Uuid().toString();
}

/** Where a roll-back parks the payload it takes away from the target. Named after the promotion (the id its backup
    carries), so that a roll-back cut off after this move leaves a name the next run of the same roll-back knows. */
juce::File rejectedPathFor (const juce::File& target, const juce::File& backup)
{
    const auto prefix = target.getFileName() + ArtifactNames::backupMark;
    const auto backupName = backup.getFileName();
    const auto id = backupName.startsWith (prefix) ? backupName.substring (prefix.length()) : juce::String();
    return target.getSiblingFile (target.getFileName() + ArtifactNames::rejectedMark + "recovery-" +
                                  (id.isNotEmpty() ? id : newArtifactId()));
}

/** The journal of an earlier promotion in the folder that names this target or this record and was neither
    committed nor undone, or the empty File. Its replay at the next start-up puts back what it found before, so it
    would also undo any later promotion of the same target or record. A committed journal only clears its own
    artefacts, and one that cannot be read is never replayed: neither stands in the way. */
juce::File findPendingJournal (const juce::File& folder, const juce::File& target, const juce::File& metadata)
{
    for (const auto& file :
         folder.findChildFiles (juce::File::findFiles, false, juce::String (ArtifactNames::journalPrefix) + "*.json"))
    {
        if (file.isSymbolicLink())
            continue;

        const auto parsed = hubJson::parseFile (file);
        const auto* object = parsed.getDynamicObject();
        if (object == nullptr || object->getProperty ("state").toString() == "committed")
            continue;

        if (object->getProperty ("target").toString() == target.getFullPathName() ||
            (metadata != juce::File() && object->getProperty ("metadata").toString() == metadata.getFullPathName()))
            return file;
    }
    return {};
}

//==============================================================================
// Start-up recovery helpers.

/** The journal a temporary journal file was written for (".orven-promotion-<id>.json" for
    ".orven-promotion-<id>_temp<hex>.json"), or an empty string when the name is not a temporary journal's. */
juce::String journalNameForTemporary (const juce::File& file)
{
    const auto stem = file.getFileNameWithoutExtension();
    const auto marker = stem.lastIndexOf ("_temp");
    if (marker <= 0)
        return {};

    const auto suffix = stem.substring (marker + 5);
    if (suffix.isEmpty() || !suffix.containsOnly ("0123456789abcdef"))
        return {};

    return stem.substring (0, marker) + file.getFileExtension();
}

/** Reads a path from a journal. Empty text is the empty File; anything that is not an absolute path is refused. */
bool readJournalPath (const juce::DynamicObject& object, const char* key, juce::File& result)
{
    const auto text = object.getProperty (key).toString();
    if (text.isEmpty())
    {
        result = juce::File();
        return true;
    }

    if (!text.startsWithChar ('/'))
        return false;

    result = juce::File (text);
    return true;
}

/** Replays one journal. True when it was finished and removed. */
bool recoverJournal (const juce::File& root, const juce::File& journalFile, const juce::File& allowedMetadata,
                     const juce::StringArray& listedJournalNames, juce::StringArray& notes)
{
    const auto journalPath = journalFile.getFullPathName();

    if (!isSecureContainedPath (root, journalFile, true) || journalFile.isSymbolicLink())
    {
        notes.add ("Refused untrusted promotion journal: " + journalPath);
        return false;
    }

    // A temporary journal beside the journal it was meant to replace never took effect: the crash came between
    // writing it and renaming it. The journal itself describes the disk, so the temporary one only has to go.
    const auto replacedName = journalNameForTemporary (journalFile);
    if (replacedName.isNotEmpty() && listedJournalNames.contains (replacedName))
    {
        if (removeIfPresent (Step::removeJournal, journalFile))
            return true;

        notes.add ("Promotion recovery remains actionable at " + journalPath);
        return false;
    }

    const auto parsed = hubJson::parseFile (journalFile);
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr)
    {
        notes.add ("Invalid promotion journal retained: " + journalPath);
        return false;
    }

    juce::File target, staged, backup, metadata, metadataBackup;
    const bool pathsReadable =
        readJournalPath (*object, "target", target) && readJournalPath (*object, "staged", staged) &&
        readJournalPath (*object, "backup", backup) && readJournalPath (*object, "metadata", metadata) &&
        readJournalPath (*object, "metadataBackup", metadataBackup);
    const auto state = object->getProperty ("state").toString();
    const bool hadTarget = static_cast<bool> (object->getProperty ("hadTarget"));
    const bool metadataExisted = static_cast<bool> (object->getProperty ("metadataExisted"));

    const bool payloadInside = pathsReadable && isSecureContainedPath (root, target, true) &&
                               isSecureContainedPath (root, staged, true) && isSecureContainedPath (root, backup, true);

    bool metadataApproved = false;
    if (metadata == juce::File())
        metadataApproved = metadataBackup == juce::File();
    else
        metadataApproved = metadata == allowedMetadata && hasTrustedExistingAncestry (metadata) &&
                           metadataBackup != juce::File() &&
                           metadataBackup.getParentDirectory() == metadata.getParentDirectory() &&
                           hasTrustedExistingAncestry (metadataBackup);

    if (!payloadInside || !metadataApproved)
    {
        notes.add ("Promotion journal escaped its approved roots and was retained: " + journalPath);
        return false;
    }

    bool finished = false;
    if (state == "committed")
    {
        // Roll forward: the new payload and record stand; only the clean-up is left.
        const bool backupGone = removeIfPresent (Step::removeBackup, backup);
        const bool snapshotGone = removeIfPresent (Step::removeMetadataBackup, metadataBackup);
        const bool stagedGone = removeIfPresent (Step::removeStaged, staged);
        finished = backupGone && snapshotGone && stagedGone;
    }
    else
    {
        // Roll back, the record last and only once everything else is back: a record put back over a payload that
        // stayed new would disagree with it.
        const bool payloadRestored = PathPromotionTransaction::restorePayload (target, backup, hadTarget, notes);
        const bool stagedGone = removeIfPresent (Step::removeStaged, staged);
        finished = payloadRestored && stagedGone &&
                   PathPromotionTransaction::restoreMetadata (metadata, metadataBackup, metadataExisted, notes);
    }

    if (finished && removeIfPresent (Step::removeJournal, journalFile))
    {
        // The record was restored by copy: its snapshot goes only now that no journal needs it. Should this fail,
        // the artefact pass that follows finds a snapshot equal to its record and tries again.
        if (state != "committed")
            removeIfPresent (Step::removeMetadataBackup, metadataBackup);
        return true;
    }

    notes.add ("Promotion recovery remains actionable at " + journalPath);
    return false;
}
} // namespace

//==============================================================================
bool PathPromotionTransaction::activate (const juce::File& stagedPayload, const juce::File& targetPayload,
                                         juce::String& message, const juce::File& metadataFile)
{
    if (activated || !stagedPayload.exists())
    {
        message = "The staged payload is missing or already active.";
        return false;
    }

    const auto parent = targetPayload.getParentDirectory();
    if (!isSecureContainedPath (parent, stagedPayload, true) || !isSecureContainedPath (parent, targetPayload, true))
    {
        message = "Promotion paths are outside a trusted canonical parent.";
        return false;
    }

    // A dangling link counts as a link here: the record must be a plain file or nothing.
    if (metadataFile != juce::File() && (!hasTrustedExistingAncestry (metadataFile) || metadataFile.isSymbolicLink()))
    {
        message = "Promotion metadata path has an untrusted ancestry.";
        return false;
    }

    if (const auto pending = findPendingJournal (parent, targetPayload, metadataFile); pending != juce::File())
    {
        message = "An earlier promotion of the same item is still pending recovery at " + pending.getFullPathName() +
                  ". Restart ORVEN Hub to finish it, then try again.";
        return false;
    }

    staged = stagedPayload;
    target = targetPayload;
    metadata = metadataFile;
    hadTarget = target.exists();
    metadataExisted = metadata != juce::File() && metadata.existsAsFile();

    const auto id = newArtifactId();
    backup = target.getSiblingFile (target.getFileName() + ArtifactNames::backupMark + id);
    journal = parent.getChildFile (ArtifactNames::journalPrefix + id + ".json");
    metadataBackup = metadata != juce::File()
                         ? metadata.getSiblingFile (metadata.getFileName() + ArtifactNames::metadataBackupMark + id)
                         : juce::File();

    if (metadataExisted && !runStep (Step::snapshotMetadata, metadataBackup,
                                     [&] { return durableFile::copyFile (metadata, metadataBackup); }))
    {
        message = "Could not snapshot the current metadata record.";
        return false;
    }

    state = "prepared";
    if (!writeJournal())
    {
        // The rename may have happened before a failed folder flush. A journal left behind must keep the snapshot
        // it points at, so the snapshot goes only once the journal is gone.
        const bool journalGone = removeIfPresent (Step::removeJournal, journal);
        const bool snapshotGone =
            journalGone ? removeIfPresent (Step::removeMetadataBackup, metadataBackup) : !isPresent (metadataBackup);
        message = snapshotGone ? juce::String ("Could not create the durable promotion journal.")
                               : "Could not create the promotion journal; metadata backup retained at " +
                                     metadataBackup.getFullPathName() + ".";
        return false;
    }

    if (hadTarget && !moveStep (Step::moveTargetToBackup, target, backup))
        return failBeforeActivation ("Could not preserve the current payload at " + backup.getFullPathName() + ".",
                                     message);

    state = "backup_moved";
    if (!writeJournal())
        return rollbackAfterFailure ("Could not journal the preserved payload.", message);

    if (!moveStep (Step::moveStagedToTarget, staged, target))
        return rollbackAfterFailure ("Could not activate the staged payload.", message);

    activated = true;
    state = "activated";
    if (!writeJournal())
        return rollbackAfterFailure ("Could not journal activated payload state.", message);

    return true;
}

bool PathPromotionTransaction::commit (juce::String& message)
{
    if (!activated)
        return false;

    state = "committed";

    // "committed" promises the caller's new record, so the record reaches the disk before the promise does.
    const bool recordDurable = metadata == juce::File() || !metadata.existsAsFile() ||
                               runStep (Step::syncMetadata, metadata,
                                        [&] {
                                            return durableFile::syncFile (metadata) &&
                                                   durableFile::syncDirectory (metadata.getParentDirectory());
                                        });

    if (!recordDurable || !writeJournal())
    {
        juce::String notes;
        rollbackInternal (notes);
        message = "Metadata committed but durable commit journaling failed; transaction was rolled back. " + notes;
        return false;
    }

    activated = false;

    juce::StringArray leftovers;
    if (!removeIfPresent (Step::removeBackup, backup))
        leftovers.add (backup.getFullPathName());
    if (!removeIfPresent (Step::removeMetadataBackup, metadataBackup))
        leftovers.add (metadataBackup.getFullPathName());
    if (!removeIfPresent (Step::removeStaged, staged))
        leftovers.add (staged.getFullPathName());

    // The journal stays while anything is left, so that the next start-up finishes the clean-up.
    if (leftovers.isEmpty() && !removeIfPresent (Step::removeJournal, journal))
        leftovers.add (journal.getFullPathName());

    if (!leftovers.isEmpty())
        message = "Promotion committed; recovery cleanup was retained at: " + leftovers.joinIntoString (", ");

    return true;
}

bool PathPromotionTransaction::rollbackInternal (juce::String& message)
{
    juce::StringArray notes;

    // The record goes back last and only when the rest is back: a record put back over a payload that stayed new
    // would disagree with it. It is restored by copy and its snapshot removed only after the journal, so that a
    // crash at any point leaves either a journal the next start-up can finish or nothing to finish.
    const bool payloadRestored = restorePayload (target, backup, hadTarget, notes);
    const bool stagedGone = removeIfPresent (Step::removeStaged, staged);
    const bool restored =
        payloadRestored && stagedGone && restoreMetadata (metadata, metadataBackup, metadataExisted, notes);
    const bool journalGone = restored && removeIfPresent (Step::removeJournal, journal);
    activated = false;

    if (!journalGone)
    {
        notes.add ("Durable recovery journal retained at " + journal.getFullPathName());
        message = notes.joinIntoString (" ");
        return false;
    }

    // Left behind, the snapshot equals the record it was restored to, and the next start-up removes it.
    if (!removeIfPresent (Step::removeMetadataBackup, metadataBackup))
        notes.add ("Restored previous metadata; metadata backup retained at " + metadataBackup.getFullPathName());

    message = notes.joinIntoString (" ");
    return true;
}

bool PathPromotionTransaction::writeJournal() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("version", 1);
    object->setProperty ("state", state);
    object->setProperty ("staged", staged.getFullPathName());
    object->setProperty ("target", target.getFullPathName());
    object->setProperty ("backup", backup.getFullPathName());
    object->setProperty ("hadTarget", hadTarget);
    object->setProperty ("metadata", metadata.getFullPathName());
    object->setProperty ("metadataBackup", metadataBackup.getFullPathName());
    object->setProperty ("metadataExisted", metadataExisted);
    const auto text = hubJson::toFileText (juce::var (object));

    // Same name as juce::TemporaryFile gives ("<journal>_temp<hex>.json"), so a crash between the two steps leaves
    // a file that recovery recognises; the object removes the file on every path where the rename did not happen.
    juce::TemporaryFile temporary (journal);
    const auto& temporaryFile = temporary.getFile();

    return runStep (
               Step::writeJournalTemporary, temporaryFile,
               [&] { return durableFile::writeNewTextFile (temporaryFile, text); }, state) &&
           runStep (
               Step::replaceJournal, journal, [&] { return durableFile::replaceFile (temporaryFile, journal); }, state);
}

bool PathPromotionTransaction::failBeforeActivation (const juce::String& reason, juce::String& message)
{
    // Journal first: a journal that stays needs its snapshot for the start-up roll-back.
    const bool journalGone = removeIfPresent (Step::removeJournal, journal);
    const bool snapshotGone = journalGone && removeIfPresent (Step::removeMetadataBackup, metadataBackup);

    message = (journalGone && snapshotGone) ? reason : reason + " Recovery artifacts were retained.";
    return false;
}

bool PathPromotionTransaction::rollbackAfterFailure (const juce::String& reason, juce::String& message)
{
    juce::String notes;
    if (rollbackInternal (notes))
        message = reason + " Previous payload and metadata were restored.";
    else
        message = reason + " " + notes;
    return false;
}

bool PathPromotionTransaction::restorePayload (const juce::File& target, const juce::File& backup, bool hadTarget,
                                               juce::StringArray& notes)
{
    if (!hadTarget)
        return removeIfPresent (Step::removeTarget, target);

    const auto rejected = rejectedPathFor (target, backup);

    if (!backup.exists())
    {
        // The previous payload is in place: the promotion never moved it, or an earlier run of this roll-back
        // already brought it back and was cut off before it removed the payload it had moved aside.
        if (!target.exists())
            return false;

        if (isPresent (rejected) && !removeIfPresent (Step::removeRejected, rejected))
            notes.add ("Restored previous payload; rejected payload retained at " + rejected.getFullPathName());
        return true;
    }

    if (target.exists() && !moveStep (Step::moveTargetToRejected, target, rejected))
    {
        notes.add ("Previous payload remains recoverable at " + backup.getFullPathName());
        return false;
    }

    if (moveStep (Step::moveBackupToTarget, backup, target))
    {
        if (isPresent (rejected) && !removeIfPresent (Step::removeRejected, rejected))
            notes.add ("Restored previous payload; rejected payload retained at " + rejected.getFullPathName());
        return true;
    }

    if (isPresent (rejected) && !moveStep (Step::moveRejectedToTarget, rejected, target))
        notes.add ("Rejected payload retained at " + rejected.getFullPathName());

    notes.add ("Previous payload remains recoverable at " + backup.getFullPathName());
    return false;
}

bool PathPromotionTransaction::restoreMetadata (const juce::File& metadata, const juce::File& metadataBackup,
                                                bool metadataExisted, juce::StringArray& notes)
{
    if (metadata == juce::File())
        return true;

    if (!metadataExisted)
        return removeIfPresent (Step::removeMetadata, metadata);

    if (!metadataBackup.exists())
    {
        notes.add ("Metadata backup missing: " + metadataBackup.getFullPathName());
        return false;
    }

    if (!removeIfPresent (Step::removeMetadata, metadata))
        return false;

    return runStep (Step::copyMetadataBackupToMetadata, metadata,
                    [&] { return durableFile::copyFile (metadataBackup, metadata); });
}

//==============================================================================
bool PathPromotionTransaction::recoverDirectory (const juce::File& root, const juce::File& allowedMetadata,
                                                 juce::StringArray& notes, bool includeAllArtifacts,
                                                 const std::function<bool (const juce::File&)>& keepPartial)
{
    if (!root.isDirectory() || !hasTrustedExistingAncestry (root))
    {
        notes.add ("Refused untrusted recovery root: " + root.getFullPathName());
        return false;
    }

    auto journals =
        root.findChildFiles (juce::File::findFiles, false, juce::String (ArtifactNames::journalPrefix) + "*.json");
    journals.sort();

    juce::StringArray journalNames;
    for (const auto& journalFile : journals)
        journalNames.add (journalFile.getFileName());

    // Temporary journals beside the journal they were meant to replace go first. Once the journal has been replayed
    // and removed, such a file would look like a journal of its own: replayed in turn, it would miss the snapshot
    // the first replay removed and be reported at every start-up.
    std::stable_sort (journals.begin(), journals.end(),
                      [&journalNames] (const juce::File& a, const juce::File& b)
                      {
                          const auto replaces = [&journalNames] (const juce::File& f)
                          {
                              const auto name = journalNameForTemporary (f);
                              return name.isNotEmpty() && journalNames.contains (name);
                          };
                          return replaces (a) && !replaces (b);
                      });

    bool ok = true;
    for (const auto& journalFile : journals)
        if (!recoverJournal (root, journalFile, allowedMetadata, journalNames, notes))
            ok = false;

    const bool artifactsOk = recoverOrphanArtifacts (root, notes, includeAllArtifacts, keepPartial);
    return artifactsOk && ok;
}

bool PathPromotionTransaction::recoverOrphanArtifacts (const juce::File& root, juce::StringArray& notes,
                                                       bool includeAllArtifacts,
                                                       const std::function<bool (const juce::File&)>& keepPartial)
{
    auto children = root.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    children.sort();

    juce::StringArray journalNames;
    for (const auto& child : children)
        if (child.getFileName().startsWith (ArtifactNames::journalPrefix))
            journalNames.add (child.getFileName());

    // A journal, or a temporary one left by a write that was cut off, still points at the snapshot with its id.
    const auto hasJournal = [&journalNames] (const juce::String& id)
    {
        const auto name = ArtifactNames::journalPrefix + id;
        for (const auto& journalName : journalNames)
            if (journalName == name + ".json" || journalName.startsWith (name + "_temp"))
                return true;
        return false;
    };

    const auto removeOrphan = [] (const juce::File& child)
    { return removeIfPresent (Step::removeOrphanArtifact, child); };
    const auto moveToBase = [] (const juce::File& child, const juce::File& base)
    { return moveStep (Step::moveOrphanToBase, child, base); };

    bool ok = true;
    for (const auto& child : children)
    {
        if (!isSecureContainedPath (root, child, true))
        {
            ok = false;
            continue;
        }

        const auto name = child.getFileName();
        const auto path = child.getFullPathName();

        if (name.startsWith (ArtifactNames::journalPrefix))
            continue;

        // In a shared folder only the hub's own staging entries are ours to touch.
        const bool ownedByHub = includeAllArtifacts || name.startsWith (ArtifactNames::sharedFolderPrefix);

        if (name.contains (ArtifactNames::metadataBackupMark))
        {
            const auto id = name.fromLastOccurrenceOf (ArtifactNames::metadataBackupMark, false, false);
            if (id.isNotEmpty() && hasJournal (id))
                continue; // the journal's own note covers it

            // A snapshot equal to its record holds nothing the record does not: a roll-back that was cut off after
            // removing its journal leaves one, and so does a promotion cut off before its first journal.
            const auto record =
                root.getChildFile (name.upToLastOccurrenceOf (ArtifactNames::metadataBackupMark, false, false));
            if (ownedByHub && record.existsAsFile() && !record.isSymbolicLink() && child.existsAsFile() &&
                child.hasIdenticalContentTo (record))
            {
                if (!removeOrphan (child))
                    ok = false;
                continue;
            }

            notes.add ("Metadata backup without a journal was retained for review: " + path);
            continue;
        }

        if (ownedByHub)
        {
            const auto backupAt = name.lastIndexOf (ArtifactNames::backupMark);
            if (backupAt >= 1)
            {
                const auto base = root.getChildFile (name.substring (0, backupAt));
                if (base.exists())
                    notes.add ("Last-good backup retained for review: " + path);
                else if (!moveToBase (child, base))
                    ok = false;
                continue;
            }

            const auto rejectedAt = name.lastIndexOf (ArtifactNames::rejectedMark);
            if (rejectedAt >= 1)
            {
                const auto base = root.getChildFile (name.substring (0, rejectedAt));
                if (!(base.exists() ? removeOrphan (child) : moveToBase (child, base)))
                    ok = false;
                continue;
            }

            if (name.contains (ArtifactNames::stagingMark))
            {
                if (!removeOrphan (child))
                    ok = false;
                continue;
            }
        }

        if (includeAllArtifacts && name.endsWith (".part") && !(keepPartial && keepPartial (child)))
        {
            if (!removeOrphan (child))
                ok = false;
        }
    }

    return ok;
}

//==============================================================================
const char* PathPromotionTransaction::getStepName (Step step)
{
    switch (step)
    {
        case Step::snapshotMetadata:
            return "snapshotMetadata";
        case Step::writeJournalTemporary:
            return "writeJournalTemporary";
        case Step::replaceJournal:
            return "replaceJournal";
        case Step::moveTargetToBackup:
            return "moveTargetToBackup";
        case Step::moveStagedToTarget:
            return "moveStagedToTarget";
        case Step::syncMetadata:
            return "syncMetadata";
        case Step::removeBackup:
            return "removeBackup";
        case Step::removeMetadataBackup:
            return "removeMetadataBackup";
        case Step::removeStaged:
            return "removeStaged";
        case Step::removeJournal:
            return "removeJournal";
        case Step::removeTarget:
            return "removeTarget";
        case Step::moveTargetToRejected:
            return "moveTargetToRejected";
        case Step::moveBackupToTarget:
            return "moveBackupToTarget";
        case Step::removeRejected:
            return "removeRejected";
        case Step::moveRejectedToTarget:
            return "moveRejectedToTarget";
        case Step::removeMetadata:
            return "removeMetadata";
        case Step::copyMetadataBackupToMetadata:
            return "copyMetadataBackupToMetadata";
        case Step::removeOrphanArtifact:
            return "removeOrphanArtifact";
        case Step::moveOrphanToBase:
            return "moveOrphanToBase";
    }
    return "unknown";
}

#if ORVEN_TEST_HOOKS
PathPromotionTransaction::ScopedStepHook::ScopedStepHook (StepHook hook)
{
    auto installed = std::make_shared<const StepHook> (std::move (hook));
    const std::lock_guard<std::mutex> lock (hookLock);
    previous = std::exchange (installedHook, std::move (installed));
}

PathPromotionTransaction::ScopedStepHook::~ScopedStepHook()
{
    const std::lock_guard<std::mutex> lock (hookLock);
    installedHook = std::move (previous);
}
#endif
} // namespace hubSecurity
