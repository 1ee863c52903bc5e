#include "platform/DetachedProcess.h"
#include "platform/BackgroundWork.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace detachedProcess
{
bool launch (const juce::StringArray& arguments)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
        return false;

    std::vector<std::string> storage;
    for (const auto& argument : arguments)
        storage.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& argument : storage)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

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
    const int spawnResult = ::posix_spawnp (&child, storage[0].c_str(), &actions, &attributes, argv.data(), environ);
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
