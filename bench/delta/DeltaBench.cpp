// An update of the demo DAW from 12.0.0 to 13.0.0, both ways, through the download service against the test world's
// nginx (run inside tests/support/netns-run):
//
//   delta   the patch published in the built-in catalogue: its download, application, verification and promotion
//   whole   the same update without the patch: the whole installer's download, verification and promotion
//
//   orven-bench-delta [--runs N] [--smoke]
//
// Each run starts from a Vault holding 12.0.0 with its record. Both ways run on loopback (the network costs next to
// nothing: a report of what applying costs) and at 100 Mbit/s (nginx paces files under /paced/: held to a ratio of
// 0.5). Prints the median times and the median of the runs' ratios, and the bytes each way crosses the network.

#include "BenchFigure.h"
#include "BenchTimedDownload.h"
#include "catalogue/ManifestService.h"
#include "vault/DownloadService.h"
#include "vault/VaultService.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
const juce::File demoDir (ORVEN_DEMO_DIR);

/** Counts the log lines of updates made from a patch, so that a run that fell back is not timed as one. */
struct PatchedCounter : juce::Logger
{
    PatchedCounter() { juce::Logger::setCurrentLogger (this); }
    ~PatchedCounter() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("[HUB][DELTA]") && message.contains (" and verified"))
            ++patched;
        else if (message.startsWith ("[HUB][DELTA][WARN]"))
            std::fprintf (stderr, "%s\n", message.toRawUTF8());
    }
    std::atomic<int> patched{0};
};

/** The Vault as 12.0.0 left it: its installer and its record, and nothing else. */
bool vaultPrevious (const Product& previous, const juce::File& image)
{
    const auto vault = VaultLocation::fromHubPaths();
    vault.directory.deleteRecursively();
    const auto folder = VaultService::getProductVaultDirectory (vault, previous.id);
    const auto installer = folder.getChildFile (image.getFileName());
    const auto& asset = previous.platforms.at ("mac");
    return folder.createDirectory() && image.copyFileTo (installer) &&
           VaultService::writeProductMetadata (vault, previous, "mac", installer, asset.url);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    int runs = 5;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--smoke")
            runs = 1;
        else if (arg == "--runs" && i + 1 < argc)
            runs = juce::jmax (1, juce::String (argv[++i]).getIntValue());
        else
        {
            std::fprintf (stderr, "usage: %s [--runs N] [--smoke]\n", argv[0]);
            return 2;
        }
    }

    const auto world = juce::SystemStats::getEnvironmentVariable ("ORVEN_TESTWORLD", {});
    const auto products = ManifestService::parseManifest (ManifestService::getBuiltInManifestText());
    const auto* asset = products.size() == 1 ? products.front().getAssetForCurrentPlatform() : nullptr;
    const auto title = std::string ("update 12.0.0 to 13.0.0 through its patch");
    if (world.isEmpty() || asset == nullptr || asset->deltas.size() != 1)
    {
        std::fprintf (stderr, "delta: needs the network test world and the built-in catalogue's patch\n");
        benchFigure::ratio (title, "-", "-", 0.0, 0.5, false);
        return 1;
    }

    // A scratch home for the Vault.
    const auto home =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("orven-bench-delta", "");
    for (const auto* variable : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"})
    {
        home.getChildFile (variable).createDirectory();
        ::setenv (variable, home.getChildFile (variable).getFullPathName().toRawUTF8(), 1);
    }

    // On loopback the network costs next to nothing; at the pace of a home line it is what an update waits for.
    PatchedCounter counter;
    const auto previousImage = demoDir.getChildFile ("ORVEN-DAW-12.0.0-mac-universal2.dmg");
    const auto previousSha256 = DownloadService::computeFileSha256 (previousImage);
    const auto docroot = juce::File (world).getChildFile ("www/downloads.orven.example");
    bool allOk = true;
    for (const auto paced : {false, true})
    {
        // The vendor's files, served by nginx where this run's catalogue publishes them.
        const auto prefix = juce::String (paced ? "/paced" : "");
        const auto at = [&prefix] (const juce::String& url)
        {
            const auto path = "/" + juce::URL (url).getSubPath();
            return "https://downloads.orven.example" + prefix + path;
        };
        auto withPatch = products.front();
        auto& published = withPatch.platforms["mac"];
        published.url = at (published.url);
        published.deltas.front().url = at (published.deltas.front().url);
        auto whole = withPatch;
        whole.platforms["mac"].deltas.clear();
        auto previous = products.front();
        previous.version = "12.0.0";
        previous.platforms = {{"mac",
                               {at ("https://downloads.orven.example/downloads/" + previousImage.getFileName()),
                                previousSha256, previousImage.getSize()}}};
        const auto patchUrl = published.deltas.front().url;
        for (const auto& [url, file] :
             {std::pair{published.url, demoDir.getChildFile (juce::URL (published.url).getFileName())},
              std::pair{patchUrl, demoDir.getChildFile (juce::URL (patchUrl).getFileName())},
              std::pair{previous.platforms.at ("mac").url, previousImage}})
        {
            const auto served = docroot.getChildFile (juce::URL (url).getSubPath());
            served.getParentDirectory().createDirectory();
            served.deleteFile();
            file.createSymbolicLink (served, true);
        }

        std::vector<double> deltaTimes, wholeTimes, ratios;
        bool ok = true;
        const auto caseRuns = paced ? juce::jmin (runs, 3) : runs;
        for (int run = 0; run < caseRuns && ok; ++run)
        {
            ok = vaultPrevious (previous, previousImage);
            const auto wholeTime = ok ? benchTimedDownload::timeHubDownload (whole) : -1.0;
            ok = ok && wholeTime > 0.0 && vaultPrevious (previous, previousImage);
            const auto before = counter.patched.load();
            const auto deltaTime = ok ? benchTimedDownload::timeHubDownload (withPatch) : -1.0;
            ok = ok && deltaTime > 0.0 && counter.patched.load() == before + 1;
            wholeTimes.push_back (wholeTime);
            deltaTimes.push_back (deltaTime);
            ratios.push_back (wholeTime > 0.0 ? deltaTime / wholeTime : 0.0);
            std::printf ("%s run %d: through the patch %.3f s, whole %.3f s\n", paced ? "100 Mbit/s" : "loopback",
                         run + 1, deltaTime, wholeTime);
        }

        const auto ratio = benchFigure::median (ratios);
        const auto name = title + (paced ? " at 100 Mbit/s" : " on loopback") + ": download + apply + verify + promote";
        const auto hub = benchFigure::format ("%.3f s", benchFigure::median (deltaTimes));
        const auto reference =
            "whole download + verify + promote " + benchFigure::format ("%.3f s", benchFigure::median (wholeTimes));
        if (paced)
            benchFigure::ratio (name, hub, reference, ratio, 0.5, ok);
        else
            benchFigure::reported (name, hub, reference, ratio, ok);
        allOk = allOk && ok;
    }
    home.deleteRecursively();

    const auto& patch = asset->deltas.front();
    const auto mb = [] (juce::int64 bytes) { return benchFigure::format ("%.1f MB", (double)bytes / 1e6); };
    benchFigure::reported (title + ": bytes transferred", mb (patch.sizeBytes),
                           "whole installer " + mb (asset->sizeBytes),
                           (double)patch.sizeBytes / (double)asset->sizeBytes, allOk);
    return allOk ? 0 : 1;
}
