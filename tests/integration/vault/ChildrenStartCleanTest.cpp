#include "DownloadTestSupport.h"

#include "install/SystemTools.h"
#include "platform/DetachedProcess.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <pthread.h>
#include <set>

// What a program the hub starts inherits from it, while the hub has the most open: the message loop, a download
// holding its live connection (and libcurl's wake-up pair), and the log file open for a line being written.
namespace
{
using namespace orvenTest;
using namespace vaultTest;

/** What the report program saw in the child: its descriptors (number -> what it leads to) and its signal sets. */
struct Inherited
{
    std::map<int, juce::String> descriptors;
    juce::String blocked, ignored;

    static Inherited parse (const juce::String& report)
    {
        Inherited result;
        for (const auto& line : juce::StringArray::fromLines (report))
        {
            if (line.startsWith ("fd "))
                result.descriptors[line.fromFirstOccurrenceOf ("fd ", false, false).getIntValue()] =
                    line.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false);
            else if (line.startsWith ("SigBlk:"))
                result.blocked = line.fromFirstOccurrenceOf (":", false, false).trim();
            else if (line.startsWith ("SigIgn:"))
                result.ignored = line.fromFirstOccurrenceOf (":", false, false).trim();
        }
        return result;
    }
};

/** The test process's own descriptors, as the report program lists them. */
std::map<int, juce::String> ownDescriptors()
{
    std::map<int, juce::String> descriptors;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
        descriptors[entry.getFile().getFileName().getIntValue()] = entry.getFile().getLinkedTarget().getFullPathName();
    return descriptors;
}

juce::String reportProgram()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getSiblingFile ("orven-test-fd-report")
        .getFullPathName();
}

/** Blocks one signal on this thread and ignores another for the life of the object, as a hub thread might. */
class ScopedSignalSettings
{
public:
    ScopedSignalSettings()
    {
        sigset_t blocked;
        sigemptyset (&blocked);
        sigaddset (&blocked, SIGUSR1);
        pthread_sigmask (SIG_BLOCK, &blocked, &previousMask);

        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction (SIGUSR2, &ignore, &previousAction);
    }

    ~ScopedSignalSettings()
    {
        sigaction (SIGUSR2, &previousAction, nullptr);
        pthread_sigmask (SIG_SETMASK, &previousMask, nullptr);
    }

private:
    sigset_t previousMask;
    struct sigaction previousAction;
};

TEST_F (DownloadTest, ProgramsTheHubStartsInheritNoneOfItsDescriptorsAndDefaultSignalHandling)
{
    // A download that stops after 40 % and holds its connection open.
    const auto bytes = makeInstallerBytes (4 << 20, 47);
    const auto url = ScriptedServer::serve ("hold", juce::Uuid().toString().substring (0, 12) + "/Daw.dmg", bytes);
    const auto part = vaultFolder ("orven-daw").getChildFile ("Daw.dmg.part");

    DownloadService service;
    Recorder recorder;
    service.downloadProduct (makeProduct ("orven-daw", "1.0", url, bytes), recorder.progress(), recorder.completion());
    ASSERT_TRUE (pumpUntil ([&] { return part.getSize() > 0; }, 15000)) << "the download did not start";

    // The log file, open for writing as it is while a line is written.
    const auto logFile = tempRoot().getChildFile ("hub.log");
    juce::FileOutputStream log (logFile);
    ASSERT_TRUE (log.openedOk());
    log << "a line being written";

    const auto hub = ownDescriptors();
    const auto sockets =
        std::count_if (hub.begin(), hub.end(), [] (const auto& d) { return d.second.contains ("socket:"); });
    ASSERT_GE (sockets, 3) << "the message loop's pair and the download's connection are open";
    ASSERT_TRUE (
        std::any_of (hub.begin(), hub.end(), [&] (const auto& d) { return d.second == logFile.getFullPathName(); }));

    const ScopedSignalSettings signalSettings;
    const auto detachedReport = tempRoot().getChildFile ("detached-report.txt");

    struct Launcher
    {
        const char* name;
        std::function<juce::String()> run; // the report, or an empty string
    };
    const Launcher launchers[] = {
        {"the tool runner",
         []
         {
             juce::String output;
             return systemTools::runProcess ({reportProgram()}, output) == 0 ? output : juce::String();
         }},
        {"the tool runner, standard output only",
         []
         {
             juce::String output;
             return systemTools::runProcessStandardOutputOnly ({reportProgram()}, output) == 0 ? output
                                                                                               : juce::String();
         }},
        {"the detached launcher",
         [&detachedReport]
         {
             if (!detachedProcess::launch ({reportProgram(), detachedReport.getFullPathName()}))
                 return juce::String();
             pumpUntil ([&] { return detachedReport.existsAsFile(); });
             return detachedReport.loadFileAsString();
         }},
    };

    for (const auto& launcher : launchers)
    {
        SCOPED_TRACE (launcher.name);
        const auto report = launcher.run();
        ASSERT_TRUE (report.isNotEmpty()) << "the report program did not run";

        const auto child = Inherited::parse (report);
        std::set<int> numbers;
        for (const auto& d : child.descriptors)
            numbers.insert (d.first);
        EXPECT_EQ (numbers, (std::set<int>{0, 1, 2})) << report;
        EXPECT_EQ (child.descriptors.at (0), "/dev/null");
        for (const auto& d : child.descriptors)
        {
            EXPECT_FALSE (d.second.contains ("socket:")) << report;
            EXPECT_NE (d.second, logFile.getFullPathName()) << report;
        }
        EXPECT_EQ (child.blocked, "0000000000000000") << "a signal blocked in the hub stays blocked in the child";
        EXPECT_EQ (child.ignored, "0000000000000000") << "a signal ignored in the hub stays ignored in the child";
    }

    EXPECT_FALSE (recorder.isComplete ("orven-daw")) << "the download ran all along";
    service.cancelDownload ("orven-daw");
}
} // namespace
