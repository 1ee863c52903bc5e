/*
 * Keeps a creator profile as one JSON draft file. load size-checks and parses the file, then
 * passes it through fromVar, which rebuilds the profile field by field and applies the same
 * findProblem rules that saveDraft applies before writing. load records its outcome in the mutable
 * loadError and loadNotes. saveDraft calls load first, so a draft that cannot be read blocks any
 * overwrite until deleteDraft removes it. List fields go through normaliseList on both save and
 * load, and image paths are checked against the disk at every validation.
 */
#include "creator/CreatorProfileStore.h"

#include "app/HubPaths.h"
#include "creator/CreatorChecks.h"
#include "platform/HubJsonFile.h"
#include "security/HubSecurity.h"

#include <filesystem>

namespace
{
// Shared codes: the first for a broken field rule, the second for a draft file that exists but
// cannot be read back.
const juce::String invalidProfile{"invalid_creator_profile"};
const juce::String recoveryRequired{"creator_draft_recovery_required"};

/** Tabs and anything from the space upwards; line breaks and other control characters are refused. */
bool isProfileSafeText (const juce::String& text, int maxLength)
{
    // length() counts characters, not UTF-8 bytes.
    if (text.length() > maxLength)
        return false;

    // Any code point below 32 other than tab refuses the text, so "a\tb" passes and "a\nb" fails;
    // an empty string passes.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 32 && *p != '\t')
            return false;

    return true;
}

bool isValidEntryList (const juce::StringArray& entries)
{
    // A list of 17 entries fails before any entry is looked at.
    if (entries.size() > 16)
        return false;

    // Blank counts as empty: the stored lists are trimmed (see normaliseList).
    for (const auto& entry : entries)
        if (entry.trim().isEmpty() || !isProfileSafeText (entry, 48))
            return false;

    // An empty list passes.
    return true;
}

bool isValidAccentColour (const juce::String& colour)
{
    // Exactly '#' and six hex digits in either case: "#00bceb" passes, while "#00BCE" (length 6)
    // and "000BCEB" (no '#') fail.
    return colour.length() == 7 && colour.startsWithChar ('#') &&
           colour.substring (1).containsOnly ("0123456789abcdefABCDEF");
}

/** A path text an image may have: absolute and at most 2048 characters. */
bool isImagePathText (const juce::String& path)
{
    // Only the text is checked, with no file access; dropUnusableImage relies on this to tell a
    // malformed path from one whose file has changed.
    return path.length() <= 2048 && juce::File::isAbsolutePath (path);
}

/** An image the profile may point at: no image at all, or an absolute path to a real PNG or JPEG file of at most
    20 MiB that is reached without a symbolic link anywhere on the way. */
bool isValidImagePath (const juce::String& path)
{
    // No image chosen is always accepted.
    if (path.isEmpty())
        return true;
    if (!isImagePathText (path))
        return false;

    const juce::File file (path);
    // The file must exist as a regular file and pass hubSecurity::hasTrustedExistingAncestry.
    if (!file.existsAsFile() || !hubSecurity::hasTrustedExistingAncestry (file))
        return false;

    const auto size = file.getSize();
    // A zero-byte file fails, as does one larger than creatorChecks::maxImageFileBytes.
    if (size < 1 || size > creatorChecks::maxImageFileBytes)
        return false;

    // The extension is compared in lower case, so "COVER.JPG" passes.
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension != ".png" && extension != ".jpg" && extension != ".jpeg")
        return false;

    // The extension alone is not enough: the file's content must also pass
    // creatorChecks::isValidImageFile.
    return creatorChecks::isValidImageFile (file);
}

/** A list as it is stored and loaded: each entry trimmed, each kept once. Saving and loading both go through it, so
    what a save accepts is exactly what a load reads back. */
juce::StringArray normaliseList (const juce::StringArray& entries)
{
    // addIfNotAlreadyThere compares with case, so " Pop " and "Pop" collapse into one "Pop" while
    // "Pop" and "pop" both stay. The first occurrence keeps its place. A blank entry survives as
    // "" and is then refused by isValidEntryList.
    juce::StringArray list;
    for (const auto& entry : entries)
        list.addIfNotAlreadyThere (entry.trim());
    return list;
}

juce::StringArray readUniqueTrimmedList (const juce::var& value)
{
    juce::StringArray list;

    // A value that is not an array gives an empty list, not an error.
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            list.add (hubJson::textOf (element));

    return normaliseList (list);
}

/** An image the draft points at may have been moved, removed or changed since the save. It is the user's file, not
    part of the draft: it is dropped from the loaded profile with a note, instead of making the draft unreadable. */
void dropUnusableImage (juce::String& path, const char* note, juce::StringArray* notes)
{
    // Acts only when a notes list was given and the path text is well formed but fails the on-disk
    // check. A relative or overlong path stays in place, so validate rejects the whole draft.
    // Without notes, an unusable image always fails fromVar.
    if (notes == nullptr || path.isEmpty() || !isImagePathText (path) || isValidImagePath (path))
        return;

    // Clearing the path means "no image", which validation accepts.
    path.clear();
    notes->add (note);
}

juce::var toArrayVar (const juce::StringArray& list)
{
    juce::Array<juce::var> array;
    // Each entry becomes a JSON string element, in list order.
    for (const auto& entry : list)
        array.add (entry);
    return array;
}

bool isTrustedDirectory (const juce::File& dir)
{
    // The directory must exist and pass the same ancestry check used for image files.
    return dir.isDirectory() && hubSecurity::hasTrustedExistingAncestry (dir);
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    // Equal paths match at once. Otherwise both are canonicalised and compared, so two spellings
    // of one file match. If either cannot be canonicalised, they count as different.
    if (a == b)
        return true;

    std::filesystem::path first, second;
    return hubSecurity::canonicalPath (a, first) && hubSecurity::canonicalPath (b, second) && first == second;
}

/** Copies the source into the open output in 16 KiB steps. */
bool copyStream (juce::InputStream& in, juce::OutputStream& out)
{
    // One 16384-byte buffer is reused for every read.
    juce::HeapBlock<char> buffer (16384);

    for (;;)
    {
        const auto count = in.read (buffer, 16384);
        // A negative count is a read error and aborts the copy.
        if (count < 0)
            return false;
        // A zero-byte read ends the loop. It counts as success only if the stream reports that it
        // is exhausted, so a read that stops early fails the export.
        if (count == 0)
            return in.isExhausted();
        // A short or failed write aborts the copy.
        if (!out.write (buffer, (size_t)count))
            return false;
    }
}
} // namespace

//==============================================================================
CreatorProfileStore::CreatorProfileStore()
    : CreatorProfileStore (HubPaths::getCreatorDirectory().getChildFile ("profile-v1.json"))
{
}

// Only stores the path; nothing is read until load.
CreatorProfileStore::CreatorProfileStore (juce::File draftFile)
    : profileFile (std::move (draftFile))
{
}

CreatorProfile CreatorProfileStore::load() const
{
    // Both are reset first, so each load reports only its own outcome. They are mutable, which
    // lets the const load update them.
    loadError.clear();
    loadNotes.clear();

    // No draft is not an error: the default profile comes back with an empty loadError.
    if (!profileFile.existsAsFile())
        return {};

    const auto size = profileFile.getSize();
    // An empty file, or one over maxDraftBytes (524288), needs recovery. The default is returned
    // and the file is left as it is.
    if (size <= 0 || size > maxDraftBytes)
    {
        loadError = recoveryRequired;
        return {};
    }

    juce::var parsed;
    // Unparsable JSON is treated the same as a bad size.
    if (hubJson::parseFile (profileFile, maxDraftBytes, parsed).failed())
    {
        loadError = recoveryRequired;
        return {};
    }

    CreatorProfile profile;
    juce::String error;
    // Passing loadNotes lets fromVar drop moved or changed images instead of failing the whole
    // load.
    if (!fromVar (parsed, profile, error, &loadNotes))
    {
        // fromVar's own code, such as unsupported_creator_schema or invalid_creator_profile, is
        // kept, so the status can say why.
        loadError = error.isNotEmpty() ? error : recoveryRequired;
        return {};
    }

    return profile;
}

bool CreatorProfileStore::saveDraft (CreatorProfile profile, juce::String& error)
{
    if (profileFile.existsAsFile())
    {
        // Called only for its effect on loadError (it also resets loadNotes). An existing draft
        // that cannot be read is never replaced by a save.
        load();
        if (loadError.isNotEmpty())
        {
            error = recoveryRequired;
            return false;
        }
    }

    // Stamped before validation, so the saved text always carries the time of this save.
    profile.updatedAt = juce::Time::getCurrentTime().toISO8601 (true);
    // Normalised before validating, by the same function a load uses. For example {" Pop", "Pop"}
    // is saved as {"Pop"}, and that is exactly what a load reads back.
    profile.secondaryRoles = normaliseList (profile.secondaryRoles);
    profile.genres = normaliseList (profile.genres);

    if (!validate (profile, error))
        return false;

    const auto dir = profileFile.getParentDirectory();
    // createDirectory also succeeds when the folder already exists. The folder must then pass the
    // ancestry check.
    if (!dir.createDirectory() || !isTrustedDirectory (dir))
    {
        error = "creator_storage_unavailable";
        return false;
    }

    // Any write failure leaves error as creator_save_failed.
    if (!hubJson::writeTextAtomically (profileFile, hubJson::toJsonText (toVar (profile), true)))
    {
        error = "creator_save_failed";
        return false;
    }

    error.clear();
    return true;
}

bool CreatorProfileStore::deleteDraft (juce::String& error)
{
    // A symbolic link whose target is gone reports exists() as false. Checking isSymbolicLink as
    // well still removes it.
    if (profileFile.exists() || profileFile.isSymbolicLink())
    {
        if (!profileFile.deleteFile())
        {
            error = "creator_delete_failed";
            return false;
        }
    }

    // A deleted draft no longer needs recovery, so the status stops reporting it before the next
    // load.
    loadError.clear();
    error.clear();
    return true;
}

bool CreatorProfileStore::exportDraft (const juce::File& destination, juce::String& error) const
{
    if (!profileFile.existsAsFile())
    {
        error = "creator_draft_missing";
        return false;
    }

    // Refuses an empty destination and the draft itself, including another spelling of the draft's
    // path.
    if (destination == juce::File() || isSameFile (destination, profileFile))
    {
        error = "creator_export_destination_invalid";
        return false;
    }

    // Set in advance, so every early return below reports creator_export_failed without repeating
    // it.
    error = "creator_export_failed";

    if (!destination.getParentDirectory().createDirectory())
        return false;

    // The copy goes to a temporary file beside the destination. If any step fails, the temporary
    // is discarded and the destination stays untouched.
    juce::TemporaryFile temp (destination);
    {
        juce::FileInputStream in (profileFile);
        if (!in.openedOk())
            return false;

        juce::FileOutputStream out (temp.getFile(), 16384);
        if (out.failedToOpen() || !copyStream (in, out))
            return false;

        // Flushing and then checking the status catches write errors still held in the buffer.
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    // The destination is replaced only after the full copy succeeded.
    if (!temp.overwriteTargetFileWithTemporary())
        return false;

    error.clear();
    return true;
}

juce::var CreatorProfileStore::makeStatusPayload() const
{
    // load also refreshes loadError, which feeds recoveryRequired below.
    const auto profile = load();

    auto* payload = new juce::DynamicObject();
    juce::var result (payload);
    payload->setProperty ("schemaVersion", 1);
    // A draft that needs recovery loads as the default profile, so it shows configured false
    // together with recoveryRequired true.
    payload->setProperty ("configured", profile.displayName.isNotEmpty());
    payload->setProperty ("completed", profile.completed);
    payload->setProperty ("status", profile.completed ? "complete" : "draft");
    payload->setProperty ("displayName", profile.displayName);
    payload->setProperty ("primaryRole", profile.primaryRole);
    payload->setProperty ("updatedAt", profile.updatedAt);
    payload->setProperty ("serviceAvailable", false);
    payload->setProperty ("websitePreview", profile.localWebsitePreviewRequested ? "local-draft" : "not-requested");
    payload->setProperty ("recoveryRequired", loadError.isNotEmpty());
    return result;
}

//==============================================================================
bool CreatorProfileStore::validate (const CreatorProfile& profile, juce::String& error)
{
    // findProblem gives an empty code when no rule fails.
    error = findProblem (profile).code;
    return error.isEmpty();
}

CreatorProfileStore::Problem CreatorProfileStore::findProblem (const CreatorProfile& profile)
{
    const auto fail = [] (const juce::String& code, const char* step, const char* sentence) {
        return Problem{code, step, sentence};
    };

    // The wizard's steps are 0 to 9. fromVar maps any stored step outside that range to -1, so
    // such a draft fails here.
    if (profile.currentStep < 0 || profile.currentStep > 9)
        return fail (invalidProfile, "", "The draft names a step the wizard does not have.");
    // An empty name is allowed while drafting; it is required only once completed is set, below.
    if (!isProfileSafeText (profile.displayName, 80))
        return fail (invalidProfile, "name", "Creator / display name: at most 80 characters, on one line.");
    if (!isProfileSafeText (profile.primaryRole, 48))
        return fail (invalidProfile, "roles", "Primary role: at most 48 characters, on one line.");
    if (!isValidEntryList (profile.secondaryRoles))
        return fail (invalidProfile, "roles", "Secondary roles: at most 16, each at most 48 characters.");
    if (!isValidEntryList (profile.genres))
        return fail (invalidProfile, "genres", "Genres: at most 16, each at most 48 characters.");
    if (!isProfileSafeText (profile.styleDescription, 500))
        return fail (invalidProfile, "style", "Style description: at most 500 characters, on one line.");
    if (!isValidAccentColour (profile.accentColour))
        return fail (invalidProfile, "styling", "Accent color: # and six hexadecimal digits, such as #00D4FF.");
    // Exactly one of these three names, matched with case.
    if (profile.backgroundTheme != "orven-dark" && profile.backgroundTheme != "midnight" &&
        profile.backgroundTheme != "soft-light")
        return fail (invalidProfile, "styling", "Local preview theme: choose one of the listed themes.");
    // This check touches the disk, so a profile valid when saved can fail later if its image is
    // moved or changed.
    if (!isValidImagePath (profile.profileImagePath))
        return fail (invalidProfile, "profileImage",
                     "Profile image: choose a PNG or JPEG file of at most 20 MB that is still there.");
    if (!isValidImagePath (profile.bannerImagePath))
        return fail (invalidProfile, "bannerImage",
                     "Banner image: choose a PNG or JPEG file of at most 20 MB that is still there.");

    // A name or role of spaces only counts as missing.
    if (profile.completed && profile.displayName.trim().isEmpty())
        return fail ("creator_profile_incomplete", "name", "Creator / display name is required to finish.");
    if (profile.completed && profile.primaryRole.trim().isEmpty())
        return fail ("creator_profile_incomplete", "roles", "Primary role is required to finish.");

    if (profile.socialLinks.size() > 12)
        return fail ("too_many_social_links", "socialLinks", "Links: at most 12.");

    // Keys and values are parallel arrays, so index i pairs a name with its URL.
    const auto& names = profile.socialLinks.getAllKeys();
    const auto& urls = profile.socialLinks.getAllValues();
    for (int i = 0; i < names.size(); ++i)
    {
        // An empty name could not be read back: the stored JSON object would have an empty property name.
        if (names[i].isEmpty() || !isProfileSafeText (names[i], 32) || !creatorChecks::isValidHttpsLink (urls[i]))
            return fail ("invalid_social_link", "socialLinks",
                         "Links: each line is a name of at most 32 characters and an https:// address, such as "
                         "Instagram: https://instagram.com/name.");
    }
    // An all-empty Problem means the profile passes every rule.
    return {};
}

juce::String CreatorProfileStore::describe (const juce::String& code)
{
    static const std::pair<const char*, const char*> sentences[] = {
        {"creator_storage_unavailable", "The folder for creator drafts on this computer cannot be used."},
        {"creator_save_failed", "The draft could not be written to this computer's disk."},
        {"creator_draft_recovery_required",
         "The draft on this computer could not be read, so it is kept as it is: use Export Draft, then Delete Draft."},
        {"creator_delete_failed", "The draft could not be deleted from this computer."},
        {"creator_draft_missing", "There is no saved draft to export yet. Save Draft first."},
        {"creator_export_destination_invalid", "The draft cannot be exported there: choose another file."},
        {"creator_export_failed", "The draft could not be copied to the chosen file."},
        {"creator_profile_incomplete", "Creator / display name and primary role are required to finish."},
        {"too_many_social_links", "Links: at most 12."},
        {"invalid_social_link", "Links: each line is a name and an https:// address."},
        {"invalid_creator_profile", "One of the draft's fields cannot be saved as it is."},
    };
    // Linear search. Any code not in the table, such as unsupported_creator_schema, gets the
    // generic sentence.
    for (const auto& [known, sentence] : sentences)
        if (code == known)
            return sentence;
    return "The draft could not be saved.";
}

bool CreatorProfileStore::fromVar (const juce::var& value, CreatorProfile& profile, juce::String& error,
                                   juce::StringArray* notes)
{
    // A missing schemaVersion reads as 0 and fails, as does any version other than 1.
    if (!value.isObject() || (int)value["schemaVersion"] != 1)
    {
        error = "unsupported_creator_schema";
        return false;
    }

    CreatorProfile parsed;

    // Read wide so that a huge step cannot wrap round into the valid range.
    const auto step = (juce::int64)value["currentStep"];
    // For example, 4294967296 would wrap to 0 as an int. Read as int64 it stays out of range and
    // becomes -1, which validation refuses.
    parsed.currentStep = (step >= 0 && step <= 9) ? (int)step : -1;

    // A missing flag reads as false.
    parsed.completed = (bool)value["completed"];
    parsed.displayName = hubJson::textOf (value["displayName"]);
    parsed.primaryRole = hubJson::textOf (value["primaryRole"]);
    // Lists are trimmed and deduplicated exactly as saveDraft stores them.
    parsed.secondaryRoles = readUniqueTrimmedList (value["secondaryRoles"]);
    parsed.genres = readUniqueTrimmedList (value["genres"]);
    parsed.styleDescription = hubJson::textOf (value["styleDescription"]);
    parsed.accentColour = hubJson::textOf (value["accentColour"]);
    parsed.backgroundTheme = hubJson::textOf (value["backgroundTheme"]);
    parsed.profileImagePath = hubJson::textOf (value["profileImagePath"]);
    parsed.bannerImagePath = hubJson::textOf (value["bannerImagePath"]);
    // Dropped before validation, so a changed image costs only the image, not the whole draft.
    dropUnusableImage (parsed.profileImagePath, "creator_profile_image_dropped", notes);
    dropUnusableImage (parsed.bannerImagePath, "creator_banner_image_dropped", notes);

    // If socialLinks is missing or not an object, there are no links. Keys are compared without
    // case, so "Instagram" and "instagram" collapse into one entry and the later value wins.
    if (auto* links = value["socialLinks"].getDynamicObject())
        for (const auto& property : links->getProperties())
            parsed.socialLinks.set (property.name.toString(), hubJson::textOf (property.value));

    parsed.localWebsitePreviewRequested = (bool)value["localWebsitePreviewRequested"];
    parsed.updatedAt = hubJson::textOf (value["updatedAt"]);

    // The complete profile must pass the same rules a save applies. On failure the caller's
    // profile stays unchanged.
    if (!validate (parsed, error))
        return false;

    profile = std::move (parsed);
    return true;
}

juce::var CreatorProfileStore::toVar (const CreatorProfile& profile)
{
    // Properties are written in this order, which is the key order in the file.
    auto* object = new juce::DynamicObject();
    juce::var result (object);

    object->setProperty ("schemaVersion", 1);
    object->setProperty ("currentStep", profile.currentStep);
    object->setProperty ("completed", profile.completed);
    object->setProperty ("displayName", profile.displayName);
    object->setProperty ("primaryRole", profile.primaryRole);
    object->setProperty ("secondaryRoles", toArrayVar (profile.secondaryRoles));
    object->setProperty ("genres", toArrayVar (profile.genres));
    object->setProperty ("styleDescription", profile.styleDescription);
    object->setProperty ("accentColour", profile.accentColour);
    object->setProperty ("backgroundTheme", profile.backgroundTheme);
    object->setProperty ("profileImagePath", profile.profileImagePath);
    object->setProperty ("bannerImagePath", profile.bannerImagePath);

    // Empty names are skipped: a JSON object with an empty property name could not be read back.
    auto* links = new juce::DynamicObject();
    const auto& names = profile.socialLinks.getAllKeys();
    const auto& urls = profile.socialLinks.getAllValues();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].isNotEmpty())
            links->setProperty (names[i], urls[i]);
    object->setProperty ("socialLinks", juce::var (links));

    object->setProperty ("localWebsitePreviewRequested", profile.localWebsitePreviewRequested);
    object->setProperty ("updatedAt", profile.updatedAt);
    return result;
}
