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
