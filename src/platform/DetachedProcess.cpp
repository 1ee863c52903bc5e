#include "platform/DetachedProcess.h"
#include "platform/ArgumentVector.h"
#include "platform/BackgroundWork.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace detachedProcess
{
bool launch (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    ArgumentVector argv (arguments);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
#ifdef POSIX_SPAWN_SETSID
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);
#endif

    pid_t child = 0;
    // posix_spawnp searches PATH only for a name without a slash; a path is started as it is.
    const int spawnResult = ::posix_spawnp (&child, argv.program(), &actions, &attributes, argv.get(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (spawnResult != 0)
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
