#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include <sys/types.h>

namespace orvenTest
{
/** Another local user, for showing that a file is closed to everyone but its owner: a user and group id that no
    account on this machine uses, so nothing has to be added to the system's user database. Needs root (the tests run
    as root). */
struct OtherUser
{
    uid_t uid = 0;
    gid_t gid = 0;

    /** An id pair above the system range that neither the user nor the group database knows. */
    static OtherUser unused();

    /** Opens the path with the flags (add O_NONBLOCK for a FIFO) in a child process that has dropped every privilege
        and runs as this user. 0 when the open succeeded, otherwise the errno it failed with; -1 when the child could
        not become the user. Safe to call from any thread. */
    int tryOpen (const juce::File& path, int flags) const;

    /** Runs the action in a child process that has dropped every privilege and runs as this user, with umask 0, and
        returns what the action returned (0 for success, else an errno below 255); -1 when the child could not become
        the user. The action runs after a fork of a threaded process: it may make system calls only, on data prepared
        before the call (no allocation, no locks). */
    int run (const std::function<int()>& action) const;
};
} // namespace orvenTest
