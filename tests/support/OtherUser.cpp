/*
 * Runs code in a forked child process as a user and group that no account uses, and reports the
 * child's result through its exit status. unused() picks the id pair, and tryOpen() wraps an
 * open() call for run(). Exit status 255 is kept for "could not become the user", so run() maps it
 * to -1; action results are folded into 0..254.
 */
#include "OtherUser.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvenTest
{
OtherUser OtherUser::unused()
{
    // Probes every seventh id from 61000 and takes the first one that neither the user nor the
    // group database knows; the same number serves as uid and gid.
    for (uid_t id = 61000; id < 65000; id += 7)
        if (::getpwuid (id) == nullptr && ::getgrgid ((gid_t)id) == nullptr)
            return {id, (gid_t)id};
    // Used when no probed id is free; this pair is returned without any check.
    return {64999, 64999};
}

int OtherUser::tryOpen (const juce::File& path, int flags) const
{
    // Everything the child needs is prepared before the fork: after it, only system calls.
    const juce::String pathText = path.getFullPathName();
    // The pointer stays valid because pathText lives until run() returns, which is after the child
    // has exited.
    const char* rawPath = pathText.toRawUTF8();

    return run (
        [rawPath, flags]
        {
            const int fd = ::open (rawPath, flags | O_CLOEXEC);
            // A failure's errno in 1..254 becomes the exit code; any other value becomes 254, so
            // it never collides with 0 (success) or 255 (setup failure).
            return fd >= 0 ? 0 : (errno > 0 && errno < 255 ? errno : 254);
        });
}

int OtherUser::run (const std::function<int()>& action) const
{
    const uid_t targetUid = uid;
    const gid_t targetGid = gid;

    const pid_t child = ::fork();
    if (child < 0)
        return -1;

    if (child == 0)
    {
        // Supplementary groups and the gid are dropped before the uid, since a process that has
        // given up root can no longer change its groups; the geteuid check confirms the switch
        // took effect.
        if (::setgroups (0, nullptr) != 0 || ::setresgid (targetGid, targetGid, targetGid) != 0 ||
            ::setresuid (targetUid, targetUid, targetUid) != 0 || ::geteuid() != targetUid)
            ::_exit (255);

        ::umask (0);
        const int result = action();
        ::_exit (result >= 0 && result < 255 ? result : 254);
    }

    int status = 0;
    // Retries when a signal interrupts the wait, so the child is always reaped.
    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;

    // A child killed by a signal, or one that exited with 255 (setup failed), counts as -1.
    if (!WIFEXITED (status) || WEXITSTATUS (status) == 255)
        return -1;
    return WEXITSTATUS (status);
}
} // namespace orvenTest
