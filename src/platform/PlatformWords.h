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

/** The install message for an application that went to ~/Applications because /Applications could not take it. On
    macOS, where /Applications is always there, "Installed to ~/Applications (no permission to write /Applications).";
    elsewhere, where it is normally absent, what is true: that there is no such folder, or that it could not be used. */
juce::String installedToUserApplications (bool systemFolderPresent);

/** The bug report's line for the machine, with its label: "Mac model and macOS version: …" on macOS, "Computer and
    operating system: …" elsewhere (the distribution's name where it gives one, then the system's own). */
juce::String bugReportSystemLine();
} // namespace platformWords
