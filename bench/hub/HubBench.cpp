// The hub's window: how long the program takes from its start to a painted window, against a bare JUCE window built
// the same way, and how long a catalogue rebuild takes on the message thread for 5 and 200 products, and with one
// installed application (its version read through the defaults tool once, then kept). Peak memory (VmHWM) of each,
// and of the hub once every view's artwork has been decoded. Ends with a summary: each figure the hub is held to,
// with its reference, ratio and target.
//
//   orven-bench-hub [--runs R] [--smoke]
//
// Start-up needs a display (DISPLAY): every run starts OrvenHub in a fresh home holding 50 vaulted products, and the
// bare window, each from its spawn to the first paint it reports; both are then killed. Each rebuild case and the
// artwork case run in a child process of their own (this program again, "rebuild-case", "artwork-case"), so that
// their peak memory is their own.
//
// Defaults: 7 runs (rebuilds: 50 per case). --smoke: one start-up each, 5 rebuilds of 5 and 20 products, and the
// artwork case with 20 products.

#include "BenchFigure.h"
#include "app/HubPaths.h"
#include "community/CommunityPage.h"
#include "hub/HubModel.h"
#include "platform/BackgroundWork.h"
#include "ui/HubLookAndFeel.h"
#include "ui/MainHubComponent.h"
#include "vault/VaultService.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

/** A refresh that fails at once, so that no run waits on a name lookup or a connection timeout. */
const char* const unreachableManifestUrl = "https://127.0.0.1:9/manifest.json";

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

/** The peak resident set (VmHWM) of a process in kB, 0 when unknown. */
long peakKb (pid_t pid)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmHWM:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
}

juce::File binDirectory()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getParentDirectory();
}

//==============================================================================
/** A home of its own: HOME and the XDG folders of this process point into it while it lives (children inherit
    them), and it is removed afterwards. */
class BenchHome
{
public:
    BenchHome()
    {
        root = juce::File::createTempFile ("orven-bench-home");
        root.createDirectory();
        set ("HOME", root);
        set ("XDG_DATA_HOME", root.getChildFile (".local/share"));
        set ("XDG_STATE_HOME", root.getChildFile (".local/state"));
        set ("XDG_CONFIG_HOME", root.getChildFile (".config"));
        set ("XDG_CACHE_HOME", root.getChildFile (".cache"));
    }

    ~BenchHome() { root.deleteRecursively(); }

    const juce::File& folder() const { return root; }

private:
    static void set (const char* name, const juce::File& value)
    {
        ::setenv (name, value.getFullPathName().toRawUTF8(), 1);
    }

    juce::File root;
};

/** The catalogue of a case: `products` offered (the first one the DAW), the first `vaulted` of them in the Vault with
    a small installer and its record, and the DAW installed in ~/Applications when asked. */
void prepareCatalogue (int products, int vaulted, bool installDaw)
{
    HubPaths::ensureDirectoriesExist();
    HubPaths::getSettingsFile().replaceWithText (juce::String ("{ \"manifestUrl\": \"") + unreachableManifestUrl +
                                                 "\" }");

    juce::MemoryBlock installer (16 * 1024);
    for (size_t i = 0; i < installer.getSize(); ++i)
        installer[i] = static_cast<char> ((i * 131u) & 0xffu);
    const auto digest = juce::SHA256 (installer.getData(), installer.getSize()).toHexString();

    juce::Array<juce::var> list;
    for (int i = 0; i < products; ++i)
    {
        Product product;
        product.id = i == 0 ? juce::String ("orven-daw") : "bench-product-" + juce::String (i).paddedLeft ('0', 3);
        product.name = i == 0 ? juce::String ("ORVEN DAW") : "Bench Product " + juce::String (i);
        product.vendor = "ORVEN";
        product.version = "13.0.1";
        product.platforms["mac"] = {"https://downloads.orven.example/bench/" + product.id + ".dmg", digest,
                                    (juce::int64)installer.getSize()};

        auto* object = new juce::DynamicObject();
        object->setProperty ("id", product.id);
        object->setProperty ("name", product.name);
        object->setProperty ("vendor", product.vendor);
        object->setProperty ("version", product.version);
        object->setProperty ("description", "A product of the catalogue benchmark.");
        auto* asset = new juce::DynamicObject();
        asset->setProperty ("url", product.platforms["mac"].url);
        asset->setProperty ("sha256", digest);
        asset->setProperty ("sizeBytes", (juce::int64)installer.getSize());
        auto* platforms = new juce::DynamicObject();
        platforms->setProperty ("mac", asset);
        object->setProperty ("platforms", platforms);
        list.add (object);

        if (i < vaulted)
        {
            const auto file = VaultService::getProductVaultDirectory (VaultLocation::fromHubPaths(), product.id)
                                  .getChildFile (product.id + ".dmg");
            file.getParentDirectory().createDirectory();
            file.replaceWithData (installer.getData(), installer.getSize());
            if (!VaultService::writeProductMetadata (VaultLocation::fromHubPaths(), product, "mac", file))
                std::fprintf (stderr, "the Vault refused %s\n", product.id.toRawUTF8());
        }
    }

    auto* document = new juce::DynamicObject();
    document->setProperty ("manifestVersion", 1);
    document->setProperty ("products", list);
    HubPaths::getLocalManifestOverrideFile().replaceWithText (juce::JSON::toString (juce::var (document)));

    if (installDaw)
    {
        const auto contents = HubPaths::getUserInstalledDawDirectory().getChildFile ("Contents");
        contents.getChildFile ("MacOS").createDirectory();
        contents.getChildFile ("Info.plist")
            .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                              "\t<key>CFBundleIdentifier</key>\n\t<string>com.orvendaw.app</string>\n"
                              "\t<key>CFBundleShortVersionString</key>\n\t<string>13.0.0</string>\n"
                              "</dict>\n</plist>\n");
    }
}

//==============================================================================
/** A started program: its pid, and its standard output when asked for. */
struct Child
{
    pid_t pid = -1;
    int output = -1;

    void kill()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            int status = 0;
            ::waitpid (pid, &status, 0);
            pid = -1;
        }
        if (output >= 0)
        {
            ::close (output);
            output = -1;
        }
    }
};

Child spawn (const std::vector<std::string>& command, bool captureOutput)
{
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    if (captureOutput && ::pipe (pipeFds) == 0)
    {
        posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, pipeFds[0]);
    }
    else
    {
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    Child child;
    if (::posix_spawn (&child.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy (&actions);
    if (pipeFds[1] >= 0)
        ::close (pipeFds[1]);
    child.output = pipeFds[0];
    return child;
}

/** The "at=" epoch milliseconds of a "first paint ... at=" text, or 0. */
juce::int64 paintedAt (const juce::String& text)
{
    const auto line =
        text.fromFirstOccurrenceOf ("first paint", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.fromFirstOccurrenceOf ("at=", false, false).getLargeIntValue();
}

struct StartupRun
{
    double ms = 0.0;
    long peak = 0;
};

/** OrvenHub in a fresh home with 50 vaulted products, from spawn to the first paint its log reports. */
bool runHubOnce (StartupRun& result)
{
    BenchHome home;
    prepareCatalogue (50, 50, false);
    const auto log = HubPaths::getLogFile();

    const auto spawnedAt = juce::Time::currentTimeMillis();
    auto child = spawn ({binDirectory().getChildFile ("OrvenHub").getFullPathName().toStdString()}, false);
    if (child.pid < 0)
        return false;

    const auto deadline = Clock::now() + std::chrono::seconds (30);
    juce::int64 at = 0;
    while (Clock::now() < deadline && (at = paintedAt (log.loadFileAsString())) == 0)
        ::usleep (2000);

    result.peak = peakKb (child.pid);
    child.kill();
    result.ms = (double)(at - spawnedAt);
    return at != 0;
}

/** The bare window, from spawn to the first paint it prints. */
bool runBareOnce (StartupRun& result)
{
    const auto spawnedAt = juce::Time::currentTimeMillis();
    auto child =
        spawn ({binDirectory().getChildFile ("bench/orven-bench-bare-window").getFullPathName().toStdString()}, true);
    if (child.pid < 0)
        return false;

    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while (text.find ('\n') == std::string::npos && (n = ::read (child.output, buffer, sizeof (buffer))) > 0)
        text.append (buffer, (size_t)n);

    result.peak = peakKb (child.pid);
    child.kill();
    const auto at = paintedAt (juce::String (text));
    result.ms = (double)(at - spawnedAt);
    return at != 0;
}

//==============================================================================
/** One rebuild case, in this process: prints "rebuild <median us> <median us with the views> <peak kB>". */
int rebuildCase (int products, int vaulted, bool installDaw, int runs)
{
    BenchHome home;
    // The hub's tooltip window may ask for the mouse position: no X display is to be opened for it.
    ::setenv ("DISPLAY", "/nonexistent/orven-bench:0", 1);
    prepareCatalogue (products, vaulted, installDaw);

    juce::FileLogger logger (home.folder().getChildFile ("hub.log"), "bench", 0);
    juce::Logger::setCurrentLogger (&logger);
    HubLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    std::vector<double> rebuild, withViews;
    {
        HubModel model;
        MainHubComponent hub (model, CommunityPage::forHub);
        model.start();
        hub.navigateToLibrary();
        model.rebuildProductInstances();
        hub.refreshLibraryUI(); // first time the grid makes its cards; later rebuilds update them in place

        for (int i = 0; i < runs; ++i)
        {
            const auto t0 = Clock::now();
            model.rebuildProductInstances();
            const auto t1 = Clock::now();
            hub.refreshLibraryUI();
            const auto t2 = Clock::now();
            rebuild.push_back (std::chrono::duration<double, std::micro> (t1 - t0).count());
            withViews.push_back (std::chrono::duration<double, std::micro> (t2 - t0).count());
        }

        if ((int)hub.getModel().getInstances().size() != products)
            std::fprintf (stderr, "rebuild-case: %d instances, %d expected\n",
                          (int)hub.getModel().getInstances().size(), products);
    }

    backgroundWork::waitForAllJobs (10000);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Logger::setCurrentLogger (nullptr);
    std::printf ("rebuild %.1f %.1f %ld\n", median (rebuild), median (withViews), peakKb (::getpid()));
    return 0;
}

/** The hub with `products` products (a tenth of them vaulted) and the DAW installed, its library shown, until every
   view's artwork has been decoded: prints "artwork <ms until all decoded> <peak kB>". */
int artworkCase (int products)
{
    BenchHome home;
    ::setenv ("DISPLAY", "/nonexistent/orven-bench:0", 1);
    prepareCatalogue (products, products / 10, true);

    juce::FileLogger logger (home.folder().getChildFile ("hub.log"), "bench", 0);
    juce::Logger::setCurrentLogger (&logger);
    HubLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    double decodedMs = 0.0;
    {
        const auto t0 = Clock::now();
        HubModel model;
        MainHubComponent hub (model, CommunityPage::forHub);
        model.start();
        hub.navigateToLibrary();
        hub.getLibrary().showDetail ("orven-daw"); // the detail pane's logo and gallery too
        auto& loader = hub.getArtworkLoader();
        const auto deadline = Clock::now() + std::chrono::seconds (60);
        while (!loader.isIdle() && Clock::now() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        decodedMs = std::chrono::duration<double, std::milli> (Clock::now() - t0).count();
        if (!loader.isIdle())
            std::fprintf (stderr, "artwork-case: the artwork was not all decoded in time\n");
    }

    backgroundWork::waitForAllJobs (10000);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Logger::setCurrentLogger (nullptr);
    std::printf ("artwork %.1f %ld\n", decodedMs, peakKb (::getpid()));
    return 0;
}

/** Runs this program again with the arguments and returns the fields of its output line that starts with `tag`. */
bool runChild (const std::vector<std::string>& arguments, const char* tag, juce::StringArray& fields)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::vector<std::string> command{self.toStdString()};
    command.insert (command.end(), arguments.begin(), arguments.end());
    auto child = spawn (command, true);
    if (child.pid < 0)
        return false;

    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read (child.output, buffer, sizeof (buffer))) > 0)
        text.append (buffer, (size_t)n);
    ::close (child.output);
    child.output = -1;
    int status = 0;
    ::waitpid (child.pid, &status, 0);
    child.pid = -1;

    const auto line = juce::String (text).fromFirstOccurrenceOf (juce::String (tag) + " ", false, false);
    fields = juce::StringArray::fromTokens (line.upToFirstOccurrenceOf ("\n", false, false), " ", "");
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && !fields.isEmpty();
}

struct RebuildResult
{
    double rebuildUs = 0.0, withViewsUs = 0.0;
    long peak = 0;
};

bool runRebuildCase (int products, int vaulted, bool installDaw, int runs, RebuildResult& result)
{
    juce::StringArray fields;
    if (!runChild ({"rebuild-case", std::to_string (products), std::to_string (vaulted), installDaw ? "1" : "0",
                    std::to_string (runs)},
                   "rebuild", fields) ||
        fields.size() < 3)
        return false;
    result.rebuildUs = fields[0].getDoubleValue();
    result.withViewsUs = fields[1].getDoubleValue();
    result.peak = fields[2].getLargeIntValue();
    return true;
}

/** One row of the summary: the hub's figure, the reference's, their ratio and the target it is held to. */
void printRow (const char* what, const juce::String& hub, const juce::String& reference, double ratio, double target,
               const char* targetText)
{
    const auto verdict = ratio <= target ? "met" : "MISSED";
    std::printf ("%-50s %12s  %-22s %6.2f  %-14s %s\n", what, hub.toRawUTF8(), reference.toRawUTF8(), ratio, targetText,
                 verdict);
    benchFigure::print (what, hub.toStdString(), reference.toStdString(), benchFigure::format ("%.2f", ratio),
                        targetText, verdict);
}
} // namespace

//==============================================================================
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;

    if (argc == 6 && std::string (argv[1]) == "rebuild-case")
        return rebuildCase (std::atoi (argv[2]), std::atoi (argv[3]), std::string (argv[4]) == "1",
                            std::atoi (argv[5]));
    if (argc == 3 && std::string (argv[1]) == "artwork-case")
        return artworkCase (std::atoi (argv[2]));

    bool smoke = false;
    int runs = 7;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);
        if (arg == "--smoke")
            smoke = true;
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max (1, std::atoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: orven-bench-hub [--runs R] [--smoke]\n");
            return 2;
        }
    }
    if (smoke)
        runs = 1;

    bool ok = true;

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "orven-bench-hub: start-up needs a display (run under xvfb-run)\n");
        return 2;
    }

    std::printf ("== start-up to the first painted window (hub: 50 vaulted products), median of %d ==\n", runs);
    std::vector<double> hubMs, bareMs;
    long hubPeak = 0, barePeak = 0;
    for (int i = 0; i < runs; ++i)
    {
        StartupRun hubRun, bareRun;
        if (!runHubOnce (hubRun) || !runBareOnce (bareRun))
        {
            std::fprintf (stderr, "orven-bench-hub: a start-up run did not report its first paint\n");
            ok = false;
            break;
        }
        hubMs.push_back (hubRun.ms);
        bareMs.push_back (bareRun.ms);
        hubPeak = std::max (hubPeak, hubRun.peak);
        barePeak = std::max (barePeak, bareRun.peak);
    }
    if (ok)
    {
        std::printf ("%-28s %9.0f ms  peak %6.1f MB\n", "OrvenHub", median (hubMs), hubPeak / 1024.0);
        std::printf ("%-28s %9.0f ms  peak %6.1f MB\n", "bare JUCE window", median (bareMs), barePeak / 1024.0);
        std::printf ("%-28s %9.2f     (target <= 1.2); memory %.2f\n", "ratio hub / bare",
                     median (hubMs) / std::max (1.0, median (bareMs)), (double)hubPeak / std::max (1L, barePeak));
    }

    const int rebuildRuns = smoke ? 5 : 50;
    const int large = smoke ? 20 : 200;
    struct Case
    {
        int products, vaulted;
        bool installed;
    };
    const Case cases[] = {{5, 1, false}, {large, large / 10, false}, {large, large / 10, true}};
    std::printf ("\n== catalogue rebuild on the message thread, median of %d (target: %d products under 8 ms) ==\n",
                 rebuildRuns, large);
    std::printf ("%-9s %-8s %-10s %12s %16s %10s\n", "products", "vaulted", "installed", "rebuild ms", "+ views ms",
                 "peak MB");
    std::vector<RebuildResult> results;
    for (const auto& c : cases)
    {
        RebuildResult r;
        if (!runRebuildCase (c.products, c.vaulted, c.installed, rebuildRuns, r))
        {
            std::fprintf (stderr, "orven-bench-hub: the rebuild case of %d products failed\n", c.products);
            ok = false;
            continue;
        }
        results.push_back (r);
        std::printf ("%-9d %-8d %-10s %12.3f %16.3f %10.1f\n", c.products, c.vaulted, c.installed ? "1 (DAW)" : "0",
                     r.rebuildUs / 1000.0, r.withViewsUs / 1000.0, r.peak / 1024.0);
    }
    if (results.size() == 3)
        std::printf ("one installed application adds %.3f ms per rebuild (its version kept until its bundle "
                     "changes)\n",
                     (results[2].rebuildUs - results[1].rebuildUs) / 1000.0);

    std::printf ("\n== every artwork decoded: %d products, the DAW installed, library and detail shown ==\n", large);
    juce::StringArray artwork;
    const bool artworkOk =
        runChild ({"artwork-case", std::to_string (large)}, "artwork", artwork) && artwork.size() >= 2;
    if (artworkOk)
        std::printf ("all artwork decoded after %.0f ms, peak %.1f MB\n", artwork[0].getDoubleValue(),
                     artwork[1].getLargeIntValue() / 1024.0);
    else
        ok = false;

    // The four figures the hub is held to, each with its reference and target.
    std::printf ("\n== summary ==\n%-50s %12s  %-22s %6s  %-14s\n", "case", "hub", "reference", "ratio", "target");
    if (!hubMs.empty() && !bareMs.empty())
    {
        const auto hubMedian = median (hubMs), bareMedian = std::max (1.0, median (bareMs));
        printRow ("start-up to the first painted window, 50 vaulted", juce::String (hubMedian, 0) + " ms",
                  "bare window " + juce::String (bareMedian, 0) + " ms", hubMedian / bareMedian, 1.2, "<= 1.2");
        printRow ("peak memory at that first paint", juce::String (hubPeak / 1024.0, 1) + " MB",
                  "bare window " + juce::String (barePeak / 1024.0, 1) + " MB",
                  (double)hubPeak / std::max (1L, barePeak), 1.5, "<= 1.5");
    }
    if (results.size() == 3)
        printRow ("catalogue rebuild, 200 products, 20 vaulted, DAW",
                  juce::String (results[2].rebuildUs / 1000.0, 2) + " ms", "one frame 16 ms",
                  results[2].rebuildUs / 16000.0, 0.5, "< 0.5 (8 ms)");
    if (artworkOk && barePeak > 0)
        printRow ("peak memory, 200 products, all artwork decoded",
                  juce::String (artwork[1].getLargeIntValue() / 1024.0, 1) + " MB",
                  "bare window " + juce::String (barePeak / 1024.0, 1) + " MB",
                  (double)artwork[1].getLargeIntValue() / barePeak, 2.5, "<= 2.5");

    return ok ? 0 : 1;
}
