#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/** How the installer runs the operating system's command-line tools, and where it finds them.

    On macOS each tool has its fixed system path. Elsewhere the tools are stand-ins: one program answering to each
    tool's name through links in a "macos-tools" folder beside the running executable.
*/
namespace systemTools
{
enum class Tool
{
    hdiutil,
    ditto,
    plistBuddy,
    codesign,
    spctl,
    xcrun,
    defaults
};

/** The exit code reported when a tool could not be started at all (-1 as a signed number). */
constexpr juce::uint32 launchFailedExitCode = 0xFFFFFFFFu;

/** The tool's fixed path on macOS ("/usr/bin/hdiutil", "/usr/libexec/PlistBuddy", ...). */
juce::String getSystemToolPath (Tool tool);

/** The name a tool answers to ("hdiutil", "PlistBuddy", ...). */
juce::String getToolName (Tool tool);

/** The folder of the stand-ins: "macos-tools" beside the running executable. */
juce::File getStandInFolder();

/** The absolute path a tool is started from: the system path on macOS, otherwise the stand-in of that name inside
    the given folder. */
juce::String getToolPath (Tool tool, const juce::File& standInFolder);

/** The same for the stand-in folder the running program uses. */
juce::String getToolPath (Tool tool);

/** Starts the program named by the first argument with the others as its argument vector (never through a shell),
    reads standard output and standard error until the program closes them, waits for it and stores the output,
    trimmed, in `output`. Returns the exit code. A program that could not be started gives launchFailedExitCode and
    the output "Could not launch: " followed by the arguments joined by spaces; a program ended by a signal gives 128
    plus the signal number, so that it never reads as success. */
juce::uint32 runProcess (const juce::StringArray& arguments, juce::String& output);

/** runProcess for the tool (found by getToolPath (Tool)) with these arguments. */
juce::uint32 runTool (Tool tool, const juce::StringArray& arguments, juce::String& output);

/** As runProcess, but only standard output is captured; standard error is discarded. */
juce::uint32 runProcessStandardOutputOnly (const juce::StringArray& arguments, juce::String& output);

/** Starts the program named by the first argument with the others as its argument vector (never through a shell),
    in a session of its own with standard input from /dev/null, and does not wait for it: a background thread reaps it
    when it ends. True when it started. */
bool launchDetached (const juce::StringArray& arguments, std::shared_ptr<std::atomic<bool>> running = {});

#if ORVEN_TEST_HOOKS
/** Makes getToolPath (Tool) look in the given folder instead of the default one; the empty File switches back. */
void setStandInFolderForTesting (const juce::File& folder);
#endif
} // namespace systemTools
