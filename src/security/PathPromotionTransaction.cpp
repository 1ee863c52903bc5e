#include "security/PathPromotionTransaction.h"

#include "platform/DurableFile.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"
#include "security/PromotionSteps.h"

namespace hubSecurity
{
namespace
{
using namespace promotionSteps;
using ArtifactNames = PathPromotionTransaction::ArtifactNames;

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

        const auto parsed = hubJson::parseFile (file, PathPromotionTransaction::maxJournalBytes);
        const auto* object = parsed.getDynamicObject();
        if (object == nullptr || object->getProperty ("state").toString() == "committed")
            continue;

        if (object->getProperty ("target").toString() == target.getFullPathName() ||
            (metadata != juce::File() && object->getProperty ("metadata").toString() == metadata.getFullPathName()))
            return file;
    }
    return {};
}

} // namespace

//==============================================================================
bool PathPromotionTransaction::activate (const juce::File& stagedPayload, const juce::File& targetPayload,
                                         juce::String& message, const juce::File& metadataFile)
{
    return activateOrRemove (stagedPayload, targetPayload, message, metadataFile, false);
}

bool PathPromotionTransaction::activateRemoval (const juce::File& targetPayload, juce::String& message,
                                                const juce::File& metadataFile)
{
    if (activated || !targetPayload.exists())
    {
        message = "There is nothing to remove at " + targetPayload.getFullPathName() + ".";
        return false;
    }

    // A staged name that is never created: the journal's fields stay those of every promotion, and the clean-up of
    // a staged payload finds nothing to do.
    const auto neverStaged =
        targetPayload.getSiblingFile (ArtifactNames::staging (targetPayload.getFileName(), newArtifactId()));
    return activateOrRemove (neverStaged, targetPayload, message, metadataFile, true);
}

bool PathPromotionTransaction::activateOrRemove (const juce::File& stagedPayload, const juce::File& targetPayload,
                                                 juce::String& message, const juce::File& metadataFile, bool removing)
{
    if (activated || (!removing && !stagedPayload.exists()))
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

    removal = removing;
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

    if (!removal && !moveStep (Step::moveStagedToTarget, staged, target))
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
    if (removal)
        object->setProperty ("removal", true);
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
} // namespace hubSecurity
