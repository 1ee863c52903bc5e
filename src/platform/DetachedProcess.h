#pragma once

#include <juce_core/juce_core.h>

/** Programs the hub starts and does not wait for: an installed application the user opens, the file browser. */
namespace detachedProcess
{
/** Starts the program named by the first argument with the others as its argument vector (never through a shell),
    in a session of its own with standard input from /dev/null and nothing else of the hub's (cleanSpawn), and does
    not wait for it: a background job reaps it when it ends. A first argument without a slash is looked up in PATH.
    True when it started. */
bool launch (const juce::StringArray& arguments);
} // namespace detachedProcess
