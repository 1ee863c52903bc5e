#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Keeps one running copy of the hub per user and lets a second launch bring the first one forward.

    The first copy takes an exclusive lock on a file in the given owner-only folder and listens on a local socket
    beside it; a later copy finds the lock held, knocks on the socket and leaves. Only a lock held by another copy
    sends a launch away: a lock that cannot be taken at all must not stop the hub from starting. JUCE's own mechanism is
   not used on Linux: its lock file sits in a folder shared by all users and its activation message is not implemented
   there.
*/
class SingleInstanceGuard
{
public:
    explicit SingleInstanceGuard (juce::File runtimeFolder);
    ~SingleInstanceGuard();

    /** True when this process is now the running copy. False when another copy holds the lock; that copy has then
        been asked to come forward. The folder is made (owner-only) when it is missing. When no lock can be taken
        for any other reason (a file system without locks, a folder that cannot be made), this process runs as the
        only copy: true, with the reason in getProblem(). Such a copy cannot know that it is alone, so it must not
        touch what another copy may have in progress (start-up recovery). */
    bool acquire();

    /** Why no lock is held although acquire() returned true; empty when the lock is held. */
    const juce::String& getProblem() const noexcept { return problem; }

    /** Called on a background thread whenever another launch knocks. Set before acquire(). */
    std::function<void()> onActivationRequest;

private:
    class Listener;

    bool runUnguarded (const juce::String& reason);

    juce::File folder;
    int lockHandle = -1;
    juce::String problem;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceGuard)
};
