#include "platform/CleanSpawn.h"
#include "platform/ArgumentVector.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

// Every descriptor above 2 is closed in the child itself, after the standard streams are in place: marking them
// close-on-exec from here would race with descriptors other threads open meanwhile.
#if defined(__APPLE__)
#define ORVEN_SPAWN_CLOSES_BY_DEFAULT 1
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
#define ORVEN_SPAWN_CLOSES_BY_DEFAULT 0
#else
#error "no way to close a child's inherited descriptors on this platform"
#endif

namespace cleanSpawn
{
namespace
{
/** Makes the hub's descriptor the child's standard stream, or opens /dev/null there. */
void placeStream (posix_spawn_file_actions_t& actions, int source, int target, int openFlags)
{
    if (source == devNull)
        posix_spawn_file_actions_addopen (&actions, target, "/dev/null", openFlags, 0);
    else if (source != target)
        posix_spawn_file_actions_adddup2 (&actions, source, target);
#if ORVEN_SPAWN_CLOSES_BY_DEFAULT
    else
        posix_spawn_file_actions_addinherit_np (&actions, target);
#endif
}

/** Every signal there is. glibc's sigfillset leaves out the real-time signals below SIGRTMIN that glibc keeps for
    itself, and its posix_spawn then hands them to the program ignored unless they are in the default set. */
void fillWithEverySignal (sigset_t& set)
{
    sigfillset (&set);
#if defined(__GLIBC__)
    // Signal n is bit n - 1 of the set's words (sigaddset refuses these two).
    constexpr int bitsPerWord = 8 * static_cast<int> (sizeof (set.__val[0]));
    for (int signal = 32; signal < SIGRTMIN; ++signal)
        set.__val[(signal - 1) / bitsPerWord] |= 1UL << static_cast<unsigned> ((signal - 1) % bitsPerWord);
#endif
}
} // namespace

pid_t start (const juce::StringArray& arguments, const Options& options)
{
    if (arguments.isEmpty() || arguments[0].isEmpty())
    {
        errno = EINVAL;
        return -1;
    }

    ArgumentVector argv (arguments);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    placeStream (actions, devNull, STDIN_FILENO, O_RDONLY);
    placeStream (actions, options.standardOutput, STDOUT_FILENO, O_WRONLY);
    placeStream (actions, options.standardError, STDERR_FILENO, O_WRONLY);
#if !ORVEN_SPAWN_CLOSES_BY_DEFAULT
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);
#endif

    // The hub's threads block signals and set handlers of their own; a program inherits the blocked set and the
    // ignored signals across exec, so both are reset.
    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    fillWithEverySignal (allSignals);

    int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession)
        flags |= POSIX_SPAWN_SETSID;
#if ORVEN_SPAWN_CLOSES_BY_DEFAULT
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setsigmask (&attributes, &noSignals);
    posix_spawnattr_setsigdefault (&attributes, &allSignals);
    posix_spawnattr_setflags (&attributes, static_cast<short> (flags));

    pid_t child = -1;
    // posix_spawnp searches PATH only for a name without a slash; a path is started as it is.
    const int result = options.searchPath
                           ? ::posix_spawnp (&child, argv.program(), &actions, &attributes, argv.get(), environ)
                           : ::posix_spawn (&child, argv.program(), &actions, &attributes, argv.get(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
    {
        errno = result;
        return -1;
    }
    return child;
}
} // namespace cleanSpawn
