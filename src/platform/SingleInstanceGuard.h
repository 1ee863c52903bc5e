#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Keeps one running copy of the hub per user and lets a second launch bring the first one forward.

    The first copy takes an exclusive lock on a file in the given owner-only folder and listens on a local socket
    beside it; a later copy fails to take the lock, knocks on the socket and leaves. JUCE's own mechanism is not used
    on Linux: its lock file sits in a folder shared by all users and its activation message is not implemented there.
*/
class SingleInstanceGuard
{
public:
    explicit SingleInstanceGuard (juce::File runtimeFolder);
    ~SingleInstanceGuard();

    /** True when this process is now the running copy. False when another copy holds the lock; that copy has then
        been asked to come forward. */
    bool acquire();

    /** Called on a background thread whenever another launch knocks. Set before acquire(). */
    std::function<void()> onActivationRequest;

private:
    class Listener;

    juce::File folder;
    int lockHandle = -1;
    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceGuard)
};
