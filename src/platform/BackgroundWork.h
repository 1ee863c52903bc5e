#pragma once

#include <functional>

/** The one way the hub runs work off the message thread.

    Every job runs on a thread of its own that nobody joins, so no owner ever waits for one in its destructor. Results
    go back to the message thread through an OwnerScopedPoster, never through a pointer to the owner.

    The jobs are counted so that shutdown can wait for them: the application waits (bounded) for every job before it
    closes its logger, because a job may still be writing a line when the window has gone.

    Why not juce::Thread::launch: in JUCE 7.0.5 a job that ends at once lets the thread object be deleted while the
    launching thread still releases its start lock, a use-after-free that ThreadSanitizer reports.
*/
namespace backgroundWork
{
/** Whether shutdown waits for a job. Only a job that touches nothing of the hub (no logger, no files of ours) may
    be left behind, such as one that reaps a program the user opened and may keep open for days. */
enum class AtShutdown
{
    waitForJob,
    leaveRunning
};

/** Runs the job on a new thread with the given name (shown by debuggers; at most 15 characters are kept).
    False when no thread could be created: the job is then destroyed without running. */
bool launch (const char* threadName, std::function<void()> job, AtShutdown atShutdown = AtShutdown::waitForJob);

/** How many launched jobs have not yet returned. */
int runningJobCount();

/** Blocks until every launched job has returned or the time is up. True when none is left running. */
bool waitForAllJobs (int timeoutMs);
} // namespace backgroundWork
