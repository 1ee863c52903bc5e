#pragma once

#include <functional>

/** Fire-and-forget worker threads.

    juce::Thread::launch (JUCE 7.0.5) lets a short job delete its thread object while the launching thread is still
    releasing that object's start lock: a use-after-free that ThreadSanitizer reports whenever the job ends at once
    (an empty Vault's integrity check, a failed size check). A detached std::thread has no such shared object.
*/
namespace detachedThread
{
/** Runs the function on a new detached thread. False when no thread could be created (the function is not run). */
bool launch (std::function<void()> function);
} // namespace detachedThread
