/*
 * Runs one Vault move as a chain of steps. startMove checks the destination on the calling thread,
 * then a worker writes the journal and copies through VaultMove, and each result is posted back
 * through the poster. copyFinished then either undoes the copy on a worker, or commits the new
 * place to the settings and runs VaultMove::finish on a worker. ended clears the running state and
 * hands the outcome to the stored done callback. Workers use only the shared cancel flag and their
 * own copies of the plan; running and the callbacks are read in the posted callbacks and the
 * service's methods.
 */
#include "vault/VaultMoveService.h"

#include "platform/BackgroundWork.h"
#include "vault/VaultLocation.h"

VaultMoveService::VaultMoveService (HubSettings& settingsToUse)
    : settings (settingsToUse)
{
}

VaultMoveService::~VaultMoveService()
{
    // A worker still copying stops at its next chunk and undoes what it did; whatever a crash leaves instead is undone
    // at the next start from the journal.
    if (cancelFlag != nullptr)
        cancelFlag->store (true);
}

juce::String VaultMoveService::startMove (const juce::File& destination, ProgressCallback onProgress,
                                          DoneCallback onDone)
{
    // A second start is refused before anything is checked or stored, so the running move's plan
    // and callbacks stay as they are.
    if (running)
        return "The Vault is already being moved.";

    VaultMove::Plan checked;
    // The settings this service switches at the end of a move say where the Vault is now.
    const auto refusal =
        VaultMove::checkDestination (VaultLocation::fromSettings (settings).directory, destination, checked);
    // A non-empty refusal means checkDestination rejected the folder; plan, running and the
    // callbacks are left unchanged.
    if (refusal.isNotEmpty())
        return refusal;

    plan = checked;
    running = true;
    progressCallback = std::move (onProgress);
    doneCallback = std::move (onDone);
    // Each move gets a fresh flag shared with its worker, so a cancel or the destructor can still
    // reach a worker that outlives this object.
    cancelFlag = std::make_shared<std::atomic<bool>> (false);

    const auto results = poster.handle();
    auto job = [this, checked, cancel = cancelFlag, results]
    {
        // This is the message when the journal cannot be written; copyAll replaces it with its own
        // message when it fails.
        juce::String message = "The move could not be recorded in the hub's journal.";
        auto outcome = VaultMove::Outcome::failed;
        if (VaultMove::writeJournal (checked))
        {
            // Thinned to about 200 steps: each one crosses to the message thread.
            juce::int64 lastPosted = -1;
            const auto progress = [this, &lastPosted, results] (juce::int64 done, juce::int64 total)
            {
                // The first call and the final one (done == total) always post. With total
                // 1,000,000 the step is 5,000, so done 3,000 after 0 is skipped and 5,000 posts.
                // With a total below 200 the step is 1 and every call posts.
                if (lastPosted >= 0 && done < total && done - lastPosted < juce::jmax<juce::int64> (1, total / 200))
                    return;
                lastPosted = done;
                results.post (
                    [this, done, total]
                    {
                        // A progress post that lands after ended finds running false and is
                        // dropped.
                        if (running && progressCallback)
                            progressCallback (done, total);
                    });
            };
            outcome = VaultMove::copyAll (checked, *cancel, progress, message);
        }

        // Any outcome short of done, a journal failure included, is undone here on the worker
        // before it is reported.
        if (outcome != VaultMove::Outcome::done)
            VaultMove::undo (checked);
        results.post ([this, outcome, message] { copyFinished (outcome, message); });
    };

    if (!backgroundWork::launch ("Vault move", std::move (job)))
    {
        running = false;
        VaultMove::undo (plan);
        return "The move could not be started.";
    }
    return {};
}

void VaultMoveService::cancel()
{
    if (running && cancelFlag != nullptr)
        cancelFlag->store (true);
}

void VaultMoveService::copyFinished (VaultMove::Outcome outcome, const juce::String& message)
{
    // The copy was already undone on the worker, so the outcome is only reported.
    if (outcome != VaultMove::Outcome::done)
    {
        ended (outcome, message);
        return;
    }

    // Everything is at the new place and verified; a cancel that came in the meantime still wins.
    if (cancelFlag->load() || !VaultMove::commit (settings, plan))
    {
        // The flag is read again so that a cancel which arrived before the commit was tried is
        // reported as cancelled.
        const bool cancelled = cancelFlag->load();
        const auto moved = plan;
        const auto results = poster.handle();
        backgroundWork::launch ("Vault move",
                                [this, moved, cancelled, results]
                                {
                                    VaultMove::undo (moved);
                                    results.post (
                                        [this, cancelled]
                                        {
                                            ended (cancelled ? VaultMove::Outcome::cancelled
                                                             : VaultMove::Outcome::failed,
                                                   "The new place could not be recorded in the settings.");
                                        });
                                });
        return;
    }

    // The commit succeeded, so the settings now name the new place; finish runs on a worker before
    // done is reported.
    const auto moved = plan;
    const auto results = poster.handle();
    backgroundWork::launch ("Vault move",
                            [this, moved, results]
                            {
                                VaultMove::finish (moved);
                                results.post ([this] { ended (VaultMove::Outcome::done, {}); });
                            });
}

void VaultMoveService::ended (VaultMove::Outcome outcome, const juce::String& message)
{
    // The done callback is moved out and both callbacks are cleared before it runs, so a new move
    // started from inside it keeps its own callbacks.
    running = false;
    auto done = std::move (doneCallback);
    progressCallback = nullptr;
    doneCallback = nullptr;
    if (done)
        done (outcome, message);
}
