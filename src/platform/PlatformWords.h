#pragma once

#include <juce_core/juce_core.h>

/** Words that name a part of the desktop. The macOS build says them as macOS does; elsewhere the build names the
    local equivalent, so a Linux user is never told to look in an application that is not there. */
namespace platformWords
{
/** The link or menu entry that shows a file in the system's file browser: "Show in Finder" on macOS,
    "Show in Files" elsewhere. */
juce::String showInFileBrowser();

/** The system's file browser by name: "Finder" on macOS, "Files" elsewhere. */
juce::String fileBrowserName();
} // namespace platformWords
