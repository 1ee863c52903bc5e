/*
 * Forwards the profile wizard's calls to the profile store and the preview-draft service, both
 * held by reference. The static checks go straight to the profile store's own static functions,
 * and only the saved-state test adds logic of its own.
 */
#include "hub/CreatorDrafts.h"

CreatorDrafts::CreatorDrafts (CreatorProfileStore& profileStore, PublishingJobService& previewDrafts)
    : profiles (profileStore)
    , previews (previewDrafts)
{
}

CreatorProfile CreatorDrafts::loadProfile() const
{
    return profiles.load();
}

juce::String CreatorDrafts::getLoadError() const
{
    return profiles.getLoadError();
}

bool CreatorDrafts::validate (const CreatorProfile& profile, juce::String& error)
{
    return CreatorProfileStore::validate (profile, error);
}

CreatorProfileStore::Problem CreatorDrafts::findProblem (const CreatorProfile& profile)
{
    return CreatorProfileStore::findProblem (profile);
}

juce::String CreatorDrafts::describe (const juce::String& code)
{
    return CreatorProfileStore::describe (code);
}

// Reads the stored draft on every call, then gives the copy the stored step and save time so those
// two fields always match. The rest is compared as the JSON text both profiles turn into, so any
// other differing field makes the answer false.
bool CreatorDrafts::isSaved (const CreatorProfile& profile) const
{
    const auto stored = profiles.load();
    auto compared = profile;
    compared.currentStep = stored.currentStep;
    compared.updatedAt = stored.updatedAt;
    return juce::JSON::toString (CreatorProfileStore::toVar (compared), true) ==
           juce::JSON::toString (CreatorProfileStore::toVar (stored), true);
}

bool CreatorDrafts::saveProfile (CreatorProfile profile, juce::String& error)
{
    return profiles.saveDraft (std::move (profile), error);
}

bool CreatorDrafts::deleteProfile (juce::String& error)
{
    return profiles.deleteDraft (error);
}

bool CreatorDrafts::exportProfile (const juce::File& destination, juce::String& error) const
{
    return profiles.exportDraft (destination, error);
}

int CreatorDrafts::getPreviewDraftCount() const
{
    return previews.getDraftCount();
}

juce::File CreatorDrafts::getPreviewDraftsFolder() const
{
    return previews.getDraftsDirectory();
}
