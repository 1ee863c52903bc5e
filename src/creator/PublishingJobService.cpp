/*
 * Accepts publishing jobs as JSON text and keeps each one as a local draft file named by its job
 * id. enqueueLocalDraft runs its checks in a fixed order (size, schema, metadata, tags, source
 * WAV, preview range, cover art), and each check has its own refusal code. An accepted job is
 * rewritten into its draft form, hashed and written, unless a draft with that id already exists.
 * In that case an equal hash counts as a replay and a different hash as a conflict. Each public
 * method holds storeLock, so these operations do not interleave.
 */
#include "creator/PublishingJobService.h"

#include "app/HubPaths.h"
#include "creator/CreatorChecks.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
/** Control characters other than tab, line feed and carriage return are refused. */
bool isSafeText (const juce::String& text, int maxLength)
{
    // Unlike profile text, these fields may contain line breaks.
    if (text.length() > maxLength)
        return false;

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < 32 && c != '\t' && c != '\n' && c != '\r')
            return false;
    }

    return true;
}

bool isJsonInteger (const juce::var& value)
{
    // Only integer values count: 30.0 or "30" is refused.
    return value.isInt() || value.isInt64();
}

/** The file a path names, provided the path is already in canonical form, reaches a regular file without passing a
    symbolic link, and the file's size and extension fit. */
bool resolveCanonicalFile (const juce::String& path, const juce::StringArray& extensions, juce::int64 maxBytes,
                           juce::File& result)
{
    const auto pathBytes = path.getNumBytesAsUTF8();
    // Measured in UTF-8 bytes: from 1 to 4096, and absolute.
    if (pathBytes < 1 || pathBytes > 4096 || !juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);
    if (!file.existsAsFile() || !hubSecurity::hasTrustedExistingAncestry (file))
        return false;

    const auto size = file.getSize();
    if (size < 1 || size > maxBytes)
        return false;

    // The allowed extensions are given in lower case; the file's extension is lowered before
    // comparing.
    if (!extensions.contains (file.getFileExtension().toLowerCase()))
        return false;

    // "." and ".." parts, doubled or trailing separators all spell the file differently from its full path name.
    if (file.getFullPathName() != path)
        return false;

    result = file;
    return true;
}

/** An empty path means no cover; otherwise a canonical PNG or JPEG file whose content passes the image check. */
bool validateCoverArt (const juce::String& path, juce::File& cover)
{
    // Cleared first, so a refused path never leaves a stale cover behind.
    cover = juce::File();
    if (path.isEmpty())
        return true;

    juce::File file;
    if (!resolveCanonicalFile (path, {".png", ".jpg", ".jpeg"}, creatorChecks::maxImageFileBytes, file))
        return false;
    if (!creatorChecks::isValidImageFile (file))
        return false;

    cover = file;
    return true;
}

bool hasValidMetadata (const juce::var& job)
{
    // Each key must be present as a string; a missing key reads as void and fails.
    for (auto* key :
         {"jobId", "sourcePath", "title", "description", "genre", "visibility", "rightsConfirmedAt", "origin"})
        if (!job[key].isString())
            return false;

    if (!isJsonInteger (job["previewStartSeconds"]) || !isJsonInteger (job["previewDurationSeconds"]) ||
        !job["rightsConfirmed"].isBool())
        return false;

    if (!PublishingJobService::isValidJobId (job["jobId"].toString()))
        return false;

    const auto title = job["title"].toString();
    if (title.trim().isEmpty() || !isSafeText (title, 160))
        return false;
    if (!isSafeText (job["description"].toString(), 4000) || !isSafeText (job["genre"].toString(), 64))
        return false;

    // Only the lower bound is checked here. The end of the preview is checked against the WAV's
    // length later.
    if ((juce::int64)job["previewStartSeconds"] < 0)
        return false;

    const auto duration = (juce::int64)job["previewDurationSeconds"];
    // The preview lasts 30, 60 or 90 seconds; nothing else is accepted.
    if (duration != 30 && duration != 60 && duration != 90)
        return false;

    if (job["visibility"].toString() != "private" || !(bool)job["rightsConfirmed"] ||
        job["origin"].toString() != "orven-daw-render-complete")
        return false;

    const auto confirmedAt = job["rightsConfirmedAt"].toString();
    // An unparsable time gives zero milliseconds and is refused.
    if (confirmedAt.length() > 64 || juce::Time::fromISO8601 (confirmedAt).toMilliseconds() <= 0)
        return false;

    const auto releaseUrl = job["fullReleaseUrl"].toString();
    // fullReleaseUrl is optional. When absent it reads as empty and passes.
    return releaseUrl.isEmpty() || creatorChecks::isValidHttpsLink (releaseUrl);
}

bool hasValidTags (const juce::var& tags)
{
    const auto* array = tags.getArray();
    // tags must be an array; a missing key fails.
    if (array == nullptr || array->size() > 16)
        return false;

    for (const auto& tag : *array)
    {
        if (!tag.isString())
            return false;

        const auto text = tag.toString();
        if (text.trim().isEmpty() || !isSafeText (text, 48))
            return false;
    }

    return true;
}

juce::String sha256Hex (const juce::String& text)
{
    // Hashes the UTF-8 bytes and returns the digest as hex text.
    return juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
}

PublishingJobService::SaveResult refuse (PublishingJobService::SaveResult result, const char* code)
{
    // Keeps the jobId already read, so a refusal can still name the job.
    result.accepted = false;
    result.idempotentReplay = false;
    result.error = code;
    return result;
}

/** Normalises an accepted job in place for its local draft: known keys keep their position, new ones go to the end,
    unknown keys stay as sent. */
void normaliseAcceptedJob (juce::DynamicObject& object, const juce::File& source, const juce::File& cover)
{
    // Read before the key is removed below.
    const auto rightsConfirmedAt = object.getProperty ("rightsConfirmedAt");
    // Stores the resolved file's path.
    object.setProperty ("sourcePath", source.getFullPathName());
    if (cover != juce::File())
        object.setProperty ("coverArtPath", cover.getFullPathName());
    object.setProperty ("renderPreparationRightsAcknowledged", true);
    object.setProperty ("renderPreparationRightsAcknowledgedAt", rightsConfirmedAt);
    object.removeProperty ("rightsConfirmed");
    object.removeProperty ("rightsConfirmedAt");
    object.setProperty ("localDraftVisibility", "private");
    object.removeProperty ("visibility");
    object.setProperty ("status", "Draft");
    object.setProperty ("serviceAvailable", false);
    object.setProperty ("hubTransferConsent", false);
    object.setProperty ("requiresFreshRightsAndVisibilityConfirmation", true);
}
} // namespace

//==============================================================================
PublishingJobService::PublishingJobService()
    : PublishingJobService (HubPaths::getPublishDraftsDirectory())
{
}

PublishingJobService::PublishingJobService (juce::File directory)
    : draftsDirectory (std::move (directory))
{
}

bool PublishingJobService::isValidJobId (const juce::String& jobId)
{
    // 32 lowercase hex digits; uppercase and the all-zero id are refused.
    return jobId.length() == 32 && jobId.containsOnly ("0123456789abcdef") && !jobId.containsOnly ("0");
}

juce::File PublishingJobService::getDraftFile (const juce::String& jobId) const
{
    return draftsDirectory.getChildFile (jobId + ".json");
}

PublishingJobService::SaveResult PublishingJobService::enqueueLocalDraft (const juce::String& document)
{
    const juce::ScopedLock lock (storeLock);
    SaveResult result;

    const auto documentBytes = document.getNumBytesAsUTF8();
    // Empty text or text over maxDocumentBytes is refused before parsing.
    if (documentBytes == 0 || documentBytes > maxDocumentBytes)
        return refuse (result, "payload_size");

    const auto job = hubJson::parse (document);
    auto* object = job.getDynamicObject();
    // schemaVersion must be the integer 1; 1.0 fails.
    if (object == nullptr || !isJsonInteger (job["schemaVersion"]) || (juce::int64)job["schemaVersion"] != 1)
        return refuse (result, "unsupported_schema");

    result.jobId = job["jobId"].toString();

    if (!hasValidMetadata (job))
        return refuse (result, "invalid_metadata");

    if (!hasValidTags (job["tags"]))
        return refuse (result, "invalid_tags");

    juce::File source;
    if (!resolveCanonicalFile (job["sourcePath"].toString(), {".wav"}, maxSourceBytes, source))
        return refuse (result, "invalid_source_wav");

    double lengthSeconds = 0.0;
    // For example, start 10 and duration 30 give 40. That passes for a 40.0005-second WAV, thanks
    // to the 0.001 tolerance, and fails for a 39-second one.
    const auto previewEnd =
        (double)(juce::int64)job["previewStartSeconds"] + (double)(juce::int64)job["previewDurationSeconds"];
    if (!creatorChecks::inspectWavFile (source, lengthSeconds) || previewEnd > lengthSeconds + 0.001)
        return refuse (result, "preview_out_of_range");

    juce::File cover;
    if (!validateCoverArt (job["coverArtPath"].toString(), cover))
        return refuse (result, "invalid_cover_art");

    // Normalised before hashing, so the hash covers the draft form, including the resolved paths.
    normaliseAcceptedJob (*object, source, cover);

    // payloadHash and savedAt are added after hashing, so sending the same job again gives the
    // same hash.
    const auto payloadHash = sha256Hex (juce::JSON::toString (job, false, 15));
    object->setProperty ("payloadHash", payloadHash);

    if (!draftsDirectory.createDirectory() || !draftsDirectory.isDirectory() ||
        !hubSecurity::hasTrustedExistingAncestry (draftsDirectory))
        return refuse (result, "storage_unavailable");

    const auto draftFile = getDraftFile (result.jobId);

    // An existing draft is never overwritten. It is either an identical replay or a conflict.
    if (draftFile.existsAsFile())
    {
        const auto size = draftFile.getSize();
        if (size < 1 || size > maxDraftBytes)
            return refuse (result, "draft_recovery_required");

        const auto stored = hubJson::parseFile (draftFile, maxDraftBytes);
        // A draft that cannot be parsed also lands in job_id_conflict.
        if (stored.isObject() && stored["payloadHash"].toString() == payloadHash)
        {
            result.accepted = true;
            result.idempotentReplay = true;
            return result;
        }

        return refuse (result, "job_id_conflict");
    }

    // Stamped only for a new draft, after the replay check.
    object->setProperty ("savedAt", juce::Time::getCurrentTime().toISO8601 (true));

    if (!hubJson::writeTextAtomically (draftFile, hubJson::toJsonText (job, true)))
        return refuse (result, "draft_save_failed");

    result.accepted = true;
    return result;
}

bool PublishingJobService::deleteDraft (const juce::String& jobId, juce::String& error)
{
    const juce::ScopedLock lock (storeLock);

    if (!isValidJobId (jobId))
    {
        error = "invalid_job_id";
        return false;
    }

    const auto draftFile = getDraftFile (jobId);
    // Also removes a symbolic link whose target is gone. A missing draft counts as deleted.
    if ((draftFile.exists() || draftFile.isSymbolicLink()) && !draftFile.deleteFile())
    {
        error = "draft_delete_failed";
        return false;
    }

    error.clear();
    return true;
}

bool PublishingJobService::exportDraft (const juce::String& jobId, const juce::File& destination, juce::String& error)
{
    const juce::ScopedLock lock (storeLock);

    if (!isValidJobId (jobId))
    {
        error = "invalid_job_id";
        return false;
    }

    const auto draftFile = getDraftFile (jobId);
    if (!draftFile.existsAsFile())
    {
        error = "draft_missing";
        return false;
    }

    // The export never overwrites: an existing destination, including a symbolic link, is refused.
    if (destination == juce::File() || destination.exists() || destination.isSymbolicLink() ||
        !destination.getParentDirectory().createDirectory() || !draftFile.copyFileTo (destination))
    {
        error = "draft_export_failed";
        return false;
    }

    error.clear();
    return true;
}

int PublishingJobService::getDraftCount() const
{
    const juce::ScopedLock lock (storeLock);

    if (!draftsDirectory.isDirectory())
        return 0;

    // Counts every .json file in the folder, without reading any of them.
    return draftsDirectory.getNumberOfChildFiles (juce::File::findFiles, "*.json");
}
