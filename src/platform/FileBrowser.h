#pragma once

#include <juce_core/juce_core.h>

/** The system's file browser: Finder on macOS, the desktop's file manager (through xdg-open) elsewhere.

    JUCE's File::revealToUser and File::startAsProcess on Linux hand the path to /bin/sh with its spaces escaped
    inside quotes, so a path such as ".../ORVEN Hub/Vault" reaches the file manager wrong, and a path from data would
    be read by a shell. Here the path is one argument of the program, never shell text. */
namespace fileBrowser
{
/** Shows the file or folder where it lies: Finder selects it in its folder; elsewhere the folder holding it opens.
    True when the browser was started. */
bool reveal (const juce::File& item);

/** Opens the folder in the file browser. True when the browser was started. */
bool openFolder (const juce::File& folder);
} // namespace fileBrowser
