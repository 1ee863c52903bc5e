/*
 * Google Test suite for PublishingJobService, whose enqueueLocalDraft takes one JSON job document
 * and either refuses it with an error code or stores a normalised draft as "<jobId>.json" in its
 * drafts directory. The fixture builds on TempHomeTest so that HubPaths resolve inside a temporary
 * home. SetUp writes a 120.5 second WAV that every job from makeJob points at. Most tests save
 * each case under its own jobIdFor(++n) id, so an accepted case never turns a later one into a
 * replay or a job_id_conflict. Other tests cover replays, unreadable stored drafts, the storage
 * directory, delete, export, counting and concurrent saves.
 */
#include "creator/PublishingJobService.h"

#include "app/HubPaths.h"

#include "CreatorFixtures.h"
#include "support/FileFacts.h"
#include "support/TempHome.h"

#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace creatorFixtures;
using orvenTest::keysOf;
using orvenTest::writeFile;

namespace
{
// Thirty-two lower-case hex digits, the id shape MetadataRules accepts; it refuses upper case, 31
// digits, a non-hex letter and all zeros.
const juce::String firstJobId = "0123456789abcdef0123456789abcdef";

/** A unique valid job id per number (never all zeros for n >= 1). */
juce::String jobIdFor (int n)
{
    // toHexString gives lower-case hex with no leading zeros, so padding to 32 makes a valid id: n
    // = 7 gives 31 zeros then "7", and n = 255 gives 30 zeros then "ff".
    return juce::String::toHexString (n).paddedLeft ('0', 32);
}

// Each test gets a fresh temporary root, so drafts and media files from one test never reach
// another.
class PublishingJobServiceTest : public orvenTest::TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        // Media lives beside the drafts folder, not inside it, so source and cover files never
        // count as drafts.
        media = tempRoot().getChildFile ("renders");
        // 120.5 seconds at 8000 one-byte frames per second.
        wav = writePcmWav (media.getChildFile ("night-drive.wav"), 8000, 964000);
    }

    /** A valid job, with an unknown key between the known ones. */
    juce::var makeJob (const juce::String& jobId = firstJobId) const
    {
        // DynamicObject keeps properties in insertion order, and StoresANormalisedDraftInPlace and
        // CoverRules rely on that order when checking where keys land in the stored draft.
        auto* o = new juce::DynamicObject();
        juce::var job (o);
        o->setProperty ("schemaVersion", 1);
        o->setProperty ("jobId", jobId);
        o->setProperty ("sourcePath", wav.getFullPathName());
        o->setProperty ("title", "Night Drive");
        o->setProperty ("dawSessionId", "session-42");
        // The carriage return, line feed and tab are accepted here; MetadataRules shows that other
        // control characters such as form feed and escape are refused.
        o->setProperty ("description", "First line\r\nSecond line\twith a tab");
        o->setProperty ("genre", "Synthwave");
        // This key and the two rights keys below are not kept under these names: the stored draft
        // carries localDraftVisibility and renderPreparationRightsAcknowledged(At) at its end
        // instead.
        o->setProperty ("visibility", "private");
        o->setProperty ("rightsConfirmed", true);
        o->setProperty ("rightsConfirmedAt", "2024-05-01T10:00:00.000+02:00");
        o->setProperty ("origin", "orven-daw-render-complete");
        // 30 + 90 = 120 seconds, which fits inside the 120.5 second WAV, so the default job passes
        // the preview check.
        o->setProperty ("previewStartSeconds", 30);
        o->setProperty ("previewDurationSeconds", 90);
        o->setProperty ("tags", juce::Array<juce::var>{"night", "drive"});
        // Empty cover and release values are accepted as "none", per the "none" case in
        // CoverRules.
        o->setProperty ("coverArtPath", "");
        o->setProperty ("fullReleaseUrl", "");
        return job;
    }

    // A var holding an object is a reference-counted handle, so this edits the caller's object
    // too; every caller hands in a fresh makeJob() result, so no other case sees the change.
    static juce::var with (juce::var job, const char* key, const juce::var& value)
    {
        job.getDynamicObject()->setProperty (key, value);
        return job;
    }

    static juce::var without (juce::var job, const char* key)
    {
        job.getDynamicObject()->removeProperty (key);
        return job;
    }

    // Serialises on one line, the same form most tests send.
    static PublishingJobService::SaveResult save (PublishingJobService& service, const juce::var& job)
    {
        return service.enqueueLocalDraft (juce::JSON::toString (job, true));
    }

    /** Saves each job under its own id and checks the code (empty for accepted). */
    void expectCodes (PublishingJobService& service, const char* table,
                      const std::vector<std::pair<juce::String, std::pair<juce::var, juce::String>>>& cases)
    {
        // Every case uses a fresh id, so idempotentReplay must stay false even for accepted cases;
        // an empty expected code means the case must be accepted.
        for (const auto& [name, expectation] : cases)
        {
            const auto result = save (service, expectation.first);
            EXPECT_EQ (result.error, expectation.second) << table << ": " << name;
            EXPECT_EQ (result.accepted, expectation.second.isEmpty()) << table << ": " << name;
            EXPECT_FALSE (result.idempotentReplay) << table << ": " << name;
        }
    }

    // Passed to the service constructor in most tests in place of the default HubPaths drafts
    // directory.
    juce::File drafts() const { return tempRoot().getChildFile ("drafts"); }

    juce::File media, wav;
};

// Used to compare whole files byte for byte, which proves that a replay or a conflict did not
// rewrite the draft.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

TEST_F (PublishingJobServiceTest, StoresANormalisedDraftInPlace)
{
    PublishingJobService service;
    // The default constructor uses the hub's publish drafts directory, which TempHomeTest places
    // under the temporary home.
    EXPECT_EQ (service.getDraftsDirectory(), HubPaths::getPublishDraftsDirectory());
    EXPECT_EQ (service.getDraftCount(), 0);

    const auto result = save (service, makeJob());
    ASSERT_TRUE (result.accepted) << result.error;
    EXPECT_FALSE (result.idempotentReplay);
    EXPECT_EQ (result.jobId, firstJobId);
    EXPECT_TRUE (result.error.isEmpty());
    EXPECT_EQ (service.getDraftCount(), 1);

    const auto file = HubPaths::getPublishDraftsDirectory().getChildFile (firstJobId + ".json");
    const auto text = file.loadFileAsString();
    // containsAnyOf checks single characters, so neither a raw CR nor a raw LF may appear
    // anywhere; the description's breaks must be written as JSON escapes.
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line: line breaks inside texts stay escaped";

    const auto stored = juce::JSON::parse (text);
    // Known keys keep their input order. The three renamed keys drop out, and the derived fields
    // are appended, ending with payloadHash and savedAt.
    EXPECT_EQ (keysOf (stored).joinIntoString (","),
               "schemaVersion,jobId,sourcePath,title,dawSessionId,description,genre,origin,previewStartSeconds,"
               "previewDurationSeconds,tags,coverArtPath,fullReleaseUrl,renderPreparationRightsAcknowledged,"
               "renderPreparationRightsAcknowledgedAt,localDraftVisibility,status,serviceAvailable,hubTransferConsent,"
               "requiresFreshRightsAndVisibilityConfirmation,payloadHash,savedAt");
    EXPECT_EQ (stored["dawSessionId"].toString(), "session-42");
    EXPECT_EQ (stored["description"].toString(), "First line\r\nSecond line\twith a tab");
    EXPECT_EQ (stored["sourcePath"].toString(), wav.getFullPathName());
    EXPECT_TRUE ((bool)stored["renderPreparationRightsAcknowledged"]);
    EXPECT_EQ (stored["renderPreparationRightsAcknowledgedAt"].toString(), "2024-05-01T10:00:00.000+02:00");
    EXPECT_EQ (stored["localDraftVisibility"].toString(), "private");
    EXPECT_EQ (stored["status"].toString(), "Draft");
    EXPECT_FALSE ((bool)stored["serviceAvailable"]);
    EXPECT_FALSE ((bool)stored["hubTransferConsent"]);
    EXPECT_TRUE ((bool)stored["requiresFreshRightsAndVisibilityConfirmation"]);
    // savedAt must parse as ISO 8601 and lie after the epoch.
    EXPECT_GT (juce::Time::fromISO8601 (stored["savedAt"].toString()).toMilliseconds(), 0);

    // The hash covers the normalised job as it was before the hash and the save time were added.
    auto hashed = juce::JSON::parse (text);
    hashed.getDynamicObject()->removeProperty ("payloadHash");
    hashed.getDynamicObject()->removeProperty ("savedAt");
    // The hash input is the multi-line form (allOnOneLine false, 15 decimal places), not the
    // one-line text stored on disk, so the check must rebuild exactly that form.
    const auto multiLine = juce::JSON::toString (hashed, false, 15);
    EXPECT_EQ (stored["payloadHash"].toString(),
               juce::SHA256 (multiLine.toRawUTF8(), multiLine.getNumBytesAsUTF8()).toHexString());
    // A SHA-256 digest in hex is 32 bytes, two characters each, so 64 characters.
    EXPECT_EQ (stored["payloadHash"].toString().length(), 64);
}

TEST_F (PublishingJobServiceTest, ReplaysAreIdempotentAndIdsCannotBeReused)
{
    PublishingJobService service (drafts());
    const auto file = drafts().getChildFile (firstJobId + ".json");

    ASSERT_TRUE (save (service, makeJob()).accepted);
    const auto firstBytes = bytesOf (file);

    juce::Thread::sleep (5); // a rewrite would carry a later "savedAt"
    const auto replay = save (service, makeJob());
    EXPECT_TRUE (replay.accepted);
    EXPECT_TRUE (replay.idempotentReplay);
    EXPECT_EQ (replay.jobId, firstJobId);
    // An identical document counts as accepted but leaves the stored bytes, savedAt included,
    // untouched.
    EXPECT_EQ (bytesOf (file), firstBytes);

    // Same id with a different title: refused with the id still reported, and the stored draft is
    // not replaced.
    const auto conflict = save (service, with (makeJob(), "title", "Night Drive (edit)"));
    EXPECT_FALSE (conflict.accepted);
    EXPECT_FALSE (conflict.idempotentReplay);
    EXPECT_EQ (conflict.error, "job_id_conflict");
    EXPECT_EQ (conflict.jobId, firstJobId);
    EXPECT_EQ (bytesOf (file), firstBytes);

    EXPECT_TRUE (save (service, makeJob (jobIdFor (7))).accepted);
    // A different id is stored alongside, so the count counts both files.
    EXPECT_EQ (service.getDraftCount(), 2);
}

TEST_F (PublishingJobServiceTest, DraftsThatCannotBeReadBlockTheirId)
{
    PublishingJobService service (drafts());
    const auto file = drafts().getChildFile (firstJobId + ".json");

    struct Case
    {
        const char* name;
        juce::String content;
        const char* code;
    };
    const Case cases[] = {
        {"emptied", "", "draft_recovery_required"},
        {"above 512 KiB", juce::String::repeatedString (" ", 524289), "draft_recovery_required"},
        {"not JSON", "{ broken", "job_id_conflict"},
        {"nested too deep to parse", juce::String::repeatedString ("[", 200000), "job_id_conflict"},
        {"no hash", "{\"jobId\": \"" + firstJobId + "\"}", "job_id_conflict"},
    };

    for (const auto& c : cases)
    {
        writeFile (file, c.content);
        // Confirms the exact content landed on disk before the service is asked to save over it.
        ASSERT_EQ (file.getSize(), c.content.getNumBytesAsUTF8()) << c.name;

        // Saving twice shows that the first refusal does not repair, replace or delete the
        // blocking file.
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const auto result = save (service, makeJob());
            EXPECT_FALSE (result.accepted) << c.name;
            EXPECT_EQ (result.error, c.code) << c.name;
        }
        EXPECT_EQ (file.loadFileAsString(), c.content) << c.name << ": never overwritten";
    }
}

TEST_F (PublishingJobServiceTest, DocumentSizeAndSchema)
{
    PublishingJobService service (drafts());
    const auto text = juce::JSON::toString (makeJob(), true);

    // Pads with trailing spaces, which JSON ignores, to an exact UTF-8 byte count; bytes must be
    // at least the size of text.
    const auto padTo = [&text] (size_t bytes)
    { return text + juce::String::repeatedString (" ", (int)(bytes - text.getNumBytesAsUTF8())); };

    // 200,000 two-byte characters: within the limit counted in characters, beyond it in UTF-8 bytes.
    const auto wideTail = text + juce::String::repeatedString (juce::String::fromUTF8 ("é"), 200000);
    // 262144 is 256 KiB. Each "é" is two bytes in UTF-8, so this passes in characters yet exceeds
    // the limit in bytes, proving the limit counts bytes.
    ASSERT_LT (wideTail.length(), 262144);

    struct Case
    {
        const char* name;
        juce::String document;
        const char* code;
    };
    const Case cases[] = {
        {"empty", "", "payload_size"},
        {"one byte over", padTo (262145), "payload_size"},
        {"UTF-8 bytes over", wideTail, "payload_size"},
        {"schema 1.0", text.replace ("\"schemaVersion\": 1,", "\"schemaVersion\": 1.0,"), "unsupported_schema"},
        {"schema as text", text.replace ("\"schemaVersion\": 1,", "\"schemaVersion\": \"1\","), "unsupported_schema"},
        {"schema 2", text.replace ("\"schemaVersion\": 1,", "\"schemaVersion\": 2,"), "unsupported_schema"},
        {"no schema", text.replace ("\"schemaVersion\": 1,", ""), "unsupported_schema"},
        {"array", "[" + text + "]", "unsupported_schema"},
        {"not JSON", "schemaVersion=1", "unsupported_schema"},
        {"exactly at the limit", padTo (262144), ""},
        // The parser recurses per level: this deep a document would overflow the stack of the broker thread.
        {"nested 200,000 deep", juce::String::repeatedString ("[", 200000), "unsupported_schema"},
        {"unknown key nested 60 deep",
         juce::JSON::toString (
             with (makeJob (jobIdFor (9)), "extra",
                   juce::JSON::parse (juce::String::repeatedString ("[", 60) + juce::String::repeatedString ("]", 60))),
             true),
         ""},
    };

    for (const auto& c : cases)
    {
        // Guards against a replace() that matched nothing and left the valid document unchanged,
        // which would make the case pass for the wrong reason.
        ASSERT_TRUE (c.document.isEmpty() || c.document != text) << c.name << ": the edit must apply";
        const auto result = service.enqueueLocalDraft (c.document);
        EXPECT_EQ (result.error, c.code) << c.name;
        EXPECT_EQ (result.accepted, juce::String (c.code).isEmpty()) << c.name;
    }

    // Even a well-formed id is left out of the result when the schema is refused.
    EXPECT_EQ (service.enqueueLocalDraft (text.replace ("\"schemaVersion\": 1,", "\"schemaVersion\": 2,")).jobId, "")
        << "the id is only reported once the schema is known";
}

TEST_F (PublishingJobServiceTest, MetadataRules)
{
    PublishingJobService service (drafts());
    int n = 0;
    // Each edited job gets the next id, so accepted cases in the table never collide.
    const auto job = [&] (const char* key, const juce::var& value)
    { return with (makeJob (jobIdFor (++n)), key, value); };
    const auto missing = [&] (const char* key) { return without (makeJob (jobIdFor (++n)), key); };

    const juce::String bad = "invalid_metadata";
    expectCodes (
        service, "metadata",
        {
            {"valid", {makeJob (jobIdFor (++n)), ""}},
            {"id as a number", {job ("jobId", 12345), bad}},
            {"id of 31 digits", {job ("jobId", firstJobId.dropLastCharacters (1)), bad}},
            {"id in upper case", {job ("jobId", firstJobId.toUpperCase()), bad}},
            {"id of zeros", {job ("jobId", juce::String::repeatedString ("0", 32)), bad}},
            {"id with g", {job ("jobId", "g" + firstJobId.substring (1)), bad}},
            {"no title", {missing ("title"), bad}},
            {"blank title", {job ("title", " \t "), bad}},
            {"title of 160", {job ("title", juce::String::repeatedString ("t", 160)), ""}},
            {"title of 161", {job ("title", juce::String::repeatedString ("t", 161)), bad}},
            {"description with a form feed", {job ("description", "a\fb"), bad}},
            {"description with an escape", {job ("description", "a\x1b[0mb"), bad}},
            {"description of 4001", {job ("description", juce::String::repeatedString ("d", 4001)), bad}},
            {"empty description", {job ("description", ""), ""}},
            {"genre of 65", {job ("genre", juce::String::repeatedString ("g", 65)), bad}},
            {"public", {job ("visibility", "public"), bad}},
            {"rights not confirmed", {job ("rightsConfirmed", false), bad}},
            {"rights as text", {job ("rightsConfirmed", "true"), bad}},
            {"rights as 1", {job ("rightsConfirmed", 1), bad}},
            {"other origin", {job ("origin", "orven-daw-export"), bad}},
            {"confirmation time not a time", {job ("rightsConfirmedAt", "yesterday"), bad}},
            {"confirmation time at the epoch", {job ("rightsConfirmedAt", "1970-01-01T00:00:00.000Z"), bad}},
            {"confirmation time of 65",
             {job ("rightsConfirmedAt", "2024-05-01T10:00:00.000+02:00" + juce::String::repeatedString (" ", 36)),
              bad}},
            {"start as a fraction", {job ("previewStartSeconds", 30.5), bad}},
            {"start as text", {job ("previewStartSeconds", "30"), bad}},
            {"start below 0", {job ("previewStartSeconds", -1), bad}},
            {"start 0", {job ("previewStartSeconds", 0), ""}},
            {"duration 45", {job ("previewDurationSeconds", 45), bad}},
            {"duration 30", {job ("previewDurationSeconds", 30), ""}},
            {"duration 60", {job ("previewDurationSeconds", 60), ""}},
            {"http release", {job ("fullReleaseUrl", "http://orven.example/release"), bad}},
            {"https release", {job ("fullReleaseUrl", "https://orven.example/release"), ""}},
        });
}

TEST_F (PublishingJobServiceTest, TagRules)
{
    PublishingJobService service (drafts());
    int n = 0;
    const auto tags = [&] (juce::Array<juce::var> values) { return with (makeJob (jobIdFor (++n)), "tags", values); };
    juce::Array<juce::var> sixteen, seventeen;
    // sixteen gets tag0 to tag15; seventeen gets tag16 and then all sixteen appended, so its 17
    // tags are all distinct and only the count can fail it.
    for (int i = 0; i < 17; ++i)
        (i < 16 ? sixteen : seventeen).add ("tag" + juce::String (i));
    seventeen.addArray (sixteen);

    expectCodes (service, "tags",
                 {
                     {"none", {tags ({}), ""}},
                     {"16", {tags (sixteen), ""}},
                     {"17", {tags (seventeen), "invalid_tags"}},
                     {"blank", {tags ({"ok", "   "}), "invalid_tags"}},
                     {"a number", {tags ({juce::var ("ok"), juce::var (5)}), "invalid_tags"}},
                     {"49 characters", {tags ({juce::String::repeatedString ("t", 49)}), "invalid_tags"}},
                     {"control character", {tags ({"a\x01"}), "invalid_tags"}},
                     {"missing", {without (makeJob (jobIdFor (++n)), "tags"), "invalid_tags"}},
                     {"not a list", {with (makeJob (jobIdFor (++n)), "tags", "night"), "invalid_tags"}},
                     {"bad metadata wins",
                      {with (tags ({"   "}), "genre", juce::String::repeatedString ("g", 65)), "invalid_metadata"}},
                 });
}

TEST_F (PublishingJobServiceTest, SourceWavRules)
{
    PublishingJobService service (drafts());
    int n = 0;
    const auto source = [&] (const juce::String& path) { return with (makeJob (jobIdFor (++n)), "sourcePath", path); };

    // The extension check ignores case: "LOUD.WAV" is accepted.
    const auto upper = writePcmWav (media.getChildFile ("LOUD.WAV"), 8000, 964000);
    const auto linkedFolder = tempRoot().getChildFile ("linked-renders");
    // A symlink anywhere on the path fails, whether it is the folder or the file itself.
    ASSERT_TRUE (orvenTest::makeSymlink (media, linkedFolder));
    const auto linkedFile = media.getChildFile ("link.wav");
    ASSERT_TRUE (orvenTest::makeSymlink (wav, linkedFile));
    // These files reach the content check only once the path rules pass, which is why a text file
    // named .wav gets preview_out_of_range rather than invalid_source_wav.
    writeFile (media.getChildFile ("notes.wav"), "this is not audio, but long enough to be read as a header");
    writeFile (media.getChildFile ("empty.wav"), "");
    media.getChildFile ("folder.wav").createDirectory();
    writeFile (media.getChildFile ("song.mp3"), "ID3");

    // 121 seconds of "data" first, then a filler chunk that pushes "fmt " just past the 1 MiB horizon.
    const auto beyondHorizon =
        writeBytes (media.getChildFile ("late-fmt.wav"), riffWave ({{"data", zeros (8000 * 121)},
                                                                    {"junk", zeros (0x100000 - 8000 * 121 - 28)},
                                                                    {"fmt ", fmtChunk (1, 1, 8000, 8)}}));

    // Size limits on sparse files: a valid header followed by a hole.
    const auto sparse = [&] (const char* name, juce::int64 size)
    {
        // truncate extends the valid WAV with a hole, so a 64 GiB file costs almost no disk space
        // where the filesystem supports sparse files.
        const auto file = writePcmWav (media.getChildFile (name), 8000, 964000);
        EXPECT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t)size), 0);
        return file;
    };
    // maxSourceBytes itself is accepted and one byte more is refused, so the limit is inclusive.
    const auto atLimit = sparse ("at-limit.wav", PublishingJobService::maxSourceBytes);
    const auto overLimit = sparse ("over-limit.wav", PublishingJobService::maxSourceBytes + 1);

    const auto dir = media.getFullPathName();
    const juce::String bad = "invalid_source_wav";
    expectCodes (service, "source",
                 {
                     {"upper-case extension", {source (upper.getFullPathName()), ""}},
                     {"64 GiB", {source (atLimit.getFullPathName()), ""}},
                     {"64 GiB + 1", {source (overLimit.getFullPathName()), bad}},
                     {"through a linked folder", {source (linkedFolder.getFullPathName() + "/night-drive.wav"), bad}},
                     {"a link itself", {source (linkedFile.getFullPathName()), bad}},
                     {"single dot", {source (dir + "/./night-drive.wav"), bad}},
                     {"double dot", {source (dir + "/../renders/night-drive.wav"), bad}},
                     {"doubled separator", {source (dir + "//night-drive.wav"), bad}},
                     {"trailing separator", {source (wav.getFullPathName() + "/"), bad}},
                     {"relative", {source ("renders/night-drive.wav"), bad}},
                     {"home shorthand", {source ("~/night-drive.wav"), bad}},
                     {"empty", {source (""), bad}},
                     {"missing", {source (dir + "/missing.wav"), bad}},
                     {"a folder", {source (dir + "/folder.wav"), bad}},
                     {"0 bytes", {source (dir + "/empty.wav"), bad}},
                     {"mp3", {source (dir + "/song.mp3"), bad}},
                     {"not a WAV inside", {source (dir + "/notes.wav"), "preview_out_of_range"}},
                     {"fmt beyond the horizon", {source (beyondHorizon.getFullPathName()), "preview_out_of_range"}},
                 });
}

TEST_F (PublishingJobServiceTest, PreviewMustFitTheWav)
{
    PublishingJobService service (drafts());
    int n = 0;
    const auto preview = [&] (int start, int duration) {
        // with() edits in place, so the nested calls set both preview keys on one fresh job.
        return with (with (makeJob (jobIdFor (++n)), "previewStartSeconds", start), "previewDurationSeconds", duration);
    };

    // 120.5 seconds: 30 + 90 = 120 fits, 31 + 90 = 121 does not.
    expectCodes (
        service, "preview",
        {
            {"30 + 90", {preview (30, 90), ""}},
            {"31 + 90", {preview (31, 90), "preview_out_of_range"}},
            {"90 + 30", {preview (90, 30), ""}},
            {"91 + 30", {preview (91, 30), "preview_out_of_range"}},
            {"huge start",
             {with (makeJob (jobIdFor (++n)), "previewStartSeconds", (juce::int64)1 << 40), "preview_out_of_range"}},
        });
}

TEST_F (PublishingJobServiceTest, CoverRules)
{
    PublishingJobService service (drafts());
    int n = 0;
    const auto cover = [&] (const juce::String& path) { return with (makeJob (jobIdFor (++n)), "coverArtPath", path); };

    const auto art = tempRoot().getChildFile ("art");
    // 8192 x 4096 is the largest accepted cover here; 8193 wide is refused, and so is one more row
    // at 8192 wide.
    const auto largest = writeBytes (art.getChildFile ("largest.png"), encodePng (8192, 4096));
    const auto tooWide = writeBytes (art.getChildFile ("too-wide.png"), encodePng (8193, 1));
    const auto tooMany = writeBytes (art.getChildFile ("too-many.png"), encodePng (8192, 4097));
    const auto jpeg = writeBytes (art.getChildFile ("cover.jpeg"), encodeJpeg (600, 600));
    // The file content decides: a PNG named .jpg is accepted, while a .gif name is refused
    // whatever its bytes.
    const auto pngAsJpg = writeBytes (art.getChildFile ("cover.jpg"), encodePng (600, 600));
    const auto gif = writeBytes (art.getChildFile ("cover.gif"), encodePng (600, 600));
    auto brokenBytes = encodePng (600, 600);
    // Cutting the last 20 bytes leaves a PNG that cannot be fully decoded.
    brokenBytes.setSize (brokenBytes.getSize() - 20);
    const auto broken = writeBytes (art.getChildFile ("broken.png"), brokenBytes);
    const auto huge = writeBytes (art.getChildFile ("huge.png"), encodePng (16, 16));
    // 20971521 bytes is 20 MiB plus one.
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), 20971521), 0);
    const auto linked = art.getChildFile ("link.png");
    ASSERT_TRUE (orvenTest::makeSymlink (jpeg, linked));

    const juce::String bad = "invalid_cover_art";
    expectCodes (service, "cover",
                 {
                     {"none", {cover (""), ""}},
                     {"8192 x 4096", {cover (largest.getFullPathName()), ""}},
                     {"8193 x 1", {cover (tooWide.getFullPathName()), bad}},
                     {"8192 x 4097", {cover (tooMany.getFullPathName()), bad}},
                     {"jpeg", {cover (jpeg.getFullPathName()), ""}},
                     {"png named .jpg", {cover (pngAsJpg.getFullPathName()), ""}},
                     {"gif extension", {cover (gif.getFullPathName()), bad}},
                     {"truncated png", {cover (broken.getFullPathName()), bad}},
                     {"over 20 MiB", {cover (huge.getFullPathName()), bad}},
                     {"a link", {cover (linked.getFullPathName()), bad}},
                     {"not canonical", {cover (art.getFullPathName() + "/./cover.jpeg"), bad}},
                     {"missing", {cover (art.getFullPathName() + "/missing.png"), bad}},
                     {"bad cover after a bad WAV",
                      {with (cover (gif.getFullPathName()), "sourcePath", "relative.wav"), "invalid_source_wav"}},
                 });

    // jobIdFor(2) is the "8192 x 4096" case: "none" took n = 1 and this case took n = 2.
    const auto stored = juce::JSON::parse (drafts().getChildFile (jobIdFor (2) + ".json"));
    EXPECT_EQ (stored["coverArtPath"].toString(), largest.getFullPathName());
    // visibility, rightsConfirmed and rightsConfirmedAt all come before coverArtPath in makeJob,
    // which is why the offset is exactly 3.
    EXPECT_EQ (keysOf (stored).indexOf ("coverArtPath"), keysOf (makeJob()).indexOf ("coverArtPath") - 3)
        << "stays in place; only the three removed keys before it shift it";
}

TEST_F (PublishingJobServiceTest, StorageMustBeARealDirectory)
{
    // A plain file where the drafts folder should be blocks every save.
    writeFile (drafts(), "a file where the folder should be");
    PublishingJobService blocked (drafts());
    EXPECT_EQ (save (blocked, makeJob()).error, "storage_unavailable");

    const auto elsewhere = tempRoot().getChildFile ("elsewhere");
    elsewhere.createDirectory();
    const auto linked = tempRoot().getChildFile ("linked-drafts");
    ASSERT_TRUE (orvenTest::makeSymlink (elsewhere, linked));
    PublishingJobService redirected (linked);
    // A symlinked drafts folder is refused, and nothing is written into the folder it points at.
    EXPECT_EQ (save (redirected, makeJob()).error, "storage_unavailable");
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (PublishingJobServiceTest, DeleteExportAndCount)
{
    PublishingJobService service (drafts());
    juce::String error;

    // Ids are validated before any file access, so a path-like id such as "../<id>" is refused as
    // invalid.
    EXPECT_FALSE (service.deleteDraft ("../" + firstJobId, error));
    EXPECT_EQ (error, "invalid_job_id");
    EXPECT_FALSE (service.exportDraft ("ABC", tempRoot().getChildFile ("x.json"), error));
    EXPECT_EQ (error, "invalid_job_id");
    EXPECT_FALSE (service.exportDraft (firstJobId, tempRoot().getChildFile ("x.json"), error));
    EXPECT_EQ (error, "draft_missing");
    // Deletion succeeds when the file is already absent, while export of a missing draft fails
    // with draft_missing.
    EXPECT_TRUE (service.deleteDraft (firstJobId, error)) << "a missing draft counts as deleted";

    ASSERT_TRUE (save (service, makeJob()).accepted);
    ASSERT_TRUE (save (service, makeJob (jobIdFor (2))).accepted);
    writeFile (drafts().getChildFile ("notes.txt"), "not a draft");
    writeFile (drafts().getChildFile ("nested/" + jobIdFor (3) + ".json"), "{}");
    // Only top-level "<valid id>.json" files count: the text file and the valid-looking file in a
    // subfolder are ignored.
    EXPECT_EQ (service.getDraftCount(), 2);

    const auto draft = drafts().getChildFile (firstJobId + ".json");
    const auto destination = tempRoot().getChildFile ("exports/deep/draft.json");
    // Export creates the missing parent folders and copies the draft byte for byte.
    ASSERT_TRUE (service.exportDraft (firstJobId, destination, error)) << error;
    EXPECT_EQ (bytesOf (destination), bytesOf (draft));

    EXPECT_FALSE (service.exportDraft (firstJobId, destination, error));
    EXPECT_EQ (error, "draft_export_failed") << "an existing destination is never replaced";

    ASSERT_TRUE (service.deleteDraft (firstJobId, error)) << error;
    EXPECT_FALSE (draft.exists());
    // Deleting the draft leaves an earlier export in place.
    EXPECT_TRUE (destination.existsAsFile());
    EXPECT_EQ (service.getDraftCount(), 1);
}

TEST_F (PublishingJobServiceTest, ConcurrentSavesOfOneJobStoreItOnce)
{
    PublishingJobService service (drafts());
    const auto document = juce::JSON::toString (makeJob(), true);

    // Every thread sends the same document, so the only acceptable split is one write and three
    // replays, with no refusals.
    std::atomic<int> written{0}, replayed{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back (
            [&]
            {
                const auto result = service.enqueueLocalDraft (document);
                (!result.accepted ? refused : result.idempotentReplay ? replayed : written)++;
            });

    int counted = 0;
    // Counting while the threads save must never see more than one draft, so any in-progress write
    // must not be counted as an extra draft.
    for (int i = 0; i < 20; ++i)
        counted = service.getDraftCount();

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (written.load(), 1);
    EXPECT_EQ (replayed.load(), 3);
    EXPECT_EQ (refused.load(), 0);
    EXPECT_LE (counted, 1);
    EXPECT_EQ (service.getDraftCount(), 1);
}
} // namespace
