#include "install/SystemTools.h"

#include <gtest/gtest.h>

using systemTools::Tool;

namespace
{
const Tool allTools[] = {Tool::hdiutil, Tool::ditto, Tool::plistBuddy, Tool::codesign,
                         Tool::spctl,   Tool::xcrun, Tool::defaults};

TEST (SystemTools, MacPathsAndStandInsBesideTheExecutable)
{
    const std::pair<Tool, const char*> macPaths[] = {
        {Tool::hdiutil, "/usr/bin/hdiutil"},
        {Tool::ditto, "/usr/bin/ditto"},
        {Tool::plistBuddy, "/usr/libexec/PlistBuddy"},
        {Tool::codesign, "/usr/bin/codesign"},
        {Tool::spctl, "/usr/sbin/spctl"},
        {Tool::xcrun, "/usr/bin/xcrun"},
        {Tool::defaults, "/usr/bin/defaults"},
    };
    for (const auto& [tool, path] : macPaths)
        EXPECT_EQ (systemTools::getSystemToolPath (tool), path);

    const auto folder = juce::File::getSpecialLocation (juce::File::hostApplicationPath)
                            .getParentDirectory()
                            .getChildFile ("macos-tools");
    EXPECT_EQ (systemTools::getStandInFolder(), folder);

    for (const auto tool : allTools)
    {
        const auto name = systemTools::getToolName (tool);
        // With an explicit folder, the path is simply that folder plus the tool's name.
        EXPECT_EQ (systemTools::getToolPath (tool, juce::File ("/opt/tools")), "/opt/tools/" + name);
        EXPECT_EQ (systemTools::getToolPath (tool), folder.getChildFile (name).getFullPathName());
        EXPECT_TRUE (folder.getChildFile (name).existsAsFile()) << name << " is not installed beside the tests";
    }
}

TEST (SystemTools, CapturesBothStreamsTrimmedWithTheExitCode)
{
    juce::String output;
    // Standard output "  out\n" and standard error "err \n\n" come back as "out\nerr": the
    // combined text is trimmed at both ends. Exit code 3 is passed through.
    EXPECT_EQ (
        systemTools::runProcess ({"/bin/sh", "-c", "printf '  out\\n'; printf 'err \\n\\n' >&2; exit 3"}, output), 3u);
    EXPECT_EQ (output, "out\nerr");

    // This variant drops the "err" written to standard error.
    EXPECT_EQ (systemTools::runProcessStandardOutputOnly ({"/bin/sh", "-c", "echo out; echo err >&2"}, output), 0u);
    EXPECT_EQ (output, "out");
}

TEST (SystemTools, ArgumentsReachTheProgramUnchangedWithoutAShell)
{
    // Command substitution, backticks, quotes and a glob would all be acted on by a shell. Getting
    // them echoed verbatim, with no file created by touch, shows that no shell was involved.
    const juce::String tricky = "$(touch /tmp/orven-injected); `id` 'quoted' \"double\" *";
    juce::String output;
    EXPECT_EQ (systemTools::runProcess ({"/bin/echo", tricky, "two words"}, output), 0u);
    EXPECT_EQ (output, tricky + " two words");
    EXPECT_FALSE (juce::File ("/tmp/orven-injected").exists());
}

TEST (SystemTools, ReadsOutputLargerThanThePipeBuffer)
{
    juce::String output;
    // 300000 bytes is more than a common pipe buffer holds. Every byte and the exit code 4 still
    // arrive, so output is read while the child is running.
    EXPECT_EQ (systemTools::runProcess ({"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' x; exit 4"}, output),
               4u);
    EXPECT_EQ (output.length(), 300000);
}

TEST (SystemTools, AProgramThatCannotStartIsReported)
{
    juce::TemporaryFile notExecutable;
    ASSERT_TRUE (notExecutable.getFile().replaceWithText ("#!/bin/sh\n"));

    // One path doesn't exist, and the other is a script without execute permission.
    const juce::StringArray cases[] = {{"/nonexistent/orven-tool", "attach", "two words"},
                                       {notExecutable.getFile().getFullPathName()}};
    for (const auto& arguments : cases)
    {
        juce::String output = "stale";
        // The exit code 0xFFFFFFFF marks a failed launch. The output is replaced, not appended to
        // "stale", with the joined command line.
        EXPECT_EQ (systemTools::runProcess (arguments, output), 0xFFFFFFFFu);
        EXPECT_EQ (output, "Could not launch: " + arguments.joinIntoString (" "));
    }
}

TEST (SystemTools, AProgramKilledBySignalNeverReadsAsSuccess)
{
    juce::String output;
    // The shell kills itself with SIGKILL (9). The result is 137, never 0, and output written
    // before the kill is kept.
    EXPECT_EQ (systemTools::runProcess ({"/bin/sh", "-c", "echo partial; kill -KILL $$"}, output), 128u + 9u);
    EXPECT_EQ (output, "partial");
}
} // namespace
