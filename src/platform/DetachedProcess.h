#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/** Programs the hub starts and does not wait for: an installed application the user opens, the file browser. */
namespace detachedProcess
{
/** Starts the program named by the first argument with the others as its argument vector (never through a shell),
    in a session of its own with standard input from /dev/null and nothing else of the hub's (cleanSpawn), and does
    not wait for it: a background job reaps it when it ends. A first argument without a slash is looked up in PATH.
    True when it started.

    `failedAtOnce`, when given, is called on the message thread if the program ends with a failure within
    failureWindowSeconds (xdg-open that finds no program for a folder or an address): a start that did nothing
    visible. It is called whether or not its owner still exists: guard it. */
bool launch (const juce::StringArray& arguments, std::function<void()> failedAtOnce = {},
             std::shared_ptr<std::atomic<bool>> running = {});
// running, when given, is set while the program runs: true once it started, false once it has been reaped.

/** How soon a failing end counts as a start that did nothing (a program that ran and later failed does not). */
inline constexpr double failureWindowSeconds = 10.0;
} // namespace detachedProcess
