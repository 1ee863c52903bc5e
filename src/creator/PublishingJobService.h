#pragma once

#include <juce_core/juce_core.h>

/** Keeps the DAW's preview-draft jobs as private local drafts: one JSON file per job id in the "Publish Drafts"
    folder. A job is checked strictly (metadata, the rendered WAV, the cover), normalised and stored once; the same
    job sent again is reported as a replay, a different job under a used id is refused. The WAV and cover files are
    only referred to by their canonical paths, never copied or changed.

    Saves arrive on the broker thread and counts on the message thread: every public operation holds the store lock
    for its whole duration.
*/
class PublishingJobService
{
public:
    /** What a save did. */
    struct SaveResult
    {
        /** The draft is stored, now or by an earlier identical save. */
        bool accepted = false;
        /** An identical draft was already stored; nothing was written. */
        bool idempotentReplay = false;
        /** The job's "jobId" as text, once the document could be read. */
        juce::String jobId;
        /** A snake-case code when not accepted, else empty. */
        juce::String error;
    };

    /** Drafts in the creator directory's "Publish Drafts" folder. */
    PublishingJobService();

    /** Drafts in any folder (tests). */
    explicit PublishingJobService (juce::File draftsDirectory);

    /** Checks, normalises and stores one job document (the broker request's "input" text). */
    SaveResult enqueueLocalDraft (const juce::String& document);

    /** Removes a job's draft; a missing draft counts as removed. */
    bool deleteDraft (const juce::String& jobId, juce::String& error);

    /** Copies a job's draft unchanged to a destination that must not exist yet. */
    bool exportDraft (const juce::String& jobId, const juce::File& destination, juce::String& error);

    /** The number of "*.json" files directly in the drafts folder. */
    int getDraftCount() const;

    const juce::File& getDraftsDirectory() const noexcept { return draftsDirectory; }

    /** 32 lower-case hexadecimal digits, not all zero. */
    static bool isValidJobId (const juce::String& jobId);

    /** Largest job document accepted, in UTF-8 bytes (256 KiB). */
    static constexpr size_t maxDocumentBytes = 262144;

    /** Stored drafts larger than this are not read (512 KiB). */
    static constexpr juce::int64 maxDraftBytes = 524288;

    /** Largest rendered WAV accepted (64 GiB). */
    static constexpr juce::int64 maxSourceBytes = 68719476736LL;

private:
    juce::File getDraftFile (const juce::String& jobId) const;

    const juce::File draftsDirectory;
    mutable juce::CriticalSection storeLock;

    JUCE_DECLARE_NON_COPYABLE (PublishingJobService)
};
