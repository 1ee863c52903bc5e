#pragma once

#include "security/PathPromotionTransaction.h"

#include <juce_core/juce_core.h>

/** The file-system steps shared by a promotion and its start-up recovery. Each runs through runStep, so that a test
    hook sees, and may fail, exactly the steps that change the disk. */
namespace hubSecurity::promotionSteps
{
using Step = PathPromotionTransaction::Step;

/** Runs one file-system step. A test hook, when one is installed, may fail the step before it runs and sees it
    after it succeeded; without one this is just the operation. */
template <typename Operation>
bool runStep (Step step, const juce::File& path, Operation&& operation, const juce::String& journalState = {})
{
#if ORVEN_TEST_HOOKS
    if (const auto hook = PathPromotionTransaction::ScopedStepHook::current())
    {
        if (!(*hook) ({step, false, path, journalState}))
            return false;

        const bool done = operation();
        if (done)
            (*hook) ({step, true, path, journalState});
        return done;
    }
#else
    juce::ignoreUnused (step, path, journalState);
#endif
    return operation();
}

/** A path occupies its name: it exists, or it is a link (dangling ones included). */
bool isPresent (const juce::File& path);

/** Removes the path if anything is there. True when nothing is there afterwards. */
bool removeIfPresent (Step step, const juce::File& path);

/** Renames from to to, durably. */
bool moveStep (Step step, const juce::File& from, const juce::File& to);
} // namespace hubSecurity::promotionSteps
