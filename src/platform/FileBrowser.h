#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The system's file browser: Finder on macOS, the desktop's file manager (through xdg-open) elsewhere.

    JUCE's File::revealToUser and File::startAsProcess on Linux hand the path to /bin/sh with its spaces escaped
    inside quotes, so a path such as ".../ORVEN Hub/Vault" reaches the file manager wrong, and a path from data would
    be read by a shell. Here the path is one argument of the program, never shell text. */
namespace fileBrowser
{
/** Shows the file or folder where it lies: Finder selects it in its folder; elsewhere the folder holding it opens.
    True when the browser was started; `failedAtOnce` hears, on the message thread, of a browser that gave up at once
    (detachedProcess::launch). */
bool reveal (const juce::File& item, std::function<void()> failedAtOnce = {});

/** Opens the folder in the file browser. True when the browser was started (see reveal for `failedAtOnce`). */
bool openFolder (const juce::File& folder, std::function<void()> failedAtOnce = {});
} // namespace fileBrowser
