/*
 * Builds user-facing phrases that name parts of the desktop, picking the wording at compile time
 * by JUCE_MAC. showInFileBrowser builds its text from fileBrowserName, so the two always name the
 * same browser.
 */
#include "platform/PlatformWords.h"

namespace platformWords
{
juce::String fileBrowserName()
{
#if JUCE_MAC
    return "Finder";
#else
    return "Files";
#endif
}

juce::String installedToUserApplications (bool systemFolderPresent)
{
#if JUCE_MAC
    // The flag only changes the wording off macOS, so it is marked as used to keep the macOS build
    // free of an unused-parameter warning.
    juce::ignoreUnused (systemFolderPresent);
    return "Installed to ~/Applications (no permission to write /Applications).";
#else
    return systemFolderPresent ? "Installed to ~/Applications (/Applications could not be used; the log says why)."
                               : "Installed to ~/Applications (this system has no /Applications folder).";
#endif
}

juce::String bugReportSystemLine()
{
#if JUCE_MAC
    return "Mac model and macOS version: " + juce::SystemStats::getDeviceDescription() + ", " +
           juce::SystemStats::getOperatingSystemName();
#else
    juce::String distribution;
    juce::StringArray release;
    release.addLines (juce::File ("/etc/os-release").loadFileAsString());
    // The last PRETTY_NAME line wins, with its quotes and spaces stripped: PRETTY_NAME="Debian
    // GNU/Linux" gives Debian GNU/Linux. A missing file or line leaves distribution empty, so only
    // the system's name is shown.
    for (const auto& line : release)
        if (line.startsWith ("PRETTY_NAME="))
            distribution = line.fromFirstOccurrenceOf ("=", false, false).unquoted().trim();
    const auto system = juce::SystemStats::getOperatingSystemName();
    return "Computer and operating system: " +
           (distribution.isNotEmpty() ? distribution + " (" + system + ")" : system);
#endif
}

juce::String showInFileBrowser()
{
    return "Show in " + fileBrowserName();
}
} // namespace platformWords
