#pragma once

#include "app/HubSettings.h"
#include "platform/OwnerScopedPoster.h"
#include "vault/VaultMove.h"

#include <atomic>
#include <functional>
#include <memory>

/** Moves the Vault to another folder while the hub runs: checks the folder at once, then copies and verifies on a
    worker, switches the setting on the message thread and removes the old copies on a worker (VaultMove has the
    steps). One move at a time. Callbacks run on the message thread while the service exists.
*/
class VaultMoveService
{
public:
    using ProgressCallback = std::function<void (juce::int64 bytesDone, juce::int64 bytesTotal)>;
    /** The move's end: done (the new place is in use), cancelled or failed (the old place is in use, `message` says
        why it failed). */
    using DoneCallback = std::function<void (VaultMove::Outcome outcome, const juce::String& message)>;

    /** The settings must outlive the service. */
    explicit VaultMoveService (HubSettings& settings);
    ~VaultMoveService();

    /** Checks the folder as the Vault's new place; on a refusal returns it (one sentence) and nothing moves.
        Otherwise starts the move and returns the empty string. Refuses while a move runs. */
    juce::String startMove (const juce::File& destination, ProgressCallback onProgress, DoneCallback onDone);

    /** Stops a running move before the setting switches; the old Vault stays in use. Too late once it switched. */
    void cancel();

    bool isRunning() const noexcept { return running; }

    /** Where the running (or last) move goes. */
    const juce::File& getDestination() const noexcept { return plan.to; }

private:
    void copyFinished (VaultMove::Outcome outcome, const juce::String& message);
    void ended (VaultMove::Outcome outcome, const juce::String& message);

    HubSettings& settings;
    VaultMove::Plan plan;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    bool running = false;
    ProgressCallback progressCallback;
    DoneCallback doneCallback;
    OwnerScopedPoster poster;

    JUCE_DECLARE_NON_COPYABLE (VaultMoveService)
};
