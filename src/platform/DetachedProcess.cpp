/*
 * Starts a program through cleanSpawn in a new session that shares the hub's standard output and
 * error, then hands the child's process id to a background job. That job waits for the child,
 * clears the caller's running flag, and reports a failing exit inside the failure window to the
 * message thread.
 */
#include "platform/DetachedProcess.h"
#include "platform/BackgroundWork.h"
#include "platform/CleanSpawn.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace detachedProcess
{
bool launch (const juce::StringArray& arguments, std::function<void()> failedAtOnce,
             std::shared_ptr<std::atomic<bool>> running)
{
    cleanSpawn::Options options;
    options.standardOutput = STDOUT_FILENO;
    options.standardError = STDERR_FILENO;
    options.searchPath = true;
    options.newSession = true;

    // A negative id means nothing was started, so no reaper runs and the running flag stays
    // untouched.
    const auto child = cleanSpawn::start (arguments, options);
    if (child < 0)
        return false;

    // The program outlives the call; reaping it keeps it from lingering as a zombie while the hub runs.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // This is set before the reaper is launched, so the reaper's later false can never be
    // overwritten by this true.
    if (running != nullptr)
        running->store (true);
    backgroundWork::launch (
        "Child reaper",
        [child, started, program = arguments[0], failedAtOnce = std::move (failedAtOnce), running]
        {
            int status = 0;
            // The wait is retried only when a signal interrupted it. Any other error leaves status
            // at 0, which the checks below read as a clean exit.
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }
            if (running != nullptr)
                running->store (false);
            // A process killed by a signal counts as failed and is logged with status -1. For
            // example, exit code 3 after 2 s gives 2000 < 10000, so the callback is posted.
            const bool failed = !WIFEXITED (status) || WEXITSTATUS (status) != 0;
            const bool soon = juce::Time::getMillisecondCounterHiRes() - started < failureWindowSeconds * 1000.0;
            if (failed && soon && failedAtOnce != nullptr)
            {
                juce::Logger::writeToLog ("[HUB] " + program + " gave up at once (status " +
                                          juce::String (WIFEXITED (status) ? WEXITSTATUS (status) : -1) + ")");
                juce::MessageManager::callAsync (failedAtOnce);
            }
        },
        backgroundWork::AtShutdown::leaveRunning);
    return true;
}
} // namespace detachedProcess
