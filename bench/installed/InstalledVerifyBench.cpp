// Verifies an installed application bundle against its record of files with the hub's check, and hashes the same
// files with `find … | xargs sha256sum`, several times each in one run, and prints both medians and their ratio.
//
//   orven-bench-installed [--files N] [--size-mb M] [--runs R] [--dir FOLDER]
//
// Defaults: 2,000 files, 500 MB, 5 runs, a fresh folder in the temporary folder. The bundle and its record are made
// before anything is timed; each tool reads the files once, untimed, so that both then read them from the same cache.

#include "BenchFigure.h"
#include "install/InstalledFileList.h"
#include "install/InstalledFileVerifier.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
struct Options
{
    int files = 2000;
    int sizeMb = 500;
    int runs = 5;
    juce::File dir;
};

bool parse (int argc, char** argv, Options& options)
{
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
    return (argc % 2) == 1 && options.files > 1 && options.sizeMb > 0 && options.runs > 0;
}

/** Runs a program with arguments and waits. True on exit status 0. */
bool run (const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back (const_cast<char*> (a.c_str()));
    argv.push_back (nullptr);

    pid_t pid = -1;
    if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (::waitpid (pid, &status, 0) != pid)
        return false;
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

/** A bundle of banks in folders of 100, an Info.plist and an executable. */
void makeBundle (const juce::File& bundle, const Options& options)
{
    const auto contents = bundle.getChildFile ("Contents");
    contents.getChildFile ("MacOS").createDirectory();
    contents.getChildFile ("Info.plist").replaceWithText ("<plist><dict/></plist>");
    contents.getChildFile ("MacOS/Bench DAW").replaceWithText ("#!/bin/sh\n");

    const auto fileSize = static_cast<size_t> (options.sizeMb) * 1000000 / static_cast<size_t> (options.files);
    juce::MemoryBlock data (fileSize);
    auto* words = static_cast<juce::uint32*> (data.getData());
    juce::uint32 seed = 12345;
    for (int i = 0; i < options.files - 2; ++i)
    {
        for (size_t w = 0; w < fileSize / 4; ++w)
            words[w] = (seed = seed * 1664525u + 1013904223u);
        const auto folder =
            contents.getChildFile ("Resources/Banks").getChildFile (juce::String::formatted ("%03d", i / 100));
        folder.createDirectory();
        folder.getChildFile (juce::String::formatted ("%05d.bin", i)).replaceWithData (data.getData(), fileSize);
    }
}

double seconds (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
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

    const bool ownDir = options.dir == juce::File();
    const auto work = ownDir ? juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("orven-bench-installed-" + juce::Uuid().toString())
                             : options.dir;
    work.createDirectory();

    const auto bundle = work.getChildFile ("Bench DAW.app");
    const auto recordFile = work.getChildFile ("bench-daw.json");
    makeBundle (bundle, options);
    InstalledFileList made;
    if (!InstalledFileList::fromTree (bundle, {}, made) || !made.writeRecord (recordFile))
    {
        std::fprintf (stderr, "could not record the bundle's files\n");
        return 1;
    }

    const auto reference =
        std::vector<std::string>{"sh", "-c", "find \"$1\" -type f -print0 | xargs -0 sha256sum > /dev/null", "sh",
                                 bundle.getFullPathName().toStdString()};

    bool ok = true;
    int checked = 0;
    const auto hubCheck = [&]
    {
        InstalledFileList list;
        const bool read = InstalledFileList::readRecord (recordFile, list);
        const auto report = installedFileVerifier::verify (bundle, list);
        checked = report.filesChecked;
        ok = ok && read && report.isIntact() && report.extra.isEmpty();
    };

    // Each reads the files once before timing, so both meet them in the same cache.
    hubCheck();
    ok = ok && run (reference);
    std::printf ("bundle: %d files, %d MB, %d runs, in %s\n", checked, options.sizeMb, options.runs,
                 work.getFullPathName().toRawUTF8());

    std::vector<double> hubTimes, referenceTimes;
    for (int r = 0; r < options.runs && ok; ++r)
    {
        // Alternate which goes first.
        for (int turn = 0; turn < 2; ++turn)
        {
            const auto start = std::chrono::steady_clock::now();
            if ((turn == 0) == (r % 2 == 0))
            {
                hubCheck();
                hubTimes.push_back (seconds (start));
            }
            else
            {
                ok = ok && run (reference);
                referenceTimes.push_back (seconds (start));
            }
        }
        std::printf ("run %d: hub %.3f s, find | xargs sha256sum %.3f s\n", r + 1, hubTimes.back(),
                     referenceTimes.back());
    }

    if (ownDir)
        work.deleteRecursively();

    const auto name = "verify an installed bundle, " + std::to_string (options.files) + " files, " +
                      std::to_string (options.sizeMb) + " MB";
    if (!ok)
    {
        std::fprintf (stderr, "the check or sha256sum failed\n");
        benchFigure::ratio (name, "-", "-", 0.0, 1.0, false);
        return 1;
    }

    const auto hub = median (hubTimes), ref = median (referenceTimes);
    std::printf ("installed verify: hub %.3f s, find | xargs sha256sum %.3f s (medians), ratio %.2f (target <= 1.0)\n",
                 hub, ref, hub / ref);
    benchFigure::ratio (name, benchFigure::format ("%.3f s", hub),
                        "find + xargs sha256sum " + benchFigure::format ("%.3f s", ref), hub / ref, 1.0);
    return 0;
}
