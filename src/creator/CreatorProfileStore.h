#pragma once

#include <juce_core/juce_core.h>

/** A creator's self-description as the profile wizard edits it. A plain value. */
struct CreatorProfile
{
    int currentStep = 0;
    bool completed = false;
    juce::String displayName;
    juce::String primaryRole;
    juce::StringArray secondaryRoles;
    juce::StringArray genres;
    juce::String styleDescription;
    juce::String accentColour{"#00BCEB"};
    juce::String backgroundTheme{"orven-dark"};
    juce::String profileImagePath;
    juce::String bannerImagePath;
    /** Platform name to URL, in insertion order; names are compared without regard to case. */
    juce::StringPairArray socialLinks{true};
    bool localWebsitePreviewRequested = false;
    juce::String updatedAt;
};

/** Keeps the creator profile as one private draft file ("profile-v1.json") on this computer.

    Every load and save validates the profile; a draft that cannot be read is never overwritten by a save and stays
    until the user exports or deletes it. Failures are reported as snake-case codes. All calls come from the message
    thread; the store takes no lock.
*/
class CreatorProfileStore
{
public:
    /** The draft "profile-v1.json" in the creator directory. */
    CreatorProfileStore();

    /** A draft at any file (tests, other folders). */
    explicit CreatorProfileStore (juce::File draftFile);

    /** The stored profile, or the default profile when there is none or it needs recovery. Sets the load error:
        empty for no draft or a valid one, otherwise the code that says why the draft needs recovery. An image that
        is no longer usable (moved, removed or changed since the save) is left out of the profile, with the note
        "creator_profile_image_dropped" or "creator_banner_image_dropped" among the load notes. */
    CreatorProfile load() const;

    /** Validates and writes the profile with a fresh "updatedAt", its lists trimmed and each entry kept once, as a
        load reads them. Refuses while the existing draft cannot be read. */
    bool saveDraft (CreatorProfile profile, juce::String& error);

    /** Removes the draft; a missing draft counts as removed. Clears the load error. */
    bool deleteDraft (juce::String& error);

    /** Copies the draft byte for byte to the destination, replacing it, through a temporary file beside it. */
    bool exportDraft (const juce::File& destination, juce::String& error) const;

    /** A summary of the draft for the community page and the broker. */
    juce::var makeStatusPayload() const;

    const juce::String& getLoadError() const noexcept { return loadError; }
    /** What the last load left out of the profile (see load), one code per item; empty when nothing. */
    const juce::StringArray& getLoadNotes() const noexcept { return loadNotes; }
    const juce::File& getProfileFile() const noexcept { return profileFile; }

    /** Checks every rule in a fixed order and reports the first failure's code. */
    static bool validate (const CreatorProfile& profile, juce::String& error);

    /** The first rule a profile breaks, for the user: its code (as validate gives it), the wizard step of the field
        ("name", "roles", "genres", "style", "styling", "profileImage", "bannerImage", "socialLinks"; empty for the
        draft as a whole) and a sentence that names the field and says what it takes. All empty when none. */
    struct Problem
    {
        juce::String code, step, sentence;
    };
    static Problem findProblem (const CreatorProfile& profile);

    /** A sentence for a code of a failed save, delete or export (or a rule), without the code itself. */
    static juce::String describe (const juce::String& code);

    /** Reads a stored draft value into a profile; the output changes only when the value is a valid profile. Given
        a notes list, images that are no longer usable are dropped with a note (see load) instead of failing. */
    static bool fromVar (const juce::var& value, CreatorProfile& profile, juce::String& error,
                         juce::StringArray* notes = nullptr);

    /** The stored form of a profile, keys in file order. */
    static juce::var toVar (const CreatorProfile& profile);

    /** Drafts larger than this are not read (512 KiB). */
    static constexpr juce::int64 maxDraftBytes = 524288;

private:
    juce::File profileFile;
    mutable juce::String loadError;
    mutable juce::StringArray loadNotes;

    JUCE_DECLARE_NON_COPYABLE (CreatorProfileStore)
};
