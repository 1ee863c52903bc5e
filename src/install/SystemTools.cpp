#include "install/SystemTools.h"
#include "platform/CleanSpawn.h"
#include "platform/DetachedProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
#if ORVEN_TEST_HOOKS
std::mutex& overrideLock()
{
    static std::mutex lock;
    return lock;
}

juce::File& standInFolderOverride()
{
    static juce::File folder;
    return folder;
}
#endif

/** JUCE's ChildProcess is not used here: on Linux it reports a program that failed to start as a started one with exit
    code 255, and a program killed by a signal (or not yet reaped when its output ends) with exit code 0, which a caller
    would take for success; and it leaves the hub's descriptors and signal settings to the child. cleanSpawn reports
    a failed start and hands over nothing but the pipe, and a blocking waitpid gives the real status. */
juce::uint32 run (const juce::StringArray& arguments, bool captureStandardError, juce::String& output)
{
    output.clear();

    const auto launchFailed = [&]
    {
        output = "Could not launch: " + arguments.joinIntoString (" ");
        return systemTools::launchFailedExitCode;
    };

    if (arguments.isEmpty() || arguments[0].isEmpty())
        return launchFailed();

    // Both ends close on exec: the child keeps only the copies made by dup2, so its output ends when it exits.
    int pipeEnds[2];
#if defined(__linux__)
    if (::pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return launchFailed();
#else
    if (::pipe (pipeEnds) != 0)
        return launchFailed();
    ::fcntl (pipeEnds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl (pipeEnds[1], F_SETFD, FD_CLOEXEC);
#endif

    cleanSpawn::Options options;
    options.standardOutput = pipeEnds[1];
    options.standardError = captureStandardError ? pipeEnds[1] : cleanSpawn::devNull;

    const pid_t child = cleanSpawn::start (arguments, options);
    ::close (pipeEnds[1]);

    if (child < 0)
    {
        ::close (pipeEnds[0]);
        return launchFailed();
    }

    juce::MemoryOutputStream collected;
    char buffer[65536];
    for (;;)
    {
        const auto count = ::read (pipeEnds[0], buffer, sizeof (buffer));
        if (count > 0)
            collected.write (buffer, (size_t)count);
        else if (count == 0 || errno != EINTR)
            break;
    }
    ::close (pipeEnds[0]);

    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid (child, &status, 0);
    while (waited < 0 && errno == EINTR);

    output = juce::String::createStringFromData (collected.getData(), (int)collected.getDataSize()).trim();

    if (waited != child)
        return systemTools::launchFailedExitCode;
    if (WIFEXITED (status))
        return (juce::uint32)WEXITSTATUS (status);
    if (WIFSIGNALED (status))
        return 128u + (juce::uint32)WTERMSIG (status);
    return systemTools::launchFailedExitCode;
}
} // namespace

namespace systemTools
{
juce::String getSystemToolPath (Tool tool)
{
    switch (tool)
    {
        case Tool::hdiutil:
            return "/usr/bin/hdiutil";
        case Tool::ditto:
            return "/usr/bin/ditto";
        case Tool::plistBuddy:
            return "/usr/libexec/PlistBuddy";
        case Tool::codesign:
            return "/usr/bin/codesign";
        case Tool::spctl:
            return "/usr/sbin/spctl";
        case Tool::xcrun:
            return "/usr/bin/xcrun";
        case Tool::defaults:
            return "/usr/bin/defaults";
    }
    return {};
}

juce::String getToolName (Tool tool)
{
    switch (tool)
    {
        case Tool::hdiutil:
            return "hdiutil";
        case Tool::ditto:
            return "ditto";
        case Tool::plistBuddy:
            return "PlistBuddy";
        case Tool::codesign:
            return "codesign";
        case Tool::spctl:
            return "spctl";
        case Tool::xcrun:
            return "xcrun";
        case Tool::defaults:
            return "defaults";
    }
    return {};
}

juce::File getStandInFolder()
{
#if ORVEN_TEST_HOOKS
    {
        const std::lock_guard<std::mutex> guard (overrideLock());
        if (standInFolderOverride() != juce::File())
            return standInFolderOverride();
    }
#endif
    // /proc/self/exe names the running binary however it was started (JUCE's executable lookup falls back to argv[0]
    // relative to the working folder).
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath)
        .getParentDirectory()
        .getChildFile ("macos-tools");
}

juce::String getToolPath (Tool tool, const juce::File& standInFolder)
{
#if JUCE_MAC
    juce::ignoreUnused (standInFolder);
    return getSystemToolPath (tool);
#else
    return standInFolder.getChildFile (getToolName (tool)).getFullPathName();
#endif
}

juce::String getToolPath (Tool tool)
{
#if JUCE_MAC
    return getSystemToolPath (tool);
#else
    return getToolPath (tool, getStandInFolder());
#endif
}

juce::uint32 runProcess (const juce::StringArray& arguments, juce::String& output)
{
    return run (arguments, true, output);
}

juce::uint32 runTool (Tool tool, const juce::StringArray& arguments, juce::String& output)
{
    juce::StringArray command{getToolPath (tool)};
    command.addArray (arguments);
    return runProcess (command, output);
}

juce::uint32 runProcessStandardOutputOnly (const juce::StringArray& arguments, juce::String& output)
{
    return run (arguments, false, output);
}

bool launchDetached (const juce::StringArray& arguments, std::shared_ptr<std::atomic<bool>> running)
{
    return detachedProcess::launch (arguments, {}, std::move (running));
}

#if ORVEN_TEST_HOOKS
void setStandInFolderForTesting (const juce::File& folder)
{
    const std::lock_guard<std::mutex> guard (overrideLock());
    standInFolderOverride() = folder;
}
#endif
} // namespace systemTools
