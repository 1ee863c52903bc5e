#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#if ORVEN_TEST_HOOKS
#include "platform/ScopedTestHook.h"
#endif

namespace hubSecurity
{
/** Replaces one entry of a folder (the target) by a payload prepared beside it (the staged entry), and keeps one
    record file (the metadata) in step with it: the two change together or not at all.

    Every step that changes the disk is bracketed by a journal ".orven-promotion-<id>.json" beside the target. If the
    process dies at any point, recoverDirectory() at the next start-up reads the journal and either finishes a
    committed promotion or puts the previous payload and record back.

    Order of use: activate(); the caller writes its new record (if any); then commit(), or rollbackInternal() when the
    caller's own step failed. The transaction never writes the record's content itself: it snapshots the old record
    before the change and restores or discards the snapshot.

    One promotion per object, used by one thread at a time. The destructor does nothing on purpose: a transaction
    dropped while activated leaves its journal for the next start-up.
*/
class PathPromotionTransaction
{
public:
    /** The largest journal read: a few paths and states, well under a kilobyte. */
    static constexpr juce::int64 maxJournalBytes = 1024 * 1024;

    PathPromotionTransaction() = default;

    /** Moves the staged payload to the target, parking a previous target as a backup, and journals "activated".
        On false the message says why and the disk is as before (or, if even the roll-back failed, as the message
        describes, with the journal kept for the start-up recovery).

        Refused while the folder holds the journal of an earlier promotion of the same target or record that was
        neither committed nor undone: replayed at the next start-up, it would undo this promotion too. */
    bool activate (const juce::File& stagedPayload, const juce::File& targetPayload, juce::String& message,
                   const juce::File& metadataFile = {});

    /** The same steps for taking the target away: it is moved aside as the backup and nothing takes its place. The
        caller then writes its record (without the target) and commits, which deletes the backup; until the commit, a
        roll-back or the start-up recovery puts the target back whole. */
    bool activateRemoval (const juce::File& targetPayload, juce::String& message, const juce::File& metadataFile = {});

    /** Journals "committed" and removes the backup, the record snapshot and the journal. False with the message
        untouched when not activated; false with a message when the commit could not be journaled (the promotion is
        then rolled back). True otherwise; the message is set only when clean-up left something behind. */
    bool commit (juce::String& message);

    /** Puts the previous payload and record back, removes the staged payload, the journal and then the record's
        snapshot. The message receives the notes joined by single spaces (possibly none). */
    bool rollbackInternal (juce::String& message);

    /** Writes the journal describing the current fields: temporary file flushed, renamed over the journal, folder
        flushed. */
    bool writeJournal() const;

    /** Clean-up for a failure before anything was moved: removes the snapshot and the journal. Always false. */
    bool failBeforeActivation (const juce::String& reason, juce::String& message);

    /** Full roll-back after a failure once the target may have moved. Always false. */
    bool rollbackAfterFailure (const juce::String& reason, juce::String& message);

    /** Returns the previous payload from the backup to the target (or removes the target when there was none).
        Also the roll-back step of the start-up recovery. Repeating it after it was cut off finishes it: the payload
        it moves aside is named after the promotion, so a later run finds and removes it. */
    static bool restorePayload (const juce::File& target, const juce::File& backup, bool hadTarget,
                                juce::StringArray& notes);

    /** Returns the previous record from its snapshot by copy (or removes the record when there was none). The
        snapshot stays: the caller removes it once no journal points at it any more. */
    static bool restoreMetadata (const juce::File& metadata, const juce::File& metadataBackup, bool metadataExisted,
                                 juce::StringArray& notes);

    /** Start-up recovery of one folder: replays every journal in it, then tidies orphaned artefacts. True when
        everything was dealt with; every problem adds one note. allowedMetadata is the only record a journal of this
        folder may name (the empty File for none). includeAllArtifacts is true for folders that belong to the hub
        alone, false for shared folders where only ".orven-hub-" entries are touched. A ".part" file that
        keepPartial accepts is a partial download its owner keeps to continue later, and is left alone. */
    static bool recoverDirectory (const juce::File& root, const juce::File& allowedMetadata, juce::StringArray& notes,
                                  bool includeAllArtifacts,
                                  const std::function<bool (const juce::File&)>& keepPartial = nullptr);

    /** The artefact rules of recoverDirectory() on their own. */
    static bool recoverOrphanArtifacts (const juce::File& root, juce::StringArray& notes, bool includeAllArtifacts,
                                        const std::function<bool (const juce::File&)>& keepPartial = nullptr);

    //==============================================================================
    /** The names of what a promotion and its callers leave beside a target, owned here so that recovery and every
        folder listing recognise the same ones. */
    struct ArtifactNames
    {
        static constexpr const char* journalPrefix = ".orven-promotion-";       // + id + ".json"
        static constexpr const char* backupMark = ".backup-";                   // target name + mark + id
        static constexpr const char* metadataBackupMark = ".promotion-backup-"; // record name + mark + id
        static constexpr const char* rejectedMark = ".rejected-";               // target name + mark + ...
        static constexpr const char* stagingMark = ".installing-";              // base name + mark + id
        /** In folders shared with other software, the hub's own entries start with this. */
        static constexpr const char* sharedFolderPrefix = ".orven-hub-";

        /** The name of a staged payload that is promoted to baseName later. */
        static juce::String staging (const juce::String& baseName, const juce::String& id)
        {
            return baseName + stagingMark + id;
        }

        /** True for a journal, backup, record snapshot, rejected payload or staged payload. */
        static bool isArtifact (const juce::String& name)
        {
            return name.startsWith (journalPrefix) || name.contains (backupMark) ||
                   name.contains (metadataBackupMark) || name.contains (rejectedMark) || name.contains (stagingMark);
        }
    };

    //==============================================================================
    juce::File staged;
    juce::File target;
    juce::File backup;
    juce::File journal;
    juce::File metadata;
    juce::File metadataBackup;
    juce::String state;
    bool hadTarget = false;
    bool metadataExisted = false;
    bool activated = false;
    bool removal = false; ///< activateRemoval: no staged payload takes the target's place

    //==============================================================================
    /** The file-system steps of a promotion, its roll-back and its clean-up. */
    enum class Step
    {
        snapshotMetadata,      ///< record copied to its snapshot
        writeJournalTemporary, ///< journal text written and flushed into the temporary file
        replaceJournal,        ///< temporary file renamed over the journal
        moveTargetToBackup,
        moveStagedToTarget,
        syncMetadata, ///< the caller's new record flushed before "committed" is journaled
        removeBackup,
        removeMetadataBackup,
        removeStaged,
        removeJournal,
        removeTarget, ///< roll-back of a promotion into an empty spot
        moveTargetToRejected,
        moveBackupToTarget,
        removeRejected,
        moveRejectedToTarget,
        removeMetadata,
        copyMetadataBackupToMetadata, ///< the record restored from its snapshot, which stays until the journal is gone
        removeOrphanArtifact,         ///< start-up clean-up of an artefact no journal explains
        moveOrphanToBase              ///< start-up return of an orphaned backup or rejected payload to its name
    };

    static const char* getStepName (Step step);

private:
    bool activateOrRemove (const juce::File& stagedPayload, const juce::File& targetPayload, juce::String& message,
                           const juce::File& metadataFile, bool removing);

public:
#if ORVEN_TEST_HOOKS
    /** What a test hook sees: the step, whether it has just been done (false: it is about to be done), the path it
        acts on, and for journal steps the state being written. */
    struct StepEvent
    {
        Step step;
        bool done;
        juce::File path;
        juce::String journalState;
    };

    /** Called before and after each step on the thread running it. Returning false before a step makes that step
        fail without touching the disk; the value returned after a step is ignored. */
    using StepHook = std::function<bool (const StepEvent&)>;

    /** Installs a hook for every transaction and recovery in the process while the object lives (the previous hook
        comes back afterwards). Installation is thread-safe; without a hook every step runs as in the product. */
    using ScopedStepHook = platformHooks::ScopedTestHook<bool (const StepEvent&), PathPromotionTransaction>;
#endif
};
} // namespace hubSecurity
