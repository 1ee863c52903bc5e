#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

/** Starts programs that get nothing of the hub's but what they are given: standard input from /dev/null, standard
    output and error as asked, every other descriptor closed (the message loop's socket pair, libcurl's wake-up pair,
    a download's live socket, the open log file, whatever another thread opened a moment before), no signal blocked
    and every signal at its default action. Never through a shell. */
namespace cleanSpawn
{
/** A descriptor for the child's standard output or error: one of the hub's, or /dev/null. */
constexpr int devNull = -1;

struct Options
{
    int standardOutput = devNull; ///< becomes the child's descriptor 1 (the hub's own 1 to share it)
    int standardError = devNull;  ///< becomes the child's descriptor 2
    bool searchPath = false;      ///< a first argument without a slash is looked up in PATH
    bool newSession = false;      ///< the child leads a session of its own (it outlives the hub's terminal)
};

/** Starts the program named by the first argument with the others as its argument vector. The child's id, or -1
    with errno set when it could not be started. The caller reaps it. */
pid_t start (const juce::StringArray& arguments, const Options& options);
} // namespace cleanSpawn
