// Installs a content pack with the hub's installer and unpacks the same archive with `unzip -q` into the same disk,
// several times each, and prints both medians and their ratio.
//
//   orven-bench-packs [--files N] [--size-mb M] [--runs R] [--dir FOLDER]
//
// Defaults: 2,000 files, 200 MB, 5 runs, a fresh folder in the temporary folder. The pack's samples are 16-bit
// audio-like data (a tone with noise), which deflate shrinks a little, as it does real samples.

#include "BenchFigure.h"
#include "install/FactoryContentInstallService.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// posix_spawnp is handed the process environment through environ, which is declared here because
// the POSIX headers included need not declare it.
extern char** environ;

namespace
{
// dir stays the empty File unless --dir is given, and main reads that as a request to make, and
// later delete, a folder of its own.
struct Options
{
    int files = 2000;
    int sizeMb = 200;
    int runs = 5;
    juce::File dir;
};

bool parse (int argc, char** argv, Options& options)
{
    // Arguments are read as flag and value pairs, two per step. An unknown flag fails at once.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String key (argv[i]), value (argv[i + 1]);
        if (key == "--files")
            options.files = value.getIntValue();
        else if (key == "--size-mb")
            options.sizeMb = value.getIntValue();
        else if (key == "--runs")
            options.runs = value.getIntValue();
        else if (key == "--dir")
            options.dir = juce::File (value);
        else
            return false;
    }
    // A flag without a value leaves argc even, so "--runs" alone fails here. A value that is not a
    // number reads as 0 and fails its > 0 check. --dir is not checked at all.
    return (argc % 2) == 1 && options.files > 0 && options.sizeMb > 0 && options.runs > 0;
}

/** Runs a program with arguments (no shell) and waits. True on exit status 0. */
bool run (const std::vector<std::string>& command)
{
    // posix_spawnp takes char* const*, hence the const_cast over strings that outlive the call.
    // The array ends with nullptr, as exec requires.
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    pid_t pid = -1;
    // argv[0] is looked up on PATH and no shell is involved, so arguments containing spaces need
    // no quoting.
    if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;

    int status = 0;
    if (::waitpid (pid, &status, 0) != pid)
        return false;
    // A child killed by a signal fails WIFEXITED and so counts as a failure.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

// Each sample is a sine of amplitude 8000 plus noise from a linear congruential step that wraps
// mod 2^32. The noise takes bits 16 to 27 of the seed, 0 to 4095, shifted to -2048 to 2047, so
// every sample lies within -10048 to 10047, inside int16. The seed is passed by reference, so the
// files differ from one another while the whole pack is the same on every run.
void writeSample (const juce::File& file, size_t size, juce::uint32& seed)
{
    juce::MemoryBlock data (size);
    auto* samples = static_cast<juce::int16*> (data.getData());
    const auto count = size / 2;
    for (size_t i = 0; i < count; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const auto tone = 8000.0 * std::sin (static_cast<double> (i) * 0.031);
        const auto noise = static_cast<int> ((seed >> 16) & 0x0fff) - 0x800;
        samples[i] = static_cast<juce::int16> (static_cast<int> (tone) + noise);
    }
    file.replaceWithData (data.getData(), size);
}

// archiveRoot, defaultPatch and licenseFile name the top folder and the two files that main puts
// into the archive.
Product benchPack()
{
    Product p;
    p.id = p.content.packId = "bench-pack";
    p.name = "Bench Pack";
    p.version = "1.0.0";
    p.installType = Product::InstallType::factoryContent;
    p.content.archiveRoot = "Bench Pack";
    p.content.defaultPatch = "Bench Pack/Patches/Default.orvpatch";
    p.content.licenseFile = "Bench Pack/LICENSE.txt";
    p.content.licenseId = "CC-BY-4.0";
    p.platforms["mac"] = {"https://downloads.orven.example/packs/bench-pack-1.0.0.zip", std::string (64, 'a'), 1};
    return p;
}

double seconds (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    // An even count averages the two middle values: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5.
    // Taking the vector by value means sorting leaves the caller's order alone.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    if (!parse (argc, argv, options))
    {
        std::fprintf (stderr, "usage: %s [--files N] [--size-mb M] [--runs R] [--dir FOLDER]\n", argv[0]);
        return 2;
    }

    // Without --dir, a uniquely named folder in the temporary folder is used and deleted at the
    // end. A folder given with --dir is kept.
    const bool ownDir = options.dir == juce::File();
    const auto work = ownDir ? juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("orven-bench-packs-" + juce::Uuid().toString())
                             : options.dir;
    work.createDirectory();

    // The pack: samples in folders of 100, a licence and a default patch.
    const auto source = work.getChildFile ("source");
    const auto packRoot = source.getChildFile ("Bench Pack");
    // The size of each file. With the defaults, 200 * 1000000 / 2000 = 100000 bytes.
    const auto fileSize = static_cast<size_t> (options.sizeMb) * 1000000 / static_cast<size_t> (options.files);
    juce::uint32 seed = 12345;
    // Only files - 2 samples are written, so with the licence and the patch the pack holds exactly
    // the requested count. i / 100 names folders "000" to "019" for the default 1998 samples.
    for (int i = 0; i < options.files - 2; ++i)
    {
        const auto folder = packRoot.getChildFile ("Samples").getChildFile (juce::String::formatted ("%03d", i / 100));
        folder.createDirectory();
        writeSample (folder.getChildFile (juce::String::formatted ("%05d.wav", i)), fileSize, seed);
    }
    packRoot.getChildFile ("Patches").createDirectory();
    packRoot.getChildFile ("Patches/Default.orvpatch").replaceWithText ("<patch name=\"Default\"/>");
    packRoot.getChildFile ("LICENSE.txt").replaceWithText ("Creative Commons Attribution 4.0");

    const auto archive = work.getChildFile ("bench-pack-1.0.0.zip");
    // zip runs inside source, so every entry starts with "Bench Pack/", the archive root. -X
    // leaves out extra file attributes.
    if (!run ({"env", "-C", source.getFullPathName().toStdString(), "zip", "-q", "-r", "-X",
               archive.getFullPathName().toStdString(), "Bench Pack"}))
    {
        std::fprintf (stderr, "zip failed\n");
        return 1;
    }
    // From here on only the archive is needed.
    source.deleteRecursively();

    std::printf ("pack: %d files, %d MB of samples, archive %.1f MB, %d runs, in %s\n", options.files, options.sizeMb,
                 static_cast<double> (archive.getSize()) / 1e6, options.runs, work.getFullPathName().toRawUTF8());

    const auto product = benchPack();
    std::vector<double> hubTimes, unzipTimes;
    bool ok = true;

    const auto timeHub = [&] (int runIndex)
    {
        // Each run installs into a new folder and deletes it afterwards, so no run finds an
        // earlier install.
        const auto root = work.getChildFile ("hub-" + juce::String (runIndex));
        ::sync();
        juce::String message;
        // The sync above flushes pending writes before the clock starts. The time is recorded even
        // when the install fails.
        const auto start = std::chrono::steady_clock::now();
        const bool installed = FactoryContentInstallService::installArchive (product, archive, message, root);
        hubTimes.push_back (seconds (start));
        if (!installed)
        {
            std::fprintf (stderr, "install failed: %s\n", message.toRawUTF8());
            ok = false;
        }
        root.deleteRecursively();
    };

    const auto timeUnzip = [&] (int runIndex)
    {
        const auto target = work.getChildFile ("unzip-" + juce::String (runIndex));
        ::sync();
        const auto start = std::chrono::steady_clock::now();
        const bool unpacked = run (
            {"unzip", "-q", archive.getFullPathName().toStdString(), "-d", target.getFullPathName().toStdString()});
        unzipTimes.push_back (seconds (start));
        if (!unpacked)
        {
            std::fprintf (stderr, "unzip failed\n");
            ok = false;
        }
        target.deleteRecursively();
    };

    // Alternate which tool goes first, so that neither always meets the other's write-back.
    for (int r = 0; r < options.runs && ok; ++r)
    {
        // Even-numbered runs time the hub first.
        if (r % 2 == 0)
        {
            timeHub (r);
            timeUnzip (r);
        }
        else
        {
            timeUnzip (r);
            timeHub (r);
        }
        std::printf ("run %d: hub %.3f s, unzip -q %.3f s\n", r + 1, hubTimes.back(), unzipTimes.back());
    }

    if (ownDir)
        work.deleteRecursively();

    if (!ok)
        return 1;

    // Each vector holds one time per completed run, at least one when ok is set. A hub median of
    // 1.2 s against 1.5 s for unzip gives a ratio of 0.80.
    const auto hub = median (hubTimes), reference = median (unzipTimes);
    std::printf ("content pack install: hub %.3f s, unzip -q %.3f s (medians), ratio %.2f (target <= 1.0)\n", hub,
                 reference, hub / reference);
    // The figure is reported with a target ratio of 1.0.
    benchFigure::ratio ("sound pack install, " + std::to_string (options.files) + " files, " +
                            std::to_string (options.sizeMb) + " MB",
                        benchFigure::format ("%.3f s", hub), "unzip -q " + benchFigure::format ("%.3f s", reference),
                        hub / reference, 1.0);
    return 0;
}
