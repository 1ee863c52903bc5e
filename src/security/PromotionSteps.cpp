/*
 * Runs removal and renaming as promotion steps through runStep, so a test hook can fail or observe
 * each one; removal succeeds without any step when nothing occupies the path.
 */
#include "security/PromotionSteps.h"

#include "platform/DurableFile.h"
#include "security/HubSecurity.h"

namespace hubSecurity::promotionSteps
{
bool isPresent (const juce::File& path)
{
    return path != juce::File() && (path.exists() || path.isSymbolicLink());
}

bool removeIfPresent (Step step, const juce::File& path)
{
    if (!isPresent (path))
        return true;

    return runStep (step, path,
                    [&]
                    {
                        if (!removePathChecked (path))
                            return false;
                        // Syncs the parent directory so the removal is durable before success is
                        // reported.
                        durableFile::syncDirectory (path.getParentDirectory());
                        return true;
                    });
}

bool moveStep (Step step, const juce::File& from, const juce::File& to)
{
    return runStep (step, from, [&] { return durableFile::moveFile (from, to); });
}
} // namespace hubSecurity::promotionSteps
