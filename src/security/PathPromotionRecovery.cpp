// The start-up recovery of PathPromotionTransaction: replaying the journals a crash left behind and tidying the
// artefacts no journal explains.

#include "security/PathPromotionTransaction.h"

#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"
#include "security/PromotionSteps.h"

#include <algorithm>

namespace hubSecurity
{
namespace
{
using namespace promotionSteps;
using ArtifactNames = PathPromotionTransaction::ArtifactNames;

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

/** What a journal says about its promotion. */
struct JournalRecord
{
    juce::File target, staged, backup, metadata, metadataBackup;
    juce::String state;
    bool hadTarget = false;
    bool metadataExisted = false;
};

/** Reads a journal and checks that every path it names stays where recovery of this root may act: the payload paths
    direct children of the root, the record the allowed one with its snapshot beside it. False, with the note, when the
    journal is not an object or escapes. */
bool readApprovedJournal (const juce::File& root, const juce::File& journalFile, const juce::File& allowedMetadata,
                          JournalRecord& record, juce::StringArray& notes)
{
    const auto journalPath = journalFile.getFullPathName();
    const auto parsed = hubJson::parseFile (journalFile, PathPromotionTransaction::maxJournalBytes);
    const auto* object = parsed.getDynamicObject();
    if (object == nullptr)
    {
        notes.add ("Invalid promotion journal retained: " + journalPath);
        return false;
    }

    const bool pathsReadable =
        readJournalPath (*object, "target", record.target) && readJournalPath (*object, "staged", record.staged) &&
        readJournalPath (*object, "backup", record.backup) && readJournalPath (*object, "metadata", record.metadata) &&
        readJournalPath (*object, "metadataBackup", record.metadataBackup);
    record.state = object->getProperty ("state").toString();
    record.hadTarget = static_cast<bool> (object->getProperty ("hadTarget"));
    record.metadataExisted = static_cast<bool> (object->getProperty ("metadataExisted"));

    const bool payloadInside = pathsReadable && isSecureContainedPath (root, record.target, true) &&
                               isSecureContainedPath (root, record.staged, true) &&
                               isSecureContainedPath (root, record.backup, true);

    const auto& metadata = record.metadata;
    const auto& metadataBackup = record.metadataBackup;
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
    return true;
}

/** Finishes what the journal describes: a committed promotion rolls forward, any other rolls back. True when nothing
    is left to do but remove the journal. */
bool replayJournal (const JournalRecord& record, juce::StringArray& notes)
{
    if (record.state == "committed")
    {
        // Roll forward: the new payload and record stand; only the clean-up is left.
        const bool backupGone = removeIfPresent (Step::removeBackup, record.backup);
        const bool snapshotGone = removeIfPresent (Step::removeMetadataBackup, record.metadataBackup);
        const bool stagedGone = removeIfPresent (Step::removeStaged, record.staged);
        return backupGone && snapshotGone && stagedGone;
    }

    // Roll back, the record last and only once everything else is back: a record put back over a payload that
    // stayed new would disagree with it.
    const bool payloadRestored =
        PathPromotionTransaction::restorePayload (record.target, record.backup, record.hadTarget, notes);
    const bool stagedGone = removeIfPresent (Step::removeStaged, record.staged);
    return payloadRestored && stagedGone &&
           PathPromotionTransaction::restoreMetadata (record.metadata, record.metadataBackup, record.metadataExisted,
                                                      notes);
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

    JournalRecord record;
    if (!readApprovedJournal (root, journalFile, allowedMetadata, record, notes))
        return false;

    if (replayJournal (record, notes) && removeIfPresent (Step::removeJournal, journalFile))
    {
        // The record was restored by copy: its snapshot goes only now that no journal needs it. Should this fail,
        // the artefact pass that follows finds a snapshot equal to its record and tries again.
        if (record.state != "committed")
            removeIfPresent (Step::removeMetadataBackup, record.metadataBackup);
        return true;
    }

    notes.add ("Promotion recovery remains actionable at " + journalPath);
    return false;
}

//==============================================================================
// The artefact rules.

bool removeOrphan (const juce::File& child)
{
    return removeIfPresent (Step::removeOrphanArtifact, child);
}

bool moveToBase (const juce::File& child, const juce::File& base)
{
    return moveStep (Step::moveOrphanToBase, child, base);
}

/** A record snapshot: left for its journal when one still points at it, removed when it equals its record in a folder
    of the hub's, otherwise kept and reported. False when a removal failed. */
bool recoverMetadataSnapshot (const juce::File& root, const juce::File& child, bool ownedByHub,
                              const std::function<bool (const juce::String& id)>& hasJournal, juce::StringArray& notes)
{
    const auto name = child.getFileName();
    const auto id = name.fromLastOccurrenceOf (ArtifactNames::metadataBackupMark, false, false);
    if (id.isNotEmpty() && hasJournal (id))
        return true; // the journal's own note covers it

    // A snapshot equal to its record holds nothing the record does not: a roll-back that was cut off after
    // removing its journal leaves one, and so does a promotion cut off before its first journal.
    const auto record = root.getChildFile (name.upToLastOccurrenceOf (ArtifactNames::metadataBackupMark, false, false));
    if (ownedByHub && record.existsAsFile() && !record.isSymbolicLink() && child.existsAsFile() &&
        child.hasIdenticalContentTo (record))
        return removeOrphan (child);

    notes.add ("Metadata backup without a journal was retained for review: " + child.getFullPathName());
    return true;
}

/** The rules for a backup, a rejected payload and a staged payload in a folder, or part of one, that is the hub's.
    Sets handled when the name matched one of them; false when a step failed. */
bool recoverOwnedArtifact (const juce::File& root, const juce::File& child, bool& handled, juce::StringArray& notes)
{
    const auto name = child.getFileName();
    handled = true;

    const auto backupAt = name.lastIndexOf (ArtifactNames::backupMark);
    if (backupAt >= 1)
    {
        const auto base = root.getChildFile (name.substring (0, backupAt));
        if (!base.exists())
            return moveToBase (child, base);

        notes.add ("Last-good backup retained for review: " + child.getFullPathName());
        return true;
    }

    const auto rejectedAt = name.lastIndexOf (ArtifactNames::rejectedMark);
    if (rejectedAt >= 1)
    {
        const auto base = root.getChildFile (name.substring (0, rejectedAt));
        return base.exists() ? removeOrphan (child) : moveToBase (child, base);
    }

    if (name.contains (ArtifactNames::stagingMark))
        return removeOrphan (child);

    handled = false;
    return true;
}
} // namespace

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

    bool ok = true;
    for (const auto& child : children)
    {
        if (!isSecureContainedPath (root, child, true))
        {
            ok = false;
            continue;
        }

        const auto name = child.getFileName();
        if (name.startsWith (ArtifactNames::journalPrefix))
            continue;

        // In a shared folder only the hub's own staging entries are ours to touch.
        const bool ownedByHub = includeAllArtifacts || name.startsWith (ArtifactNames::sharedFolderPrefix);

        if (name.contains (ArtifactNames::metadataBackupMark))
        {
            if (!recoverMetadataSnapshot (root, child, ownedByHub, hasJournal, notes))
                ok = false;
            continue;
        }

        if (ownedByHub)
        {
            bool handled = false;
            if (!recoverOwnedArtifact (root, child, handled, notes))
                ok = false;
            if (handled)
                continue;
        }

        if (includeAllArtifacts && name.endsWith (".part") && !(keepPartial && keepPartial (child)))
        {
            if (!removeOrphan (child))
                ok = false;
        }
    }

    return ok;
}
} // namespace hubSecurity
