#include "platform/DetachedProcess.h"
#include "platform/BackgroundWork.h"
#include "platform/CleanSpawn.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace detachedProcess
{
bool launch (const juce::StringArray& arguments)
{
    cleanSpawn::Options options;
    options.standardOutput = STDOUT_FILENO;
    options.standardError = STDERR_FILENO;
    options.searchPath = true;
    options.newSession = true;

    const auto child = cleanSpawn::start (arguments, options);
    if (child < 0)
        return false;

    // The program outlives the call; reaping it keeps it from lingering as a zombie while the hub runs.
    backgroundWork::launch (
        "Child reaper",
        [child]
        {
            int status = 0;
            while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }
        },
        backgroundWork::AtShutdown::leaveRunning);
    return true;
}
} // namespace detachedProcess
