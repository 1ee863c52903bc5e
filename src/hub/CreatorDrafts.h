#pragma once

#include "creator/CreatorProfileStore.h"
#include "creator/PublishingJobService.h"

/** What the community page and the creator profile wizard keep on this computer, as they work with it: the local
    creator profile draft and the private preview drafts. The stores must outlive it. */
class CreatorDrafts
{
public:
    CreatorDrafts (CreatorProfileStore& profiles, PublishingJobService& previews);

    /** The stored profile draft, or an empty profile (getLoadError then says why when the file was unreadable). */
    CreatorProfile loadProfile() const;
    juce::String getLoadError() const;

    /** Checks a profile before it is kept; false with the reason in `error`. */
    static bool validate (const CreatorProfile& profile, juce::String& error);

    /** The first rule the profile breaks, with the step of its field and a sentence for the user; empty when none. */
    static CreatorProfileStore::Problem findProblem (const CreatorProfile& profile);

    /** A sentence for the code of a failed save, delete or export, without the code. */
    static juce::String describe (const juce::String& code);

    /** Whether the profile says what the stored draft says (the step it was left on and the save time aside). */
    bool isSaved (const CreatorProfile& profile) const;

    bool saveProfile (CreatorProfile profile, juce::String& error);
    bool deleteProfile (juce::String& error);
    bool exportProfile (const juce::File& destination, juce::String& error) const;

    /** How many private preview drafts are kept, and where. */
    int getPreviewDraftCount() const;
    juce::File getPreviewDraftsFolder() const;

private:
    CreatorProfileStore& profiles;
    PublishingJobService& previews;
};
